// Drawing a word-wrapped coloured list of 1,000 and 10,000 entries (every
// draw counts every entry's lines again) against one measure_text_width
// pass over all the entries' texts with the same font.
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
#include "core_engine/gui/widgets/string_list_color.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"

namespace {

// A registry whose default font has proportional widths.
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

// Chat-like lines of two or three wrapped rows at 300 pixels.
std::vector<std::string> entries(int64_t count) {
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) {
    out.push_back("player" + std::to_string(i % 97) +
                  ": the quick brown fox jumps over the lazy dog near entry " + std::to_string(i));
  }
  return out;
}

void BM_DrawWrappedList(benchmark::State& state) {
  Registry registry;
  StringListColor list;
  list.set_draw_area(new Drawable_GUIMesh());
  list.set_word_wrap(true);
  for (const std::string& text : entries(state.range(0))) list.add_item(text);
  list.set_size(300, 400);
  for (auto _ : state) {
    list.draw();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DrawWrappedList)->Arg(1000)->Arg(10000);

// The anchor: every entry measured once.
void BM_MeasureAllEntries(benchmark::State& state) {
  Registry registry;
  const FontRef ref;
  const std::vector<std::string> texts = entries(state.range(0));
  for (auto _ : state) {
    int64_t sum = 0;
    for (const std::string& text : texts) sum += measure_text_width(1.0f, text, ref, false);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MeasureAllEntries)->Arg(1000)->Arg(10000);

}  // namespace

ORV_BENCH_RATIO("BM_DrawWrappedList", "BM_MeasureAllEntries", RatioReporter::TIME, 0);
