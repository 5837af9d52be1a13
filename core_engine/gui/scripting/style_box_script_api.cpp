/*
 * Forwards script calls to a style box, unwrapping the one-value structs that stand for texture
 * ids and blending modes on the way in and wrapping them on the way out. Indexed colours pass
 * through colour_index first, so the style box is given an index from 0 to 3 whatever the script
 * sent.
 */
#include "core_engine/gui/scripting/style_box_script_api.h"

namespace {

// The unsigned cast lets one comparison reject both ends: -1 becomes 4294967295 and 4 stays 4, so
// both give 0.
int32_t colour_index(int32_t index) {
  return static_cast<uint32_t>(index) <= 3 ? index : 0;
}

}  // namespace

void set_line_margin_color(StyleBox* self, int32_t index, const RGBA_Color& color) {
  self->set_line_margin_color(colour_index(index), color);
}

const RGBA_Color& get_line_margin_color(const StyleBox* self, int32_t index) {
  return self->get_gradient_colors()[static_cast<size_t>(colour_index(index))];
}

void set_texture_ID(StyleBox* self, ScriptTextureId id) {
  self->set_texture_ID(id.value);
}

const RGBA_Color& get_gradient_colors(const StyleBox* self) {
  return self->get_gradient_colors()[0];
}

void set_gradient_color(StyleBox* self, int32_t index, RGBA_Color color) {
  self->set_gradient_color(colour_index(index), color);
}

void set_blending_mode(StyleBox* self, BlendingMode mode) {
  self->set_blending_mode(mode.value);
}

BlendingMode get_blending_mode(const StyleBox* self) {
  return BlendingMode{self->get_blending_mode()};
}
