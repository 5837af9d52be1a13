#pragma once

#include <cstdint>
#include <vector>

#include "core_engine/graphics/types/texture_mip_level.h"

// One frame of a texture (an animation frame or a cube-map face): its base
// level, its stored mip levels and, for frames made from DDS images, the
// block that holds the image. `owns_data` covers the block when there is
// one, else `data`; owned memory came from std::malloc. Frames are moved,
// never copied, so that owned memory has one owner.
struct TextureFrame {
  uint8_t* block = nullptr;
  uint32_t block_size = 0;    // bytes of the image from block_offset on
  uint32_t block_offset = 0;  // start of the image inside the block
  uint8_t* data = nullptr;    // base level; may point into the block
  uint32_t data_size = 0;
  bool owns_data = true;
  uint32_t face_flag = 0;                   // nonzero on frame 0: the frame stands for a cube map
  std::vector<TextureMipLevel> mip_levels;  // level 1 first

  TextureFrame() = default;
  TextureFrame(const TextureFrame&) = delete;
  TextureFrame& operator=(const TextureFrame&) = delete;
  TextureFrame(TextureFrame&& other) noexcept;
  TextureFrame& operator=(TextureFrame&& other) noexcept;
  ~TextureFrame();

  // Frees the block or base data when owned and forgets them (block fields,
  // `data`, `data_size`). Levels that are views into a released block are
  // forgotten with it. Memory at `keep` is not freed: the result tells
  // whether this frame owned it, so the caller can carry that ownership on.
  bool release_data(const uint8_t* keep = nullptr);
  // Frees owned levels (except `keep`, as above) and empties the list.
  bool release_mip_levels(const uint8_t* keep = nullptr);
  // Everything the frame holds, as the two above.
  bool release_all(const uint8_t* keep = nullptr);
};
