#include <GL/gl.h>
#include <GL/glext.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"

#include "bench/support/gl_bench_renderer.h"
#include "core_engine/graphics/api/opengl/gl_ext_loader_arb.h"
#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/graphics/api/opengl/index_buffer_gl.h"
#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/api/opengl/vertex_buffer_gl.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/platform/desktop/platform_window.h"

// One frame of 1000 draw_indexed calls of one small mesh (a quad of 4
// vertices and 6 indices in static buffers) through the state cache,
// against the anchor: a minimal loop of glDrawRangeElements over the same
// buffers, bound once. Both time each frame until glFinish returns (wall
// time: the rasterizer works on threads of its own).
namespace {

constexpr int kDraws = 1000;

// Format 3: position, colour (B G R A), two texture coordinate pairs.
struct Vertex {
  float x, y, z;
  uint8_t bgra[4];
  float t0[2], t1[2];
};
static_assert(sizeof(Vertex) == 32);

// A quad over the 16 x 16 window in GUI pixels.
const Vertex kQuad[4] = {
    {0, 0, 0, {0, 0, 255, 255}, {}, {}},
    {16, 0, 0, {0, 0, 255, 255}, {}, {}},
    {0, 16, 0, {0, 0, 255, 255}, {}, {}},
    {16, 16, 0, {0, 0, 255, 255}, {}, {}},
};
const uint16_t kIndices[6] = {0, 1, 2, 1, 3, 2};

// A renderer with its 16 x 16 display open and the quad's buffers.
struct Context : GLBenchRenderer {
  Context() {
    if (!open) return;
    vertices = renderer->create_vertex_buffer();
    indices = renderer->create_index_buffer();
    IndexBufferDesc desc;
    desc.index_count = 6;
    open = vertices->init(StreamInfo(3, 4, 0), kQuad, 0) && indices->init(desc, kIndices);
  }
  ~Context() {
    // The buffers go before the renderer does.
    vertices.reset();
    indices.reset();
  }
  CountedPtr<VertexBuffer> vertices;
  CountedPtr<IndexBuffer> indices;
};

void run_renderer(Context& context) {
  StateCacheGL* cache = context.renderer->get_state_cache();
  for (int i = 0; i < kDraws; ++i) {
    cache->set_vertex_buffer(static_cast<VertexBufferGL*>(context.vertices.get()), 0, 0);
    cache->set_index_buffer(static_cast<IndexBufferGL*>(context.indices.get()));
    context.renderer->draw_indexed(GL_TRIANGLES, 0, 0, 4, 0, 6);
  }
}

void run_raw(Context& context) {
  auto* vb = static_cast<VertexBufferGL*>(context.vertices.get());
  auto* ib = static_cast<IndexBufferGL*>(context.indices.get());
  draw_quads_raw(vb->get_name(), ib->get_name(), sizeof(Vertex), kDraws);
}

}  // namespace

static void BM_RendererDrawIndexed(benchmark::State& state) {
  Context context;
  if (!context.open) {
    state.SkipWithError("no OpenGL display");
    return;
  }
  run_renderer(context);
  glFinish();
  // Each frame is timed until the device has finished it.
  for (auto _ : state) {
    run_renderer(context);
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_RendererDrawIndexed)->UseRealTime();

static void BM_RawDrawRangeElements(benchmark::State& state) {
  Context context;
  if (!context.open) {
    state.SkipWithError("no OpenGL display");
    return;
  }
  context.renderer->get_state_cache()->bind_vertex_array(0);
  run_raw(context);
  glFinish();
  for (auto _ : state) {
    run_raw(context);
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_RawDrawRangeElements)->UseRealTime();

ORV_BENCH_RATIO("BM_RendererDrawIndexed", "BM_RawDrawRangeElements", RatioReporter::TIME, 1.1);
