// One frame's position updates of 500 sound nodes, each source holding an
// OpenAL source as a playing stream does (OpenAL Soft's null back end), against the least work that
// puts the same positions on the same sources: 500 direct set_source_motion calls. Ours adds the
// node's lock, its world position and the subtraction of its tree root's.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/audio/al_loader.h"
#include "core_engine/audio/sound_manager.h"
#include "core_engine/audio/sound_node.h"
#include "core_engine/audio/sound_source.h"
#include "core_engine/audio/sound_variables.h"
#include "core_engine/scene/logic/nodes/node.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/support/voice_link_lock.h"

namespace {

// With 25 nodes to a row, 500 nodes make a grid of 20 rows, one unit apart in x and z.
constexpr int kNodes = 500;
constexpr int kRowLength = 25;

// Holds the nodes, their sources and their positions in three lists with matching indexes, so both
// benchmarks move the same sources to the same places.
class SoundScene {
 public:
  SoundScene() {
    setenv("ALSOFT_DRIVERS", "null", 1);
    register_sound_variables(world.vars, true);
    world.vars.set_int_var("snd_sound_volume", 128);
    world.vars.set_int_var("snd_music_volume", 128);
    world.manager->register_entity_type("sound_manager",
                                        [] { return std::make_unique<SoundManager>(); });
    world.add_recorder("list_manager", 0);
    auto* init = new Message;
    init->set_str_var("mumble_game_name", "Orvane Saga");
    world.manager->initialize_entity("sound_manager", 0, "sound_manager", init);
    manager = static_cast<SoundManager*>(world.manager->get_entity("sound_manager", 0));
    // Any early return leaves ready false, and both benchmarks then skip.
    if (!manager || !manager->is_running()) return;

    root = std::make_unique<Scene::Node>();
    root->set_tree(root.get());
    // The offset makes world and root-relative positions differ. Node 30 is set to (5, 1, 1) and
    // stands at (105, 1, 1) in the world; subtracting the root's (100, 0, 0) gives (5, 1, 1)
    // again, the value kept in positions.
    root->set_position(100.0f, 0.0f, 0.0f);
    for (int i = 0; i < kNodes; ++i) {
      auto* node = new SoundNode;
      const Vector3D at(static_cast<float>(i % kRowLength), 1.0f,
                        static_cast<float>(i / kRowLength));
      node->set_position(at);
      root->add_child(node, true);
      SoundSource* source = node->get_source();
      if (!source) return;
      // Gives the source an OpenAL source without a stream being started.
      source->create_al_source(1.0f, 1.0f, 1.0f);
      nodes.push_back(node);
      sources.push_back(source);
      positions.push_back(at);
    }
    ready = true;
  }
  ~SoundScene() {
    // The tree has to go while the sound manager that serves its sources still exists. Left to
    // member destruction, root would outlive the system reset on the next line.
    root.reset();
    world.system.reset();
    close_voice_link();
  }

  VoiceLinkLock voice_lock;
  resource_test::World world;
  SoundManager* manager = nullptr;
  std::unique_ptr<Scene::Node> root;
  std::vector<SoundNode*> nodes;
  std::vector<SoundSource*> sources;
  std::vector<Vector3D> positions;
  bool ready = false;
};

// Built on the first call, which both benchmarks make before their timed loops, so the set-up is
// not measured.
SoundScene& scene() {
  static SoundScene shared;
  return shared;
}

void BM_NodeUpdates_Ours(benchmark::State& state) {
  SoundScene& s = scene();
  if (!s.ready) {
    state.SkipWithError("no sound manager");
    return;
  }
  for (auto _ : state) {
    for (SoundNode* node : s.nodes) node->update_source();
  }
  // One iteration updates all the nodes, so the rate is per node.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kNodes);
}

void BM_NodeUpdates_DirectMotion(benchmark::State& state) {
  SoundScene& s = scene();
  if (!s.ready) {
    state.SkipWithError("no sound manager");
    return;
  }
  // The direct calls pass a zero vector as their last argument, for nodes that stand still.
  const Vector3D still(0.0f, 0.0f, 0.0f);
  for (auto _ : state) {
    for (int i = 0; i < kNodes; ++i)
      s.manager->set_source_motion(s.sources[i], s.positions[i], still);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kNodes);
}

}  // namespace

BENCHMARK(BM_NodeUpdates_Ours)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_NodeUpdates_DirectMotion)->Unit(benchmark::kMicrosecond)->Repetitions(5);

ORV_BENCH_RATIO("BM_NodeUpdates_Ours", "BM_NodeUpdates_DirectMotion", RatioReporter::TIME, 1.5);
