// Marked-up text from the fuzzer drawn by the text renderer into a GUI mesh,
// against a registry holding grid fonts (the default one and "big") and a
// proportional font without textures. Input: a byte of mask (bits 0-1),
// flip (bit 2), centring (bit 3) and font choice (bits 4-6); a byte of
// scale choice (bits 0-2) and letter spacing (bits 3-4); the alpha; then the
// text. No call may add more than six vertices a character, and every
// surface holds whole triangles with a texture coordinate per vertex.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/graphics/engine3d/mesh/poly_array.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/gui/resources/char_set.h"
#include "core_engine/gui/resources/font.h"
#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/resources/font_ref.h"
#include "core_engine/gui/resources/glyph.h"
#include "core_engine/gui_extension/bindings/engine3d/gui_mesh.h"
#include "core_engine/gui_extension/bindings/engine3d/text_renderer.h"
#include "core_engine/misc/config/global_vars.h"
#include "fuzz/support/quiet_stdout.h"
#include "tests/support/recording_renderizer.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

struct Fonts {
  CSPFont grid;
  CSPFont big;
  CSPFont bare;
};

CSPFont grid_font(const char* family, uint32_t cell) {
  CSPFont font = CSPFont::adopt(new Font());
  font->set_description(FontDescription(family, ""));
  std::vector<uint8_t> pixels(128 * 128, 0xFF);
  CharSet charset;
  charset.add_range(32, 256);
  font->build_grid(pixels.data(), 128, 128, cell, cell, charset);
  Glyph blank = font->get_glyph(' ');
  blank.kind = Glyph::BLANK;
  font->set_glyph(' ', blank);
  return font;
}

const Fonts& fonts() {
  static const Fonts f = [] {
    Fonts out;
    out.grid = grid_font("default_font", 8);
    out.big = grid_font("big", 16);
    out.bare = CSPFont::adopt(new Font());
    out.bare->set_description(FontDescription("bare", ""));
    out.bare->set_height(12);
    for (int c = 0; c < 256; ++c) {
      Glyph g;
      g.kind = c == ' ' ? Glyph::BLANK : (c % 7 == 0 ? Glyph::UNDEFINED : Glyph::DRAWN);
      g.width = 3 + static_cast<uint32_t>(c % 5);
      g.height = c % 3 == 0 ? -1 : c % 11;
      g.offset_y = c % 4 - 1;
      g.texture_index = static_cast<uint32_t>(c % 3);
      out.bare->set_glyph(static_cast<uint8_t>(c), g);
    }
    return out;
  }();
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietStdout quiet;
  static std::unique_ptr<GlobalVars> vars = std::make_unique<GlobalVars>();
  static std::unique_ptr<Renderizer> renderer = [] {
    RecordingRenderizer::install_factory();
    return std::unique_ptr<Renderizer>(Renderizer::create_renderer("opengl", 0, nullptr));
  }();
  const Fonts& f = fonts();
  if (size < 3) return 0;

  const int32_t mask = data[0] & 3;
  const bool flip = (data[0] & 4) != 0;
  const bool centred = (data[0] & 8) != 0;
  const uint32_t choice = (data[0] >> 4) & 7;
  static const float kScales[] = {1.0f, 1.5f,  0.5f,  2.0f,
                                  0.0f, -1.0f, 1e30f, std::numeric_limits<float>::quiet_NaN()};
  const float scale = kScales[data[1] & 7];
  const auto alpha = data[2];
  const std::string text(reinterpret_cast<const char*>(data + 3), size - 3);

  FontManager::create();
  FontManager& registry = *FontManager::get_singleton_instance();
  registry.set_default_font(f.grid);
  registry.register_font(f.big);
  const uint32_t bare_id = registry.register_font(f.bare);
  FontRef ref;
  switch (choice % 4) {
    case 0:
      break;
    case 1:
      ref.set_font("big");
      break;
    case 2:
      ref.id = bare_id;
      break;
    default:
      ref.id = 0x00777777u;  // never issued: the first font
      break;
  }
  ref.style.spacing = (data[1] >> 3) % 4 - 1;

  GUIMesh mesh;
  TextRenderer* renderer_of_text = TextRenderer::get_instance();
  renderer_of_text->draw_rich_text(3, 5, 0, scale, mesh, text, RGBA_Color(200, 100, 50, 180), alpha,
                                   ref, flip, centred, mask);
  size_t vertices = 0;
  for (uint32_t i = 0; i < mesh.get_surface_count(); ++i) {
    PolyArray* p = mesh.get_surface(i)->get_polyarray(-1);
    const size_t n = p->positions()->size();
    check(n % 6 == 0);
    check(p->texcoords(0)->size() == n);
    vertices += n;
  }
  check(vertices <= 6 * text.size());

  GUIMesh plain;
  renderer_of_text->draw_text(0, 0, 0, scale, plain, text, RGBA_Color(1, 2, 3, 255), alpha, ref,
                              flip, centred);
  size_t plain_vertices = 0;
  for (uint32_t i = 0; i < plain.get_surface_count(); ++i) {
    plain_vertices += plain.get_surface(i)->get_polyarray(-1)->positions()->size();
  }
  check(plain_vertices <= 6 * text.size());
  FontManager::destroy();
  // The input ends holding what it began with: libFuzzer checks for leaks
  // after any input that allocated more than it freed.
  static_cast<RecordingRenderizer*>(renderer.get())->clear_calls();
  return 0;
}
