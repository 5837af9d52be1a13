#pragma once

#include <cstdint>

// One stored mip level of a texture frame. Owned data came from std::malloc
// and is freed with the level; unowned data (usually a view into the frame's
// block) is only forgotten. Moving hands the data over; levels are never
// copied, since two owners would free the same memory.
struct TextureMipLevel {
  uint8_t* data = nullptr;
  bool owns_data = true;
  uint32_t size = 0;

  TextureMipLevel() = default;
  TextureMipLevel(const TextureMipLevel&) = delete;
  TextureMipLevel& operator=(const TextureMipLevel&) = delete;
  TextureMipLevel(TextureMipLevel&& other) noexcept;
  TextureMipLevel& operator=(TextureMipLevel&& other) noexcept;
  ~TextureMipLevel();

  // Frees owned data and forgets it; the level stays, empty and owning.
  void release();
  // Replaces the data, freeing what the level owned before unless it is the
  // new data itself (which then stays owned).
  void assign(uint8_t* new_data, uint32_t new_size, bool owns);
};
