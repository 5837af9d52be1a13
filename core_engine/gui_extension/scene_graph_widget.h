#pragma once

#include <memory>

#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/gui_extension/camera_widget.h"
#include "core_engine/math/vector3d.h"

namespace Scene {
class CameraNode;
class ClientSceneGraph;
class DirectionalLightInfluencer;
class FogInfluencer;
}  // namespace Scene

// A camera widget with a small scene of its own (scene graph, camera, sun
// and fog), for previews such as a character screen.
class SceneGraphWidget : public CameraWidget {
 public:
  // The preview's fixed look.
  static constexpr float SUN_DIRECTION[3] = {-0.6666666f, 0.3333333f, 0.6666666f};
  static constexpr float SUN_FIRST_COLOR[4] = {0.8f, 0.8f, 0.75f, 1.0f};
  static constexpr float SUN_SECOND_COLOR[4] = {0.35f, 0.35f, 0.4f, 1.0f};
  static constexpr float SUN_THIRD_COLOR[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  static constexpr float CAMERA_POSITION[3] = {0.0f, 1.0f, 4.0f};

  SceneGraphWidget();
  ~SceneGraphWidget() override;

  Scene::DirectionalLightInfluencer* get_sun_light() const { return sun.get(); }
  Scene::ClientSceneGraph* get_scene_graph() const { return scene_graph.get(); }
  Scene::CameraNode* get_camera_node() const { return camera.get(); }

 private:
  std::unique_ptr<Scene::DirectionalLightInfluencer> sun;
  std::unique_ptr<Scene::ClientSceneGraph> scene_graph;
  std::unique_ptr<Scene::CameraNode> camera;
  std::unique_ptr<Scene::FogInfluencer> fog;
};
