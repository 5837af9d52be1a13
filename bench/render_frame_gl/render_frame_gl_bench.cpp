/*
 * Compares a complete frame through the renderer with the least GL that gives the same meshes.
 * Frame builds everything once: shader files, renderer, materials, a sorted scene list and a
 * render path registered under the name that the list set asks for. run_ours hands the list set to
 * the renderer, while run_raw walks the same scene list and issues the calls itself. Once run_raw
 * has been used the state cache no longer knows what is bound, so both benchmarks call leave_cache
 * first and don't return to run_ours afterwards. Besides the timed loop, BM_RenderFrameTo measures
 * a few extra frames of both kinds for its counters.
 */
#include <GL/gl.h>
#include <GL/glext.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/gl_bench_draws.h"
#include "bench/support/gl_bench_renderer.h"
#include "bench/support/ratio_reporter.h"
#include "core_engine/graphics/api/opengl/gl_ext_loader_arb.h"
#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/graphics/api/opengl/index_buffer_gl.h"
#include "core_engine/graphics/api/opengl/render_pass_gl.h"
#include "core_engine/graphics/api/opengl/render_path_gl.h"
#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl_environment.h"
#include "core_engine/graphics/api/opengl/shaders/shader_global_registry.h"
#include "core_engine/graphics/api/opengl/vertex_buffer_gl.h"
#include "core_engine/graphics/engine3d/render_lists/custom_render_list.h"
#include "core_engine/graphics/engine3d/render_lists/frame_state.h"
#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"
#include "core_engine/graphics/engine3d/renderer/render_pass_description.h"
#include "core_engine/graphics/engine3d/renderizer/camera.h"
#include "core_engine/graphics/engine3d/renderizer/custom_render_instance.h"
#include "core_engine/graphics/engine3d/renderizer/geometry_chunk.h"
#include "core_engine/graphics/engine3d/renderizer/instance_render_state.h"
#include "core_engine/graphics/engine3d/renderizer/render_operation.h"
#include "core_engine/graphics/engine3d/resources/stream_info.h"
#include "core_engine/misc/config/engine_global_vars.h"
#include "core_engine/platform/desktop/platform_window.h"
#include "tests/support/folder_material_loader.h"

// A whole frame at 1280 x 720: 1000 meshes (a quad each, with its own
// buffers) in three materials, drawn by render_frame_to through a render
// path of one scene pass into the window (with the final composite),
// against the anchor: a hand-written GL loop drawing the same buffers with
// the same programs straight into the window. Both run after a warm-up
// frame (llvmpipe compiles each new state on first use). Our run reports
// the anchor's frame time over ours (our share of the anchor's frame rate)
// and the CPU milliseconds our submission takes, with LP_NUM_THREADS and
// the core count.
namespace {

constexpr int kMeshes = 1000;
constexpr int kMaterials = 3;
constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
// Cells per row and per column of the full window. At 1280 x 720 a cell is 32 x 18 pixels, and
// 1000 meshes fill 25 of the 40 rows.
constexpr int kGrid = 40;

// Indexed by material number. The rgba table in run_raw repeats these colours as floats in the
// same order, so the two have to change together.
const char* const kColors[kMaterials] = {"1, 0, 0, 1", "0, 1, 0, 1", "0, 0, 1, 1"};
const char kPresentVertex[] =
    "void main() {\n"
    "  gl_Position = gl_Vertex;\n"
    "  gl_TexCoord[0] = gl_TextureMatrix[0] * gl_MultiTexCoord0;\n"
    "}\n";
// The sampler has the same name as the texture property declared in kPresent.
const char kPresentFragment[] =
    "uniform sampler2D texture_base;\n"
    "void main() { gl_FragColor = texture2D(texture_base, gl_TexCoord[0].xy); }\n";
const char kPresent[] =
    "property float grayscale_factor\n{\nvalue = 0\n}\n"
    "property texture texture_base\n{\n}\n"
    "technique main\n{\npass\n{\nvertex_shader = pv\nfragment_shader = pf\n"
    "depth_test = false\n}\n}\n";

// The three materials differ only in colour. Depth testing is off, which run_raw matches with
// glDisable, so neither side pays for depth tests.
std::string flat_shader(const char* rgba) {
  return std::string("property vec4 MaterialColor\n{\nvalue = ") + rgba + "\n}\n" +
         "technique Forward\n{\npass\n{\nvertex_shader = v\nfragment_shader = c\n"
         "depth_test = false\n}\n}\n";
}

using gl_bench::Vertex;

class QuietGlobalVars : public EngineGlobalVars {
 public:
  // Returns success and writes nothing, so the run doesn't touch stored settings.
  bool save(const std::string&) override { return true; }
};

// Counts only the CPU time of the calling thread: time spent waiting and work on other threads
// stay out. Seconds and nanoseconds are joined into one number, so 2 s and 500000000 ns give 2.5.
double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Frame {
  // Each step that fails returns with open still false, and the destructor then clears up the part
  // that was built.
  Frame() {
    folder = gl_bench::make_temp_folder("render_frame_bench");
    if (folder.empty()) return;
    std::ofstream(folder + "/v.vert") << gl_bench::kFlatVertexShader;
    std::ofstream(folder + "/c.frag") << gl_bench::kMaterialColorFragmentShader;
    std::ofstream(folder + "/pv.vert") << kPresentVertex;
    std::ofstream(folder + "/pf.frag") << kPresentFragment;
    // This file and material.basic.gl are in the folder, and the loader is installed, before
    // create_standard_materials runs.
    std::ofstream(folder + "/material.present.gl") << kPresent;
    std::ofstream(folder + "/material.basic.gl") << flat_shader(kColors[0]);
    for (int m = 0; m < kMaterials; ++m) {
      std::ofstream(folder + "/flat" + std::to_string(m) + ".gl") << flat_shader(kColors[m]);
    }
    vars = std::make_unique<QuietGlobalVars>();
    renderer = gl_bench::open_shader_renderer(*vars, folder, kWidth, kHeight);
    if (!renderer) return;
    loader = std::make_unique<FolderMaterialLoader>(*renderer, folder);
    // The renderer gets a plain pointer while the loader stays owned here, so the destructor has
    // to take it back before freeing the loader.
    renderer->material_loader = loader.get();
    renderer->create_standard_materials();
    for (int m = 0; m < kMaterials; ++m) {
      // Pushed in number order, so materials[m] has the colour kColors[m]. run_raw depends on this
      // when it turns a material pointer back into a colour index.
      materials.push_back(loader->create_material(("flat" + std::to_string(m)).c_str()));
      if (!materials.back()) return;
    }

    auto camera = CountedPtr<Camera>::adopt(new Camera());
    camera->set_matrices(IDENTITY, IDENTITY);
    auto state = CountedPtr<FrameState>::adopt(new FrameState());
    state->cameras[0] = camera;
    set = CountedPtr<RenderListSet>::adopt(new RenderListSet(state));
    CustomRenderList& scene = *set->lists[RenderListSet::LIST_SCENE];
    // Clip space is 2 wide, so a cell is 2 / 40 = 0.05 on each side.
    const float cell = 2.0f / kGrid;
    for (int i = 0; i < kMeshes; ++i) {
      // Meshes fill the grid row by row from the lower left. Mesh 41 falls in column 1, row 1, so
      // its corner is at -0.95, -0.95. The second modulo would matter only from mesh 1600 on,
      // where the rows start again.
      const float x = -1.0f + cell * static_cast<float>(i % kGrid);
      const float y = -1.0f + cell * static_cast<float>((i / kGrid) % kGrid);
      const Vertex quad[4] = {{x, y, 0, {0, 0, 1}, {0, 0}},
                              {x + cell, y, 0, {0, 0, 1}, {0, 0}},
                              {x + cell, y + cell, 0, {0, 0, 1}, {0, 0}},
                              {x, y + cell, 0, {0, 0, 1}, {0, 0}}};
      // Materials alternate from mesh to mesh, so the list starts out with a material change at
      // every step: 334 meshes get the first material and 333 each of the others.
      gl_bench::QuadDraw draw =
          gl_bench::make_quad_draw(*renderer, quad, materials[static_cast<size_t>(i % kMaterials)]);
      if (!draw.chunk) return;
      CountedPtr<GeometryChunk>& chunk = draw.chunk;
      CountedPtr<RenderOperation>& operation = draw.operation;
      auto record = CountedPtr<CustomRenderInstance>::adopt(
          new CustomRenderInstance(CustomRenderInstance::DRAW_ORDINARY, 0));
      record->operation = operation.get();
      record->chunk = chunk.get();
      record->state = CountedPtr<InstanceRenderState>::adopt(new InstanceRenderState());
      scene.add_instance(record.get());
      // The chunks, operations and records are kept in counted pointers here, apart from the
      // pointers stored in the record and the scene list.
      chunks.push_back(chunk);
      operations.push_back(operation);
      records.push_back(record);
    }
    // Material order, as the scene hands its lists over.
    scene.sort();

    RenderPassDescription description;
    description.name = "scene";
    // Colour and depth are both cleared, as run_raw does with its glClear.
    description.clear_flags =
        RenderPassDescription::CLEAR_COLOR | RenderPassDescription::CLEAR_DEPTH;
    CSPRenderMode mode = renderer->new_render_pass_list();
    auto* path = dynamic_cast<RenderPathGL*>(mode.get());
    CSPRenderPass pass = renderer->new_render_pass();
    // path is null when the renderer's pass list is not a RenderPathGL, so one check covers the
    // cast, the new pass and its init.
    if (!path || !pass || !pass->init(description, nullptr, -1)) return;
    // The description list has one entry, and the pass set at index 0 belongs to it.
    path->set_description({description}, "forward");
    path->set_pass(0, pass);
    renderer->add_render_path_object("forward", mode);
    // Must be the same name the path was registered under in the line above, since the list set
    // refers to its path by name only.
    set->render_path = "forward";
    open = true;
  }
  // The list set and everything drawn from it go before the renderer, and the window goes after
  // it. material_loader is cleared ahead of loader.reset, so the renderer isn't left with a
  // pointer to a freed loader.
  ~Frame() {
    set.reset();
    records.clear();
    operations.clear();
    chunks.clear();
    materials.clear();
    if (renderer) renderer->material_loader = nullptr;
    loader.reset();
    clear_shader_globals();
    set_shader_capabilities(nullptr);
    if (renderer) RenderizerGL::destroy_instance();
    destroy_window();
    if (!folder.empty()) std::filesystem::remove_all(folder);
  }

  void run_ours() { renderer->render_frame_to(*set); }

  // The same draws, hand-written: per record its material's program and
  // colour, its buffers, one glDrawRangeElements, into the window.
  void run_raw() {
    gl::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    // Viewport, clears, depth and blending are set on every frame, so the result doesn't depend on
    // what the renderer left behind.
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    // Identity in both matrices matches the camera given to the renderer, so the quads land in the
    // same place.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gl::glBindVertexArray(0);
    glEnableClientState(GL_VERTEX_ARRAY);
    // Starts as null, so the first record always sets up its program and colour.
    const IMaterial* bound = nullptr;
    for (const CustomRenderInstance* record : set->lists[RenderListSet::LIST_SCENE]->instances) {
      IMaterial* material = record->operation->material.get();
      if (material != bound) {
        auto* shader = dynamic_cast<ShaderGL*>(material->get_shader().get());
        const GLhandleARB program = shader->get_program(shader->find_technique("Forward"), 0);
        gl::glUseProgramObjectARB(program);
        const GLint color = gl::glGetUniformLocationARB(program, "MaterialColor");
        // Finds the material's number by comparing pointers. Whatever is neither the first nor the
        // second counts as the third, so a fourth material would need a case here and a row in the
        // table.
        const size_t m = static_cast<size_t>(material == materials[0].get()   ? 0
                                             : material == materials[1].get() ? 1
                                                                              : 2);
        const float rgba[kMaterials][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
        // The call writes to the program in use, so it has to come after glUseProgramObjectARB.
        gl::glUniform4fvARB(color, 1, rgba[m]);
        bound = material;
      }
      auto* vb = static_cast<VertexBufferGL*>(record->chunk->vertex_buffer.get());
      auto* ib = static_cast<IndexBufferGL*>(record->chunk->index_buffer.get());
      gl::glBindBufferARB(GL_ARRAY_BUFFER, vb->get_name());
      gl::glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER, ib->get_name());
      // The pointer call picks up the buffer bound to GL_ARRAY_BUFFER at that moment, so it has to
      // follow the bind and be repeated for each record. The null pointer is offset 0 in that
      // buffer, and the stride steps over the rest of each Vertex.
      glVertexPointer(3, GL_FLOAT, sizeof(Vertex), nullptr);
      // Two triangles from six 16-bit indices, all within vertices 0 to 3. Null means the indices
      // start at the beginning of the bound index buffer.
      gl::glDrawRangeElementsEXT(GL_TRIANGLES, 0, 3, 6, GL_UNSIGNED_SHORT, nullptr);
    }
    gl::glUseProgramObjectARB(0);
  }
  // The anchor works behind the state cache's back: the cache forgets
  // what it bound first.
  void leave_cache() {
    // Unbinding through the cache keeps its record in line with GL up to this point. It does
    // nothing about what run_raw binds later, so it belongs directly before the first raw frame.
    StateCacheGL* cache = renderer->get_state_cache();
    cache->set_vertex_buffer(nullptr, 0, 0);
    cache->set_vertex_buffer(nullptr, 1, 0);
    cache->set_index_buffer(nullptr);
    cache->bind_vertex_array(0);
    cache->use_program(0);
    cache->bind_framebuffer(0);
  }

  std::string folder;
  std::unique_ptr<QuietGlobalVars> vars;
  // Not owned through this pointer; the destructor ends it with RenderizerGL::destroy_instance.
  RenderizerGL* renderer = nullptr;
  std::unique_ptr<FolderMaterialLoader> loader;
  std::vector<CountedPtr<IMaterial>> materials;
  std::vector<CountedPtr<GeometryChunk>> chunks;
  std::vector<CountedPtr<RenderOperation>> operations;
  std::vector<CountedPtr<CustomRenderInstance>> records;
  CountedPtr<RenderListSet> set;
  bool open = false;
};

}  // namespace

static void BM_RenderFrameTo(benchmark::State& state) {
  Frame frame;
  if (!frame.open) {
    state.SkipWithError("no OpenGL display");
    return;
  }
  frame.run_ours();
  // The warm-up frame is finished before timing starts, so its work doesn't run into the first
  // iteration.
  glFinish();
  for (auto _ : state) {
    frame.run_ours();
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * kMeshes);

  // The counters come from separate frames after the timed loop, so taking them doesn't alter the
  // reported frame time.
  constexpr int kFrames = 10;
  double submit = 0;
  const double ours = gl_seconds_for(kFrames, [&] {
    const double start = thread_cpu_seconds();
    frame.run_ours();
    // Only the call to run_ours lies between the two clock readings, so waiting for the device
    // isn't part of the submission time.
    submit += thread_cpu_seconds() - start;
  });
  // Every mesh reaches a draw call.
  const uint32_t surfaces = frame.renderer->frame_surfaces;
  // frame_surfaces keeps counting across frames, so one more frame is drawn and the difference
  // taken. Drawn in full, the scene alone accounts for 1000.
  frame.run_ours();
  state.counters["surfaces_per_frame"] = frame.renderer->frame_surfaces - surfaces;
  frame.leave_cache();
  // One untimed raw frame, so the anchor is warmed up as well before it is measured.
  frame.run_raw();
  glFinish();
  const double anchor = gl_seconds_for(kFrames, [&] { frame.run_raw(); });
  // Both times come from the same helper with the same frame count, so their quotient compares
  // frame rates. With 8 ms for the anchor and 10 ms for ours it gives 0.8.
  state.counters["frame_rate_over_raw"] = anchor / ours;
  // The sum over the ten frames becomes an average in milliseconds: 0.02 s in total is reported as
  // 2.
  state.counters["submit_cpu_ms"] = submit / kFrames * 1000.0;
  gl_bench::report_rasterizer_threads(state);
}
BENCHMARK(BM_RenderFrameTo)->UseRealTime()->Unit(benchmark::kMillisecond);

static void BM_RawGLFrame(benchmark::State& state) {
  Frame frame;
  if (!frame.open) {
    state.SkipWithError("no OpenGL display");
    return;
  }
  // Compiles the programs' first states, as our warm-up frame does.
  frame.run_ours();
  // Comes after the last frame drawn by the renderer; from here on this benchmark makes raw calls
  // only.
  frame.leave_cache();
  frame.run_raw();
  glFinish();
  for (auto _ : state) {
    frame.run_raw();
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * kMeshes);
}
// Uses the same clock and unit as BM_RenderFrameTo, so the two results can be set side by side.
BENCHMARK(BM_RawGLFrame)->UseRealTime()->Unit(benchmark::kMillisecond);

ORV_BENCH_RATIO("BM_RenderFrameTo", "BM_RawGLFrame", RatioReporter::TIME, 0);
