/*
 * Unpacks a stored character record in two steps: method_of picks the decompressor from the first
 * bytes, then the inflated bytes are unpacked. Empty input, empty output or a failing step gives
 * none, not a partial record.
 */
#include "games/orvane_online/lib/client/character_record.h"

#include <cstring>

#include "core_engine/misc/codecs/decompressor.h"

namespace {

constexpr int kZlib = 0;
constexpr int kBzip2 = 1;
constexpr int kXz = 2;

constexpr unsigned char kXzMagic[] = {0xFD, '7', 'z', 'X', 'Z', 0x00};

}  // namespace

int CharacterRecord::method_of(const void* data, size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  // The size is tested first, so a shorter block is not compared past its end.
  if (size >= 3 && std::memcmp(bytes, "BZh", 3) == 0) return kBzip2;
  if (size >= sizeof kXzMagic && std::memcmp(bytes, kXzMagic, sizeof kXzMagic) == 0) return kXz;
  return kZlib;
}

std::optional<DynamicDataStruct> CharacterRecord::decode(const void* data, size_t size) {
  if (data == nullptr || size == 0) return std::nullopt;
  Decompressor inflater(method_of(data, size), kMaxRecordBytes);
  if (!inflater.decompress(data, size, false) || inflater.output.size == 0) return std::nullopt;
  DynamicDataStruct record;
  if (!record.unpack(inflater.output.data, static_cast<uint32_t>(inflater.output.size))) {
    return std::nullopt;
  }
  return record;
}
