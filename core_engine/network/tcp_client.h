#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "core_engine/network/growable_buffer.h"
#include "core_engine/network/socket_handle.h"
#include "core_engine/network/traffic_stats.h"

// One outgoing TCP connection. Once connected its descriptor belongs to the
// process's network core, which moves the bytes; the client keeps the
// sequence values of the packet framing and the state of the outgoing
// scrambler. One thread at a time uses a client. Diagnostics go to standard
// error.
class TcpClient {
 public:
  using DisconnectCallback = void (*)(void* argument);

  enum State { kNotConnected = 0, kConnecting = 1, kConnected = 2, kConnectFailed = 3 };
  // connect's mode for a non-blocking connect; any other value blocks.
  static constexpr int kAsynchronous = 1;
  // The scrambler's starting state; the server starts from the same one.
  static constexpr uint32_t kInitialScrambleState = 0x6B8B4567;

  // Also fills the process's interface table the first time.
  TcpClient();
  // Closes the connection: through the network core once registered (its
  // queued bytes still leave), directly while still connecting.
  ~TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  // Connects to `host` (dotted text or a name) on `port`. In mode 1 the
  // connect may still be in progress on return; get_state tells when it
  // ends. Failures write a line and leave the client without a descriptor.
  void connect(const char* host, uint16_t port, int mode);
  // Queues bytes on the connection and advances the outgoing sequence pair.
  void send(const void* bytes, uint32_t length);
  // Closes the connection (if any) and calls the disconnect callback.
  void disconnect();
  bool has_data();
  // 1 when received bytes were moved into get_buffer(); 0 otherwise, after
  // disconnecting when the connection is gone or still connecting.
  int poll();
  // A State value. A connect in progress that ended is registered with the
  // network core (kConnected) or closed and reported as kConnectFailed once.
  int get_state();
  GrowableBuffer& get_buffer() { return buffer_; }
  // The socket's local port; 0 without a socket.
  uint16_t get_local_port() const;
  // The connection's statistics while connected, otherwise all zero.
  TrafficStats get_stats();
  // Sequence values as for a new connection; a socket still open is closed
  // (without the disconnect callback).
  void reset_counters();

  void set_disconnect_callback(DisconnectCallback callback, void* argument) {
    disconnect_callback_ = callback;
    disconnect_argument_ = argument;
  }
  int get_descriptor() const { return descriptor_; }
  bool is_connecting() const { return connecting_; }
  const SocketHandle& get_handle() const { return handle_; }

  uint16_t get_expected_sequence() const { return expected_sequence_; }
  void set_expected_sequence(uint16_t value) { expected_sequence_ = value; }
  uint16_t get_previous_outgoing() const { return previous_outgoing_; }
  uint16_t get_current_outgoing() const { return current_outgoing_; }

  // Read and advanced by the scrambling of outgoing packet bodies; nothing
  // here changes them, not even a new connection.
  uint32_t scramble_state = kInitialScrambleState;
  uint32_t scramble_count = 0;

 private:
  void new_sequence_values();
  // Hands the descriptor to the network core; false (descriptor closed)
  // without a core.
  bool register_with_core();
  // Closes the descriptor: through the core when registered, else directly.
  void close_descriptor();

  DisconnectCallback disconnect_callback_ = nullptr;
  void* disconnect_argument_ = nullptr;
  bool connecting_ = false;
  int descriptor_ = -1;
  SocketHandle handle_;
  uint16_t expected_sequence_ = 0;
  uint16_t previous_outgoing_ = 0;
  uint16_t current_outgoing_ = 0;
  sockaddr_in remote_{};
  char host_[256] = {};
  GrowableBuffer buffer_;
};
