#pragma once

#include <array>
#include <cstdint>

#include "core_engine/graphics/types/rgba_color.h"

// The window's look where the toolkit leaves the values open.
namespace WindowLook {

// The borders between a window's edge and its content.
constexpr int32_t kBorder = 4;
// Corners of the drop shadow's strips (top-left, top-right, bottom-left,
// bottom-right): a translucent black.
inline const std::array<RGBA_Color, 4> kShadowCorners = {
    RGBA_Color(0, 0, 0, 90), RGBA_Color(0, 0, 0, 90), RGBA_Color(0, 0, 0, 90),
    RGBA_Color(0, 0, 0, 40)};

}  // namespace WindowLook
