/*
 * Stores datagrams back to back in a byte queue and reads them out again; the size read returns is
 * the step to the next record.
 */
#include "core_engine/network/udp_queue_record.h"

#include <cstring>

#include "core_engine/network/growable_buffer.h"

size_t UdpQueueRecord::read(const uint8_t* bytes, size_t size, UdpQueueRecord& out) {
  if (size < kHeaderSize) return 0;
  int32_t length = 0;
  std::memcpy(&length, bytes + 8, sizeof length);
  if (length < 0 || length > kMaxPayload) return 0;
  // Subtracting the header here cannot wrap, as size is at least 12: with size 20, a length of 9
  // is refused.
  if (static_cast<size_t>(length) > size - kHeaderSize) return 0;
  std::memcpy(out.address, bytes, 4);
  std::memcpy(&out.port, bytes + 4, sizeof out.port);
  out.length = length;
  out.payload = bytes + kHeaderSize;
  return kHeaderSize + static_cast<size_t>(length);
}

bool UdpQueueRecord::append(GrowableBuffer& queue, const uint8_t address[4], uint16_t port,
                            const void* payload, int32_t length) {
  if (length < 0 || length > kMaxPayload) return false;
  uint8_t record[kHeaderSize + kMaxPayload];
  std::memcpy(record, address, 4);
  std::memcpy(record + 4, &port, sizeof port);
  std::memset(record + 6, 0, 2);
  std::memcpy(record + 8, &length, sizeof length);
  if (length > 0) std::memcpy(record + kHeaderSize, payload, static_cast<size_t>(length));
  // Header and payload go in with one append, so the queue is never handed a header alone.
  return queue.append(record, kHeaderSize + static_cast<size_t>(length));
}
