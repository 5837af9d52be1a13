/*
 * Builds a fixed preview scene in the constructor: room 0 gets the sun and the fog as influencers,
 * and a camera made by the scene graph is handed to the base class. The widget owns all four
 * objects while the room and the base class work with raw pointers to them, so the order of
 * destruction matters.
 */
#include "core_engine/gui_extension/scene_graph_widget.h"

#include <numbers>

#include "core_engine/math/matrix4d.h"
#include "core_engine/scene/logic/scenegraph/room_node.h"
#include "core_engine/scene/visual/nodes/camera_node.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"
#include "core_engine/scene/visual/nodes/directional_light_influencer.h"
#include "core_engine/scene/visual/nodes/fog_influencer.h"

namespace {

// An orientation whose (0, 0, 1) turns into `direction`, the way the sun
// influencer reads it.
Matrix4D orientation_towards(const Vector3D& direction) {
  // Builds three perpendicular unit axes with the direction as the third. For SUN_DIRECTION, x
  // comes out near (0.71, 0, 0.71) and y near (0.24, 0.94, -0.24).
  const Vector3D z = direction.normalized();
  Vector3D up(0.0f, 1.0f, 0.0f);
  // With a direction almost parallel to up, the cross product shrinks towards zero and cannot be
  // normalized reliably, so another axis stands in. The sun's y is about 0.33 and keeps the first
  // choice.
  if (std::abs(z.dot(up)) > 0.99f) up = Vector3D(1.0f, 0.0f, 0.0f);
  Vector3D x;
  x.set_as_cross_of(up, z);
  x = x.normalized();
  Vector3D y;
  // z and x are perpendicular and of length one, so y needs no normalizing.
  y.set_as_cross_of(z, x);
  Matrix4D m = IDENTITY;
  m.set_col(0, x);
  m.set_col(1, y);
  m.set_col(2, z);
  return m;
}

}  // namespace

SceneGraphWidget::SceneGraphWidget()
    : sun(std::make_unique<Scene::DirectionalLightInfluencer>()),
      scene_graph(std::make_unique<Scene::ClientSceneGraph>()),
      camera(scene_graph->create_camera_node()),
      fog(std::make_unique<Scene::FogInfluencer>()) {
  Scene::RoomNode* room = scene_graph->get_room(0);
  if (!room) room = scene_graph->create_room(0);
  const Vector3D direction(SUN_DIRECTION[0], SUN_DIRECTION[1], SUN_DIRECTION[2]);
  // The direction is stored twice, as the influencer's orientation and in the light itself; both
  // must come from the same vector to agree.
  sun->orientation = orientation_towards(direction);
  sun->light.set_direction(direction.x, direction.y, direction.z);
  sun->light.set_first_color(SUN_FIRST_COLOR[0], SUN_FIRST_COLOR[1], SUN_FIRST_COLOR[2],
                             SUN_FIRST_COLOR[3]);
  sun->light.set_second_color(SUN_SECOND_COLOR[0], SUN_SECOND_COLOR[1], SUN_SECOND_COLOR[2],
                              SUN_SECOND_COLOR[3]);
  sun->light.set_third_color(SUN_THIRD_COLOR[0], SUN_THIRD_COLOR[1], SUN_THIRD_COLOR[2],
                             SUN_THIRD_COLOR[3]);
  if (room) {
    room->add_influencer(sun.get());
    room->add_influencer(fog.get());
  }
  camera->set_position(CAMERA_POSITION[0], CAMERA_POSITION[1], CAMERA_POSITION[2]);
  camera->rotate_y(std::numbers::pi_v<float>);
  add_camera(camera.get(), scene_graph.get());
}

SceneGraphWidget::~SceneGraphWidget() {
  // Left to the order of declaration, the sun would go last, after the scene graph. Here both
  // influencers go while the room that was given their pointers still has its graph, and the
  // camera goes before the graph that made it.
  fog.reset();
  sun.reset();
  camera.reset();
  scene_graph.reset();
}
