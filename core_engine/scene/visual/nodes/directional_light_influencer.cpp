/*
 * Derives a light direction from an orientation matrix and registers the light with the frame's
 * light set. The constructor fixes the light's type, apply() renews the direction on each call,
 * and collect_light_directions() hands out the direction the light holds at that moment.
 */
#include "core_engine/scene/visual/nodes/directional_light_influencer.h"

#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"

namespace Scene {

namespace {

const Vector3D FORWARD{0.0f, 0.0f, 1.0f};
// The frame's sun is registered switched on.
constexpr uint8_t SUN_FLAG = 1;

}  // namespace

DirectionalLightInfluencer::DirectionalLightInfluencer() {
  light.set_type(Light::DIRECTIONAL);
}

DirectionalLightInfluencer::~DirectionalLightInfluencer() = default;

bool DirectionalLightInfluencer::applies() {
  return true;
}

void DirectionalLightInfluencer::apply(RenderListSet& lists) {
  Vector3D d = orientation.transform_normal(FORWARD);
  // A matrix that flattens the axis to zero would leave no direction, so the unturned axis stands
  // in.
  if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f) d = FORWARD;
  light.set_direction(d.x, d.y, d.z);
  FrameState* frame = lists.frame_state.get();
  // The direction is already set here; without a frame only the registration is skipped and
  // light_index keeps its old value.
  if (!frame || !frame->lights) return;
  const Camera* camera = frame->cameras[0].get();
  const Matrix4D& inverse_view = camera ? camera->inverse_view : IDENTITY;
  light_index = static_cast<int32_t>(frame->lights->add(&light, inverse_view, SUN_FLAG));
}

void DirectionalLightInfluencer::collect_light_directions(std::vector<Vector3D>& directions) {
  directions.push_back(light.direction);
}

std::string DirectionalLightInfluencer::get_type_name() const {
  return "Directional Light";
}

}  // namespace Scene
