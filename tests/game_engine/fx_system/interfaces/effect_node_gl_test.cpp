// An effect node in a scene drawn on llvmpipe by the frame setup: the camera
// distance switches it active and inactive, draw comes only while active
// and enabled, and the effect's end takes its node out of the scene.
#include <GL/gl.h>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/engine3d/render_lists/custom_render_list.h"
#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/visual/nodes/camera_node.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"
#include "core_engine/scene/visual/nodes/scene_render_settings.h"
#include "core_engine/scene/visual/nodes/visibility_volume_node.h"
#include "game_engine/fx_system/interfaces/effect_node.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"
#include "tests/core_engine/graphics/api/opengl/standard_shader_texts.h"
#include "tests/game_engine/fx_system/interfaces/fx_test_support.h"
#include "tests/game_engine/fx_system/interfaces/scene_frame_gl.h"
#include "tests/support/folder_material_loader.h"

namespace {

constexpr int kSize = 64;

// Fixture with a real renderer and scene graph, because a node is switched active by the frame
// setup and not by the effect. Tests attach one effect, move the camera with look_from() and run
// whole frames with draw().
class EffectNodeGLTest : public OpenRendererTest {
 protected:
  void SetUp() override {
    OpenRendererTest::SetUp();
    use_plain_scene(1000.0f);
    ASSERT_NE(open(kSize, kSize), nullptr);
    standard_shader_texts::write_all(
        [this](const char* name, const char* text) { write_shader_file(name, text); });
    loader = std::make_unique<FolderMaterialLoader>(*renderer, shader_dir());
    // A raw pointer to a loader the fixture owns. TearDown clears it before the loader is freed.
    renderer->material_loader = loader.get();
    renderer->create_standard_materials();

    graph = std::make_unique<Scene::ClientSceneGraph>();
    manager.graph = graph.get();
    camera = graph->create_camera_node();
    graph->get_root_node()->add_child(camera, true);
    camera->set_far_plane(1000.0f);
    camera->set_active();
    look_from(12.0f);
  }
  void TearDown() override {
    // The effect goes before the graph that holds its node. A test may already have reset either
    // of them, and a second reset does nothing.
    effect.reset();
    settings.reset();
    set.reset();
    graph.reset();
    if (renderer) renderer->material_loader = nullptr;
    loader.reset();
    OpenRendererTest::TearDown();
  }

  // Puts the camera on the z axis facing the origin. update() comes last, so it works from the new
  // position and aspect.
  void look_from(float z) {
    camera->set_view_direct({0, 0, z}, {0, 0, 0}, 45.0f);
    camera->set_aspect(1.0f);
    camera->update();
  }

  // The test effect draws nothing of its own: no pixels to read back.
  void draw() { fx_test::draw_scene_frame(*renderer, *graph, *camera, settings, set); }

  fx_test::TestManager manager;
  std::unique_ptr<FolderMaterialLoader> loader;
  std::unique_ptr<Scene::ClientSceneGraph> graph;
  Scene::CameraNode* camera = nullptr;
  CountedPtr<RenderListSet> set;
  std::unique_ptr<Scene::SceneRenderSettings> settings;
  Effect::CSPEffect effect;
};

TEST_F(EffectNodeGLTest, ActiveByDistanceDrawnWhileEnabled) {
  auto* test = new fx_test::TestEffect();
  // `effect` owns the object from here on. `test` is a plain view of it for reading the counters
  // and dangles once `effect` is reset.
  effect = Effect::CSPEffect::adopt(test);
  // Set before the node is attached, so the node's box can be checked at this place straight away.
  test->position = Vector3D(2, 1, 0);
  ASSERT_TRUE(effect->attach_node(graph->get_root_node(), false, nullptr, false, true));
  Effect::EffectNode* node = effect->get_node();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->get_parent(), graph->get_root_node());
  // The box sits at the effect, so the frame setup finds it there.
  const AABB& box = node->get_visibility_volume()->get_aabb();
  EXPECT_NEAR(box.get_center().x, 2.0f, 1e-4f);
  EXPECT_NEAR(box.get_center().y, 1.0f, 1e-4f);

  // One frame's settings and what must hold after it. `draws` is the running total since the
  // start, not the count for that frame.
  struct Frame {
    float camera_z;
    bool enabled;
    bool active;
    int draws;
  };
  const float far = Effect::EffectNode::kViewDistance + 30.0f;
  // The second and third frames are out of range, so the total stays at 1. The fourth is in range
  // but disabled: the node turns active and still nothing is drawn. The fifth has both and makes
  // it 2. Activity follows distance alone, and drawing needs distance and the enabled flag.
  const std::vector<Frame> frames = {
      {12, true, true, 1},  {far, true, false, 1}, {far, true, false, 1},
      {12, false, true, 1}, {12, true, true, 2},   {far, false, false, 2},
  };
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    look_from(frames[i].camera_z);
    manager.enabled = frames[i].enabled;
    draw();
    EXPECT_EQ(node->is_active(), frames[i].active);
    // Compares with the total expected after the previous frame, so the list is checked only in
    // frames that drew.
    const bool drew = test->draws != (i == 0 ? 0 : frames[i - 1].draws);
    EXPECT_EQ(test->draws, frames[i].draws);
    if (drew) {
      // What the effect was handed in draw() is the frame's transparent list, so effects are drawn
      // along with the transparent objects.
      EXPECT_EQ(test->last_camera, set->lists[RenderListSet::LIST_TRANSPARENT].get());
    }
  }
  EXPECT_FALSE(test->had_camera_matrix);

  // Out of range the time gathers; back in range it arrives in one step.
  ++manager.tick;
  // The last frame left the node inactive, so this time is only stored. The manager's tick is
  // raised before each update, because a second update within one tick is ignored.
  effect->update(33);
  ++manager.tick;
  effect->update(33);
  EXPECT_TRUE(test->processed.empty());
  look_from(12);
  manager.enabled = true;
  // The camera move alone does not wake the node. It takes a frame for the distance to be tested
  // again.
  draw();
  ++manager.tick;
  effect->update(33);
  ASSERT_EQ(test->processed.size(), 1u);
  // Two stored steps and the current one: 33 + 33 + 33 = 99.
  EXPECT_NEAR(test->processed[0], 99.0f, 1e-3f);

  // The effect's end takes the node out of the scene.
  const size_t children = graph->get_root_node()->get_child_count();
  // Drops the last reference, so `test` and `node` must not be used below.
  effect.reset();
  EXPECT_EQ(graph->get_root_node()->get_child_count(), children - 1);
  // One more frame over the scene, to show that nothing there still refers to the removed node.
  draw();
}

TEST_F(EffectNodeGLTest, TheSceneGoingFirstClearsTheEffect) {
  auto* test = new fx_test::TestEffect();
  effect = Effect::CSPEffect::adopt(test);
  // Attached with the flags that the other test leaves false. Here draw() does receive a camera
  // matrix.
  ASSERT_TRUE(effect->attach_node(graph->get_root_node(), true, nullptr, true, true));
  draw();
  EXPECT_EQ(test->draws, 1);
  EXPECT_TRUE(test->had_camera_matrix);
  // The reverse of the usual order. The node dies with its scene and must clear the effect's
  // pointers, or the reset below would reach into a freed graph.
  graph.reset();
  EXPECT_EQ(effect->get_node(), nullptr);
  EXPECT_EQ(effect->get_scene_graph(), nullptr);
  effect.reset();
}

}  // namespace
