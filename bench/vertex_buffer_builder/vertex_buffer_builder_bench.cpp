// Interleaving 100 000 vertices into a vertex buffer of formats 4 (with
// tangent frames) and 5 (skinned), against copying the same number of
// output bytes with memcpy.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/graphics/engine3d/buffers/vertex_buffer_builder.h"
#include "core_engine/graphics/engine3d/mesh/vertex_stream_flags.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/misc/config/global_vars.h"
#include "tests/support/recording_renderizer.h"

namespace {

constexpr uint32_t kVertices = 100000;
// Only the two memcpy anchors use this: 100000 × 64 gives the 6,400,000 bytes they copy per pass.
constexpr uint32_t kStride = 64;

template <typename S>
PolyArrayAccessor<S> make(uint32_t flag) {
  return PolyArrayAccessor<S>(nullptr, flag, CountedPtr<S>::adopt(new S()));
}

// A grid of quads with every stream filled.
VertexStreamSet grid() {
  VertexStreamSet s;
  s.positions = make<Vector3Stream>(STREAM_POSITION);
  s.normals = make<Vector3Stream>(STREAM_NORMAL);
  s.colors = make<ColorStream>(STREAM_COLOR0);
  s.texcoords0 = make<TexCoordStream>(STREAM_TEXCOORD0);
  // The second texture coordinate stream is flagged by the bit just above STREAM_TEXCOORD0.
  s.texcoords1 = make<TexCoordStream>(STREAM_TEXCOORD0 << 1);
  s.skin = make<SkinWeightStream>(STREAM_SKIN);
  s.indices = make<IndexStream>(STREAM_INDEX);
  // 316 × 316 is 99,856, so the 100,000 vertices fill 316 rows and leave 144 in a partial last
  // one.
  constexpr uint32_t kSide = 316;
  for (uint32_t i = 0; i < kVertices; ++i) {
    const float x = static_cast<float>(i % kSide), y = static_cast<float>(i / kSide);
    s.positions->push_back({x, y, 0});
    s.normals->push_back({0, 0, 1});
    s.colors->push_back(RGBA_Color(255, 128, 0, 255));
    s.texcoords0->push_back({x / kSide, y / kSide});
    s.texcoords1->push_back({x, y});
    // The two non-zero weights sum to 1 and match the count of 2. The indices wrap at 40, so
    // vertex 39 gets 39 and 0.
    s.skin->push_back({{i % 40, (i + 1) % 40, 0, 0}, {0.75f, 0.25f, 0}, 2});
  }
  // 16-bit indices over the first rows.
  for (uint32_t y = 0; y + 1 < 200; ++y) {
    for (uint32_t x = 0; x + 1 < kSide; ++x) {
      // y stops at 198, so the largest index is 199 × 316 + 315 = 63,199, which still fits 16
      // bits.
      const uint16_t a = static_cast<uint16_t>(y * kSide + x);
      const uint16_t b = static_cast<uint16_t>(a + kSide);
      // Two triangles share the edge from a + 1 to b: for a = 0 they are 0, 1, 316 and 1, 317,
      // 316. The casts are needed because a + 1 is an int, and a braced list must have one element
      // type.
      for (uint16_t i : {a, uint16_t(a + 1), b, uint16_t(a + 1), uint16_t(b + 1), b})
        s.indices->push_back(i);
    }
  }
  return s;
}

// vars is declared first, so it exists before the constructor body creates the renderer and is
// destroyed after it. The factory must be installed first, since the benchmark casts the result to
// RecordingRenderizer.
struct Setup {
  Setup() {
    RecordingRenderizer::install_factory();
    renderer.reset(Renderizer::create_renderer("opengl", 0, nullptr));
  }
  GlobalVars vars;
  std::unique_ptr<Renderizer> renderer;
};

void BM_CreateVertexBuffer(benchmark::State& state) {
  // Static, so the runs for both formats share one renderer.
  static Setup setup;
  const VertexStreamSet streams = grid();
  const uint32_t format = static_cast<uint32_t>(state.range(0));
  const std::vector<float> parts(kVertices, 3.0f);
  VertexStreamSet s = streams;
  // s keeps only a pointer, so parts must outlive the loop.
  s.body_parts = &parts;
  // Format 4 is chosen without skin weights.
  if (format == 4) s.skin = {};
  VertexBufferBuilder builder;
  for (auto _ : state) {
    CountedPtr<VertexBuffer> vb = builder.create_vertex_buffer(s, false, format, nullptr, 0);
    benchmark::DoNotOptimize(vb.get());
    // Dropping the recorded calls each time keeps the record from growing with the iteration
    // count.
    static_cast<RecordingRenderizer*>(setup.renderer.get())->clear_calls();
  }
}
BENCHMARK(BM_CreateVertexBuffer)->Arg(4)->Arg(5);

// Anchor: copying the output's bytes once.
void BM_OutputMemcpy(benchmark::State& state) {
  std::vector<uint8_t> from(size_t{kVertices} * kStride, 1), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}
// The body doesn't read the argument, so both runs copy the same bytes.
BENCHMARK(BM_OutputMemcpy)->Arg(4)->Arg(5);

// Anchor that allocates as ours does: the output bytes written into a fresh
// zero-filled block, then copied into the buffer's own fresh storage.
void BM_OutputCopiesAllocatedAsOurs(benchmark::State& state) {
  const std::vector<uint8_t> from(size_t{kVertices} * kStride, 1);
  for (auto _ : state) {
    // make_unique on an array zero-fills it, so this pass costs two fills and two copies.
    auto staging = std::make_unique<uint8_t[]>(from.size());
    std::memcpy(staging.get(), from.data(), from.size());
    std::vector<uint8_t> storage(from.size(), 0);
    std::memcpy(storage.data(), staging.get(), storage.size());
    benchmark::DoNotOptimize(storage.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_OutputCopiesAllocatedAsOurs)->Arg(4)->Arg(5);

}  // namespace

ORV_BENCH_RATIO("BM_CreateVertexBuffer", "BM_OutputMemcpy", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_CreateVertexBuffer", "BM_OutputCopiesAllocatedAsOurs", RatioReporter::TIME, 0);
