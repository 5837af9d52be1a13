#pragma once

#include <cstdint>

#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/gui/widgets/style_box.h"

// A texture id as scripts name it ("Texture::ID"): one integer.
struct ScriptTextureId {
  int32_t value = 0;
};

// A style's blending mode as scripts hold it: one value.
struct BlendingMode {
  int32_t value = 1;
};

// StyleBox entries for scripts. Indexed colours accept 0 to 3 and take
// colour 0 for any other index.
void set_line_margin_color(StyleBox* self, int32_t index, const RGBA_Color& color);
const RGBA_Color& get_line_margin_color(const StyleBox* self, int32_t index);
void set_texture_ID(StyleBox* self, ScriptTextureId id);
// Colour 0, through which scripts reach the four as the record lays them out.
const RGBA_Color& get_gradient_colors(const StyleBox* self);
void set_gradient_color(StyleBox* self, int32_t index, RGBA_Color color);
void set_blending_mode(StyleBox* self, BlendingMode mode);
BlendingMode get_blending_mode(const StyleBox* self);
