/*
 * Builds ICMP echo requests and reads round trips out of the replies. build_echo_request stores
 * the send time behind the header and checksums the packet last, and read_echo_reply takes that
 * time back out of the echoed bytes and subtracts it from the caller's clock. No state is kept
 * between the two, so both calls need times from the same clock and the same identifier.
 */
#include "core_engine/network/icmp_echo.h"

#include <cstring>

namespace {

constexpr int64_t kMicrosecondsPerSecond = 1000000;
// Longer round trips are not believed: the send time was not ours.
constexpr int64_t kLongestRoundTripSeconds = 3600;

}  // namespace

// Sums 16-bit words in memory order, so the result can be copied into the packet without a byte
// swap. The checksum field must be zero while this runs over a new packet.
uint16_t icmp_checksum(const uint8_t* data, size_t size) {
  uint32_t sum = 0;
  size_t i = 0;
  for (; i + 1 < size; i += 2) {
    uint16_t word;
    std::memcpy(&word, data + i, 2);
    sum += word;
  }
  if (i < size) sum += data[i];
  // Folds the carries back in: 0x1FFFF gives 0x1 + 0xFFFF = 0x10000, and the second fold turns
  // that into 0x10001, whose low 16 bits are 1.
  sum = (sum >> 16) + (sum & 0xFFFF);
  sum += sum >> 16;
  return static_cast<uint16_t>(~sum);
}

size_t build_echo_request(uint8_t* out, size_t capacity, uint16_t identifier, uint16_t sequence,
                          const IcmpSendTime& now, size_t payload_length) {
  if (payload_length < kIcmpSendTimeSize) payload_length = kIcmpSendTimeSize;
  const size_t size = kIcmpHeaderSize + payload_length;
  if (capacity < size) return 0;
  std::memset(out, 0, size);
  out[0] = kIcmpEchoRequest;
  std::memcpy(out + 4, &identifier, 2);
  std::memcpy(out + 6, &sequence, 2);
  std::memcpy(out + 8, &now.seconds, 8);
  std::memcpy(out + 16, &now.microseconds, 4);
  // Taken after the other fields are in place, while bytes 2 and 3 are still zero from the memset.
  const uint16_t checksum = icmp_checksum(out, size);
  std::memcpy(out + 2, &checksum, 2);
  return size;
}

int read_echo_reply(const uint8_t* data, size_t size, uint16_t identifier,
                    const IcmpSendTime& now) {
  if (data == nullptr || size == 0) return -1;
  size_t at = 0;
  // An IPv4 header starts with version 4; no ICMP type in use does.
  if ((data[0] >> 4) == 4) {
    // The low four bits count 32-bit words: 0x45 gives 5 * 4 = 20 bytes, the smallest valid IPv4
    // header.
    at = static_cast<size_t>(data[0] & 0x0F) * 4;
    if (at < 20) return -1;
  }
  if (size < at + kIcmpHeaderSize + kIcmpSendTimeSize) return -1;
  const uint8_t* icmp = data + at;
  if (icmp[0] != kIcmpEchoReply) return -1;
  uint16_t reply_identifier;
  std::memcpy(&reply_identifier, icmp + 4, 2);
  if (reply_identifier != identifier) return -1;
  IcmpSendTime sent;
  std::memcpy(&sent.seconds, icmp + 8, 8);
  std::memcpy(&sent.microseconds, icmp + 16, 4);
  if (sent.seconds < 0 || sent.microseconds < 0 || sent.microseconds >= kMicrosecondsPerSecond) {
    return -1;
  }
  if (sent.seconds > now.seconds || now.seconds - sent.seconds > kLongestRoundTripSeconds) {
    return -1;
  }
  int64_t seconds = now.seconds - sent.seconds;
  int64_t microseconds = int64_t{now.microseconds} - sent.microseconds;
  // Borrows a second: sent at 10 s 900000 us and read at 12 s 100000 us gives 2 s and -800000 us,
  // then 1 s and 200000 us, so 1200 ms.
  if (microseconds < 0) {
    --seconds;
    microseconds += kMicrosecondsPerSecond;
  }
  // A send time later within the current second borrows down to -1 and is refused.
  if (seconds < 0) return -1;
  return static_cast<int>(seconds * 1000 + microseconds / 1000);
}

const char* icmp_type_name(int type) {
  static const char* const kNames[] = {"Echo Reply",
                                       "ICMP 1",
                                       "ICMP 2",
                                       "Dest Unreachable",
                                       "Source Quench",
                                       "Redirect",
                                       "ICMP 6",
                                       "ICMP 7",
                                       "Echo",
                                       "ICMP 9",
                                       "ICMP 10",
                                       "Time Exceeded",
                                       "Parameter Problem",
                                       "Timestamp",
                                       "Timestamp Reply",
                                       "Info Request",
                                       "Info Reply"};
  if (type < 0 || type > 16) return "OUT-OF-RANGE";
  return kNames[type];
}
