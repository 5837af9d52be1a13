#pragma once

#include <btBulletCollisionCommon.h>

#include <memory>

#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/scene/logic/physics_processor/collision_volume_node.h"
#include "core_engine/scene/logic/physics_processor/physics_processor_bullet.h"
#include "core_engine/scene/logic/scenegraph/room_node.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/logic/scenegraph/scene_graph.h"
#include "tests/support/recording_logger.h"

namespace Scene {

// A scene graph with a spatial index, a processor and room 0.
struct CollisionWorldFixture {
  CollisionWorldFixture()
      : graph(true, 32.0f, -1024, -1024, 2048, 2048, 8),
        physics(new PhysicsProcessorBullet(&graph)),
        room(graph.create_room(0)) {}

  btCollisionWorld& world() { return *physics->get_collision_world(); }
  // Objects in the world besides the contact test's ghost.
  int object_count() { return world().getNumCollisionObjects() - 1; }

  // A node with a box of the given size, its base at the node's origin.
  CollisionVolumeNode* make_box(float width, float height, float depth) {
    CollisionVolumeNode* node = graph.create_collision_volume_node(false);
    auto box = std::make_unique<BoxVolume>();
    box->set(Vector3D(-width * 0.5f, 0.0f, -depth * 0.5f), width, height, depth);
    node->set_original_own_volume(box.release());
    return node;
  }

  // The closest object a ray meets, as bodies cast them.
  struct Hit {
    const btCollisionObject* object = nullptr;
    btVector3 point;
  };
  Hit cast(const btVector3& from, const btVector3& to) {
    btCollisionWorld::ClosestRayResultCallback callback(from, to);
    callback.m_collisionFilterGroup = 4;
    callback.m_collisionFilterMask = 0x102;
    world().rayTest(from, to, callback);
    Hit hit;
    if (callback.hasHit()) {
      hit.object = callback.m_collisionObject;
      hit.point = callback.m_hitPointWorld;
    }
    return hit;
  }
  Hit cast_down(float x, float z) { return cast(btVector3(x, 500, z), btVector3(x, -500, z)); }

  RecordingLogger logger;
  SceneGraph graph;
  PhysicsProcessorBullet* physics;
  RoomNode* room;
};

}  // namespace Scene
