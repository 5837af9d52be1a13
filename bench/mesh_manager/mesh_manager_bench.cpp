// A further use of a loaded mesh and its release, against the least a table
// of counted entries must do: find the id in a std::unordered_map and count
// up and down. And the copy a mesh's arrival makes (copy_structure of a
// 10,000-vertex mesh) against memcpy of its vertex streams.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/engine3d/mesh_utils/mesh_utils.h"
#include "core_engine/resource_system_extension/bindings/mesh_manager/mesh_manager.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/support/recording_renderizer.h"

namespace {

constexpr int32_t kMeshId = 5;

// The manager with a recorder for the resource manager; the mesh of id 5
// held once by the fixture.
struct Setup {
  Setup() {
    RecordingRenderizer::install_factory();
    renderer.reset(Renderizer::create_renderer("opengl", 0, nullptr));
    world.add_recorder("resource_manager", 0);
    world.manager->register_entity_type("mesh_manager", &MeshManager::create);
    world.manager->initialize_entity("mesh_manager", 0, "mesh_manager", nullptr);
    manager = MeshManager::get_singleton_instance();
    manager->get_mesh(kMeshId);
    world.frames();
  }

  std::unique_ptr<Renderizer> renderer;
  resource_test::World world;
  MeshManager* manager = nullptr;
};

// A mesh of about 10,000 vertices: a grid of quads.
CountedPtr<Mesh> big_mesh() {
  auto mesh = CountedPtr<Mesh>::adopt(new Mesh());
  for (int row = 0; row < 50; ++row) {
    for (int column = 0; column < 50; ++column) {
      MeshUtils::make_quad(*mesh, true, static_cast<float>(row + 1), static_cast<float>(row),
                           static_cast<float>(column), static_cast<float>(column + 1), 0, 0);
    }
  }
  return mesh;
}

}  // namespace

static void BM_GetAndReleaseHeldMesh(benchmark::State& state) {
  Setup s;
  for (auto _ : state) {
    Mesh* mesh = s.manager->get_mesh(kMeshId);
    benchmark::DoNotOptimize(mesh);
    s.manager->release_mesh(kMeshId);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetAndReleaseHeldMesh);

static void BM_FindIdAndCount(benchmark::State& state) {
  std::unordered_map<int32_t, std::pair<int32_t, std::unique_ptr<Mesh>>> entries;
  entries[kMeshId] = {1, std::make_unique<Mesh>()};
  for (auto _ : state) {
    auto found = entries.find(kMeshId);
    ++found->second.first;
    benchmark::DoNotOptimize(found->second.second.get());
    auto again = entries.find(kMeshId);
    --again->second.first;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindIdAndCount);

static void BM_CopyStructureOfArrival(benchmark::State& state) {
  Setup s;
  CountedPtr<Mesh> source = big_mesh();
  for (auto _ : state) {
    Mesh copy;
    copy.copy_structure(*source);
    benchmark::DoNotOptimize(copy.get_surface_count());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CopyStructureOfArrival);

static void BM_MemcpyOfTheStreams(benchmark::State& state) {
  // Position, normal and texture coordinate of 10,000 vertices.
  const size_t bytes = 10000 * (12 + 12 + 8);
  std::vector<uint8_t> from(bytes, 1);
  std::vector<uint8_t> to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MemcpyOfTheStreams);

ORV_BENCH_RATIO("BM_GetAndReleaseHeldMesh", "BM_FindIdAndCount", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_CopyStructureOfArrival", "BM_MemcpyOfTheStreams", RatioReporter::TIME, 0);
