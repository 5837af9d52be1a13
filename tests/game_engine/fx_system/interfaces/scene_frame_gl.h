#pragma once

#include <GL/gl.h>

#include <memory>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/visual/nodes/camera_node.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"
#include "core_engine/scene/visual/nodes/scene_render_settings.h"

namespace fx_test {

// One frame of the scene: the frame setup visits the nodes (effect nodes
// draw into a fresh list set, left in `set`), then the OpenGL renderer
// draws the set. The settings are made on first use.
inline void draw_scene_frame(RenderizerGL& renderer, Scene::ClientSceneGraph& graph,
                             Scene::CameraNode& camera,
                             std::unique_ptr<Scene::SceneRenderSettings>& settings,
                             CountedPtr<RenderListSet>& set) {
  if (!settings) settings = std::make_unique<Scene::SceneRenderSettings>();
  set = CountedPtr<RenderListSet>::adopt(new RenderListSet());
  for (auto& list : set->lists) list->frame_number = renderer.frame_number;
  ASSERT_EQ(settings->setup_frame(graph, camera, *set), 0);
  renderer.render_frame_to(*set);
  EXPECT_EQ(renderer.check_gl_error(__FILE__, __LINE__), static_cast<GLenum>(GL_NO_ERROR));
}

// The active camera of a square view under the graph's root, `distance`
// units in front of the origin on the z axis and looking at it.
inline Scene::CameraNode* make_front_camera(Scene::ClientSceneGraph& graph, float distance) {
  Scene::CameraNode* camera = graph.create_camera_node();
  graph.get_root_node()->add_child(camera, true);
  camera->set_far_plane(1000.0f);
  camera->set_active();
  camera->set_view_direct({0, 0, distance}, {0, 0, 0}, 45.0f);
  camera->set_aspect(1.0f);
  camera->update();
  return camera;
}

}  // namespace fx_test
