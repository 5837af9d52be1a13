#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <thread>

// What the GL draw benchmarks draw: a flat-colour program and vertices of
// kind 2 (position, normal, texture coordinates) indexed as quads.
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

}  // namespace gl_bench
