#pragma once

#include <cstdint>
#include <string>

// An IPv4 address (four bytes, first byte = first number of the dotted form)
// and a port in host order. All zero means "no address".
class NetAddress {
 public:
  NetAddress() = default;
  // Resolves `host` to its first IPv4 address; an empty host or a failed
  // resolution leaves the address zero. The port is kept as given.
  NetAddress(const char* host, uint16_t port);

  // The one host-name resolver of the network code: the first IPv4 address
  // of `host` (dotted text or a name) into `out`, network order. On
  // failure returns getaddrinfo's error code (EAI_NONAME for an empty host)
  // and leaves `out` alone; 0 on success. `canonical_name`, when given,
  // receives the host's canonical name (or `host` itself when it has none).
  static int resolve(const char* host, uint8_t out[4], std::string* canonical_name = nullptr);

  // True when any address byte or the port is not zero.
  bool is_set() const;
  // Dotted decimal form of the address, without the port.
  std::string to_string() const;
  uint16_t get_port() const { return port; }
  const uint8_t* get_bytes() const { return bytes; }
  // The port plus the sum of the four address bytes.
  uint32_t hash() const;

 private:
  uint8_t bytes[4] = {};
  uint16_t port = 0;
};
