#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core_engine/network/growable_buffer.h"
#include "core_engine/network/udp_queue_record.h"

// Input: the bytes of a UDP socket's queue. Walking the records must stay in
// bounds and stop at the first malformed one; every record read must write
// back to the same bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t at = 0;
  GrowableBuffer rewritten;
  while (at < size) {
    UdpQueueRecord record;
    const size_t used = UdpQueueRecord::read(data + at, size - at, record);
    if (used == 0) break;
    if (used != UdpQueueRecord::kHeaderSize + static_cast<size_t>(record.length)) std::abort();
    if (record.payload != data + at + UdpQueueRecord::kHeaderSize) std::abort();
    if (!UdpQueueRecord::append(rewritten, record.address, record.port, record.payload,
                                record.length)) {
      std::abort();
    }
    const uint8_t* copy = rewritten.read_data() + (rewritten.unread() - used);
    // Bytes 6 and 7 are unused: written as 0 whatever they held.
    if (std::memcmp(copy, data + at, 6) != 0 || copy[6] != 0 || copy[7] != 0 ||
        std::memcmp(copy + 8, data + at + 8, used - 8) != 0) {
      std::abort();
    }
    at += used;
  }
  return 0;
}
