#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core_engine/gui/widgets/skin.h"
#include "core_engine/gui/widgets/style_box.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"

namespace {

void read_all(const DynamicDataStruct& item) {
  for (uint32_t i = 0; i < item.get_var_count(); ++i) {
    const std::string key = item.get_var_name(static_cast<int32_t>(i));
    Skin::get_size(item, key);
    Skin::get_color(item, key);
    Skin::get_border(item, key);
    Skin::get_font(item, key);
    Skin::get_shadow_color(item, key);
    Skin::get_texture_id(item, key);
    Skin::get_texture_mode(item, key);
    Skin::get_blend_mode(item, key);
  }
}

int32_t take(const uint8_t* data, size_t size, size_t at) {
  int32_t v = 0;
  if (at + sizeof v <= size) std::memcpy(&v, data + at, sizeof v);
  return v;
}

}  // namespace

// Input: a packed skin record from a script. Every reader on every key and
// nested item stays in bounds and defined; a style box filled from the same
// bytes draws without fault.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  Skin skin;
  skin.unpack(data, static_cast<uint32_t>(size));
  read_all(skin);
  for (uint32_t i = 0; i < skin.get_var_count(); ++i) {
    read_all(Skin::get_item(skin, skin.get_var_name(static_cast<int32_t>(i))));
  }

  StyleBox style;
  style.set_mode(take(data, size, 0) % 8);
  // Small rectangles and borders keep the geometry bounded.
  auto small = [&](size_t at) { return take(data, size, at) % 64; };
  style.set_border(Border(small(4), small(8), small(12), small(16)));
  for (int32_t c = 0; c < 4; ++c) {
    style.set_gradient_color(c, RGBA_Color(static_cast<uint32_t>(take(data, size, 20 + 4 * c))));
  }
  style.set_flat_center_color(RGBA_Color(static_cast<uint32_t>(take(data, size, 36))));
  style.set_draw_center((take(data, size, 40) & 1) != 0);
  style.set_line_margin_color(take(data, size, 44), RGBA_Color(1, 2, 3));
  Drawable_GUIMesh area;
  area.draw_style(style, small(48), small(52), small(56), small(60));
  return 0;
}
