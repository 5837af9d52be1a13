#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <BulletWorldImporter/btBulletWorldImporter.h>
#include <btBulletCollisionCommon.h>

#include "core_engine/scene/logic/physics_processor/shape_importer_handle.h"
#include "fuzz/support/quiet_stdout.h"

// Arbitrary bytes as a collision file. Debian's Bullet carries no
// sanitizer, so a wrong acceptance shows only when the shapes are used:
// every loaded shape goes into a world, a ray crosses it and each shape's
// box is read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietStdout quiet;
  Scene::ShapeImporterHandle handle;
  if (!handle.load(data, size)) return 0;
  btBulletWorldImporter& importer = *handle.get_importer();
  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher(&configuration);
  btDbvtBroadphase broadphase;
  // Large shapes overlap many others: pairing each new one with them at
  // once would cost the square of the count; the ray needs no pairs.
  broadphase.m_deferedcollide = true;
  btCollisionWorld world(&dispatcher, &broadphase, &configuration);
  std::vector<std::unique_ptr<btCollisionObject>> objects;
  for (int i = 0; i < importer.getNumCollisionShapes(); ++i) {
    btCollisionShape* shape = importer.getCollisionShapeByIndex(i);
    btVector3 lo, hi;
    shape->getAabb(btTransform::getIdentity(), lo, hi);
    auto object = std::make_unique<btCollisionObject>();
    object->setCollisionShape(shape);
    // Each at a place of its own, the first at the origin: a large file's
    // shapes stacked in one place would make the broadphase's tree a list
    // and filling it cost the square of their count.
    object->getWorldTransform().setOrigin(
        btVector3(float(i % 32), float(i / 32 % 32), float(i / 1024)) * 4.0f);
    world.addCollisionObject(object.get());
    objects.push_back(std::move(object));
  }
  btCollisionWorld::ClosestRayResultCallback ray(btVector3(-50, 50, -50), btVector3(50, -50, 50));
  world.rayTest(ray.m_rayFromWorld, ray.m_rayToWorld, ray);
  for (auto& object : objects) world.removeCollisionObject(object.get());
  return 0;
}
