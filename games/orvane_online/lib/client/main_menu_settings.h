#pragma once

#include <array>
#include <cstdint>

// The main menu's own renderer settings, and those its end leaves behind.
namespace main_menu_settings {

// The four shadow-map cascades of the menu's close-up scene.
inline constexpr std::array<float, 4> kShadowmapScales{1.0f, 1.5f, 2.5f, 4.0f};
inline constexpr float kShadowmapDepthBias = 0.0005f;

// The renderer's distance fog after the menu.
inline constexpr uint32_t kFogColor = 0xff000000;
inline constexpr float kFogStart = 512.0f;
inline constexpr float kFogEnd = 510.0f;

// The descriptor's size.
inline constexpr int32_t kWidth = 150;
inline constexpr int32_t kHeight = 150;

}  // namespace main_menu_settings
