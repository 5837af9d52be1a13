#pragma once

// A game server on 127.0.0.1 for the client's session: it takes the
// 108-byte session request, then speaks the framed message stream with the
// dictionary of a protocol the test names. Bodies the client sends after
// the session request are unscrambled with the client's scrambler constants
// (one scrambler state for the server's whole life, as the client keeps
// one for its TCP client); their sequences are checked against the chain
// the client announces. Messages to the client carry name codes as the
// client's own send path does (a name in full once, then its code only).
//
// Connections are served one after another on the server's thread. Tests
// send from their own thread; what arrives is kept for wait_for_message.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

class Message;

class LoopbackGameServer {
 public:
  using Bytes = std::vector<uint8_t>;

  static constexpr size_t kSessionRequestSize = 108;

  // The protocol must exist while the server sends or receives messages.
  explicit LoopbackGameServer(std::string protocol_name);
  ~LoopbackGameServer();
  LoopbackGameServer(const LoopbackGameServer&) = delete;
  LoopbackGameServer& operator=(const LoopbackGameServer&) = delete;

  uint16_t port() const { return port_; }

  // Waits for a session request on the current connection; false at the
  // deadline.
  bool wait_for_session(std::chrono::milliseconds deadline = std::chrono::seconds(10));
  Bytes session_request();

  // Frames and sends a message to the connected client; false without a
  // client or when the dictionary cannot express it.
  bool send(const Message& msg);
  // A "protocol_data" message carrying the server protocol's dictionary, or
  // the given bytes.
  bool send_protocol_data();
  bool send_protocol_data(const Bytes& data);
  // Sends bytes as they are.
  bool send_raw(const Bytes& bytes);
  // Closes the current connection.
  void close_client();

  // The first message of that type received and not yet taken; null at the
  // deadline.
  std::unique_ptr<Message> wait_for_message(
      const std::string& type, std::chrono::milliseconds deadline = std::chrono::seconds(10));
  // Received packets whose sequence broke the client's chain, or whose body
  // did not decode.
  int sequence_errors();
  int decode_errors();
  size_t connection_count();
  // Waits until `count` connections have ended (the client left or the
  // stream broke); false at the deadline.
  bool wait_for_ended(size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(10));

 private:
  void serve();
  void run_connection(int peer);
  bool read_exactly(int peer, uint8_t* out, size_t length);
  void handle_packet(const Bytes& body);
  bool stopping() const { return stopping_.load(); }

  std::string protocol_name_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};

  std::mutex mutex_;
  std::condition_variable changed_;
  int peer_ = -1;
  size_t connections_ = 0;
  size_t ended_ = 0;
  bool has_session_ = false;
  Bytes session_request_;
  std::vector<std::unique_ptr<Message>> received_;
  int sequence_errors_ = 0;
  int decode_errors_ = 0;
  // Outgoing chain and name codes of the current connection.
  uint16_t outgoing_sequence_ = 0;
  uint32_t random_state_ = 0x2545F491u;
  std::unordered_map<std::string, uint32_t> sent_names_;

  // Used only by the server's thread.
  uint32_t scramble_state_;
  uint32_t scramble_count_ = 0;
  std::unordered_map<uint32_t, std::string> received_names_;

  std::thread thread_;
};
