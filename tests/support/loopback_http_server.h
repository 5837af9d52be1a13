#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;

struct HttpRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // First header of that name (case-insensitive), or "".
  std::string header(const std::string& name) const;
};

// Holds a reply back until opened or until its time-out passes.
class ReplyGate {
 public:
  explicit ReplyGate(int timeout_ms) : timeout_ms_(timeout_ms) {}
  void open();
  // True when opened, false when the time-out passed first.
  bool wait();

 private:
  std::mutex mutex_;
  std::condition_variable opened_cv_;
  bool opened_ = false;
  int timeout_ms_;
};

struct HttpReply {
  enum Action {
    RESPOND,  // send the reply below, then close
    CLOSE,    // close the connection without a byte
    STALL,    // keep the connection open and silent until the peer leaves
    DRIP      // announce drip_length bytes, then send drip_bytes of them every
              // drip_interval_ms until the peer leaves
  };
  Action action = RESPOND;
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // Sends the body chunked, without a length.
  bool chunked = false;
  // Sent as is instead of a built reply (the proxy relays with it).
  std::string raw;
  // Waited for before anything is sent.
  std::shared_ptr<ReplyGate> gate;
  uint64_t drip_length = 100u << 20;
  size_t drip_bytes = 2;
  int drip_interval_ms = 1000;
};

// A plain HTTP/1.1 server on 127.0.0.1 with an ephemeral port, one thread per
// connection, one request per connection. With a certificate it speaks TLS.
class LoopbackHttpServer {
 public:
  using Handler = std::function<HttpReply(const HttpRequest&)>;

  // Without a handler every request gets 404.
  explicit LoopbackHttpServer(Handler handler = {});
  // TLS with the PEM certificate and key files.
  LoopbackHttpServer(Handler handler, const std::string& certificate_file,
                     const std::string& key_file);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  uint16_t port() const { return port_; }
  // "http://127.0.0.1:PORT" + path (https with TLS).
  std::string url(const std::string& path) const;

  void set_handler(Handler handler);
  int connection_count() const { return connections_.load(); }
  int request_count() const;
  int reply_count() const { return replies_.load(); }
  std::vector<HttpRequest> requests() const;
  // Every piece of a DRIP body sent: when its sending began, and the body
  // bytes sent on all connections with it.
  struct SentPiece {
    std::chrono::steady_clock::time_point at;
    uint64_t total;
  };
  std::vector<SentPiece> drip_log() const;

 private:
  struct Connection;

  void start_listening();
  void accept_loop();
  void serve(int fd);
  bool read_request(Connection& connection, HttpRequest& request);
  void hold_until_peer_leaves(Connection& connection);
  void drip(Connection& connection, const HttpReply& reply);

  Handler handler_;
  mutable std::mutex mutex_;
  std::vector<HttpRequest> requests_;
  std::vector<SentPiece> drip_log_;
  uint64_t dripped_ = 0;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> replies_{0};
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  SSL_CTX* tls_ = nullptr;
};

// A port on 127.0.0.1 that nothing listens on (bound, then released).
uint16_t unused_loopback_port();
