// The processor's queries and frame against Bullet doing the same work
// directly: 10,000 rays against rayTest with the closest-hit callback;
// 1,000 free-place tests against contactTest of a box object; a frame of
// 200 walking bodies against the same 200 gravity steps on the controller.
#include <benchmark/benchmark.h>

#include <btBulletCollisionCommon.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "bench/support/ratio_reporter.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/math/volumes/height_map_volume.h"
#include "core_engine/scene/logic/physics_processor/collision_volume_node.h"
#include "core_engine/scene/logic/physics_processor/movement_controller.h"
#include "core_engine/scene/logic/physics_processor/physics_processor_bullet.h"
#include "core_engine/scene/logic/physics_processor/static_collision_volume_node.h"
#include "core_engine/scene/logic/scenegraph/dynamic_object_node.h"
#include "core_engine/scene/logic/scenegraph/room_node.h"
#include "core_engine/scene/logic/scenegraph/scene_graph.h"
#include "core_engine/scene/logic/scenegraph/static_object_node.h"
#include "core_engine/scene/logic/spatial_index/grid_spatial_index.h"

namespace {

// Each benchmark builds its own World from the same seeds, so the processor and its Bullet anchor
// query identical terrain, boxes, start points and rays. The measured side calls the processor,
// while the anchors reach the Bullet world or the movement controller inside it. Walkers adds
// moving bodies for the two frame benchmarks. Hits and free places are summed and kept alive, so
// the queries cannot be optimised away.
constexpr int kBoxes = 2000;
constexpr int kRays = 10000;
constexpr int kPlaces = 1000;
constexpr int kBodies = 200;
// 129 samples a side span 128 cells, so from a corner at -64 with a step of 1 the terrain reaches
// 64 and lies under the whole spread of boxes, which ends at 60.
constexpr int kSide = 129;

struct World {
  World() : graph(true, 32.0f, -512, -512, 1024, 1024, 8) {
    // The processor takes the graph's address, so it is made in the constructor body, after the
    // graph member is complete.
    physics = new Scene::PhysicsProcessorBullet(&graph);
    room = graph.create_room(0);
    std::vector<float> heights(kSide * kSide);
    for (int z = 0; z < kSide; ++z) {
      for (int x = 0; x < kSide; ++x) {
        // Rows run along x: the sample at x = 2, z = 1 sits at index 131. Heights stay between 0
        // and 4, with 3 at the first sample.
        heights[z * kSide + x] = 2.0f + std::sin(x * 0.1f) + std::cos(z * 0.13f);
      }
    }
    auto map = std::make_unique<HeightMapVolume>();
    map->set(Vector3D(-64, 0, -64), heights, kSide, kSide, 1.0f);
    Scene::CollisionVolumeNode* terrain = graph.create_collision_volume_node(false);
    // release gives up the pointer, so the map must be completely filled before this call and not
    // touched through it afterwards.
    terrain->set_original_own_volume(map.release());
    room->add_child(terrain, true);

    Scene::StaticObjectNode* holder = graph.create_static_object_node();
    holder->set_kind(2);
    room->add_child(holder, true);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> spread(-60.0f, 60.0f);
    for (int i = 0; i < kBoxes; ++i) {
      Scene::StaticCollisionVolumeNode* box = graph.create_static_collision_volume_node(false);
      auto shape = std::make_unique<BoxVolume>();
      shape->set(Vector3D(-0.5f, 0, -0.5f), 1, 2, 1);
      box->set_original_own_volume(shape.release());
      box->set_position(spread(random), 2.0f, spread(random));
      holder->add_child(box, true);
      // Adding the box to its holder is followed by an explicit insert into the spatial index,
      // after the box has its final position.
      graph.get_spatial_index()->insert(box);
    }
    // One refresh covers all the boxes added above, and it runs before any query is timed.
    physics->refresh_pending_boxes();
    for (int i = 0; i < kRays; ++i) {
      // The starts continue the random stream used for the boxes, so changing kBoxes moves every
      // ray and every tested place too.
      starts.push_back(Vector3D(spread(random), 3.0f, spread(random)));
      const float angle = 0.001f * static_cast<float>(i);
      // A ray is stored as a displacement and not as an end point. The angle grows by 0.001 to
      // nearly 10 radians, so the rays sweep around about 1.6 times, each about 30 long and
      // falling by 1.
      rays.push_back(Vector3D(std::cos(angle) * 30.0f, -1.0f, std::sin(angle) * 30.0f));
    }
  }

  btCollisionWorld& world() { return *physics->get_collision_world(); }

  Scene::SceneGraph graph;
  Scene::PhysicsProcessorBullet* physics;
  Scene::RoomNode* room;
  std::vector<Vector3D> starts;
  std::vector<Vector3D> rays;
};

btVector3 bt(const Vector3D& v) {
  return btVector3(v.x, v.y, v.z);
}

void BM_RayTest(benchmark::State& state) {
  World w;
  for (auto _ : state) {
    int hits = 0;
    for (int i = 0; i < kRays; ++i) hits += w.physics->ray_test(w.starts[i], w.rays[i], nullptr, 0);
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * kRays);
}
BENCHMARK(BM_RayTest)->Unit(benchmark::kMillisecond);

void BM_BulletRayTest(benchmark::State& state) {
  World w;
  for (auto _ : state) {
    int hits = 0;
    for (int i = 0; i < kRays; ++i) {
      // Bullet wants two end points, so the displacement is added to the start: ray 0 runs from
      // height 3 to height 2 while x grows by 30.
      const btVector3 from = bt(w.starts[i]), to = bt(w.starts[i] + w.rays[i]);
      btCollisionWorld::ClosestRayResultCallback callback(from, to);
      // Bullet tests a pair only if each side's mask accepts the other's group. The mask 0x102
      // admits groups 0x100 and 0x2, and an object must in turn accept group 4.
      callback.m_collisionFilterGroup = 4;
      callback.m_collisionFilterMask = 0x102;
      w.world().rayTest(from, to, callback);
      hits += callback.hasHit();
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * kRays);
}
BENCHMARK(BM_BulletRayTest)->Unit(benchmark::kMillisecond);

void BM_IsPositionFree(benchmark::State& state) {
  World w;
  BoxVolume probe;
  // The box is given by its lowest corner and its sizes, so a tested position is the middle of its
  // base.
  probe.set(Vector3D(-0.4f, 0, -0.4f), 0.8f, 1.6f, 0.8f);
  for (auto _ : state) {
    int free = 0;
    for (int i = 0; i < kPlaces; ++i)
      free += w.physics->is_position_free(w.starts[i], &probe, nullptr, 0);
    benchmark::DoNotOptimize(free);
  }
  state.SetItemsProcessed(state.iterations() * kPlaces);
}
BENCHMARK(BM_IsPositionFree)->Unit(benchmark::kMillisecond);

// Bullet calls this for each contact point it finds. The flag is only ever raised, so each tested
// place needs a new callback object.
struct AnyContact : btCollisionWorld::ContactResultCallback {
  btScalar addSingleResult(btManifoldPoint&, const btCollisionObjectWrapper*, int, int,
                           const btCollisionObjectWrapper*, int, int) override {
    touching = true;
    return 0;
  }
  bool touching = false;
};

void BM_BulletContactTest(benchmark::State& state) {
  World w;
  // btBoxShape takes half extents, so this is the same 0.8 by 1.6 by 0.8 box as the probe in
  // BM_IsPositionFree.
  btBoxShape shape(btVector3(0.4f, 0.8f, 0.4f));
  btCollisionObject object;
  object.setCollisionShape(&shape);
  for (auto _ : state) {
    int free = 0;
    for (int i = 0; i < kPlaces; ++i) {
      btTransform t;
      t.setIdentity();
      // A Bullet box is centred on its origin, so it is raised by its half height to stand on the
      // start point, and by 0.26 more. With starts at height 3 the centre is at 4.06 and the base
      // at 3.26.
      t.setOrigin(bt(w.starts[i]) + btVector3(0, 0.8f + 0.26f, 0));
      object.setWorldTransform(t);
      AnyContact callback;
      callback.m_collisionFilterGroup = 4;
      // Only group 2 is accepted here, without the 0x100 that the ray mask also admits.
      callback.m_collisionFilterMask = 2;
      w.world().contactTest(&object, callback);
      free += !callback.touching;
    }
    benchmark::DoNotOptimize(free);
  }
  state.SetItemsProcessed(state.iterations() * kPlaces);
}
BENCHMARK(BM_BulletContactTest)->Unit(benchmark::kMillisecond);

struct Walkers {
  explicit Walkers(World& w) {
    std::mt19937 random(9);
    std::uniform_real_distribution<float> spread(-50.0f, 50.0f);
    for (int i = 0; i < kBodies; ++i) {
      Scene::DynamicObjectNode* body = w.graph.create_dynamic_object_node();
      body->set_kind(1);
      Scene::CollisionVolumeNode* volume = w.graph.create_collision_volume_node(false);
      volume->set_kind(1);
      auto box = std::make_unique<BoxVolume>();
      box->set(Vector3D(-0.4f, 0, -0.4f), 0.8f, 1.6f, 0.8f);
      volume->set_original_own_volume(box.release());
      volume->set_can_slide(true);
      body->add_collision_volume(volume);
      // Terrain and box tops reach no higher than 4, so a body starting at 6 is clear of both and
      // has to fall first.
      body->set_position(spread(random), 6.0f, spread(random));
      w.room->add_child(body, true);
      // Physics is switched on last, when the body has its volume, its position and its room.
      body->set_node_physics_active(true);
      // 200 angles of 0.0314 make one full turn, so the bodies walk in evenly spread directions,
      // each 0.08 per step. Body 100 heads almost straight along negative x.
      const float angle = 0.0314f * static_cast<float>(i);
      steps.push_back(Vector3D(std::cos(angle) * 0.08f, 0.0f, std::sin(angle) * 0.08f));
      bodies.push_back(body);
    }
  }
  std::vector<Scene::DynamicObjectNode*> bodies;
  std::vector<Vector3D> steps;
};

void BM_ProcessWalkers(benchmark::State& state) {
  World w;
  Walkers walkers(w);
  for (auto _ : state) {
    // Every frame gets a new step for every body, but the world is not reset: each iteration
    // continues from where the last one left the bodies.
    for (int i = 0; i < kBodies; ++i) walkers.bodies[i]->set_tentative_position(walkers.steps[i]);
    benchmark::DoNotOptimize(w.physics->process(2));
  }
  state.SetItemsProcessed(state.iterations() * kBodies);
}
BENCHMARK(BM_ProcessWalkers)->Unit(benchmark::kMillisecond);

// Anchor: the same bodies' gravity steps on the controller, no node work.
void BM_ControllerSteps(benchmark::State& state) {
  World w;
  Walkers walkers(w);
  std::vector<btCollisionObject*> objects;
  for (Scene::DynamicObjectNode* body : walkers.bodies) {
    objects.push_back(
        static_cast<Scene::CollisionVolumeNode*>(body->get_collision_volumes().front())
            ->get_collision_object());
  }
  std::vector<float> vertical(kBodies, 0.0f);
  Scene::MovementController& controller = *w.physics->get_movement_controller();
  for (auto _ : state) {
    for (int i = 0; i < kBodies; ++i) {
      // The three outputs start afresh for every call, while vertical keeps one slot per body
      // across iterations.
      uint32_t flags = 0;
      bool on_ground = false, contact = false;
      controller.gravity_step(1.0f / 60.0f, objects[i], walkers.steps[i], true, false, vertical[i],
                              flags, on_ground, contact);
    }
  }
  state.SetItemsProcessed(state.iterations() * kBodies);
}
BENCHMARK(BM_ControllerSteps)->Unit(benchmark::kMillisecond);

}  // namespace

ORV_BENCH_RATIO("BM_RayTest", "BM_BulletRayTest", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_IsPositionFree", "BM_BulletContactTest", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_ProcessWalkers", "BM_ControllerSteps", RatioReporter::TIME, 0);
