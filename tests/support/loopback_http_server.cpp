/*
 * Serves scripted HTTP or HTTPS replies on a loopback port, one request per connection. The
 * acceptor thread starts a worker for each connection; the worker reads the request, records it,
 * asks the handler for a reply, waits at the reply's gate if it has one, and then closes, stalls,
 * drips or sends. mutex_ guards the handler, the request list, the drip log and the growing worker
 * list. Network waits are cut into short ticks so that workers notice stopping_ and the destructor
 * can join them.
 */
#include "tests/support/loopback_http_server.h"
#include "tests/support/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

// The head limit is tested before each read, so a head may run over it by up to one buffer.
constexpr size_t MAX_HEAD = 64 * 1024;
constexpr size_t MAX_BODY = 16 * 1024 * 1024;
constexpr int TICK_MS = 20;

const char* reason_of(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

}  // namespace

// Names match without regard to case and the first match wins. A missing header and an empty one
// both give "".
std::string HttpRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return "";
}

void ReplyGate::open() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The flag outlasts the notification, so a wait() that begins after open() returns at once.
  opened_ = true;
  opened_cv_.notify_all();
}

bool ReplyGate::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  // False means the time ran out with the gate still closed.
  return opened_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms_), [&] { return opened_; });
}

struct LoopbackHttpServer::Connection {
  int fd = -1;
  SSL* ssl = nullptr;
  const std::atomic<bool>* stopping = nullptr;

  // The TLS layer goes first because its shutdown still writes to the socket. SSL_free leaves a
  // descriptor given by SSL_set_fd open, so it is closed separately.
  ~Connection() {
    if (ssl != nullptr) {
      SSL_shutdown(ssl);
      SSL_free(ssl);
    }
    if (fd >= 0) close(fd);
  }

  // Waits in short ticks so the server can stop; false on stop or time-out.
  bool wait_readable(int limit_ms) {
    // Bytes OpenSSL has already decrypted are no longer in the socket, and poll would not report
    // them.
    if (ssl != nullptr && SSL_pending(ssl) > 0) return true;
    int waited = 0;
    while (!stopping->load()) {
      // A limit of 50 ms is waited as 20, 20 and 10. A limit of 0 still polls once without
      // blocking.
      int slice = std::min(TICK_MS, std::max(limit_ms - waited, 0));
      pollfd p{fd, POLLIN, 0};
      int n = ::poll(&p, 1, slice);
      if (n > 0) return true;
      if (n < 0 && errno != EINTR) return false;
      waited += slice;
      if (waited >= limit_ms) return false;
    }
    return false;
  }

  // Bytes read, 0 at the end of the stream, -1 on error or stop.
  long receive(char* buffer, size_t size, int limit_ms = 5000) {
    if (!wait_readable(limit_ms)) return -1;
    if (ssl != nullptr) {
      int n = SSL_read(ssl, buffer, static_cast<int>(size));
      if (n > 0) return n;
      // Only a proper TLS close counts as the end of the stream; a connection that is merely cut
      // gives -1.
      return SSL_get_error(ssl, n) == SSL_ERROR_ZERO_RETURN ? 0 : -1;
    }
    return ::recv(fd, buffer, size, 0);
  }

  bool send_all(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      long n;
      if (ssl != nullptr) {
        n = SSL_write(ssl, bytes.data() + sent, static_cast<int>(bytes.size() - sent));
      } else {
        n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      }
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }
};

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
  start_listening();
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler, const std::string& certificate_file,
                                       const std::string& key_file)
    : handler_(std::move(handler)) {
  tls_ = SSL_CTX_new(TLS_server_method());
  if (tls_ == nullptr ||
      SSL_CTX_use_certificate_file(tls_, certificate_file.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey_file(tls_, key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
    // The destructor does not run when a constructor throws, so the context is freed here.
    // SSL_CTX_free accepts null.
    SSL_CTX_free(tls_);
    throw std::runtime_error("test server: cannot load the certificate");
  }
  start_listening();
}

void LoopbackHttpServer::start_listening() {
  // A peer that hangs up mid-reply must not kill the test process.
  std::signal(SIGPIPE, SIG_IGN);
  listen_fd_ = listen_on_loopback(64, &port_);
  if (listen_fd_ < 0) {
    SSL_CTX_free(tls_);
    throw std::runtime_error("test server: cannot listen on 127.0.0.1");
  }
  // Started last, since the thread uses the descriptor, and its workers the handler and TLS
  // context.
  acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  // The acceptor is joined before its socket closes and before workers_ is walked without the
  // lock. A worker held at a gate can be joined only after the gate opens or times out.
  stopping_ = true;
  acceptor_.join();
  close(listen_fd_);
  // No new workers after the acceptor stopped.
  for (std::thread& worker : workers_) worker.join();
  SSL_CTX_free(tls_);
}

std::string LoopbackHttpServer::url(const std::string& path) const {
  return std::string(tls_ != nullptr ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
         path;
}

void LoopbackHttpServer::set_handler(Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Requests that have already copied the old handler finish with it.
  handler_ = std::move(handler);
}

int LoopbackHttpServer::request_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(requests_.size());
}

std::vector<HttpRequest> LoopbackHttpServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<LoopbackHttpServer::SentPiece> LoopbackHttpServer::drip_log() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return drip_log_;
}

void LoopbackHttpServer::accept_loop() {
  while (!stopping_) {
    const int fd = accept_within(listen_fd_, TICK_MS);
    if (fd < 0) continue;
    ++connections_;
    std::lock_guard<std::mutex> lock(mutex_);
    // Finished threads stay in the list until the destructor joins them.
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

// Fills the request from one connection; false on a malformed request line, an oversized head or
// body, a time-out or an early end.
bool LoopbackHttpServer::read_request(Connection& connection, HttpRequest& request) {
  std::string bytes;
  char buffer[16384];
  size_t head_end;
  while ((head_end = bytes.find("\r\n\r\n")) == std::string::npos) {
    if (bytes.size() > MAX_HEAD) return false;
    long n = connection.receive(buffer, sizeof buffer);
    if (n <= 0) return false;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  std::string head = bytes.substr(0, head_end);
  // A read may run past the blank line, so these bytes are already the start of the body.
  std::string rest = bytes.substr(head_end + 4);
  size_t line_end = head.find("\r\n");
  std::string line = head.substr(0, line_end);
  size_t first = line.find(' ');
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the two characters from 4.
  // With no space at all both searches fail and the line is rejected.
  size_t second = line.find(' ', first + 1);
  if (first == std::string::npos || second == std::string::npos) return false;
  request.method = line.substr(0, first);
  request.target = line.substr(first + 1, second - first - 1);
  // A head that is only a request line skips the header loop.
  size_t at = line_end == std::string::npos ? head.size() : line_end + 2;
  while (at < head.size()) {
    size_t end = head.find("\r\n", at);
    if (end == std::string::npos) end = head.size();
    std::string field = head.substr(at, end - at);
    size_t colon = field.find(':');
    // A line without a colon is passed over; spaces before a value are dropped.
    if (colon != std::string::npos) {
      size_t value = field.find_first_not_of(' ', colon + 1);
      request.headers.emplace_back(field.substr(0, colon),
                                   value == std::string::npos ? "" : field.substr(value));
    }
    at = end + 2;
  }
  // A missing Content-Length parses as 0, so the body is empty.
  size_t length = std::strtoul(request.header("Content-Length").c_str(), nullptr, 10);
  if (length > MAX_BODY) return false;
  while (rest.size() < length) {
    long n = connection.receive(buffer, sizeof buffer);
    if (n <= 0) return false;
    rest.append(buffer, static_cast<size_t>(n));
  }
  request.body = rest.substr(0, length);
  return true;
}

// Sends nothing and discards what the peer says, until it leaves or the server stops.
void LoopbackHttpServer::hold_until_peer_leaves(Connection& connection) {
  char buffer[512];
  while (!stopping_) {
    if (connection.wait_readable(TICK_MS) && connection.receive(buffer, sizeof buffer, 0) <= 0) {
      return;
    }
  }
}

void LoopbackHttpServer::drip(Connection& connection, const HttpReply& reply) {
  std::string head = "HTTP/1.1 200 OK\r\n";
  for (const auto& [key, value] : reply.headers) head += key + ": " + value + "\r\n";
  // The full length is announced up front, so a client can tell a drip that was cut short.
  head += "Connection: close\r\nContent-Length: " + std::to_string(reply.drip_length) + "\r\n\r\n";
  if (!connection.send_all(head)) return;
  const std::string piece(reply.drip_bytes, 'x');
  char buffer[512];
  // Waiting for the peer doubles as the pause between pieces, so the first piece also comes one
  // interval after the head.
  for (uint64_t sent = 0; sent < reply.drip_length && !stopping_; sent += piece.size()) {
    // Readable here means the peer closed (or spoke out of turn): stop.
    if (connection.wait_readable(reply.drip_interval_ms) &&
        connection.receive(buffer, sizeof buffer, 0) <= 0) {
      return;
    }
    // Taken before the send: no byte of the piece arrives earlier.
    const auto at = std::chrono::steady_clock::now();
    if (!connection.send_all(piece)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // The total runs over all drips of this server: two pieces of 4 bytes log 4 and then 8.
    dripped_ += piece.size();
    drip_log_.push_back({at, dripped_});
  }
}

void LoopbackHttpServer::serve(int fd) {
  // Its destructor closes the socket on every return below.
  Connection connection;
  connection.fd = fd;
  connection.stopping = &stopping_;
  if (tls_ != nullptr) {
    connection.ssl = SSL_new(tls_);
    SSL_set_fd(connection.ssl, fd);
    // Waiting before the handshake keeps a client that connects and says nothing from blocking the
    // worker in SSL_accept.
    if (!connection.wait_readable(5000) || SSL_accept(connection.ssl) != 1) {
      ERR_clear_error();
      return;
    }
  }
  HttpRequest request;
  if (!read_request(connection, request)) return;
  Handler handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before the handler runs, so the request is visible even if the reply is held back.
    // The handler is copied and called outside the lock, so it may query this server and does not
    // hold up other workers.
    requests_.push_back(request);
    handler = handler_;
  }
  HttpReply reply;
  if (handler) {
    reply = handler(request);
  } else {
    reply.status = 404;
    reply.body = "not found";
  }
  // The result is ignored: after a time-out the reply goes ahead. The gate delays closing,
  // stalling and dripping as well.
  if (reply.gate) reply.gate->wait();
  if (reply.action == HttpReply::CLOSE) return;
  if (reply.action == HttpReply::STALL) {
    hold_until_peer_leaves(connection);
    return;
  }
  if (reply.action == HttpReply::DRIP) {
    drip(connection, reply);
    return;
  }
  // A raw reply goes out exactly as given; status, headers and body are then unused.
  std::string bytes = reply.raw;
  if (bytes.empty()) {
    bytes = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason_of(reply.status) + "\r\n";
    for (const auto& [key, value] : reply.headers) bytes += key + ": " + value + "\r\n";
    bytes += "Connection: close\r\n";
    if (reply.chunked) {
      bytes += "Transfer-Encoding: chunked\r\n\r\n";
      for (size_t at = 0; at < reply.body.size(); at += 16384) {
        std::string chunk = reply.body.substr(at, 16384);
        char size_line[32];
        std::snprintf(size_line, sizeof size_line, "%zx\r\n", chunk.size());
        bytes += size_line + chunk + "\r\n";
      }
      bytes += "0\r\n\r\n";
    } else {
      bytes += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n" + reply.body;
    }
  }
  // Counts replies sent in full; closed, stalled and dripped ones return earlier.
  if (connection.send_all(bytes)) ++replies_;
}

// Binding to port 0 makes the system pick a free port, which getsockname reads back. Nothing is
// reserved once the socket closes, so use the number soon.
uint16_t unused_loopback_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}
