/*
 * Relays each request to a loopback port over a fresh connection and hands the answer back
 * unparsed. LoopbackHttpServer does the listening and calls forward(), which keeps no state
 * between requests.
 */
#include "tests/support/loopback_http_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>

LoopbackHttpProxy::LoopbackHttpProxy() : server_(&LoopbackHttpProxy::forward) {}

HttpReply LoopbackHttpProxy::forward(const HttpRequest& request) {
  HttpReply refused;
  refused.status = 502;
  refused.body = "proxy: only 127.0.0.1 is served";
  const std::string prefix = "http://127.0.0.1:";
  if (request.target.rfind(prefix, 0) != 0) return refused;
  size_t slash = request.target.find('/', prefix.size());
  // Without a slash the count is huge and substr stops at the end, so a target ending in ":8080"
  // gives port 8080 and path "/".
  std::string port_text = request.target.substr(prefix.size(), slash - prefix.size());
  long port = std::strtol(port_text.c_str(), nullptr, 10);
  // Text that is not a number parses as 0 and is refused here.
  if (port <= 0 || port > 65535) return refused;
  std::string path = slash == std::string::npos ? "/" : request.target.substr(slash);

  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A target silent for five seconds ends the read loop below, and what has arrived by then is
  // relayed.
  timeval limit{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (fd >= 0) close(fd);
    return refused;
  }
  std::string out = request.method + " " + path + " HTTP/1.1\r\n";
  for (const auto& [key, value] : request.headers) {
    if (key == "Proxy-Connection" || key == "Connection") continue;
    out += key + ": " + value + "\r\n";
  }
  // Asking the target to close lets the end of the stream mark the end of the reply, so no length
  // has to be parsed.
  out += "Connection: close\r\n\r\n" + request.body;
  size_t sent = 0;
  while (sent < out.size()) {
    long n = send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  HttpReply relayed;
  char buffer[16384];
  long n;
  while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0)
    relayed.raw.append(buffer, static_cast<size_t>(n));
  close(fd);
  // With raw empty the server would compose a reply of its own, so the client's connection is
  // closed instead.
  if (relayed.raw.empty()) relayed.action = HttpReply::CLOSE;
  return relayed;
}
