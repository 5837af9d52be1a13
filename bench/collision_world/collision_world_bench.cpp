/*
 * Times two parts of the collision code, each against an anchor. The first pair moves the same
 * grid of boxes, once through scene graph nodes with a physics processor attached to the graph and
 * once as plain objects in a Bullet world. The second pair loads collision files built in memory,
 * one whose shared children multiply at each level and one without that growth. All setup happens
 * before the timed loops, and both movement runs take their positions from one function so that
 * their workloads match.
 */
#include <benchmark/benchmark.h>

#include <btBulletCollisionCommon.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench/support/ratio_reporter.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/scene/logic/physics_processor/collision_volume_node.h"
#include "core_engine/scene/logic/physics_processor/physics_processor_bullet.h"
#include "core_engine/scene/logic/physics_processor/shape_importer_handle.h"
#include "core_engine/scene/logic/scenegraph/room_node.h"
#include "core_engine/scene/logic/scenegraph/scene_graph.h"
#include "core_engine/scene/logic/scenegraph/static_object_node.h"
#include "tests/support/collision_file_samples.h"

namespace {

constexpr uint32_t kNodes = 2000;

// Lays indices out in rows of 50, 8 units apart. The integer division picks the row before the
// conversion to float: i = 1999 is column 49, row 39, giving (192, 0, 152).
Vector3D place(uint32_t i) {
  return {float(i % 50) * 8.0f - 200.0f, 0.0f, float(i / 50) * 8.0f - 160.0f};
}

// Every frame each node moves there or back: node move, volume update,
// index update, sync and broad-phase box.
void BM_CollisionNodesMoving(benchmark::State& state) {
  Scene::SceneGraph graph(true, 32.0f, -512, -512, 1024, 1024, 8);
  auto* physics = new Scene::PhysicsProcessorBullet(&graph);
  Scene::RoomNode* room = graph.create_room(0);
  Scene::StaticObjectNode* holder = graph.create_static_object_node();
  holder->set_kind(2);
  room->add_child(holder, true);
  std::vector<Scene::CollisionVolumeNode*> nodes;
  for (uint32_t i = 0; i < kNodes; ++i) {
    Scene::CollisionVolumeNode* node = graph.create_collision_volume_node(true);
    auto box = std::make_unique<BoxVolume>();
    box->set(Vector3D(-1, 0, -1), 2, 2, 2);
    node->set_original_own_volume(box.release());
    node->set_position(place(i));
    holder->add_child(node, true);
    nodes.push_back(node);
  }
  // Runs before timing starts, so boxes left pending by the setup are not charged to the first
  // pass.
  physics->refresh_pending_boxes();
  float d = 1.5f;
  for (auto _ : state) {
    // Offsets are taken from the grid place, not the current position, so nodes alternate between
    // +1.5 and -1.5 without drifting. After the first pass each move is 3 units in x and z. One
    // iteration covers all 2,000 nodes.
    for (uint32_t i = 0; i < kNodes; ++i) nodes[i]->set_position(place(i) + Vector3D(d, 0, d));
    d = -d;
  }
}
BENCHMARK(BM_CollisionNodesMoving);

// Anchor: the same objects in a bare Bullet world, their transforms set and
// their boxes refreshed one by one.
void BM_BulletObjectsMoving(benchmark::State& state) {
  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher(&configuration);
  btDbvtBroadphase broadphase;
  // Bullet then leaves the search for overlapping pairs to a separate collide pass, which the loop
  // never runs, so only the box updates are timed.
  broadphase.m_deferedcollide = true;
  btCollisionWorld world(&dispatcher, &broadphase, &configuration);
  // Bullet takes half extents, so this is a cube of side 2. All objects share it.
  btBoxShape shape(btVector3(1, 1, 1));
  std::vector<std::unique_ptr<btCollisionObject>> objects;
  for (uint32_t i = 0; i < kNodes; ++i) {
    auto object = std::make_unique<btCollisionObject>();
    object->setCollisionShape(&shape);
    const Vector3D p = place(i);
    object->getWorldTransform().setOrigin(btVector3(p.x, p.y + 1.26f, p.z));
    // Group 2 with mask 4 keeps these objects from pairing with each other, since 2 & 4 is 0.
    world.addCollisionObject(object.get(), 2, 4);
    objects.push_back(std::move(object));
  }
  float d = 1.5f;
  for (auto _ : state) {
    for (uint32_t i = 0; i < kNodes; ++i) {
      const Vector3D p = place(i);
      objects[i]->getWorldTransform().setOrigin(btVector3(p.x + d, p.y + 1.26f, p.z + d));
      world.updateSingleAabb(objects[i].get());
    }
    d = -d;
  }
  // The world holds plain pointers and is destroyed after the vector, so the objects must leave it
  // while they still exist.
  for (auto& object : objects) world.removeCollisionObject(object.get());
}
BENCHMARK(BM_BulletObjectsMoving);

// A file of compounds nested 8 deep with 10 shared children each, which
// would expand to over a hundred million shapes: refused by its count.
void BM_RefuseSharedCompounds(benchmark::State& state) {
  const collision_files::Bytes file = collision_files::shared_compounds(8, 10);
  for (auto _ : state) {
    // A new handle for each load keeps one pass from reusing another's result; its construction
    // and destruction are timed too.
    Scene::ShapeImporterHandle handle;
    benchmark::DoNotOptimize(handle.load(file.data(), file.size()));
  }
}
BENCHMARK(BM_RefuseSharedCompounds)->Unit(benchmark::kMicrosecond);

// Anchor: the same nesting with one child a level, checked and loaded.
void BM_LoadNestedCompounds(benchmark::State& state) {
  const collision_files::Bytes file = collision_files::shared_compounds(8, 1);
  for (auto _ : state) {
    Scene::ShapeImporterHandle handle;
    benchmark::DoNotOptimize(handle.load(file.data(), file.size()));
  }
}
BENCHMARK(BM_LoadNestedCompounds)->Unit(benchmark::kMicrosecond);

}  // namespace

ORV_BENCH_RATIO("BM_RefuseSharedCompounds", "BM_LoadNestedCompounds", RatioReporter::TIME, 4);
ORV_BENCH_RATIO("BM_CollisionNodesMoving", "BM_BulletObjectsMoving", RatioReporter::TIME, 0);
