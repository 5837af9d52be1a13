#pragma once

#include <memory>

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <btBulletCollisionCommon.h>

namespace Scene {

// The Bullet objects of a collision-only world, in the order they are built;
// the processor that owns them takes them down in its own order.
struct CollisionWorldBundle {
  std::unique_ptr<btDefaultCollisionConfiguration> configuration;
  std::unique_ptr<btCollisionDispatcher> dispatcher;
  std::unique_ptr<btDbvtBroadphase> broadphase;
  std::unique_ptr<btCollisionWorld> world;
  // The contact test's object: kinematic, its pairs cached.
  std::unique_ptr<btPairCachingGhostObject> ghost;
  std::unique_ptr<btGhostPairCallback> ghost_callback;
  std::unique_ptr<btSphereShape> ghost_shape;
};

}  // namespace Scene
