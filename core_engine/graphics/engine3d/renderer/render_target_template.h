#pragma once

#include <cstdint>

#include "core_engine/graphics/engine3d/renderer/render_path_enums.h"

// What the renderer creates a render target from. The back end takes this
// record as its render-target descriptor, so its size is fixed.
struct RenderTargetTemplate {
  // 1 when the template's usage is "depth".
  uint32_t is_depth = 0;
  RenderTargetFormat format = RTF_UNKNOWN;
  // In pixels, already resolved against the screen size.
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t mip_levels = 0;
  bool is_texture = false;
  bool is_shadowmap = false;
  bool is_multisample = false;
  // Width or height was given relative to the screen.
  bool screen_relative = false;
};

static_assert(sizeof(RenderTargetTemplate) == 24, "the back end's descriptor is 24 bytes");
