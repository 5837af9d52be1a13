#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "game_engine/environment/terrain/collision_buffer.h"

// Input: one byte giving the number of map objects of the batch (low four
// bits, plus one), then the zlib stream of their collision data.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int objects = (data[0] & 15) + 1;
  Terrain::CollisionBuffer buffer;
  if (!buffer.decompress(std::span<const uint8_t>(data + 1, size - 1))) {
    if (buffer.is_present() || buffer.is_corrupted()) std::abort();
    return 0;
  }
  bool short_read = false;
  for (int k = 0; k < objects; ++k) {
    std::vector<std::vector<uint8_t>> blobs;
    const bool read = buffer.read_entries(blobs);
    // Once short, nothing more is read.
    if (short_read && (read || !blobs.empty())) std::abort();
    if (!read) short_read = true;
  }
  if (short_read && !buffer.is_corrupted()) std::abort();
  if (buffer.is_corrupted() != buffer.report()) std::abort();
  return 0;
}
