/*
 * Supplies neutral defaults, so a kind that overrides nothing takes no part, and announces its
 * end.
 */
#include "core_engine/scene/logic/scenegraph/scene_influencer.h"

namespace Scene {

SceneInfluencer::SceneInfluencer() = default;

bool SceneInfluencer::applies() {
  return false;
}

bool SceneInfluencer::second_test() {
  return false;
}

void SceneInfluencer::apply(RenderListSet&) {}

void SceneInfluencer::collect_light_directions(std::vector<Vector3D>&) {}

std::string SceneInfluencer::get_type_name() const {
  return "SceneInfluencer";
}

SceneInfluencer::~SceneInfluencer() {
  // Derived parts are already gone here, so listeners should use the pointer only to identify the
  // influencer.
  destroyed.emit(this);
}

}  // namespace Scene
