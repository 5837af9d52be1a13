// FontManager::get_font against a plain vector index with a generation
// compare, and measure_text_width of 10,000 characters against a loop
// summing a 256-entry width table over the same bytes.
#include <array>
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

namespace {

constexpr int kLookups = 1000000;
constexpr int kFonts = 16;
constexpr int kTextLength = 10000;

CSPFont make_font(const std::string& family) {
  CSPFont font = CSPFont::adopt(new Font());
  font->set_description(FontDescription(family, ""));
  font->set_height(12);
  for (int c = 0; c < 256; ++c) {
    Glyph g;
    g.kind = c == ' ' ? Glyph::BLANK : Glyph::DRAWN;
    g.width = 3 + static_cast<uint32_t>(c % 7);
    font->set_glyph(static_cast<uint8_t>(c), g);
  }
  font->set_spacing(1);
  return font;
}

// A registry of kFonts fonts, for the lifetime of one benchmark.
struct Registry {
  Registry() {
    FontManager::create();
    FontManager& r = *FontManager::get_singleton_instance();
    r.set_default_font(make_font("default_font"));
    ids.push_back(0);
    for (int i = 1; i < kFonts; ++i)
      ids.push_back(r.register_font(make_font("face" + std::to_string(i))));
  }
  ~Registry() { FontManager::destroy(); }
  std::vector<uint32_t> ids;
};

const std::string& sample_text() {
  static const std::string text = [] {
    std::string out;
    const std::string words = "The quick brown fox jumps over the lazy dog, 0123456789! ";
    while (out.size() < kTextLength) out += words;
    out.resize(kTextLength);
    return out;
  }();
  return text;
}

void BM_GetFont(benchmark::State& state) {
  Registry registry;
  FontManager& r = *FontManager::get_singleton_instance();
  for (auto _ : state) {
    for (int i = 0; i < kLookups; ++i) {
      benchmark::DoNotOptimize(r.get_font(registry.ids[i % kFonts]));
    }
  }
  state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_GetFont);

// The anchor: slots of (font, generation) read by the id's low 24 bits with
// a compare of its high 8, handing out a new counted reference.
void BM_VectorIndexGeneration(benchmark::State& state) {
  struct Slot {
    CSPFont font;
    uint8_t generation;
  };
  std::vector<Slot> slots;
  std::vector<uint32_t> ids;
  for (int i = 0; i < kFonts; ++i) {
    slots.push_back({make_font("face"), static_cast<uint8_t>(i)});
    ids.push_back((uint32_t(i) << 24) | uint32_t(i));
  }
  for (auto _ : state) {
    for (int i = 0; i < kLookups; ++i) {
      const uint32_t id = ids[i % kFonts];
      const Slot& s = slots[id & 0xFFFFFF];
      benchmark::DoNotOptimize(s.generation == (id >> 24) ? s.font : slots[0].font);
    }
  }
  state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_VectorIndexGeneration);

void BM_MeasureTextWidth(benchmark::State& state) {
  Registry registry;
  const FontRef ref;
  const std::string& text = sample_text();
  for (auto _ : state) benchmark::DoNotOptimize(measure_text_width(1.0f, text, ref, false));
  state.SetBytesProcessed(state.iterations() * kTextLength);
}
BENCHMARK(BM_MeasureTextWidth);

// The anchor: the same widths and spacing from a table, summed over the
// same bytes.
void BM_WidthTableSum(benchmark::State& state) {
  std::array<int32_t, 256> widths{};
  for (int c = 0; c < 256; ++c) widths[c] = 3 + c % 7 + (c == ' ' ? 0 : 1);
  const std::string& text = sample_text();
  for (auto _ : state) {
    int32_t sum = 0;
    for (char c : text) sum += widths[static_cast<uint8_t>(c)];
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * kTextLength);
}
BENCHMARK(BM_WidthTableSum);

}  // namespace

ORV_BENCH_RATIO("BM_GetFont", "BM_VectorIndexGeneration", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_MeasureTextWidth", "BM_WidthTableSum", RatioReporter::TIME, 0);
