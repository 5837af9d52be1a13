/*
 * Unpacks a compressed stream into bytes_ and then reads it front to back through one shared
 * position. So decompress comes first, followed by one read_entries call per map object. A failed
 * read leaves that position at no known object's start, so failed_ stops all reading until the
 * next decompress.
 */
#include "game_engine/environment/terrain/collision_buffer.h"

#include <stdexcept>

#include "core_engine/misc/codecs/decompressor.h"
#include "core_engine/misc/logging/logger.h"

namespace Terrain {

bool CollisionBuffer::decompress(std::span<const uint8_t> compressed) {
  present_ = false;
  failed_ = false;
  bytes_.clear();
  Decompressor stream(0, kMaxBytes);
  if (compressed.empty() || !stream.decompress(compressed.data(), compressed.size(), false)) {
    return false;
  }
  bytes_ = std::move(stream.output);
  bytes_.position = 0;
  present_ = true;
  return true;
}

bool CollisionBuffer::read_entries(std::vector<std::vector<uint8_t>>& blobs) {
  if (!present_ || failed_) return false;
  try {
    const uint32_t count = bytes_.read_packed_uint();
    // Every entry takes at least one byte.
    bytes_.require_elements(count, 1);
    for (uint32_t k = 0; k < count; ++k) {
      const uint32_t length = bytes_.read_packed_uint();
      if (length == 0) {
        blobs.emplace_back();
        continue;
      }
      // The bytes are copied out, so a blob does not depend on bytes_ afterwards; entries appended
      // before a failing read stay in blobs.
      const uint8_t* at = bytes_.read_bytes(length);
      blobs.emplace_back(at, at + length);
    }
  } catch (const std::out_of_range&) {
    failed_ = true;
    return false;
  }
  return true;
}

bool CollisionBuffer::report() {
  if (reported_ || !is_corrupted()) return false;
  reported_ = true;
  log_message(kCorrupted, "", Logger::ERROR_SEVERE, __FILE__, __LINE__);
  return true;
}

}  // namespace Terrain
