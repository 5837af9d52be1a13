/*
 * Measures what the draw context costs per draw compared with bare GL calls. Each benchmark builds
 * its own Context, which writes the shader files, opens the renderer and fills a queue with
 * records that share one quad and one material. The constructor stops at the first step that fails
 * and leaves open false, so a benchmark has to test open before it draws. The timed work is then
 * run_context, which goes through the renderer, or run_raw, which uses the same pass, program and
 * buffers directly. run_raw relies on an earlier run_context and on the state cache having let go
 * of its bindings.
 */
#include <GL/gl.h>
#include <GL/glext.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"

#include "bench/support/gl_bench_draws.h"
#include "bench/support/gl_bench_renderer.h"
#include "core_engine/graphics/api/opengl/gl_ext_loader_arb.h"
#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/graphics/api/opengl/index_buffer_gl.h"
#include "core_engine/graphics/api/opengl/render_pass_gl.h"
#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/api/opengl/shaders/material_gl.h"
#include "core_engine/graphics/api/opengl/shaders/render_context_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl_environment.h"
#include "core_engine/graphics/api/opengl/shaders/shader_global_registry.h"
#include "core_engine/graphics/api/opengl/vertex_buffer_gl.h"
#include "core_engine/graphics/engine3d/render_lists/custom_render_list.h"
#include "core_engine/graphics/engine3d/render_lists/frame_state.h"
#include "core_engine/graphics/engine3d/renderer/render_pass_description.h"
#include "core_engine/graphics/engine3d/renderizer/camera.h"
#include "core_engine/graphics/engine3d/renderizer/custom_render_instance.h"
#include "core_engine/graphics/engine3d/renderizer/geometry_chunk.h"
#include "core_engine/graphics/engine3d/renderizer/instance_render_state.h"
#include "core_engine/graphics/engine3d/renderizer/render_operation.h"
#include "core_engine/graphics/engine3d/resources/stream_info.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/platform/desktop/platform_window.h"

// 1000 static draw records of one material handed to the draw context
// through the renderer's queue slot, against the anchor: a raw loop of
// glDrawRangeElements over the same buffers with the same program. Both run
// on a 16 x 16 window after a warm-up draw (llvmpipe compiles state
// variants on first use), and time each frame until glFinish returns (wall
// time: the rasterizer works on threads of its own); the context's run
// reports LP_NUM_THREADS and the core count.
namespace {

// Sets the queue's length, the raw loop's count and the items reported per iteration, so the item
// rates of both benchmarks are draws per second.
constexpr int kDraws = 1000;

// The names here tie into the code below: v and c are the files v.vert and c.frag, the text is
// saved as flat.gl and loaded as "flat", and run_raw looks up the technique "Forward".
const char kFlat[] =
    "property vec4 MaterialColor\n{\nvalue = 0, 1, 0, 1\n}\n"
    "technique Forward\n{\npass\n{\nvertex_shader = v\nfragment_shader = c\n}\n}\n";

using gl_bench::Vertex;

// Corners run counterclockwise from the lower left, from -1 to 1 in x and y. With the identity
// camera matrices this spans the whole clip-space square.
const Vertex kQuad[4] = {{-1, -1, 0, {0, 0, 1}, {0, 0}},
                         {1, -1, 0, {0, 0, 1}, {0, 0}},
                         {1, 1, 0, {0, 0, 1}, {0, 0}},
                         {-1, 1, 0, {0, 0, 1}, {0, 0}}};

class QuietGlobalVars : public GlobalVars {
 public:
  // Reports success without writing, so a benchmark run leaves no settings behind.
  bool save(const std::string&) override { return true; }
};

// A renderer on a 16 x 16 window with a shader folder of its own, one
// material, one quad and a queue of kDraws records of it.
struct Context {
  // Steps run in order of dependence, and each failure returns early. Because it returns instead
  // of throwing, the destructor still runs and cleans up whatever was made.
  Context() {
    folder = gl_bench::make_temp_folder("render_context_bench");
    if (folder.empty()) return;
    std::ofstream(folder + "/v.vert") << gl_bench::kFlatVertexShader;
    std::ofstream(folder + "/c.frag") << gl_bench::kMaterialColorFragmentShader;
    std::ofstream(folder + "/flat.gl") << kFlat;
    vars = std::make_unique<QuietGlobalVars>();
    renderer = gl_bench::open_shader_renderer(*vars, folder, 16, 16);
    if (!renderer) return;
    context = static_cast<RenderContextGL*>(renderer->get_draw_context());
    CountedPtr<IShader> made = renderer->new_shader();
    // The cast gives null when the shader is not a ShaderGL, and the check below catches that
    // together with a missing context.
    shader = CountedPtr<ShaderGL>(dynamic_cast<ShaderGL*>(made.get()));
    if (!context || !shader || !shader->load("flat")) return;
    // Objects fresh from new go through adopt, while pointers that some counted pointer already
    // holds go through the plain constructor.
    material = CountedPtr<MaterialGL>::adopt(new MaterialGL());
    if (!material->initialize("flat", CountedPtr<IShader>(shader.get()))) return;

    gl_bench::QuadDraw quad =
        gl_bench::make_quad_draw(*renderer, kQuad, CountedPtr<IMaterial>(material.get()));
    if (!quad.chunk) return;
    chunk = quad.chunk;
    operation = quad.operation;
    queue = CountedPtr<CustomRenderList>::adopt(new CustomRenderList());
    for (int i = 0; i < kDraws; ++i) {
      auto record = CountedPtr<CustomRenderInstance>::adopt(
          new CustomRenderInstance(CustomRenderInstance::DRAW_ORDINARY, 0));
      // All the records point at the one operation and the one chunk; only the render state is a
      // separate object for each.
      record->operation = operation.get();
      record->chunk = chunk.get();
      record->state = CountedPtr<InstanceRenderState>::adopt(new InstanceRenderState());
      // The queue is given the raw pointer, and records keeps a counted reference to the same
      // object for as long as the context is in use.
      queue->instances.push_back(record.get());
      records.push_back(record);
    }
    auto camera = CountedPtr<Camera>::adopt(new Camera());
    camera->set_matrices(IDENTITY, IDENTITY);
    frame = CountedPtr<FrameState>::adopt(new FrameState());
    frame->cameras[0] = camera;
    RenderPassDescription description;
    description.depth_target = "";
    CSPRenderPass made_pass = renderer->new_render_pass();
    pass = CSPRenderPassGL(dynamic_cast<RenderPassGL*>(made_pass.get()));
    // Only this last step can set open. A pass that is not a RenderPassGL leaves the pointer null,
    // and the short circuit then skips init.
    open = pass && pass->init(description, nullptr, -1);
  }
  // The pass, records, buffers, material and shader are let go while the renderer still exists;
  // then the renderer goes, then the window, and the folder last. The checks on renderer and
  // folder cover a constructor that stopped early.
  ~Context() {
    pass.reset();
    records.clear();
    queue.reset();
    operation.reset();
    chunk.reset();
    material.reset();
    shader.reset();
    clear_shader_globals();
    set_shader_capabilities(nullptr);
    if (renderer) RenderizerGL::destroy_instance();
    destroy_window();
    if (!folder.empty()) std::filesystem::remove_all(folder);
  }

  // Hands over the frame state with its camera before the queue is drawn. It returns without
  // waiting for the device, so the callers add glFinish.
  void run_context() {
    context->begin_frame(frame.get());
    renderer->draw_custom_instances(pass.get(), *queue);
  }
  // The same draws with the program and buffers bound once.
  void run_raw() {
    // The static casts hold because the chunk's buffers were made through the GL renderer.
    auto* vb = static_cast<VertexBufferGL*>(chunk->vertex_buffer.get());
    auto* ib = static_cast<IndexBufferGL*>(chunk->index_buffer.get());
    gl::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, pass->get_framebuffer());
    gl::glUseProgramObjectARB(shader->get_program(shader->find_technique("Forward"), 0));
    draw_quads_raw(vb->get_name(), ib->get_name(), sizeof(Vertex), kDraws);
    // Goes back to the window's framebuffer; the next call binds the pass's own again.
    gl::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
  }

  std::string folder;
  std::unique_ptr<QuietGlobalVars> vars;
  RenderizerGL* renderer = nullptr;
  RenderContextGL* context = nullptr;
  CountedPtr<ShaderGL> shader;
  CountedPtr<MaterialGL> material;
  CountedPtr<GeometryChunk> chunk;
  CountedPtr<RenderOperation> operation;
  CountedPtr<CustomRenderList> queue;
  std::vector<CountedPtr<CustomRenderInstance>> records;
  CountedPtr<FrameState> frame;
  CSPRenderPassGL pass;
  bool open = false;
};

}  // namespace

static void BM_DrawContextStaticRecords(benchmark::State& state) {
  Context context;
  // A failure in any setup step ends up here, since open tells only that the setup was not
  // completed.
  if (!context.open) {
    state.SkipWithError("no OpenGL display");
    return;
  }
  context.run_context();
  // Waits for the warm-up frame, so its leftover work isn't charged to the first timed iteration.
  glFinish();
  // Each frame is timed until the device has finished it.
  for (auto _ : state) {
    context.run_context();
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * kDraws);
  gl_bench::report_rasterizer_threads(state);
}
// By default the library goes by the CPU time of the benchmark's own thread, which would leave out
// work done on the rasterizer's threads.
BENCHMARK(BM_DrawContextStaticRecords)->UseRealTime();

static void BM_RawDrawRangeElementsWithProgram(benchmark::State& state) {
  Context context;
  if (!context.open) {
    state.SkipWithError("no OpenGL display");
    return;
  }
  // Attaches the pass's targets, which the raw loop draws into.
  context.run_context();
  // The raw loop binds buffers without telling the cache, so the bindings are released through the
  // cache first. Vertex array 0 makes the raw vertex setup land in the default object and not in
  // one the renderer uses.
  StateCacheGL* cache = context.renderer->get_state_cache();
  cache->set_vertex_buffer(nullptr, 0, 0);
  cache->set_index_buffer(nullptr);
  cache->bind_vertex_array(0);
  context.run_raw();
  glFinish();
  for (auto _ : state) {
    context.run_raw();
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_RawDrawRangeElementsWithProgram)->UseRealTime();

ORV_BENCH_RATIO("BM_DrawContextStaticRecords", "BM_RawDrawRangeElementsWithProgram",
                RatioReporter::TIME, 1.1);
