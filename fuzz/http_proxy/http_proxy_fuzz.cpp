#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core_engine/platform/http_proxy.h"

// Input: a value of http_proxy. Parsing only: resolving fuzzed names would
// query the network. An accepted value gives a non-empty host without ':'
// that appears in the value.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string value(reinterpret_cast<const char*>(data), size);
  std::string host;
  uint16_t port = 0;
  if (!parse_http_proxy(value, host, port)) {
    if (!host.empty() || port != 0) std::abort();
    return 0;
  }
  if (host.empty() || host.find(':') != std::string::npos) std::abort();
  if (value.find(host) == std::string::npos) std::abort();
  return 0;
}
