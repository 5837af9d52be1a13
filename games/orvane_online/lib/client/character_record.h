#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

// A stored character record: a packed record, compressed. The block carries
// no method code of its own, so the compressed format is told by its magic
// bytes (bzip2's "BZh", xz's header), zlib otherwise. Stored records are
// outside input (a cache file, maybe from another version): the output is
// capped and the record is read with the record reader's checks.
class CharacterRecord {
 public:
  // Larger records are refused: a character model is far below this.
  static constexpr uint64_t kMaxRecordBytes = uint64_t{64} << 20;

  // The record, or none when the block does not decompress within the cap
  // or its bytes do not unpack.
  static std::optional<DynamicDataStruct> decode(const void* data, size_t size);
  // The compressor method code the block's first bytes name.
  static int method_of(const void* data, size_t size);
};
