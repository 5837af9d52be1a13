#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core_engine/misc/codecs/dynamic_buffer.h"

namespace Terrain {

// The collision data of a batch of map objects: one zlib stream holding,
// per map object in batch order, a packed count and that many entries of a
// packed length and its bytes. It comes from resource servers and the
// cache, so every count is checked against what is left.
class CollisionBuffer {
 public:
  // Most bytes the stream may expand to.
  static constexpr uint64_t kMaxBytes = uint64_t{64} << 20;
  static constexpr const char* kCorrupted =
      "Region collision buffer did not parse successfully, collision buffer is probably "
      "corrupted. Collision data will be ignored.Try resaving the region.";

  CollisionBuffer() = default;
  CollisionBuffer(const CollisionBuffer&) = delete;
  CollisionBuffer& operator=(const CollisionBuffer&) = delete;

  // Decompresses the stream; false (and no buffer) when it is corrupt,
  // truncated or too large.
  bool decompress(std::span<const uint8_t> compressed);
  bool is_present() const { return present_; }
  // Appends the next map object's entries (an empty one for length 0).
  // Once a count or a length passes what is left nothing more is read, for
  // this object or any later one, and the answer is false.
  bool read_entries(std::vector<std::vector<uint8_t>>& blobs);
  // A present buffer that ran short or kept bytes nobody read.
  bool is_corrupted() const { return present_ && (failed_ || bytes_.remaining() > 0); }
  // Logs kCorrupted once when the buffer is corrupted; true when it did.
  bool report();

 private:
  DynamicBuffer bytes_;
  bool present_ = false;
  bool failed_ = false;
  bool reported_ = false;
};

}  // namespace Terrain
