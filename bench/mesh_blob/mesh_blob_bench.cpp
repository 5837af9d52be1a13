// ResourceMeshConvert::convert_mesh_blob of a version-10 blob of one mesh of
// 50,000 vertices (positions, normals, colours, two coordinate sets, one
// weight each, a 3-bone skeleton) with its render data, against a memcpy of
// the same blob: the least any reader must do to get the bytes into memory.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system_extension/types/3d/resource_mesh_convert.h"
#include "tests/core_engine/resource_system_extension/types/3d/mesh_test_blobs.h"
#include "tests/support/recording_renderizer.h"

namespace {

constexpr uint32_t kVertices = 50000;

std::string make_blob() {
  using namespace mesh_test;
  MeshRecord m;
  m.surfaces = {surface("Body")};
  Level& level = m.surfaces[0].levels[0];
  level = triangle_level(kVertices);
  for (uint32_t v = 0; v < kVertices; ++v) level.weights.push_back({{v % 3, 1.0f}});
  m.has_skeleton = true;
  m.bones = {{{0, 0, 0, 1}, {0, 1, 0}, "Bip01", -1, -1},
             {{0, 0, 0, 1}, {1, 0, 0}, "Bip01 Spine", 0, -1},
             {{0, 0, 0, 1}, {0, 0, 1}, "Bip01 Head", 1, -1}};
  m.render = render_data(1, kVertices, {static_cast<uint32_t>(level.indices.size())});
  return raw_blob(10, {m});
}

struct Renderer {
  Renderer() {
    RecordingRenderizer::install_factory();
    renderer.reset(Renderizer::create_renderer("opengl", 0, nullptr));
    renderer->max_hardware_bones = 48;
  }
  GlobalVars vars;
  std::unique_ptr<Renderizer> renderer;
};

void BM_ConvertMeshBlob(benchmark::State& state) {
  static Renderer renderer;
  const std::string blob = make_blob();
  for (auto _ : state) {
    Resource packed;
    packed.set_storage_type(Resource::STORAGE_RAW);
    // The resource reads the bytes where they lie, as a downloaded one does.
    packed.set_raw_data(DynamicBuffer(blob.data(), blob.size()));
    std::vector<CountedPtr<Mesh>> meshes;
    ResourceMeshConvert::convert_mesh_blob(meshes, packed);
    if (meshes.size() != 1 || !meshes[0]->get_renderable(0)) state.SkipWithError("not read");
    benchmark::DoNotOptimize(meshes.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(blob.size()));
}
BENCHMARK(BM_ConvertMeshBlob);

void BM_MemcpyBlob(benchmark::State& state) {
  const std::string blob = make_blob();
  std::vector<uint8_t> out(blob.size());
  for (auto _ : state) {
    std::memcpy(out.data(), blob.data(), blob.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(blob.size()));
}
BENCHMARK(BM_MemcpyBlob);

}  // namespace

ORV_BENCH_RATIO("BM_ConvertMeshBlob", "BM_MemcpyBlob", RatioReporter::THROUGHPUT, 0);
