#include "core_engine/scene/visual/nodes/light_node.h"

#include <cmath>
#include <memory>

#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"
#include "core_engine/math/volumes/sphere_volume.h"
#include "core_engine/scene/logic/spatial_index/grid_spatial_index.h"
#include "core_engine/scene/visual/nodes/graphic_node.h"
#include "core_engine/scene/visual/nodes/light_volume_node.h"

namespace Scene {

namespace {

constexpr float DIRECTION_EPSILON = 1e-6f;
const Vector3D FORWARD{0.0f, 0.0f, 1.0f};

}  // namespace

LightNode::LightNode() {
  set_name("Light Node");
}

LightNode::~LightNode() {
  // The children, the volume among them, go after this part of the node.
  volume_gone_.disconnect();
}

void LightNode::set_volume(LightVolumeNode* volume) {
  volume_gone_.disconnect();
  volume_ = volume;
  if (volume) volume_gone_ = volume->destroyed.connect([this] { volume_ = nullptr; });
}

void LightNode::register_light(RenderListSet& lists) {
  FrameState* frame = lists.frame_state.get();
  const Camera* camera = frame ? frame->cameras[0].get() : nullptr;
  const Matrix4D& view = camera ? camera->view : IDENTITY;
  const Matrix4D& world = get_world_matrix();
  switch (light.get_type()) {
    case Light::POINT:
    case Light::SPOT:
      // The translation, and the enabled clipping planes with it.
      light.set_transform(world);
      break;
    case Light::DIRECTIONAL: {
      const Vector3D d = view.transform_normal(world.transform_normal(FORWARD));
      const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) + DIRECTION_EPSILON;
      light.set_direction(d.x / length, d.y / length, d.z / length);
      break;
    }
    default:
      break;
  }
  if (!frame || !frame->lights) return;
  light_index = static_cast<int32_t>(frame->lights->add(&light, view, static_cast<uint8_t>(state)));
}

void LightNode::add_to_render_list(GraphicNode& node) const {
  if (!node.render_list || light_index < 0) return;
  LightIndexList& list = node.render_list->light_indices;
  if (list.indices.size() >= LightIndexList::kCapacity) return;
  list.add(static_cast<uint32_t>(light_index));
}

void LightNode::update_volume_size() {
  if (!volume_) return;
  // A light without a position lights everywhere: its index keeps it in a
  // list of its own rather than in every cell of the grid.
  volume_->set_unbounded(!light.is_positional());
  float radius = 0.0f;
  if (light.is_positional()) {
    radius = light.get_positional_influence_radius();
  } else if (auto* index = dynamic_cast<GridSpatialIndex*>(volume_->get_spatial_index());
             index && index->get_layer_count() > 0) {
    // Wherever the node sits, the sphere covers the whole first layer.
    const GridLayer& layer = index->get_layer(0);
    const float half_x = 0.5f * static_cast<float>(layer.extent_x);
    const float half_z = 0.5f * static_cast<float>(layer.extent_z);
    const Vector3D centre(static_cast<float>(layer.origin_x) + half_x, 0.0f,
                          static_cast<float>(layer.origin_z) + half_z);
    const Vector3D offset = get_world_position() - centre;
    radius = std::sqrt(offset.x * offset.x + offset.z * offset.z) +
             std::sqrt(half_x * half_x + half_z * half_z);
  }
  volume_->set_original_volume(std::make_unique<SphereVolume>(radius).release(), true);
}

void LightNode::entered_tree() {
  ObjectVisibilityNode::entered_tree();
  update_volume_size();
}

}  // namespace Scene
