// Building a style's atlas of DejaVu Sans at 12, 24 and 48 pixels, plain,
// bold and outlined, against FreeType alone rendering the same 223
// characters (FT_Load_Char with FT_LOAD_RENDER).
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "bench/support/ratio_reporter.h"
#include "core_engine/gui/resources/font_style.h"
#include "core_engine/gui_extension/bindings/engine3d/font_scalable.h"
#include "core_engine/gui_extension/bindings/engine3d/text_renderer.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"

namespace {

// Times two ways of turning the same character range into bitmaps, with the font file read once
// and shared through font_bytes. The atlas side sets a style on a FontScalable and builds a whole
// image per round; the other side loads and renders glyph by glyph on a bare FreeType face. Both
// ends of the range count, hence the + 1.
constexpr int kChars = 254 - 32 + 1;

const std::vector<uint8_t>& font_bytes() {
  // A file that cannot be opened yields an empty vector; both benchmarks then find no usable face
  // and skip.
  static const std::vector<uint8_t> bytes = [] {
    std::ifstream in(ORV_DEJAVU_SANS_PATH, std::ios::binary);
    return std::vector<uint8_t>{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
  }();
  return bytes;
}

}  // namespace

static void BM_BuildAtlas(benchmark::State& state) {
  DynamicBuffer buffer;
  buffer.append_bytes(font_bytes().data(), font_bytes().size());
  FontScalable font(buffer);
  if (!font.has_face()) {
    state.SkipWithError("DejaVuSans.ttf not found");
    return;
  }
  FontStyle style;
  style.size = static_cast<int32_t>(state.range(0));
  // The second argument picks one variant: 0 plain, 1 bold, 2 outlined, never bold and outlined
  // together.
  style.bold = state.range(1) == 1 ? 1 : 0;
  style.outline = state.range(1) == 2 ? 1 : 0;
  font.set_style(style);
  for (auto _ : state) {
    // A new image each round, so no round starts with the previous one's bitmap.
    FontScalable::AtlasImage image;
    benchmark::DoNotOptimize(font.build_atlas(style.size, image));
    benchmark::DoNotOptimize(image.bitmap.get_pixels());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kChars);
}
BENCHMARK(BM_BuildAtlas)->ArgsProduct({{12, 24, 48}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);

// The second argument only pairs each run with its atlas: FreeType renders
// the plain glyphs.
static void BM_FreeTypeRender(benchmark::State& state) {
  FT_Library library = TextRenderer::get_instance()->get_library();
  FT_Face face = nullptr;
  const auto& bytes = font_bytes();
  // FreeType reads from this memory for as long as the face lives and does not copy it; the static
  // vector outlasts the face.
  if (library == nullptr || FT_New_Memory_Face(library, bytes.data(),
                                               static_cast<FT_Long>(bytes.size()), 0, &face) != 0) {
    state.SkipWithError("DejaVuSans.ttf not found");
    return;
  }
  // A width of 0 means the same as the height. The height is the argument plus one, so the run for
  // 12 renders at 13 pixels.
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(state.range(0) + 1));
  for (auto _ : state) {
    for (FT_ULong c = 32; c <= 254; ++c) {
      benchmark::DoNotOptimize(FT_Load_Char(face, c, FT_LOAD_RENDER));
      benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
    }
  }
  // Only the face is released, since the library handle was borrowed from TextRenderer.
  FT_Done_Face(face);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kChars);
}
BENCHMARK(BM_FreeTypeRender)->ArgsProduct({{12, 24, 48}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);

ORV_BENCH_RATIO("BM_BuildAtlas", "BM_FreeTypeRender", RatioReporter::TIME, 0);
