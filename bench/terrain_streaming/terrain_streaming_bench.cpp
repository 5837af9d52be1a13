// Frames from a load request of a radius-3 window to terrain_loaded, with
// drain mode on and off, on the terrain manager's own thread over a world
// of 6 x 6 regions served by the resource manager's thread. The anchor is
// the same load counting the external jobs it queued: with drain mode off
// the main thread runs one of them a frame, so they bound the frames from
// below; with it on a load should take far fewer frames than jobs.
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/resource_system/manager/resource_manager.h"
#include "core_engine/resource_system/retrievers/memory_retriever.h"
#include "core_engine/scene/logic/scenegraph/scene_graph.h"
#include "game_engine/environment/terrain/resource_types/terrain_resource_types.h"
#include "game_engine/environment/terrain/terrain_manager.h"
#include "game_engine/environment/terrain/terrain_resource_loader.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/core_engine/resource_system/manager/start_resource_manager.h"
#include "tests/game_engine/environment/terrain/terrain_loader_fixtures.h"
#include "tests/support/run_frames_until.h"

namespace {

namespace fx = terrain_loader_fixtures;
using Terrain::TerrainManager;

constexpr int32_t kRegions = 6;
constexpr int32_t kRadius = 3;
constexpr int64_t kFrameMs = 16;

struct Streaming {
  Streaming() {
    world.vars.set_int_var("res_cache_enabled", 1);
    store = std::make_unique<MemoryRetriever>("memory retriever");
    fx::offer_world(*store, kRegions, kRegions, fx::world_ids(kRegions, kRegions));
    resource_test::start_resource_manager(world, *store, kFrameMs, [](EntityManager& m) {
      Terrain::register_terrain_resource_types(m);
      m.register_entity_type(Terrain::TerrainResourceLoader::kTypeName,
                             &Terrain::TerrainResourceLoader::create);
      m.register_entity_type(TerrainManager::kTypeName, &TerrainManager::create);
    });
    graph.create_room(0);
    world.manager->initialize_entity(TerrainManager::kTypeName, 0, TerrainManager::kTypeName,
                                     nullptr);
    manager =
        dynamic_cast<TerrainManager*>(world.manager->get_entity(TerrainManager::kTypeName, 0));
    manager->set_scene_graph(&graph);
    manager->terrain_loaded.connect([this] { ++loaded; });
    int ready = 0;
    manager->world_map_ready.connect([&ready] { ++ready; });
    manager->set_world_map_id(fx::kWorldMap);
    run_frames_until([&] { return ready > 0; }, [&] { frame(); });
    manager->world_map_ready.clear();
  }
  ~Streaming() { world.system.reset(); }

  void frame() { world.frame(kFrameMs); }

  // One load around the next centre; the frames it took, and the external
  // jobs it queued.
  void load(bool drain, int64_t& frames, uint64_t& jobs) {
    const int32_t centre = 2 + (turn++ % 2);
    const int before = loaded;
    const uint64_t queued = manager->get_external_jobs_queued();
    const float at = static_cast<float>(centre * fx::kRegionCells * fx::kCellSize) + 1.0f;
    manager->queue_load_request(Vector3D(at, 0.0f, at), kRadius, drain, false);
    frames = 0;
    run_frames_until([&] { return loaded > before; },
                     [&] {
                       frame();
                       ++frames;
                     });
    jobs = manager->get_external_jobs_queued() - queued;
  }

  std::unique_ptr<MemoryRetriever> store;
  resource_test::World world;
  Scene::SceneGraph graph{false, 1.0f, 0, 0, 1, 1, 1};
  TerrainManager* manager = nullptr;
  int loaded = 0;
  int turn = 0;
};

// Loads until the state stops; the counter "frames" is the mean of the
// frames each took, or with `count_jobs` of the external jobs it queued.
void run_loads(benchmark::State& state, bool count_jobs) {
  Streaming s;
  int64_t total = 0, loads = 0;
  for (auto _ : state) {
    int64_t frames = 0;
    uint64_t jobs = 0;
    s.load(state.range(0) != 0, frames, jobs);
    total += count_jobs ? static_cast<int64_t>(jobs) : frames;
    ++loads;
  }
  state.counters["frames"] = loads > 0 ? static_cast<double>(total) / loads : 0.0;
}

}  // namespace

static void BM_FramesToTerrainLoaded(benchmark::State& state) {
  run_loads(state, false);
}
BENCHMARK(BM_FramesToTerrainLoaded)->ArgName("drain")->Arg(0)->Arg(1)->Iterations(6)->UseRealTime();

// The anchor: the same loads, counting the external jobs queued.
static void BM_ExternalJobsQueued(benchmark::State& state) {
  run_loads(state, true);
}
BENCHMARK(BM_ExternalJobsQueued)->ArgName("drain")->Arg(0)->Arg(1)->Iterations(6)->UseRealTime();

ORV_BENCH_RATIO("BM_FramesToTerrainLoaded", "BM_ExternalJobsQueued", RatioReporter::COUNTER, 0,
                "frames");
