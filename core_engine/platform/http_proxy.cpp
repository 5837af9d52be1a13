/*
 * Turns the text of a proxy setting into a host and port by cutting it at the first colon after
 * the optional scheme, then resolves that host for the environment lookup.
 */
#include "core_engine/platform/http_proxy.h"

#include <cstdlib>

bool parse_http_proxy(const std::string& value, std::string& host, uint16_t& port) {
  host.clear();
  port = 0;
  std::string rest = value.rfind("http://", 0) == 0 ? value.substr(7) : value;
  size_t colon = rest.find(':');
  uint32_t number = 80;
  if (colon != std::string::npos) {
    // Reads like atoi (blanks, a sign, leading digits; nothing is 0), but a
    // value that no port can hold is refused instead of wrapping around.
    size_t i = colon + 1;
    while (i < rest.size() && (rest[i] == ' ' || (rest[i] >= '\t' && rest[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) negative = rest[i++] == '-';
    number = 0;
    for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; ++i) {
      number = number * 10 + static_cast<uint32_t>(rest[i] - '0');
      // Checking after each digit keeps the product far below the uint32_t limit: 6553 followed by
      // 6 gives 65536 and stops here.
      if (number > 65535) return false;
    }
    // "-0" still passes as port 0.
    if (negative && number != 0) return false;
    rest.resize(colon);
  }
  if (rest.empty()) return false;
  host = rest;
  port = static_cast<uint16_t>(number);
  return true;
}

NetAddress get_system_http_proxy() {
  const char* value = std::getenv("http_proxy");
  if (value == nullptr) return NetAddress();
  std::string host;
  uint16_t port = 0;
  if (!parse_http_proxy(value, host, port)) return NetAddress();
  return NetAddress(host.c_str(), port);
}
