// Building a GUI mesh against copying the vertex bytes it produces, and
// rendering a retained draw area against handing its mesh to the renderer
// directly.

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/gui_extension/bindings/engine3d/gui_mesh.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/misc/config/global_vars.h"
#include "tests/support/recording_renderizer.h"

namespace {

// Both counts feed build() as well as the byte total in BM_CopyVertexBytes, so changing one here
// keeps the two sides working on the same amount of geometry.
constexpr int kRects = 10000;
constexpr int kGradients = 1000;
// Positions of a filled rectangle; positions and colours of a gradient.
constexpr size_t kRectBytes = 4 * sizeof(Vector3D);
// A gradient counts twelve vertices that carry a position and a colour, while a filled rectangle
// counts four positions and no colour. These sizes are written by hand, so they have to follow the
// mesh if its vertex layout changes.
constexpr size_t kGradientBytes = 12 * (sizeof(Vector3D) + sizeof(RGBA_Color));
// The recording back end keeps every call: dropped this often.
constexpr int64_t kCallsKept = 4096;

// Holds what the code under test needs around it. Members are built in declaration order and
// destroyed in reverse, so the variables exist before the renderer is created and outlive it.
struct Setup {
  Setup() {
    // The factory has to be in place before create_renderer runs, because the static_cast below is
    // valid only if the object made really is a RecordingRenderizer.
    RecordingRenderizer::install_factory();
    renderer.reset(
        static_cast<RecordingRenderizer*>(Renderizer::create_renderer("opengl", 0, nullptr)));
    renderer->current_mode.width = 1024;
    renderer->current_mode.height = 768;
    renderer->api_kind = 1;
  }
  GlobalVars vars;
  std::unique_ptr<RecordingRenderizer> renderer;
};

// Only adds shapes, so a caller that wants the same mesh on a second call has to clear it first.
void build(GUIMesh& mesh) {
  const RGBA_Color red(255, 0, 0, 255);
  const std::array<RGBA_Color, 4> corners = {RGBA_Color(255, 0, 0, 255), RGBA_Color(0, 255, 0, 255),
                                             RGBA_Color(0, 0, 255, 255), RGBA_Color(9, 9, 9, 200)};
  for (int i = 0; i < kRects; ++i) {
    // The remainders spread the rectangles over an 800 by 600 range: i = 799 lands at (799, 199)
    // and i = 800 at (0, 200).
    mesh.add_filled_rect(static_cast<float>(i % 800), static_cast<float>(i % 600), 20, 10, red);
  }
  for (int i = 0; i < kGradients; ++i) {
    mesh.add_gradient_rect(static_cast<float>(i % 800), static_cast<float>(i % 600), 40, 30,
                           corners);
  }
}

}  // namespace

static void BM_BuildGuiMesh(benchmark::State& state) {
  Setup s;
  GUIMesh mesh;
  for (auto _ : state) {
    // Without this the mesh would grow by another 11,000 shapes in each iteration and the time per
    // iteration would drift.
    mesh.clear();
    build(mesh);
    benchmark::DoNotOptimize(mesh.get_surface_count());
  }
  state.SetItemsProcessed(state.iterations() * (kRects + kGradients));
}
BENCHMARK(BM_BuildGuiMesh);

static void BM_CopyVertexBytes(benchmark::State& state) {
  const size_t bytes = kRects * kRectBytes + kGradients * kGradientBytes;
  // Both buffers are allocated and written here, so the timed loop pays neither for allocation nor
  // for the first touch of their pages.
  std::vector<uint8_t> from(bytes, 7);
  std::vector<uint8_t> to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    // Makes the compiler assume that the copied bytes are read, so it cannot drop the memcpy.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * (kRects + kGradients));
}
BENCHMARK(BM_CopyVertexBytes);

static void BM_RenderUnchangedArea(benchmark::State& state) {
  Setup s;
  Drawable_GUIMesh root;
  std::unique_ptr<Drawable> area = root.create_child();
  area->set_x(10);
  area->set_y(20);
  // The rectangle is recorded once, before the loop, so the timed calls render an area whose
  // content stays the same.
  area->fill_rect(RGBA_Color(1, 2, 3, 255), 0, 0, 50, 50);
  int64_t n = 0;
  for (auto _ : state) {
    area->render();
    // Clears after calls 4096, 8192 and so on, which bounds the memory held by recorded calls.
    // BM_BareDrawGuiMesh clears at the same rate inside its timed loop, so the cost falls on both
    // sides.
    if (++n % kCallsKept == 0) s.renderer->clear_calls();
  }
}
BENCHMARK(BM_RenderUnchangedArea);

static void BM_BareDrawGuiMesh(benchmark::State& state) {
  Setup s;
  GUIMesh mesh;
  mesh.add_filled_rect(0, 0, 50, 50, RGBA_Color(1, 2, 3, 255));
  const GuiEmbeddedMeshList embedded;
  const GuiTextRecordList texts;
  int64_t n = 0;
  for (auto _ : state) {
    // The position (10, 20) and the 50 by 50 rectangle match those of the retained area, so the
    // two benchmarks differ in the path taken and not in the content.
    s.renderer->draw_gui_mesh(10, 20, 0, &mesh, embedded, texts);
    if (++n % kCallsKept == 0) s.renderer->clear_calls();
  }
}
BENCHMARK(BM_BareDrawGuiMesh);

ORV_BENCH_RATIO("BM_BuildGuiMesh", "BM_CopyVertexBytes", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_RenderUnchangedArea", "BM_BareDrawGuiMesh", RatioReporter::TIME, 0);
