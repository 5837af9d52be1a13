#pragma once

// A login server on 127.0.0.1 for the client's login exchange, driven by a
// script that each accepted connection runs from the start: read the login
// request, send answers, pause, close or hold the connection open. The
// answers are laid out here byte by byte, independently of the client's
// reader.
//
// The editor's connection stays on the login server after the first answer
// and speaks the framed message stream there: what the client sends after
// its login request is kept.
//
// Sequences: the server's chain starts at 0 on each connection. A first
// answer carries the chain's value and a new next value, which becomes the
// chain's; second answers carry the chain's value and leave it where it is
// (the client does not move on after them either). A step may carry a
// sequence of its own instead.
//
// Connections are served one after another on the server's thread; the
// destructor ends a held connection and joins the thread.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class LoopbackLoginServer {
 public:
  using Bytes = std::vector<uint8_t>;
  using Session = std::array<uint8_t, 64>;

  static constexpr size_t kLoginRequestSize = 136;

  struct Step {
    enum Kind { READ_REQUEST, READ_PACKET, SEND, PAUSE, CLOSE, HOLD };
    Kind kind = READ_REQUEST;
    // SEND: the bytes after the 8-byte header.
    Bytes body;
    // SEND: whether the packet's next sequence becomes the chain's.
    bool advances = true;
    // SEND: this sequence instead of the chain's.
    std::optional<uint16_t> sequence;
    // PAUSE.
    std::chrono::milliseconds pause{0};
  };

  // Waits for the 136-byte login request and keeps it.
  static Step read_request();
  // Waits for one framed packet (8-byte header and body) and keeps it.
  static Step read_packet();
  // A first answer with the result (0 accepts).
  static Step first_answer(uint32_t result);
  // Second answers: a redirect to a game server, a place in the waiting
  // queue, a full server, or any kind with a session block.
  static Step redirect(uint16_t port, const Session& session,
                       const std::string& host = "127.0.0.1");
  static Step queue_position(uint32_t position);
  static Step server_full();
  static Step second_answer(uint16_t kind, const std::string& host, uint16_t port,
                            const Session& session);
  static Step pause(std::chrono::milliseconds length);
  static Step close();
  // Keeps the connection open, answering nothing and keeping the bytes that
  // arrive, until the client leaves or the server stops.
  static Step hold();
  // The step with a sequence of its own.
  static Step with_sequence(Step step, uint16_t sequence);

  explicit LoopbackLoginServer(std::vector<Step> script);
  ~LoopbackLoginServer();
  LoopbackLoginServer(const LoopbackLoginServer&) = delete;
  LoopbackLoginServer& operator=(const LoopbackLoginServer&) = delete;

  uint16_t port() const { return port_; }

  // Waits until `count` login requests have arrived; false at the deadline.
  bool wait_for_requests(size_t count,
                         std::chrono::milliseconds deadline = std::chrono::seconds(10));
  std::vector<Bytes> requests();
  // Waits until `count` connections have run their script to the end (the
  // connection is closed then).
  bool wait_for_finished(size_t count,
                         std::chrono::milliseconds deadline = std::chrono::seconds(10));
  size_t connection_count();
  // What the client sent after its login request (read_packet and hold
  // steps), in order.
  Bytes stream_bytes();

 private:
  void serve();
  void run_script(int peer);
  // False when the server stops or the client leaves first.
  bool read_exactly(int peer, uint8_t* out, size_t length);
  void keep(const uint8_t* bytes, size_t length);
  bool stopping() const { return stopping_.load(); }

  std::vector<Step> script_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Bytes> requests_;
  Bytes stream_;
  size_t connections_ = 0;
  size_t finished_ = 0;
  std::thread thread_;
};
