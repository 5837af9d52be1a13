/*
 * Resolves host names to IPv4 through getaddrinfo and holds the result as four bytes beside a
 * port. The constructor and outside callers share the static resolve, which writes its output only
 * once a usable entry is found.
 */
#include "core_engine/platform/net_address.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

NetAddress::NetAddress(const char* host, uint16_t port) : port(port) {
  // The error code is dropped: on failure the bytes keep their zero initialiser.
  resolve(host, bytes);
}

int NetAddress::resolve(const char* host, uint8_t out[4], std::string* canonical_name) {
  if (host == nullptr || host[0] == '\0') return EAI_NONAME;
  // getaddrinfo rather than gethostbyname: callers may sit on any thread.
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Without a socket type getaddrinfo may list the same address once per type.
  hints.ai_socktype = SOCK_STREAM;
  if (canonical_name != nullptr) hints.ai_flags = AI_CANONNAME;
  addrinfo* found = nullptr;
  const int error = getaddrinfo(host, nullptr, &hints, &found);
  if (error != 0) return error;
  int result = EAI_NONAME;
  for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET || entry->ai_addr == nullptr ||
        entry->ai_addrlen < sizeof(sockaddr_in)) {
      continue;
    }
    const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
    std::memcpy(out, &in->sin_addr.s_addr, 4);
    if (canonical_name != nullptr) {
      // Only the first entry carries the canonical name.
      *canonical_name = found->ai_canonname != nullptr ? found->ai_canonname : host;
    }
    result = 0;
    break;
  }
  freeaddrinfo(found);
  return result;
}

bool NetAddress::is_set() const {
  return bytes[0] != 0 || bytes[1] != 0 || bytes[2] != 0 || bytes[3] != 0 || port != 0;
}

uint32_t NetAddress::hash() const {
  return uint32_t{port} + bytes[0] + bytes[1] + bytes[2] + bytes[3];
}

std::string NetAddress::to_string() const {
  char text[16];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
  return text;
}
