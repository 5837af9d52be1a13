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
#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/api/opengl/vertex_buffer_gl.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/platform/desktop/platform_window.h"

// One frame of 1000 small draws (6 vertices, two triangles) written with
// append into the renderer's user-primitive buffer and drawn through the
// state cache, against the anchor: the same data written with
// glBufferSubData into one buffer object and drawn with glVertexPointer and
// glDrawArrays. Both time each frame until glFinish returns (wall time: the
// rasterizer works on threads of its own).
namespace {

constexpr int kDraws = 1000;
constexpr uint32_t kQuadVertices = 6;
constexpr uint32_t kBufferVertices = 8192;

// Format 3: position, colour (B G R A), two texture coordinate pairs.
struct Vertex {
  float x, y, z;
  uint8_t bgra[4];
  float t0[2], t1[2];
};
static_assert(sizeof(Vertex) == 32);

// A quad over the 16 x 16 window in GUI pixels.
const Vertex kQuad[kQuadVertices] = {
    {0, 0, 0, {0, 0, 255, 255}, {}, {}},   {16, 0, 0, {0, 0, 255, 255}, {}, {}},
    {0, 16, 0, {0, 0, 255, 255}, {}, {}},  {16, 0, 0, {0, 0, 255, 255}, {}, {}},
    {16, 16, 0, {0, 0, 255, 255}, {}, {}}, {0, 16, 0, {0, 0, 255, 255}, {}, {}},
};

using Context = GLBenchRenderer;

void run_renderer(RenderizerGL& renderer) {
  StateCacheGL* cache = renderer.get_state_cache();
  auto* buffer = static_cast<VertexBufferGL*>(renderer.get_user_primitive_buffer());
  for (int i = 0; i < kDraws; ++i) {
    uint32_t first = 0;
    buffer->append(kQuad, kQuadVertices, first);
    cache->set_vertex_buffer(buffer, 0, first);
    cache->set_draw_range(0, 0, kQuadVertices, 0, 0);
    if (cache->can_render_primitives(true)) glDrawArrays(GL_TRIANGLES, 0, kQuadVertices);
  }
}

// The anchor's buffer object, made on first use.
struct RawBuffer {
  RawBuffer() {
    gl::glGenBuffersARB(1, &name);
    gl::glBindBufferARB(GL_ARRAY_BUFFER, name);
    gl::glBufferDataARB(GL_ARRAY_BUFFER, kBufferVertices * sizeof(Vertex), nullptr,
                        GL_DYNAMIC_DRAW);
  }
  ~RawBuffer() { gl::glDeleteBuffersARB(1, &name); }
  GLuint name = 0;
  uint32_t position = 0;
};

void run_raw(RawBuffer& raw) {
  gl::glBindVertexArray(0);
  gl::glBindBufferARB(GL_ARRAY_BUFFER, raw.name);
  glEnableClientState(GL_VERTEX_ARRAY);
  for (int i = 0; i < kDraws; ++i) {
    if (raw.position + kQuadVertices >= kBufferVertices) raw.position = 0;
    uintptr_t offset = raw.position * sizeof(Vertex);
    gl::glBufferSubDataARB(GL_ARRAY_BUFFER, static_cast<GLintptr>(offset), sizeof(kQuad), kQuad);
    glVertexPointer(3, GL_FLOAT, sizeof(Vertex), reinterpret_cast<const GLvoid*>(offset));
    glDrawArrays(GL_TRIANGLES, 0, kQuadVertices);
    raw.position += kQuadVertices;
  }
}

}  // namespace

static void BM_RendererUserPrimitives(benchmark::State& state) {
  Context context;
  if (!context.open) {
    state.SkipWithError("no OpenGL display");
    return;
  }
  RenderizerGL& renderer = *context.renderer;
  // Each frame is timed until the device has finished it.
  for (auto _ : state) {
    run_renderer(renderer);
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_RendererUserPrimitives)->UseRealTime();

static void BM_RawBufferSubData(benchmark::State& state) {
  Context context;
  if (!context.open) {
    state.SkipWithError("no OpenGL display");
    return;
  }
  context.renderer->get_state_cache()->bind_vertex_array(0);
  RawBuffer raw;
  for (auto _ : state) {
    run_raw(raw);
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_RawBufferSubData)->UseRealTime();

ORV_BENCH_RATIO("BM_RendererUserPrimitives", "BM_RawBufferSubData", RatioReporter::TIME, 0);
