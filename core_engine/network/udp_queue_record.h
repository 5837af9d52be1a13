#pragma once

#include <cstddef>
#include <cstdint>

class GrowableBuffer;

// One datagram in the queues of a UDP socket of the network core:
//   0  4  peer IPv4 address, network byte order (as in sockaddr_in)
//   4  2  peer port, host byte order
//   6  2  unused, written as 0
//   8  4  payload length n, signed, host byte order
//  12  n  payload
struct UdpQueueRecord {
  static constexpr size_t kHeaderSize = 12;
  // The largest payload of an IPv4 datagram.
  static constexpr int32_t kMaxPayload = 65507;

  uint8_t address[4] = {};
  uint16_t port = 0;
  int32_t length = 0;
  // Points into the bytes that were read; valid while they are.
  const uint8_t* payload = nullptr;

  // Reads the record at the start of `bytes`. Returns the bytes it takes, or
  // 0 when the header is cut short, the length is negative or above
  // kMaxPayload, or the payload runs past `size`.
  static size_t read(const uint8_t* bytes, size_t size, UdpQueueRecord& out);
  // Appends one record; false (nothing appended) for a length outside
  // 0..kMaxPayload or when the buffer cannot grow.
  static bool append(GrowableBuffer& queue, const uint8_t address[4], uint16_t port,
                     const void* payload, int32_t length);
};
