#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/loopback_http_server.h"

// A forwarding HTTP proxy on 127.0.0.1: takes requests in absolute form
// ("GET http://127.0.0.1:PORT/path"), passes them on to that port of
// 127.0.0.1 and relays the answer. Any other host gets 502 and is never
// contacted.
class LoopbackHttpProxy {
 public:
  LoopbackHttpProxy();

  uint16_t port() const { return server_.port(); }
  // Requests as the proxy received them (targets in absolute form).
  std::vector<HttpRequest> requests() const { return server_.requests(); }
  int request_count() const { return server_.request_count(); }

 private:
  static HttpReply forward(const HttpRequest& request);

  LoopbackHttpServer server_;
};
