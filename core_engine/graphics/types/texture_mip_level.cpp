/*
 * Holds the ownership rule of a single mip level: release, assignment and destruction free data
 * only while owns_data is set.
 */
#include "core_engine/graphics/types/texture_mip_level.h"

#include <cstdlib>
#include <utility>

TextureMipLevel::TextureMipLevel(TextureMipLevel&& other) noexcept
    : data(std::exchange(other.data, nullptr)),
      owns_data(std::exchange(other.owns_data, true)),
      size(std::exchange(other.size, 0)) {}

TextureMipLevel& TextureMipLevel::operator=(TextureMipLevel&& other) noexcept {
  if (this != &other) {
    release();
    data = std::exchange(other.data, nullptr);
    owns_data = std::exchange(other.owns_data, true);
    size = std::exchange(other.size, 0);
  }
  return *this;
}

TextureMipLevel::~TextureMipLevel() {
  release();
}

void TextureMipLevel::release() {
  if (owns_data) std::free(data);
  data = nullptr;
  owns_data = true;
  size = 0;
}

void TextureMipLevel::assign(uint8_t* new_data, uint32_t new_size, bool owns) {
  // The same pointer given again keeps its owner, so it is freed exactly once.
  const bool already_owned = new_data != nullptr && new_data == data && owns_data;
  // already_owned is worked out first because release resets data and owns_data. With p owned,
  // assign(p, 64, false) skips the release and stays owning; a different pointer frees p.
  if (new_data != data) release();
  data = new_data;
  size = new_size;
  owns_data = owns || already_owned;
}
