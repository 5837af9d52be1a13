#pragma once

#include <memory>
#include <vector>

#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/math/volumes/height_map_volume.h"
#include "core_engine/platform/manual_clock.h"
#include "core_engine/scene/logic/physics_processor/collision_volume_node.h"
#include "core_engine/scene/logic/physics_processor/physics_processor_bullet.h"
#include "core_engine/scene/logic/scenegraph/dynamic_object_node.h"
#include "core_engine/scene/logic/scenegraph/scene_graph.h"
#include "game_engine/objects/movement/object_movement.h"
#include "tests/support/recording_logger.h"

namespace movement_test {

inline void expect_near(const Vector3D& a, const Vector3D& b, float tolerance = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

// A scene graph with its processor, the clock they read installed first,
// and a height map rising half a unit per unit of x: height 0.5 (x + 16).
struct World {
  World() {
    std::vector<float> heights(33 * 33);
    for (int z = 0; z < 33; ++z) {
      for (int x = 0; x < 33; ++x) heights[z * 33 + x] = 0.5f * static_cast<float>(x);
    }
    slope.set(Vector3D(-16, 0, -16), heights, 33, 33, 1.0f);
  }
  static float slope_height(float x) { return 0.5f * (x + 16.0f); }

  // A box under the movement's node, so the processor can move it.
  void give_box(ObjectMovement& movement) {
    Scene::DynamicObjectNode* node = movement.get_dynamic_object_node();
    node->set_object_id(7);  // not a walker: no gravity in plain steps
    Scene::CollisionVolumeNode* box = graph.create_collision_volume_node(false);
    auto volume = std::make_unique<BoxVolume>();
    volume->set(Vector3D(-0.25f, 0.0f, -0.25f), 0.5f, 1.0f, 0.5f);
    box->set_original_own_volume(volume.release());
    node->add_collision_volume(box);
    physics->request_full_update();
    physics->refresh_pending_boxes();
  }

  ManualClock clock;
  RecordingLogger logger;
  Scene::SceneGraph graph{true, 32.0f, -1024, -1024, 2048, 2048, 8};
  Scene::PhysicsProcessorBullet* physics = new Scene::PhysicsProcessorBullet(&graph);
  HeightMapVolume slope;
};

}  // namespace movement_test
