#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core_engine/network/icmp_echo.h"

// Input: a received ICMP datagram, with or without its IP header. The reply
// parser must stay in bounds and give -1 or a round trip no longer than the
// hour it accepts; a datagram it accepts read the same way with an IP header
// put in front gives the same round trip.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr uint16_t kIdentifier = 0x1234;
  const IcmpSendTime now{100000, 500000};
  const int round_trip = read_echo_reply(data, size, kIdentifier, now);
  if (round_trip < -1 || round_trip > 3600 * 1000) std::abort();
  if (round_trip >= 0 && size > 0 && (data[0] >> 4) != 4 && size < 4096) {
    uint8_t framed[20 + 4096] = {0x45};
    std::memcpy(framed + 20, data, size);
    if (read_echo_reply(framed, size + 20, kIdentifier, now) != round_trip) std::abort();
  }
  return 0;
}
