#pragma once

#include <cstddef>
#include <cstdint>

// ICMP echo packets of the pinger. Requests carry the sender's send time in
// their payload, so an echoed reply gives the round trip without any state.

// Type 8 code 0 request header plus the 16-byte send time (seconds as a
// signed 64-bit value, microseconds as a signed 32-bit value and 4 bytes of
// padding), host byte order.
struct IcmpSendTime {
  int64_t seconds = 0;
  int32_t microseconds = 0;
};

constexpr size_t kIcmpHeaderSize = 8;
constexpr size_t kIcmpSendTimeSize = 16;
constexpr uint8_t kIcmpEchoReply = 0;
constexpr uint8_t kIcmpEchoRequest = 8;

// The Internet checksum (RFC 1071) of `size` bytes; an odd last byte counts
// as its own value.
uint16_t icmp_checksum(const uint8_t* data, size_t size);

// Writes an echo request of 8 + `payload_length` bytes (at least the send
// time) into `out`; returns its size, or 0 when `capacity` cannot hold it.
size_t build_echo_request(uint8_t* out, size_t capacity, uint16_t identifier, uint16_t sequence,
                          const IcmpSendTime& now, size_t payload_length);

// The round trip in milliseconds of a received datagram, or -1 when it is not
// an echo reply to `identifier` holding a plausible send time. The datagram
// may start with an IPv4 header (raw sockets) or directly with the ICMP
// header (Linux ping sockets).
int read_echo_reply(const uint8_t* data, size_t size, uint16_t identifier, const IcmpSendTime& now);

// "Echo Reply", "Dest Unreachable" ... for types 0 to 16, else
// "OUT-OF-RANGE".
const char* icmp_type_name(int type);
