/*
 * Measures what filtering out redundant OpenGL state changes costs and saves. make_script draws a
 * list of channel and value pairs, and both benchmarks replay the same list, one through
 * run_cached and one through run_raw, so the two switches have to stay in step case by case. Each
 * benchmark opens its own Context, which must be open before the first GL call and which supplies
 * the texture names. GL state carries over from one frame to the next; only the cache's counters
 * start again with each frame.
 */
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"

#include "bench/support/gl_bench_renderer.h"
#include "core_engine/graphics/api/opengl/capabilities_gl.h"
#include "core_engine/graphics/api/opengl/gl_ext_loader_arb.h"
#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/graphics/api/opengl/renderizer_gl_extensions_loader.h"
#include "core_engine/platform/desktop/platform_window.h"

// One scripted frame of 2000 state requests, about 70 % of them asking for
// the value already set, through StateCacheGL against the same requests as
// plain GL calls (the anchor), each frame timed until glFinish returns
// (wall time). The cache's run also reports the GL calls that reached
// OpenGL per frame.
namespace {

constexpr int kRequests = 2000;
// A chance drawn for each request, so the number of repeats only comes close to 1400 of 2000. The
// script counts the real number.
constexpr int kRepeatPercent = 70;

// The values double as indexes: 0 to 9 select a capability, and kTexture + n is texture unit n.
// With kTexture at 15, the units take 15 to 18, kPolygonOffset is 19 and kChannels is 22, the
// number of channels. A new channel needs a case in both run functions, or the default branch
// takes it for a texture unit.
enum Channel {
  kServerState,  // 10 channels, one per capability
  kBlend = 10,
  kDepthFunc,
  kDepthMask,
  kAlphaFunc,
  kColorMask,
  kTexture,  // 4 channels, one per unit
  kPolygonOffset = kTexture + 4,
  kCullFace,
  kLineWidth,
  kChannels
};

// The order matters: run_raw looks the capability up here, while run_cached hands the channel
// number itself to set_server_state. Entry 6, GL_POLYGON_OFFSET_FILL, is also switched by
// run_raw's polygon offset requests.
const GLenum kCapabilities[10] = {
    GL_DEPTH_TEST, GL_BLEND,       GL_SCISSOR_TEST,        GL_LIGHTING,
    GL_CULL_FACE,  GL_FOG,         GL_POLYGON_OFFSET_FILL, GL_COLOR_MATERIAL,
    GL_ALPHA_TEST, GL_STENCIL_TEST};
const GLenum kBlendPairs[3][2] = {
    {GL_ONE, GL_ZERO}, {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}, {GL_ONE, GL_ONE}};
const GLenum kDepthFuncs[3] = {GL_LESS, GL_LEQUAL, GL_ALWAYS};
const GLenum kAlphaFuncs[3] = {GL_ALWAYS, GL_GREATER, GL_GEQUAL};
const float kAlphaRefs[3] = {0.0f, 0.5f, 0.25f};
const float kOffsets[3] = {0.0f, 1.0f, 2.0f};
const float kLineWidths[3] = {1.0f, 2.0f, 3.0f};
constexpr int kTextureNames = 4;

// The number of values a channel can take. It must not exceed the length of the table that the run
// functions index with the value, and must be at least 2, because make_script takes a remainder by
// count - 1.
int value_count(int channel) {
  if (channel < kBlend || channel == kDepthMask || channel == kColorMask || channel == kCullFace) {
    return 2;
  }
  if (channel >= kTexture && channel < kPolygonOffset) return kTextureNames;
  return 3;
}

struct Request {
  int channel;
  int value;
};

struct Script {
  std::vector<Request> requests;
  int repeats = 0;
};

// A fixed pseudo-random frame, the same in every run.
Script make_script() {
  Script script;
  uint32_t seed = 12345;
  // A linear congruential step in wrapping 32-bit arithmetic. The low 8 bits repeat with short
  // periods in such a generator, so they are shifted out.
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  // The value each channel was last given by the script. All start at 0, so a repeat on a channel
  // without an earlier change asks for value 0.
  std::vector<int> current(kChannels, 0);
  for (int i = 0; i < kRequests; ++i) {
    int channel = static_cast<int>(next() % kChannels);
    int count = value_count(channel);
    int value = current[channel];
    if (static_cast<int>(next() % 100) < kRepeatPercent) {
      ++script.repeats;
    } else {
      // Stepping on by 1 to count - 1, modulo count, never lands on the old value. With count 3
      // and value 2 the step is 1 or 2 and gives 0 or 1; with count 2 the value flips.
      value = (value + 1 + static_cast<int>(next() % (count - 1))) % count;
    }
    current[channel] = value;
    script.requests.push_back({channel, value});
  }
  return script;
}

struct Context {
  Context() {
    // The last argument 0 keeps a driver already chosen in the environment. The variable has to be
    // set before the window is created.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    open = create_window(64, 64, 32, 0, 0);
    if (!open) return;
    // Loading the extensions and generating names need a current context, so both wait until the
    // window is open.
    loader.load_extensions(caps, false, 1);
    glGenTextures(kTextureNames, textures);
  }
  ~Context() {
    // The names go while the context still exists. destroy_window is called even when opening
    // failed.
    if (open) glDeleteTextures(kTextureNames, textures);
    destroy_window();
  }
  bool open = false;
  ExtensionLoaderGL loader;
  CapabilitiesGL caps;
  GLuint textures[kTextureNames] = {};
};

void run_cached(StateCacheGL& cache, const Script& script, const GLuint* textures) {
  for (const Request& r : script.requests) {
    int v = r.value;
    switch (r.channel) {
      case kBlend:
        cache.set_blend_func(kBlendPairs[v][0], kBlendPairs[v][1]);
        break;
      case kDepthFunc:
        cache.set_depth_func(kDepthFuncs[v]);
        break;
      case kDepthMask:
        cache.set_depth_mask(v != 0);
        break;
      case kAlphaFunc:
        cache.set_alpha_func(kAlphaFuncs[v], kAlphaRefs[v]);
        break;
      case kColorMask:
        cache.set_color_mask(true, true, true, v != 0);
        break;
      case kPolygonOffset:
        cache.set_polygon_offset(kOffsets[v], kOffsets[v]);
        break;
      case kCullFace:
        cache.set_cull_face(v != 0);
        break;
      case kLineWidth:
        cache.set_line_width(kLineWidths[v]);
        break;
      default:
        if (r.channel < kBlend) {
          cache.set_server_state(v != 0, r.channel);
        } else {
          cache.bind_texture(r.channel - kTexture, textures[v], GL_TEXTURE_2D);
        }
    }
  }
}

// Returns the number of GL calls made.
int run_raw(const Script& script, const GLuint* textures) {
  int calls = 0;
  for (const Request& r : script.requests) {
    int v = r.value;
    // Counts the first GL call of each request. Cases that make more add the rest, so a polygon
    // offset request counts 2 and a texture request 3.
    ++calls;
    switch (r.channel) {
      case kBlend:
        glBlendFunc(kBlendPairs[v][0], kBlendPairs[v][1]);
        break;
      case kDepthFunc:
        glDepthFunc(kDepthFuncs[v]);
        break;
      case kDepthMask:
        glDepthMask(v != 0);
        break;
      case kAlphaFunc:
        glAlphaFunc(kAlphaFuncs[v], kAlphaRefs[v]);
        break;
      case kColorMask:
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, v != 0);
        break;
      case kPolygonOffset:
        glPolygonOffset(kOffsets[v], kOffsets[v]);
        ++calls;
        if (v != 0) {
          glEnable(GL_POLYGON_OFFSET_FILL);
        } else {
          glDisable(GL_POLYGON_OFFSET_FILL);
        }
        break;
      case kCullFace:
        glCullFace(v != 0 ? GL_BACK : GL_FRONT);
        break;
      case kLineWidth:
        glLineWidth(kLineWidths[v]);
        break;
      default:
        if (r.channel < kBlend) {
          if (v != 0) {
            glEnable(kCapabilities[r.channel]);
          } else {
            glDisable(kCapabilities[r.channel]);
          }
        } else {
          gl::glActiveTextureARB(GL_TEXTURE0 + (r.channel - kTexture));
          glEnable(GL_TEXTURE_2D);
          glBindTexture(GL_TEXTURE_2D, textures[v]);
          calls += 2;
        }
    }
  }
  return calls;
}

}  // namespace

static void BM_StateCacheFrame(benchmark::State& state) {
  Context context;
  if (!context.open) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  Script script = make_script();
  // The cache gets a pointer into context, which is declared first and so outlives it. The reset
  // stays outside the loop: later frames start from the state the frame before left, as they do
  // with the plain calls.
  StateCacheGL cache(&context.caps);
  cache.reset();
  uint32_t calls = 0;
  // Each frame is timed until glFinish returns (wall time).
  for (auto _ : state) {
    cache.reset_counters();
    run_cached(cache, script, context.textures);
    // The counters were reset at the start of this frame, so the reported figure is that of the
    // last frame, not a sum or a mean.
    calls = cache.get_counters().state_changes;
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * kRequests);
  state.counters["requests_per_frame"] = kRequests;
  state.counters["repeated_requests"] = script.repeats;
  state.counters["gl_calls_per_frame"] = calls;
}
BENCHMARK(BM_StateCacheFrame)->UseRealTime();

static void BM_RawGLFrame(benchmark::State& state) {
  Context context;
  if (!context.open) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  Script script = make_script();
  int calls = 0;
  for (auto _ : state) {
    calls = run_raw(script, context.textures);
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * kRequests);
  state.counters["gl_calls_per_frame"] = calls;
}
BENCHMARK(BM_RawGLFrame)->UseRealTime();

ORV_BENCH_RATIO("BM_StateCacheFrame", "BM_RawGLFrame", RatioReporter::TIME, 0);
