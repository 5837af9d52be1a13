// 200 bodies walking over a height field among 2,000 static boxes: the
// controller's gravity step against Bullet's kinematic character controller
// moving the same bodies through the same world; and the picking ray test
// against a box through the volume collision table against the plain
// box-ray intersection.
#include <benchmark/benchmark.h>

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletDynamics/Character/btKinematicCharacterController.h>
#include <btBulletCollisionCommon.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "bench/support/ratio_reporter.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/math/volumes/height_map_volume.h"
#include "core_engine/math/volumes/ray_volume.h"
#include "core_engine/math/volumes/volume_intersection.h"
#include "core_engine/scene/logic/physics_processor/collision_volume_node.h"
#include "core_engine/scene/logic/physics_processor/movement_controller.h"
#include "core_engine/scene/logic/physics_processor/physics_processor_bullet.h"
#include "core_engine/scene/logic/physics_processor/volume_collision.h"
#include "core_engine/scene/logic/scenegraph/room_node.h"
#include "core_engine/scene/logic/scenegraph/scene_graph.h"
#include "core_engine/scene/logic/scenegraph/static_object_node.h"

namespace {

// Runs two comparisons. In the first, World builds terrain, boxes, start points and walk steps;
// one benchmark moves plain collision objects with the movement controller and the other moves
// ghosts with Bullet's character controller. In the second, Rays supplies one box and 1,000 rays
// to the collision table and to the direct intersection test. Fixed seeds give both sides of a
// pair the same setup. Bodies are not put back between iterations, so each one continues from
// where the last ended.
constexpr int kBodies = 200;
constexpr int kBoxes = 2000;
// 129 samples make 128 intervals, so the field is 128 units wide and, placed at -64, reaches to
// +64.
constexpr int kSide = 129;  // height samples per side, one unit apart
constexpr float kStepTime = 1.0f / 60.0f;

struct World {
  World() : graph(true, 32.0f, -512, -512, 1024, 1024, 8) {
    physics = new Scene::PhysicsProcessorBullet(&graph);
    Scene::RoomNode* room = graph.create_room(0);
    std::vector<float> heights(kSide * kSide);
    for (int z = 0; z < kSide; ++z) {
      for (int x = 0; x < kSide; ++x) {
        // Stored row by row along x: sample x = 3, z = 2 is at 2 * 129 + 3 = 261. The two waves
        // keep every height between 0 and 4.
        heights[z * kSide + x] = 2.0f + std::sin(x * 0.1f) + std::cos(z * 0.13f);
      }
    }
    auto map = std::make_unique<HeightMapVolume>();
    map->set(Vector3D(-64, 0, -64), heights, kSide, kSide, 1.0f);
    Scene::CollisionVolumeNode* terrain = graph.create_collision_volume_node(false);
    // release() ends the unique_ptr's ownership, so from here on the shape is the node's concern
    // and must not be freed through map.
    terrain->set_original_own_volume(map.release());
    room->add_child(terrain, true);

    Scene::StaticObjectNode* holder = graph.create_static_object_node();
    holder->set_kind(2);
    room->add_child(holder, true);
    // Boxes and bodies draw from this one generator in turn, so changing the number of boxes also
    // moves every body's start.
    std::mt19937 random(3);
    // Staying within 60 of the centre leaves a margin of 4 units to the edge of the terrain.
    std::uniform_real_distribution<float> spread(-60.0f, 60.0f);
    for (int i = 0; i < kBoxes; ++i) {
      Scene::CollisionVolumeNode* box = graph.create_collision_volume_node(false);
      auto shape = std::make_unique<BoxVolume>();
      shape->set(Vector3D(-0.5f, 0, -0.5f), 1, 2, 1);
      box->set_original_own_volume(shape.release());
      box->set_position(spread(random), 2.0f, spread(random));
      holder->add_child(box, true);
    }
    physics->refresh_pending_boxes();
    for (int i = 0; i < kBodies; ++i) {
      // A height of 8 is above the highest terrain, 4, so the bodies begin in the air and the
      // first iterations include their fall.
      starts.push_back(btVector3(spread(random), 8.0f, spread(random)));
      // 200 steps of 0.0314 come to 6.28, about a full turn, so the headings fan out evenly. Body
      // 50 has an angle of 1.57 and walks almost straight along +z, 0.08 units a step.
      const float angle = 0.0314f * static_cast<float>(i);
      steps.push_back(Vector3D(std::cos(angle) * 0.08f, 0.0f, std::sin(angle) * 0.08f));
    }
  }
  // Drops the capsule before any other member goes. Collision objects hold only a raw pointer to
  // it, so they must not be used after the World; the benchmarks declare theirs later, which
  // destroys them earlier.
  ~World() { shape.reset(); }

  btCollisionWorld& world() { return *physics->get_collision_world(); }

  Scene::SceneGraph graph;
  Scene::PhysicsProcessorBullet* physics;
  // Bullet's capsule height excludes the round caps: radius 0.4 and height 0.8 stand 0.8 + 2 * 0.4
  // = 1.6 units tall.
  std::unique_ptr<btCapsuleShape> shape = std::make_unique<btCapsuleShape>(0.4f, 0.8f);
  std::vector<btVector3> starts;
  std::vector<Vector3D> steps;
};

void BM_GravityStep(benchmark::State& state) {
  World w;
  std::vector<std::unique_ptr<btCollisionObject>> bodies;
  for (const btVector3& start : w.starts) {
    // These objects are handed straight to the controller and are not added to the collision world
    // here, unlike the ghosts of the other benchmark.
    auto body = std::make_unique<btCollisionObject>();
    body->setCollisionShape(w.shape.get());
    btTransform t;
    t.setIdentity();
    t.setOrigin(start);
    body->setWorldTransform(t);
    bodies.push_back(std::move(body));
  }
  // One value per body, kept outside the loop so that it carries over from step to step, while the
  // flags and contact results start fresh for each call.
  std::vector<float> vertical(kBodies, 0.0f);
  Scene::MovementController& controller = *w.physics->get_movement_controller();
  for (auto _ : state) {
    for (int i = 0; i < kBodies; ++i) {
      uint32_t flags = 0;
      bool on_ground = false, contact = false;
      controller.gravity_step(kStepTime, bodies[i].get(), w.steps[i], true, true, vertical[i],
                              flags, on_ground, contact);
    }
  }
  state.SetItemsProcessed(state.iterations() * kBodies);
}
BENCHMARK(BM_GravityStep)->Unit(benchmark::kMillisecond);

// Anchor: Bullet's own character controller, one ghost per body.
void BM_KinematicCharacter(benchmark::State& state) {
  World w;
  std::vector<std::unique_ptr<btPairCachingGhostObject>> ghosts;
  std::vector<std::unique_ptr<btKinematicCharacterController>> characters;
  for (const btVector3& start : w.starts) {
    auto ghost = std::make_unique<btPairCachingGhostObject>();
    ghost->setCollisionShape(w.shape.get());
    ghost->setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT);
    btTransform t;
    t.setIdentity();
    t.setOrigin(start);
    ghost->setWorldTransform(t);
    // The last two arguments are Bullet's filter group and mask. Group 4 shares no bit with mask
    // 0x102, so under the default filter the ghosts ignore each other.
    w.world().addCollisionObject(ghost.get(), 4, 0x102);
    characters.push_back(std::make_unique<btKinematicCharacterController>(
        ghost.get(), w.shape.get(), 0.5f, btVector3(0, 1, 0)));
    ghosts.push_back(std::move(ghost));
  }
  for (int i = 0; i < kBodies; ++i) {
    // Sweeps through the world, as ours do: the ghosts' pair caches are
    // only filled by a broad-phase pass this loop does not make.
    characters[i]->setUseGhostSweepTest(false);
    // Bullet takes this as the distance moved per step, not as a speed, and keeps it until it is
    // changed, so setting it once before the loop is enough.
    characters[i]->setWalkDirection(btVector3(w.steps[i].x, 0, w.steps[i].z));
  }
  for (auto _ : state) {
    for (auto& character : characters) {
      // preStep must come first: it takes up the ghost's current position, from which playerStep
      // then moves.
      character->preStep(&w.world());
      character->playerStep(&w.world(), kStepTime);
    }
  }
  state.SetItemsProcessed(state.iterations() * kBodies);
  // The world keeps raw pointers to the ghosts, and they are destroyed before it at the end of
  // this function, so they have to be taken out first.
  for (auto& ghost : ghosts) w.world().removeCollisionObject(ghost.get());
}
BENCHMARK(BM_KinematicCharacter)->Unit(benchmark::kMillisecond);

struct Rays {
  Rays() {
    box.set(Vector3D(-1, -2, -1.5f), Vector3D(2, 1, 1.5f));
    std::mt19937 random(5);
    std::uniform_real_distribution<float> coordinate(-5.0f, 5.0f);
    for (int i = 0; i < 1000; ++i) {
      rays.push_back(std::make_unique<RayVolume>());
      // Both vectors come from a cube of -5 to 5 around the much smaller box, so rays may hit or
      // miss.
      rays.back()->set(Vector3D(coordinate(random), coordinate(random), coordinate(random)),
                       Vector3D(coordinate(random), coordinate(random), coordinate(random)));
    }
  }
  BoxVolume box;
  std::vector<std::unique_ptr<RayVolume>> rays;
};

void BM_RayAgainstBoxTable(benchmark::State& state) {
  Rays r;
  Scene::VolumeCollision tests;
  Scene::PickResult result;
  for (auto _ : state) {
    int hits = 0;
    for (auto& ray : r.rays) {
      Vector3D moved;
      // One result object serves all rays, so it is emptied before each test to keep an earlier
      // hit out of the next. The clearing is part of the measured cost.
      result.clear();
      hits += tests.test(*ray, r.box, result, &moved);
    }
    benchmark::DoNotOptimize(hits);
  }
  // The 1,000 has to match the number of rays that Rays creates, here and in the anchor.
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_RayAgainstBoxTable)->Unit(benchmark::kMicrosecond);

// Anchor: the plain segment-box test, which answers yes or no only.
void BM_BoxVsRay(benchmark::State& state) {
  Rays r;
  for (auto _ : state) {
    int hits = 0;
    // Adds each answer as 0 or 1. The sum is handed to DoNotOptimize, without which the compiler
    // could drop the tests.
    for (auto& ray : r.rays) hits += VolumeIntersection::box_vs_ray(r.box, *ray);
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_BoxVsRay)->Unit(benchmark::kMicrosecond);

}  // namespace

ORV_BENCH_RATIO("BM_GravityStep", "BM_KinematicCharacter", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_RayAgainstBoxTable", "BM_BoxVsRay", RatioReporter::TIME, 0);
