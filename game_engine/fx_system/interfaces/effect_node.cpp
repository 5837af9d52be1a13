/*
 * Ties an effect to the scene graph: the constructor builds the visibility volume around the
 * effect's box and hangs the node in the scene. Each queue_meshes visit then measures the camera
 * distance, draws the effect if it is near enough and updates the placement. The node keeps plain
 * pointers to the effect and to an optional light, and a destroyed signal clears the light
 * pointers when the light goes away.
 */
#include "game_engine/fx_system/interfaces/effect_node.h"

#include "core_engine/graphics/engine3d/render_lists/custom_render_list.h"
#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"
#include "core_engine/math/volumes/sphere_volume.h"
#include "core_engine/scene/logic/nodes/volume_node.h"
#include "core_engine/scene/logic/scenegraph/room_node.h"
#include "core_engine/scene/logic/scenegraph/scene_graph.h"
#include "core_engine/scene/visual/nodes/camera_node.h"
#include "core_engine/scene/visual/nodes/light_node.h"
#include "core_engine/scene/visual/nodes/visibility_volume_node.h"
#include "game_engine/fx_system/interfaces/i_effect.h"
#include "game_engine/fx_system/interfaces/i_fx_manager.h"

namespace Effect {

EffectNode::EffectNode(Scene::SceneGraph* graph, Scene::Node* parent, IEffect* carried,
                       bool follow_effect, Scene::Node* child, bool render)
    : scene_graph(graph), effect(carried), follow(follow_effect) {
  visibility_volume = scene_graph->create_visibility_volume_node(true);
  visibility_volume->set_can_rotate(true);
  // The effect owns the box and outlives the node.
  visibility_volume->set_original_external_volume(&effect->get_box());
  add_child(visibility_volume, true);
  if (child) add_child(child, true);
  if (follow) set_position(effect->get_position());
  set_visible(render);
  // Without a parent and without a room 0 the node stays outside the scene.
  Scene::Node* holder = parent ? parent : scene_graph->get_room(0);
  if (holder) holder->add_child(this, true);
  // A volume left at the parent's origin would keep an effect elsewhere
  // out of every view.
  if (!follow) place();
}

EffectNode::~EffectNode() {
  // Cut first, so a light destroyed later cannot call light_destroyed on a node whose own members
  // are gone.
  light_watch.disconnect();
}

// Bounds are exclusive and height is ignored: x -1500, z 1500 lies in the first area and gives 60,
// while x -1024 is on its edge and gives 120.
float EffectNode::view_distance_at(const Vector3D& p) {
  const bool first =
      p.x > kDenseAreaMinX && p.x < kDenseAreaMaxX && p.z > kDenseAreaMinZ && p.z < kDenseAreaMaxZ;
  const bool second = p.x > kDenseSquareMin && p.x < kDenseSquareMax && p.z > kDenseSquareMin &&
                      p.z < kDenseSquareMax;
  return first || second ? kDenseViewDistance : kViewDistance;
}

void EffectNode::place() {
  const Vector3D& position = effect->get_position();
  // Only a following effect without a parent effect moves the whole node, and with it the child
  // nodes; otherwise the volume alone moves, taking along a light hung below it.
  if (follow && !effect->get_parent_effect()) {
    set_position(position);
  } else {
    visibility_volume->set_position(position);
  }
}

void EffectNode::box_changed() {
  visibility_volume->refresh_volume();
}

void EffectNode::queue_meshes(RenderListSet& lists) {
  const Vector3D& position = effect->get_position();
  Scene::CameraNode* camera = scene_graph->get_active_camera();
  // Without a camera the active flag and the distance keep their last values.
  if (camera) {
    camera_distance = (position - camera->get_world_position()).length();
    active = camera_distance <= view_distance_at(position);
  }
  IFXManager* manager = IFXManager::get_instance();
  CustomRenderList* list = lists.lists[RenderListSet::LIST_TRANSPARENT].get();
  if (active && list && manager && manager->are_effects_enabled()) {
    const float now = static_cast<float>(clock.get_time());
    // The last draw time advances only on drawn frames, so a draw at 1000 followed by one at 1500
    // passes 500, including any time spent inactive.
    const float elapsed = now - last_draw_time;
    last_draw_time = now;
    const Matrix4D* view = camera && camera_matrix ? &camera->get_world_matrix() : nullptr;
    effect->draw(elapsed, *list, view, get_world_matrix());
  }
  // Runs for undrawn effects too, so the volume keeps up with an effect that moves while inactive.
  place();
}

void EffectNode::add_light(Scene::LightNode* new_light) {
  // Comes before the null test, so passing null just removes the current light.
  remove_light();
  if (!new_light) return;
  light = new_light;
  visibility_volume->add_child(light, true);
  light_volume = scene_graph->create_plain_volume_node(false);
  // An influence radius of 10 gives a sphere of radius 12. The volume hangs below the light, so it
  // moves with it.
  light_volume->set_original_own_volume(
      new SphereVolume(light->get_light().get_positional_influence_radius() * kLightVolumeFactor));
  light->add_child(light_volume, true);
  // The scene can destroy the light without going through remove_light; the watch then clears both
  // pointers.
  light_watch = light->destroyed.connect(sigc::mem_fun(*this, &EffectNode::light_destroyed));
}

void EffectNode::remove_light() {
  if (!light) return;
  delete light;
  light_destroyed();
}

// Can run twice for one light, from the signal and from remove_light; the second run changes
// nothing.
void EffectNode::light_destroyed() {
  light_watch.disconnect();
  light = nullptr;
  light_volume = nullptr;
}

}  // namespace Effect
