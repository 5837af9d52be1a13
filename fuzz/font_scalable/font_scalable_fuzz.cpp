// Font file bytes from the fuzzer made into a scalable font, whose atlases
// of three styles (plain, bold with an outline, shadowed) answer every glyph
// query. Glyph coordinates of drawn glyphs must stay inside the atlas.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core_engine/gui/resources/font_style.h"
#include "core_engine/gui/resources/glyph.h"
#include "core_engine/gui_extension/bindings/engine3d/font_scalable.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "fuzz/support/quiet_stdout.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void query_all(FontScalable& font, const FontStyle& style) {
  font.set_style(style);
  check(font.get_height() >= 0);
  check(font.get_texture_count() == 1);
  (void)font.get_texture_id(0);
  (void)font.get_spacing();
  for (int i = 0; i < 256; ++i) {
    const auto c = static_cast<uint8_t>(i);
    const uint32_t kind = font.get_kind(c);
    check(kind <= Glyph::UNDEFINED);
    (void)font.get_char_width(c);
    (void)font.get_advance(c);
    (void)font.get_glyph_height(c);
    (void)font.get_offset_y(c);
    check(font.get_texture_index(c) == 0);
    if (kind == Glyph::DRAWN) {
      check(font.get_u_left(c) >= 0.0f && font.get_v_top(c) >= 0.0f);
      check(font.get_v_bottom(c) <= 1.0f);
    }
    (void)font.get_kerning(c, static_cast<uint8_t>(255 - i));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietStdout quiet;
  const DynamicBuffer buffer(data, size);
  FontScalable font(buffer);
  FontStyle plain;
  plain.size = 12;
  FontStyle bold_outline = plain;
  bold_outline.bold = 1;
  bold_outline.outline = 1;
  bold_outline.outline_width = 1.5f;
  FontStyle shadow = plain;
  shadow.shadow = 1;
  shadow.shadow_x = 2;
  shadow.shadow_y = 1;
  query_all(font, plain);
  query_all(font, bold_outline);
  query_all(font, shadow);
  return 0;
}
