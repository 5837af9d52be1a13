/*
 * Measures what the engine's shader class adds around uniform updates, in a live OpenGL context.
 * Context writes generated shader files to a temporary folder, opens the display and loads them;
 * its open flag decides whether a benchmark runs or is skipped. run_shader goes through the
 * technique and pass calls, run_raw sends uniforms straight to the program, and both repeat
 * kPasses times per iteration. Nothing is drawn, so the time is that of state and uniform
 * handling.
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

#include "bench/support/gl_bench_renderer.h"
#include "core_engine/graphics/api/opengl/gl_ext_loader_arb.h"
#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl_environment.h"
#include "core_engine/graphics/api/opengl/shaders/vector_shader_parameter.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/platform/desktop/platform_window.h"

// begin_pass/end_pass of a pass with 20 vec4 uniforms, with none of them
// changed and with all of them changed, against the anchor: a raw
// glUniform4fvARB loop over the same 20 locations with the program bound.
// Each frame is timed until glFinish returns (wall time).
namespace {

constexpr int kUniforms = 20;
constexpr int kPasses = 1000;

// Every uniform is added into the output colour, because a GLSL compiler may drop an unused one,
// which would then have no location.
std::string fragment_source() {
  std::string text;
  for (int i = 0; i < kUniforms; ++i) text += "uniform vec4 u" + std::to_string(i) + ";\n";
  text += "void main() { vec4 sum = vec4(0.0);\n";
  for (int i = 0; i < kUniforms; ++i) text += "sum += u" + std::to_string(i) + ";\n";
  return text + "gl_FragColor = sum; }\n";
}

// Declares one parameter per uniform under the same name, u0 to u19, each starting at zero. The
// pass names v and f, the base names of the two source files that Context writes.
std::string shader_text() {
  std::string text;
  for (int i = 0; i < kUniforms; ++i) {
    text += "parameter vec4 u" + std::to_string(i) + "\n{\nvalue = 0, 0, 0, 0\n}\n";
  }
  return text + "technique main\n{\npass\n{\nvertex_shader = v\nfragment_shader = f\n}\n}\n";
}

// A renderer with its 16 x 16 display open and the shader loaded from a
// temporary folder.
struct Context {
  // Each early return leaves open false, which is how the benchmarks learn that the setup failed.
  Context() {
    // The last argument 0 keeps a video driver already chosen in the environment. It has to be set
    // before the display opens.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    char pattern[] = "/tmp/shader_gl_bench_XXXXXX";
    if (!mkdtemp(pattern)) return;
    dir = pattern;
    std::ofstream(dir + "/v.vert") << "void main() { gl_Position = gl_Vertex; }\n";
    std::ofstream(dir + "/f.frag") << fragment_source();
    std::ofstream(dir + "/b.gl") << shader_text();
    vars = std::make_unique<GlobalVars>();
    // The options reset would save the configuration.
    vars->set_int_var("vg_reset_options", 0);
    vars->set_int_var("vg_max_current_shader_model", 4);
    vars->set_str_var("vg_gl_shader_dir", dir.c_str());
    register_opengl_back_end();
    register_opengl_shaders();
    renderer = dynamic_cast<RenderizerGL*>(Renderizer::create_renderer("opengl", 0, nullptr));
    if (!renderer) return;
    // Opening can fail by returning false or by throwing; both end with open still false.
    try {
      if (!renderer->open_display(16, 16, 32, false, false)) return;
    } catch (...) {
      return;
    }
    set_shader_capabilities(&renderer->get_capabilities());
    CountedPtr<IShader> made = renderer->new_shader();
    shader = dynamic_cast<ShaderGL*>(made.get());
    open = shader && shader->load("b") && shader->get_program(0, 0) != 0;
  }
  ~Context() {
    // Released by hand, since members are destroyed only after this body, when the renderer would
    // already be gone.
    shader.reset();
    // The pointer set in the constructor refers to the renderer's own capabilities, so it is
    // cleared before the renderer is destroyed.
    set_shader_capabilities(nullptr);
    RenderizerGL::destroy_instance();
    destroy_window();
    // dir is empty when mkdtemp failed, and then there is nothing to remove.
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
  std::string dir;
  std::unique_ptr<GlobalVars> vars;
  RenderizerGL* renderer = nullptr;
  CountedPtr<ShaderGL> shader;
  bool open = false;
};

void run_shader(ShaderGL& shader, bool change) {
  for (int i = 0; i < kPasses; ++i) {
    if (change) {
      for (int u = 0; u < kUniforms; ++u) {
        // The unchecked cast relies on shader_text declaring every parameter as vec4.
        auto* handle = static_cast<VectorShaderParameter*>(shader.get_parameter(u));
        // Each pass brings a value unlike the one before: x goes from 0 to 999 and then back to 0
        // in the next iteration. The very first pass also differs from the zeros in the file,
        // through w = 1.
        handle->set_value(Vector4D(static_cast<float>(i), 0, 0, 1));
      }
    }
    shader.begin_technique(0);
    shader.begin_pass(0, nullptr);
    shader.end_pass(nullptr);
    shader.end_technique();
  }
}

// Binds the program once around all passes and unbinds it at the end, so an iteration is 1000 * 20
// = 20,000 uniform calls and two binds.
void run_raw(GLhandleARB program, const std::vector<GLint>& locations) {
  gl::glUseProgramObjectARB(program);
  for (int i = 0; i < kPasses; ++i) {
    const float value[4] = {static_cast<float>(i), 0, 0, 1};
    for (GLint location : locations) gl::glUniform4fvARB(location, 1, value);
  }
  gl::glUseProgramObjectARB(0);
}

void run_benchmark(benchmark::State& state, bool change) {
  Context context;
  if (!context.open) {
    state.SkipWithError("no OpenGL display or shader");
    return;
  }
  ShaderGL& shader = *context.shader;
  for (auto _ : state) {
    run_shader(shader, change);
    // GL may queue commands and return early; waiting here charges the queued work to this
    // iteration.
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * kPasses);
}

}  // namespace

static void BM_ShaderPassUnchanged(benchmark::State& state) {
  run_benchmark(state, false);
}
BENCHMARK(BM_ShaderPassUnchanged)->UseRealTime();

static void BM_ShaderPassAllChanged(benchmark::State& state) {
  run_benchmark(state, true);
}
BENCHMARK(BM_ShaderPassAllChanged)->UseRealTime();

// The anchor, on the same compiled program.
static void BM_RawUniformLoop(benchmark::State& state) {
  Context context;
  if (!context.open) {
    state.SkipWithError("no OpenGL display or shader");
    return;
  }
  // Compiles the program the shader draws with.
  run_shader(*context.shader, true);
  // Drains the work of the warm-up run so that none of it falls into the first timed iteration.
  glFinish();
  GLhandleARB program = context.shader->get_program(0, 0);
  std::vector<GLint> locations;
  for (int u = 0; u < kUniforms; ++u) {
    // Locations are looked up once, ahead of the loop, so the string lookups stay out of the
    // anchor's time.
    locations.push_back(gl::glGetUniformLocationARB(program, ("u" + std::to_string(u)).c_str()));
  }
  for (auto _ : state) {
    run_raw(program, locations);
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * kPasses);
}
BENCHMARK(BM_RawUniformLoop)->UseRealTime();

ORV_BENCH_RATIO("BM_ShaderPassUnchanged", "BM_RawUniformLoop", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_ShaderPassAllChanged", "BM_RawUniformLoop", RatioReporter::TIME, 0);
