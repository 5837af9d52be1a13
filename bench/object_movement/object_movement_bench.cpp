// One movement step of 2,000 objects, each walking towards a target of its
// own: ObjectMovement::process_movement (the steering and movement physics
// plus the node's tentative displacement, previous position and rotation)
// against the same steering and movement physics stepped directly.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "bench/support/ratio_reporter.h"
#include "core_engine/math/math_functions.h"
#include "core_engine/scene/logic/physics_processor/movement_object_physics.h"
#include "core_engine/scene/logic/physics_processor/steering_object_physics.h"
#include "core_engine/scene/logic/scenegraph/scene_graph.h"
#include "game_engine/objects/movement/object_movement.h"

namespace {

// Both benchmarks draw their layout from Targets, whose fixed seed gives them the same starts and
// headings, and advance every object by one 16 ms step per iteration. One drives complete movement
// objects attached to a scene graph; the other feeds steering output into movement physics by
// hand, which shows what the surrounding node work costs.
constexpr int kObjects = 2000;
constexpr double kStepMs = 16.0;

struct Targets {
  Targets() {
    // Starts and targets come alternately from one random stream, so an added or reordered draw
    // changes the layout of all later objects.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> spread(-500.0f, 500.0f);
    for (int i = 0; i < kObjects; ++i) {
      starts.push_back(Vector3D(spread(random), 0.0f, spread(random)));
      targets.push_back(Vector3D(spread(random), 0.0f, spread(random)));
    }
  }
  std::vector<Vector3D> starts;
  std::vector<Vector3D> targets;
};

void BM_ProcessMovement(benchmark::State& state) {
  Targets t;
  // Declared before the movements, the graph is destroyed after them and outlives the pointer they
  // were given.
  Scene::SceneGraph graph(false, 32.0f, 0, 0, 0, 0, 1);
  std::vector<std::unique_ptr<ObjectMovement>> movements;
  for (int i = 0; i < kObjects; ++i) {
    auto m = std::make_unique<ObjectMovement>();
    m->initialize(&graph, nullptr);
    m->set_position(t.starts[i], false);
    m->set_target_destination(t.targets[i]);
    m->set_speed(5.0f);
    movements.push_back(std::move(m));
  }
  for (auto _ : state) {
    for (auto& m : movements) m->process_movement(kStepMs);
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_ProcessMovement)->Unit(benchmark::kMicrosecond);

// Anchor: the two physics objects alone, turned towards the same targets.
void BM_DirectPhysicsSteps(benchmark::State& state) {
  Targets t;
  std::vector<Scene::SteeringObjectPhysics> steering(kObjects);
  std::vector<Scene::MovementObjectPhysics> movement(kObjects);
  // The physics objects step in seconds, 16.0 / 1000 = 0.016, while process_movement is handed the
  // milliseconds.
  const float seconds = static_cast<float>(kStepMs / 1000.0);
  for (auto _ : state) {
    for (int i = 0; i < kObjects; ++i) {
      // The yaw is taken from the fixed start, since the anchor never adds the displacements up to
      // a new position.
      steering[i].set_orientation(yaw_between_points(t.starts[i], t.targets[i]));
      steering[i].set_ground_force_factor(5.0f);
      steering[i].process(seconds);
      // Steering is processed first, so the movement uses the direction of this step and not of
      // the last one.
      movement[i].set_direction(steering[i].get_direction_vector());
      movement[i].set_target_ground_velocity(5.0f);
      movement[i].process(seconds);
      // Nothing else reads the displacement; this keeps the compiler from dropping the work behind
      // it.
      benchmark::DoNotOptimize(movement[i].get_delta_position());
    }
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_DirectPhysicsSteps)->Unit(benchmark::kMicrosecond);

}  // namespace

ORV_BENCH_RATIO("BM_ProcessMovement", "BM_DirectPhysicsSteps", RatioReporter::TIME, 0);
