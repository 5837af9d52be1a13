#include "core_engine/platform/net_address.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

NetAddress::NetAddress(const char* host, uint16_t port) : port(port) {
  if (host == nullptr || host[0] == '\0') return;
  // getaddrinfo rather than gethostbyname: callers may sit on any thread.
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return;
  for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET || entry->ai_addr == nullptr) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
    std::memcpy(bytes, &in->sin_addr.s_addr, 4);
    break;
  }
  freeaddrinfo(found);
}

bool NetAddress::is_set() const {
  return bytes[0] != 0 || bytes[1] != 0 || bytes[2] != 0 || bytes[3] != 0 || port != 0;
}

std::string NetAddress::to_string() const {
  char text[16];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
  return text;
}
