#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl_environment.h"
#include "core_engine/graphics/engine3d/renderizer/geometry_chunk.h"
#include "core_engine/graphics/engine3d/renderizer/i_material.h"
#include "core_engine/graphics/engine3d/renderizer/render_operation.h"
#include "core_engine/graphics/engine3d/resources/index_buffer.h"
#include "core_engine/graphics/engine3d/resources/stream_info.h"
#include "core_engine/graphics/engine3d/resources/vertex_buffer.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/config/global_vars.h"

// What the GL draw benchmarks draw: a flat-colour program and vertices of
// kind 2 (position, normal, texture coordinates) indexed as quads, with the
// renderer and its shader library opened on a shader folder.
namespace gl_bench {

inline constexpr char kFlatVertexShader[] =
    "void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }\n";
inline constexpr char kMaterialColorFragmentShader[] =
    "uniform vec4 MaterialColor;\nvoid main() { gl_FragColor = MaterialColor; }\n";

struct Vertex {
  float x, y, z;
  float n[3];
  float t[2];
};
static_assert(sizeof(Vertex) == 32);

inline constexpr uint16_t kQuadIndices[6] = {0, 1, 2, 0, 2, 3};

// llvmpipe's thread count (-1 when LP_NUM_THREADS is unset) and the
// machine's cores, which the GL timings depend on.
inline void report_rasterizer_threads(benchmark::State& state) {
  const char* lp_threads = std::getenv("LP_NUM_THREADS");
  state.counters["LP_NUM_THREADS"] = lp_threads ? std::atof(lp_threads) : -1.0;
  state.counters["cores"] = static_cast<double>(std::thread::hardware_concurrency());
}

// A new folder under /tmp named after `prefix`; empty when none was made.
inline std::string make_temp_folder(const std::string& prefix) {
  std::string pattern = "/tmp/" + prefix + "_XXXXXX";
  return mkdtemp(pattern.data()) ? pattern : std::string();
}

// The OpenGL renderer with its shaders read from `folder`, open offscreen
// at width x height; null, and no renderer left, when no display opens.
inline RenderizerGL* open_shader_renderer(GlobalVars& vars, const std::string& folder,
                                          uint32_t width, uint32_t height) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  // The options reset would save the configuration.
  vars.set_int_var("vg_reset_options", 0);
  vars.set_int_var("vg_max_current_shader_model", 4);
  vars.set_str_var("vg_gl_shader_dir", folder.c_str());
  register_opengl_back_end();
  register_opengl_shaders();
  auto* renderer = dynamic_cast<RenderizerGL*>(Renderizer::create_renderer("opengl", 0, nullptr));
  if (!renderer) return nullptr;
  bool open = false;
  try {
    open = renderer->open_display(width, height, 32, false, false);
  } catch (...) {
    open = false;
  }
  if (!open) {
    RenderizerGL::destroy_instance();
    return nullptr;
  }
  set_shader_capabilities(&renderer->get_capabilities());
  return renderer;
}

// One indexed quad in buffers of its own, and its operation drawn with
// `material`; null members when the buffers could not be made.
struct QuadDraw {
  CountedPtr<GeometryChunk> chunk;
  CountedPtr<RenderOperation> operation;
};

inline QuadDraw make_quad_draw(Renderizer& renderer, const Vertex (&quad)[4],
                               CountedPtr<IMaterial> material) {
  auto chunk =
      CountedPtr<GeometryChunk>::adopt(new GeometryChunk(GeometryChunk::PRIM_TRIANGLES, nullptr));
  chunk->vertex_buffer = renderer.create_vertex_buffer();
  chunk->index_buffer = renderer.create_index_buffer();
  IndexBufferDesc desc;
  desc.index_count = 6;
  StreamInfo info;
  info.element_size = sizeof(Vertex);
  info.vertex_count = 4;
  info.kind = 2;
  if (!chunk->vertex_buffer || !chunk->index_buffer || !chunk->vertex_buffer->init(info, quad, 0) ||
      !chunk->index_buffer->init(desc, kQuadIndices)) {
    return {};
  }
  auto operation = CountedPtr<RenderOperation>::adopt(new RenderOperation());
  operation->vertex_count = 4;
  operation->index_count = 6;
  operation->primitive_count = 2;
  operation->material = std::move(material);
  return {std::move(chunk), std::move(operation)};
}

}  // namespace gl_bench
