// Drawing a text of 10,000 characters into a cleared GUI mesh against
// copying the vertex bytes it produces.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/gui/resources/char_set.h"
#include "core_engine/gui/resources/font.h"
#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/resources/font_ref.h"
#include "core_engine/gui/resources/glyph.h"
#include "core_engine/gui_extension/bindings/engine3d/gui_mesh.h"
#include "core_engine/gui_extension/bindings/engine3d/text_renderer.h"
#include "core_engine/math/vector2d.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/misc/config/global_vars.h"
#include "tests/support/recording_renderizer.h"

namespace {

constexpr size_t kChars = 10000;
// Positions and texture coordinates of one visible character.
constexpr size_t kGlyphBytes = 6 * (sizeof(Vector3D) + sizeof(Vector2D));

// The recording back end and a registry whose default font is an 8 × 8
// grid font with a blank.
struct Setup {
  // The recording factory goes in before create_renderer runs, and the font manager is created
  // before its singleton is asked to take the default font, so neither pair of steps can be
  // swapped.
  Setup() {
    RecordingRenderizer::install_factory();
    renderer.reset(Renderizer::create_renderer("opengl", 0, nullptr));
    FontManager::create();
    CSPFont font = CSPFont::adopt(new Font());
    font->set_description(FontDescription("default_font", ""));
    std::vector<uint8_t> pixels(128 * 128, 0xFF);
    CharSet charset;
    charset.add_range(32, 128);
    font->build_grid(pixels.data(), 128, 128, 8, 8, charset);
    // Every pixel of the sheet is 0xFF, so the space's cell is as filled as a letter's and must be
    // marked blank by hand. This is a copy of the glyph, so the change only counts once set_glyph
    // writes it back.
    Glyph blank = font->get_glyph(' ');
    blank.kind = Glyph::BLANK;
    font->set_glyph(' ', blank);
    FontManager::get_singleton_instance()->set_default_font(font);
  }
  // The body runs before the members are destroyed, so the font manager goes while the renderer
  // and the variables still exist.
  ~Setup() { FontManager::destroy(); }
  GlobalVars vars;
  std::unique_ptr<Renderizer> renderer;
};

// The phrase has 45 characters, so 223 repeats make 10,035, and the resize cuts that to exactly
// 10,000.
std::string text() {
  const std::string words = "The quick brown fox jumps over the lazy dog. ";
  std::string out;
  while (out.size() < kChars) out += words;
  out.resize(kChars);
  return out;
}

// Adds one for each character that is not a space. Of the 10,000 from text(), 2,000 are spaces,
// which leaves 8,000.
size_t visible(const std::string& s) {
  size_t n = 0;
  for (char c : s) n += c != ' ';
  return n;
}

}  // namespace

static void BM_DrawText(benchmark::State& state) {
  Setup s;
  const std::string t = text();
  GUIMesh mesh;
  FontRef ref;
  TextRenderer* renderer = TextRenderer::get_instance();
  for (auto _ : state) {
    // Without this the text of every iteration would pile up in the one mesh.
    mesh.clear();
    renderer->draw_text(0, 0, 0, 1.0f, mesh, t, RGBA_Color(255, 255, 255, 255), 255, ref, false,
                        false);
    benchmark::DoNotOptimize(mesh.get_surface_count());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kChars));
}
BENCHMARK(BM_DrawText);

static void BM_CopyTextVertexBytes(benchmark::State& state) {
  // Only the 8,000 visible characters count here, while both benchmarks report all 10,000 as
  // items.
  const size_t bytes = visible(text()) * kGlyphBytes;
  std::vector<uint8_t> from(bytes, 7);
  std::vector<uint8_t> to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kChars));
}
BENCHMARK(BM_CopyTextVertexBytes);

ORV_BENCH_RATIO("BM_DrawText", "BM_CopyTextVertexBytes", RatioReporter::TIME, 0);
