#pragma once

#include <cstdint>

// Values of the render records that the engine fixes for itself.

// MaterialState colour bytes and its alpha are 0 to 255.
inline constexpr float kRenderColorScale = 1.0f / 255.0f;
inline constexpr float kRenderAlphaScale = 1.0f / 255.0f;
// Height of the plane the reflection pass mirrors through.
inline constexpr float kReflectionHeight = 0.0f;

inline constexpr int kPrimaryItemListCount = 9;
// Item list per pass mode: the reflection pass (1) draws list 1, every
// other mode list 0; only lists 0 and 1 are ever filled. The secondary
// (atlas) list serves every mode.
inline constexpr int32_t kPassModeItemLists[kPrimaryItemListCount] = {0, 1, 0, 0, 0, 0, 0, 0, 0};

// The item list of a pass mode; modes past the table draw list 0.
inline int32_t get_pass_item_list(uint32_t pass_mode) {
  return pass_mode < kPrimaryItemListCount ? kPassModeItemLists[pass_mode] : 0;
}
