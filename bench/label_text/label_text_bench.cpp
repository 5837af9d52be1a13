// A label's visible text (a 200-character text cut with dots into a label
// 300 pixels wide) against one measure_text_width of the same text, the
// least the cut has to do.
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/gui/resources/font.h"
#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/resources/font_ref.h"
#include "core_engine/gui/resources/glyph.h"
#include "core_engine/gui/resources/rich_text.h"
#include "core_engine/gui/widgets/label.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"

namespace {

constexpr size_t kTextLength = 200;

// A registry whose default font has proportional widths, for one benchmark.
struct Registry {
  Registry() {
    FontManager::create();
    CSPFont font = CSPFont::adopt(new Font());
    font->set_description(FontDescription("default_font", ""));
    font->set_height(12);
    for (int c = 0; c < 256; ++c) {
      Glyph g;
      g.kind = c == ' ' ? Glyph::BLANK : Glyph::DRAWN;
      g.width = 3 + static_cast<uint32_t>(c % 7);
      font->set_glyph(static_cast<uint8_t>(c), g);
    }
    font->set_spacing(1);
    FontManager::get_singleton_instance()->set_default_font(font);
  }
  ~Registry() { FontManager::destroy(); }
};

const std::string& sample_text() {
  static const std::string text = [] {
    std::string out;
    while (out.size() < kTextLength) out += "The quick brown fox jumps over the lazy dog. ";
    out.resize(kTextLength);
    return out;
  }();
  return text;
}

void BM_LabelVisibleText(benchmark::State& state) {
  Registry registry;
  Label label;
  label.set_draw_area(new Drawable_GUIMesh());
  label.set_text_crop_mode(true);
  label.set_show_dots(true);
  label.set_text(sample_text());
  label.set_size(300, 20);
  for (auto _ : state) benchmark::DoNotOptimize(label.get_visible_text());
}
BENCHMARK(BM_LabelVisibleText);

// The anchor: one measuring of the whole text.
void BM_MeasureTextWidth(benchmark::State& state) {
  Registry registry;
  const FontRef ref;
  const std::string& text = sample_text();
  for (auto _ : state) benchmark::DoNotOptimize(measure_text_width(1.0f, text, ref, false));
}
BENCHMARK(BM_MeasureTextWidth);

}  // namespace

ORV_BENCH_RATIO("BM_LabelVisibleText", "BM_MeasureTextWidth", RatioReporter::TIME, 0);
