/*
 * Moves and releases the memory of a texture frame so that each owned allocation is freed once.
 * The move operations take every field and leave the source empty; assignment and destruction go
 * through release_all, which drops the mip levels before the block or base data. A caller that
 * wants to keep one allocation passes it as keep and learns from the result whether it now has to
 * free it.
 */
#include "core_engine/graphics/types/texture_frame.h"

#include <cstdlib>
#include <utility>

TextureFrame::TextureFrame(TextureFrame&& other) noexcept
    : block(std::exchange(other.block, nullptr)),
      block_size(std::exchange(other.block_size, 0)),
      block_offset(std::exchange(other.block_offset, 0)),
      data(std::exchange(other.data, nullptr)),
      data_size(std::exchange(other.data_size, 0)),
      owns_data(std::exchange(other.owns_data, true)),
      face_flag(std::exchange(other.face_flag, 0)),
      mip_levels(std::move(other.mip_levels)) {
  other.mip_levels.clear();
}

TextureFrame& TextureFrame::operator=(TextureFrame&& other) noexcept {
  if (this != &other) {
    // Must come before the fields are overwritten, or the old memory would leak.
    release_all();
    block = std::exchange(other.block, nullptr);
    block_size = std::exchange(other.block_size, 0);
    block_offset = std::exchange(other.block_offset, 0);
    data = std::exchange(other.data, nullptr);
    data_size = std::exchange(other.data_size, 0);
    owns_data = std::exchange(other.owns_data, true);
    face_flag = std::exchange(other.face_flag, 0);
    mip_levels = std::move(other.mip_levels);
    other.mip_levels.clear();
  }
  return *this;
}

TextureFrame::~TextureFrame() {
  release_all();
}

bool TextureFrame::release_data(const uint8_t* keep) {
  bool kept = false;
  if (block) {
    if (owns_data) {
      // keep is compared with the start of the block, not with data, which may point further in.
      if (block == keep) {
        kept = true;
      } else {
        std::free(block);
      }
    }
    // Levels without their own memory pointed into the block.
    std::erase_if(mip_levels, [](const TextureMipLevel& level) { return !level.owns_data; });
    block = nullptr;
    block_size = 0;
    block_offset = 0;
  } else if (owns_data && data) {
    if (data == keep) {
      kept = true;
    } else {
      std::free(data);
    }
  }
  data = nullptr;
  data_size = 0;
  return kept;
}

bool TextureFrame::release_mip_levels(const uint8_t* keep) {
  bool kept = false;
  for (TextureMipLevel& level : mip_levels) {
    if (level.owns_data && level.data && level.data == keep) {
      kept = true;
      // Clears the flag so that the level's destructor, run by clear() below, leaves the kept
      // memory alone.
      level.owns_data = false;
    }
  }
  mip_levels.clear();
  return kept;
}

bool TextureFrame::release_all(const uint8_t* keep) {
  const bool kept_level = release_mip_levels(keep);
  const bool kept_data = release_data(keep);
  return kept_level || kept_data;
}
