/*
 * Checks what SceneRenderSettings takes over from the console variables and what one setup_frame
 * call does with a scene, a camera and a render list set. The renderer records its calls instead
 * of being judged by pixels, so results are read from the settings, the set, the recorded calls
 * and small nodes that note when they are queued. Tests that depend on starting values set the
 * variables first, then construct the settings, which read them at once and keep following them.
 * Renderer state such as the frame number and capability bits must be in place before setup_frame.
 * The split and frustum math is checked on its own, without a scene.
 */
#include "core_engine/scene/visual/nodes/scene_render_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"
#include "core_engine/graphics/engine3d/renderizer/light_set.h"
#include "core_engine/graphics/engine3d/renderizer/render_mode.h"
#include "core_engine/math/vector4d.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/scene/logic/scenegraph/room_node.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/logic/scenegraph/scene_influencer.h"
#include "core_engine/scene/logic/spatial_index/grid_spatial_index.h"
#include "core_engine/scene/visual/nodes/camera_node.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"
#include "core_engine/scene/visual/nodes/frame_setup_constants.h"
#include "core_engine/scene/visual/nodes/graphic_node.h"
#include "core_engine/scene/visual/nodes/light_node.h"
#include "core_engine/scene/visual/nodes/light_volume_node.h"
#include "core_engine/scene/visual/nodes/visibility_volume_node.h"
#include "tests/support/matrix_checks.h"
#include "tests/support/memory_material_loader.h"
#include "tests/support/recording_renderer_fixture.h"

using namespace Scene;

namespace {

// A render path with no passes: it gives a name something to be registered under, which is enough
// for the path choice to find it.
class EmptyRenderMode : public RenderMode {
 public:
  void set_description(const RenderPassList&) override {}
  void set_pass(uint32_t, const CSPRenderPass&) override {}
  CSPRenderPass get_pass(uint32_t) const override { return {}; }
  uint32_t pass_count() const override { return 0; }
  void clear_passes() override {}
};

class SceneRenderSettingsTest : public RecordingRendererFixture<MemoryMaterialLoader> {
 protected:
  // The cast is unchecked and relies on the base fixture having created a recording renderer.
  RecordingRenderizer& recording() { return static_cast<RecordingRenderizer&>(*renderer); }
  void add_mode(const std::string& name) {
    // adopt takes over the reference that comes with new, so the mode is not deleted here.
    renderer->add_render_path_object(name, CountedPtr<RenderMode>::adopt(new EmptyRenderMode()));
  }
};

TEST_F(SceneRenderSettingsTest, PostProcessQualityIsLimitedByTheShaderModel) {
  struct Case {
    int shader_model;
    int quality;
    int stored;
  };
  // The stored quality is the smaller of the wish and the shader model minus one: model 2 with a
  // wish of 2 stores 1, model 3 with a wish of 0 stores 0.
  const Case cases[] = {{3, 2, 2}, {2, 2, 1}, {1, 2, 0}, {2, 1, 1}, {1, 1, 0}, {3, 0, 0}};
  for (const Case& c : cases) {
    renderer->shader_model = c.shader_model;
    vars.set_int_var("vg_post_process_quality", c.quality);
    // Constructed inside the loop, after both inputs are set, because the limit is applied while
    // the settings read the variables.
    SceneRenderSettings settings;
    EXPECT_EQ(settings.post_process_quality, c.stored) << c.shader_model << " " << c.quality;
  }
}

TEST_F(SceneRenderSettingsTest, QualityChangeSetsTheChangedFlagAndRefreshRewritesSpecular) {
  renderer->shader_model = 3;
  vars.set_int_var("vg_post_process_quality", 2);
  SceneRenderSettings settings;
  EXPECT_EQ(settings.post_process_changed, 1);  // -1 at construction
  EXPECT_FLOAT_EQ(vars.get_float_var("vg_terrain_specular_power"),
                  FrameSetup::kTerrainSpecularPower);
  EXPECT_FLOAT_EQ(vars.get_float_var("vg_terrain_specular_factor"), 1.0f);

  // Lowered by hand, as a user of the flag would do, so that the next checks can tell a fresh
  // change from the one at construction.
  settings.post_process_changed = 0;
  vars.set_float_var("vg_terrain_specular_power", 3.0f);
  vars.set_float_var("vg_terrain_specular_factor", 7.0f);
  vars.set_int_var("vg_shadow_distance", 1);  // any watched variable refreshes
  EXPECT_EQ(settings.shadow_distance, 1);
  // The refresh read the same quality again, and an equal value must not raise the flag.
  EXPECT_EQ(settings.post_process_changed, 0);
  EXPECT_FLOAT_EQ(vars.get_float_var("vg_terrain_specular_power"),
                  FrameSetup::kTerrainSpecularPower);
  EXPECT_FLOAT_EQ(vars.get_float_var("vg_terrain_specular_factor"), 1.0f);

  vars.set_int_var("vg_post_process_quality", 1);
  EXPECT_EQ(settings.post_process_changed, 1);
  EXPECT_EQ(settings.post_process_quality, 1);
}

TEST_F(SceneRenderSettingsTest, EachDebugVariableSetsItsBit) {
  struct Case {
    const char* name;
    uint32_t bit;
  };
  const Case cases[] = {
      {"vg_show_visibility_volumes", 1}, {"vg_show_collision_volumes", 2},
      {"vg_show_selection_volumes", 4},  {"vg_show_influence_volumes", 16},
      {"vg_show_normals", 256},          {"vg_wireframe_mode", 65536},
  };
  // Switches the six variables off first, so that defaults cannot leak a bit into the checks.
  for (const Case& c : cases) vars.set_int_var(c.name, 0);
  SceneRenderSettings settings;
  EXPECT_EQ(settings.debug_flags, 0u);
  for (const Case& c : cases) {
    // Set to 2 rather than 1 to show that a nonzero value counts as on and is not multiplied into
    // the mask: normals give 256, not 512.
    vars.set_int_var(c.name, 2);
    EXPECT_EQ(settings.debug_flags, c.bit) << c.name;
    vars.set_int_var(c.name, 0);
    EXPECT_EQ(settings.debug_flags, 0u) << c.name;
  }
}

TEST_F(SceneRenderSettingsTest, ShadowValuesFollowTheirVariables) {
  // These values are written before the settings exist, so the checks below prove that
  // construction reads them. The shadow switch is changed again at the end to prove that later
  // writes arrive too.
  vars.set_float_var("vg_shadowmaps_practical_split_factor", 0.6f);
  vars.set_float_var("vg_shadowmaps_min_cos_angle", 0.3f);
  vars.set_float_var("vg_shadows_depth_range", 900.0f);
  vars.set_float_var("vg_shadows_depth_offset", 450.0f);
  vars.set_int_var("vg_enable_shadowmaps", 0);
  vars.set_float_var("vg_camera_objects_far_plane", 250.0f);
  for (int i = 0; i < 4; ++i) {
    // The suffix selects the array slot: vg_shadowmaps_scale_2 is 30 and must land in
    // shadow_scale[2], with a bias of 0.02 beside it. Different values per slot reveal a swapped
    // index.
    vars.set_float_var(("vg_shadowmaps_scale_" + std::to_string(i)).c_str(), 10.0f * (i + 1));
    vars.set_float_var(("vg_shadowmaps_depth_bias_" + std::to_string(i)).c_str(), 0.01f * i);
  }
  SceneRenderSettings settings;
  EXPECT_FLOAT_EQ(settings.split_factor, 0.6f);
  EXPECT_FLOAT_EQ(settings.min_cos_angle, 0.3f);
  EXPECT_FLOAT_EQ(settings.depth_range, 900.0f);
  EXPECT_FLOAT_EQ(settings.depth_offset, 450.0f);
  EXPECT_EQ(settings.shadows_enabled, 0);
  EXPECT_FLOAT_EQ(settings.camera_objects_far_plane, 250.0f);
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(settings.shadow_scale[i], 10.0f * (i + 1));
    EXPECT_FLOAT_EQ(settings.depth_bias[i], 0.01f * i);
  }
  vars.set_int_var("vg_enable_shadowmaps", 1);
  EXPECT_EQ(settings.shadows_enabled, 1);
}

TEST_F(SceneRenderSettingsTest, RenderPathFallsBackAndWindowsArePublished) {
  ClientSceneGraph graph;
  CameraNode camera;
  camera.set_view_direct({0, 5, -10}, {0, 0, 0}, 60.0f);
  RenderListSet set;
  SceneRenderSettings settings;
  // A wish for a path that is not registered yet; the wish stays in place through the fallbacks
  // and takes effect once the mode is added.
  settings.render_path = "night";

  // Both fallbacks are present at first, so the result shows that basic is preferred to default.
  add_mode("basic");
  add_mode("default");
  settings.setup_frame(graph, camera, set);
  EXPECT_EQ(set.render_path, "basic");

  renderer->remove_render_mode("basic");
  settings.setup_frame(graph, camera, set);
  EXPECT_EQ(set.render_path, "default");

  add_mode("night");
  // The window fields are inputs that setup_frame copies to the variables; the second round swaps
  // them to show that the old value is cleared as well.
  settings.editor_window = 1;
  settings.setup_frame(graph, camera, set);
  EXPECT_EQ(set.render_path, "night");
  EXPECT_EQ(vars.get_int_var("vg_editor_render_window"), 1);
  EXPECT_EQ(vars.get_int_var("vg_in_game_render_window"), 0);
  settings.editor_window = 0;
  settings.in_game_window = 1;
  settings.setup_frame(graph, camera, set);
  EXPECT_EQ(vars.get_int_var("vg_editor_render_window"), 0);
  EXPECT_EQ(vars.get_int_var("vg_in_game_render_window"), 1);
}

TEST_F(SceneRenderSettingsTest, WireframeBitReachesTheRenderer) {
  ClientSceneGraph graph;
  CameraNode camera;
  RenderListSet set;
  SceneRenderSettings settings;
  std::vector<int64_t> seen;
  for (int mode : {1, 0}) {
    vars.set_int_var("vg_wireframe_mode", mode);
    // Dropping earlier calls leaves just this frame's, so the final comparison also fails if a
    // frame sets wireframe twice or not at all.
    recording().clear_calls();
    settings.setup_frame(graph, camera, set);
    for (const auto& call : recording().calls()) {
      if (call.name == "set_wireframe") seen.push_back(call.args.at(0));
    }
  }
  EXPECT_EQ(seen, (std::vector<int64_t>{1, 0}));
}

TEST_F(SceneRenderSettingsTest, FrameStampRisesAndOffsetIsStoredNegated) {
  ClientSceneGraph graph;
  graph.world_offset = {64.0f, 0.0f, -32.0f};
  CameraNode camera;
  RenderListSet set;
  SceneRenderSettings settings;
  // Read up front, since the checks rely on the step per frame and not on where the stamp starts.
  const uint32_t before = graph.get_root_node()->get_frame_stamp();
  for (uint32_t k = 1; k <= 3; ++k) {
    EXPECT_EQ(settings.setup_frame(graph, camera, set), 0);
    EXPECT_EQ(graph.get_root_node()->get_frame_stamp(), before + k);
  }
  // An offset of 64 is stored as -64 and one of -32 as 32, ready to be added to world positions
  // when drawing.
  EXPECT_FLOAT_EQ(set.frame_state->world_offset_x, -64.0f);
  EXPECT_FLOAT_EQ(set.frame_state->world_offset_z, 32.0f);
}

TEST(SceneRenderSettingsMath, SplitDistanceBlendsBothSchemes) {
  struct Case {
    float lambda, n, f;
    int i, count;
  };
  // A lambda of 0 gives the logarithmic split and 1 the uniform one. The last case has i equal to
  // count, where both schemes end at the far plane, so the blend of 0.7 * 50 and 0.3 * 50 is 50.
  const Case cases[] = {{0.0f, 1.0f, 100.0f, 2, 4},
                        {1.0f, 1.0f, 100.0f, 2, 4},
                        {0.75f, 0.5f, 400.0f, 1, 4},
                        {0.3f, 2.0f, 50.0f, 4, 4}};
  for (const Case& c : cases) {
    // The cast matters: in integer division 2 / 4 would be 0 and each inner split would fall on
    // the near plane.
    const float t = static_cast<float>(c.i) / c.count;
    const float expected =
        (1 - c.lambda) * c.n * std::pow(c.f / c.n, t) + c.lambda * (c.n + (c.f - c.n) * t);
    EXPECT_NEAR(SceneRenderSettings::split_distance(c.lambda, c.n, c.f, c.i, c.count), expected,
                1e-4f);
  }
  // Checks against plain numbers, independent of the formula repeated above: halfway from 1 to 100
  // is 1 * 100^0.5 = 10 in one scheme and 1 + 99 * 0.5 = 50.5 in the other.
  EXPECT_NEAR(SceneRenderSettings::split_distance(0.0f, 1.0f, 100.0f, 2, 4), 10.0f, 1e-4f);
  EXPECT_NEAR(SceneRenderSettings::split_distance(1.0f, 1.0f, 100.0f, 2, 4), 50.5f, 1e-4f);
}

TEST(SceneRenderSettingsMath, FrustumBoundsOfAnAffineVolume) {
  // Maps the box (-5, -5, 1)..(15, 5, 101) onto the unit cube; rotated by a
  // quarter turn about y the box's x and z extents swap.
  const Vector3D lo(-5.0f, -5.0f, 1.0f), hi(15.0f, 5.0f, 101.0f);
  Matrix4D to_cube{};
  for (float& v : to_cube.m) v = 0.0f;
  // Scale on the diagonal, translation in elements 12 to 14. For x the scale is 2 / 20 = 0.1 and
  // the shift -10 / 20 = -0.5, so -5 goes to -1 and 15 to 1. The z range runs from -1 to 1 in the
  // same way.
  to_cube.m[0] = 2.0f / (hi.x - lo.x);
  to_cube.m[5] = 2.0f / (hi.y - lo.y);
  to_cube.m[10] = 2.0f / (hi.z - lo.z);
  to_cube.m[12] = -(hi.x + lo.x) / (hi.x - lo.x);
  to_cube.m[13] = -(hi.y + lo.y) / (hi.y - lo.y);
  to_cube.m[14] = -(hi.z + lo.z) / (hi.z - lo.z);
  to_cube.m[15] = 1.0f;
  Vector3D min, max;
  SceneRenderSettings::frustum_bounds(to_cube, min, max);
  expect_near(min, lo, 1e-3f);
  expect_near(max, hi, 1e-3f);

  Matrix4D quarter{};
  for (float& v : quarter.m) v = 0.0f;
  // Column vectors: world (x, y, z) -> (z, y, -x).
  quarter.m[2] = -1.0f;
  quarter.m[5] = 1.0f;
  quarter.m[8] = 1.0f;
  quarter.m[15] = 1.0f;
  // The turn is applied to the world point first, then the box mapping. A point is inside when z
  // is in -5..15 and -x in 1..101, hence x in -101..-1, which are the bounds expected below.
  SceneRenderSettings::frustum_bounds(to_cube * quarter, min, max);
  expect_near(min, Vector3D(-101.0f, -5.0f, -5.0f), 1e-3f);
  expect_near(max, Vector3D(-1.0f, 5.0f, 15.0f), 1e-3f);
}

}  // namespace

namespace {

// A graphic node that counts how often the frame queues it.
class CountingNode : public GraphicNode {
 public:
  void queue_meshes(RenderListSet&) override { ++queued; }
  // A running total that is not reset between frames, so a test can compare it with the number of
  // frames so far.
  int queued = 0;
};

// Adds a scene to the settings fixture. A node is queued through a volume, so a test hangs nodes
// on volumes with add_node and relies on setup_frame to find the volumes through the spatial
// index.
class FrameCullingTest : public SceneRenderSettingsTest {
 protected:
  // A filed visibility volume: a box of half size 1 around `centre`.
  VisibilityVolumeNode* add_volume(const Vector3D& centre) {
    VisibilityVolumeNode* volume = graph.create_visibility_volume_node(false);
    graph.get_root_node()->add_child(volume, true);
    auto* box = new BoxVolume();
    box->set(Vector3D(centre.x - 1, centre.y - 1, centre.z - 1),
             Vector3D(centre.x + 1, centre.y + 1, centre.z + 1));
    volume->set_original_own_volume(box);
    // The box has to be set before this, as the index files the volume by its bounds. Those are in
    // world coordinates, with the volume node left unmoved.
    graph.get_spatial_index()->insert(volume);
    return volume;
  }
  CountingNode* add_node() {
    auto* node = new CountingNode();
    graph.get_root_node()->add_child(node, true);
    return node;
  }

  // At the origin looking along +z, objects culled beyond 100.
  CameraNode* add_camera() {
    // Takes effect on settings constructed later as well as on running ones, so the camera may be
    // added before them.
    vars.set_float_var("vg_camera_objects_far_plane", 100.0f);
    CameraNode* camera = graph.create_camera_node();
    graph.get_root_node()->add_child(camera, true);
    camera->set_view_direct({0, 0, 0}, {0, 0, 10}, 60.0f);
    camera->set_aspect(1.0f);
    camera->update();
    return camera;
  }

  ClientSceneGraph graph;
};

TEST_F(FrameCullingTest, VisibleNodesQueueOncePerFrame) {
  CameraNode* camera = add_camera();

  CountingNode* both = add_node();              // under two visible volumes
  CountingNode* single = add_node();            // under one
  CountingNode* hidden = add_node();            // visible volume, hidden node
  CountingNode* behind = add_node();            // volume behind the camera
  CountingNode* detached = new CountingNode();  // in no tree
  // Its volume is in view, so the node's own flag is what must keep it out.
  hidden->set_visible(false);
  VisibilityVolumeNode* front = add_volume({0, 0, 10});
  VisibilityVolumeNode* second = add_volume({2, 0, 12});
  VisibilityVolumeNode* back = add_volume({0, 0, -10});
  front->add_node(both);
  front->add_node(single);
  front->add_node(detached);
  // The second way to the same node: without a once-per-frame check it would be counted twice in a
  // frame.
  second->add_node(both);
  second->add_node(hidden);
  back->add_node(behind);

  RenderListSet set;
  SceneRenderSettings settings;
  for (int frame = 1; frame <= 3; ++frame) {
    settings.setup_frame(graph, *camera, set);
    EXPECT_EQ(both->queued, frame);
    EXPECT_EQ(single->queued, frame);
    EXPECT_EQ(hidden->queued, 0);
    EXPECT_EQ(behind->queued, 0);
    EXPECT_EQ(detached->queued, 0);
    EXPECT_TRUE(both->is_visible());
    // Nobody called set_visible on this node; is_visible on a graphic node also says whether the
    // current frame reached it.
    EXPECT_FALSE(behind->is_visible());
    EXPECT_TRUE(settings.debug_meshes.empty());
  }

  // Shown volumes: one debug mesh per volume in view, held until the next frame.
  vars.set_int_var("vg_show_visibility_volumes", 1);
  settings.setup_frame(graph, *camera, set);
  // The volumes at z = 10 and z = 12 are in view, the one at z = -10 is not and adds no mesh.
  ASSERT_EQ(settings.debug_meshes.size(), 2u);
  EXPECT_GT(settings.debug_meshes[0]->get_surface_count(), 0u);
  EXPECT_EQ(both->queued, 4);

  // The next frame drops those meshes and clears the renderer's debug
  // drawing with them; a frame that had none leaves the renderer alone.
  auto clears = [&]() {
    int n = 0;
    // Adds the comparison as 0 or 1, which counts the matching calls.
    for (const auto& call : recording().calls()) n += call.name == "clear_debug_draw";
    return n;
  };
  vars.set_int_var("vg_show_visibility_volumes", 0);
  // The first frame after the switch still has meshes to drop and clears once; the second finds
  // none and must not call the renderer.
  for (int expected : {1, 0}) {
    recording().clear_calls();
    settings.setup_frame(graph, *camera, set);
    EXPECT_TRUE(settings.debug_meshes.empty());
    EXPECT_EQ(clears(), expected);
  }
  delete detached;
}

TEST_F(FrameCullingTest, LightsRegisterOncePerPositionAndOnlyWhenTheyTakePart) {
  CameraNode* camera = add_camera();

  std::vector<LightNode*> lights;
  for (int i = 0; i < 50; ++i) {
    LightNode* light = graph.create_light_node();
    light->light.set_type(Light::POINT);
    light->light.range_end = 2.0f;  // a small sphere, sized on entering the tree
    graph.get_root_node()->add_child(light, true);
    light->state = 0;
    // Seven columns one unit apart with as many rows as needed: light 8 stands at (-2, -2, 20). No
    // two positions coincide until light 1 is moved below.
    light->set_position(static_cast<float>(i % 7) - 3.0f, static_cast<float>(i / 7) - 3.0f, 20.0f);
    lights.push_back(light);
  }
  // Puts light 1 exactly on light 0, so one of the pair must be left out. Lights 2, 3 and 4 drop
  // out for other reasons: the exclusion flag, a place behind the camera and a cleared visible
  // flag.
  lights[1]->set_position(lights[0]->get_world_position().x, lights[0]->get_world_position().y,
                          20.0f);
  lights[2]->exclusion = 1;
  lights[3]->set_position(0.0f, 0.0f, -20.0f);
  lights[4]->set_visible(false);
  // An index of -1 stands for not registered, so a value of 0 or more afterwards must come from
  // this frame.
  for (LightNode* light : lights) light->light_index = -1;

  RenderListSet set;
  SceneRenderSettings settings;
  settings.setup_frame(graph, *camera, set);
  const LightSet& registry = *set.frame_state->lights;
  // 50 lights less the four set apart above. The two lists are added up because the split between
  // them is not what this test checks.
  EXPECT_EQ(registry.primary_lights.size() + registry.other_lights.size(), 46u);
  for (int i = 0; i < 50; ++i) {
    const bool expected = i == 0 || i > 4;
    EXPECT_EQ(lights[i]->light_index >= 0, expected) << i;
  }
  // The renderer's frame copy matches the registry entry by entry.
  ASSERT_TRUE(renderer->frame_lights);
  const LightSet& copy = *renderer->frame_lights;
  ASSERT_EQ(copy.other_lights.size(), registry.other_lights.size());
  ASSERT_EQ(copy.primary_lights.size(), registry.primary_lights.size());
  // Compares the pointers, so the copy must refer to the same lights in the same order and not
  // just hold as many.
  for (size_t k = 0; k < copy.other_lights.size(); ++k) {
    EXPECT_EQ(copy.other_lights[k].light, registry.other_lights[k].light);
  }
}

TEST_F(FrameCullingTest, DefaultLightOutsideTheCellsStillLightsEveryFrame) {
  CameraNode* camera = add_camera();
  // Directional by default, placed far from the view: filed in no cell.
  LightNode* sun = graph.create_light_node();
  graph.get_root_node()->add_child(sun, true);
  sun->set_position(4000.0f, 0.0f, -2000.0f);
  // Makes sure the light really is kept apart from the cells; otherwise the frames below would not
  // test that route.
  ASSERT_EQ(graph.get_spatial_index()->count_unbounded(), 1u);
  EXPECT_EQ(graph.get_spatial_index()->count_entries(), 0u);
  SceneRenderSettings settings;
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    // Reset in each round, so that an index left from the previous frame cannot pass for a new
    // registration.
    sun->light_index = -1;
    RenderListSet set;
    settings.setup_frame(graph, *camera, set);
    EXPECT_EQ(sun->light_index, 0);
    ASSERT_EQ(set.frame_state->lights->primary_lights.size(), 1u);
    EXPECT_EQ(set.frame_state->lights->primary_lights[0].light, &sun->light);
  }
}

TEST_F(FrameCullingTest, CascadesFollowThePhaseScheduleAndOffsetChanges) {
  // Switches on the capability bit the cascades need; the last test clears the same bit and
  // expects none.
  renderer->caps |= 0x100;
  vars.set_int_var("vg_enable_shadowmaps", 1);
  CameraNode* camera = graph.create_camera_node();
  graph.get_root_node()->add_child(camera, true);
  camera->set_view_direct({0, 5, 0}, {0, 0, 10}, 60.0f);
  camera->update();
  RenderListSet set;
  // A mark that no frame number in this test equals, so a list that carries the current number was
  // set up in this frame.
  constexpr uint32_t kUntouched = 0xdeadu;

  for (int distance : {0, 1, 2}) {
    vars.set_int_var("vg_shadow_distance", distance);
    // The previous round ended with a moved world. Left in place, it would differ from what new
    // settings remember, and the first frame would render cascades outside the schedule.
    graph.world_offset = {0.0f, 0.0f, 0.0f};  // as fresh settings remember it
    SceneRenderSettings settings;
    for (uint32_t frame = 0; frame < 8; ++frame) {
      renderer->frame_number = frame;
      // Lists 4 to 7 belong to cascades 0 to 3.
      for (uint32_t k = 4; k < 8; ++k) set.lists[k]->frame_number = kUntouched;
      settings.setup_frame(graph, *camera, set);
      const uint32_t phase = frame & 3u;
      // Cascade 0 is due in each frame and cascade 1 in even ones; cascade 2 takes phase 1 from
      // distance 1 on, and cascade 3 phase 3 from distance 2 on. Frame 5 at distance 1 has phase
      // 1, so cascades 0 and 2 are due.
      const bool expected[4] = {true, (phase & 1u) == 0, phase == 1 && distance > 0,
                                phase == 3 && distance >= 2};
      for (uint32_t c = 0; c < 4; ++c) {
        EXPECT_EQ(set.lists[4 + c]->frame_number == frame, expected[c])
            << "distance " << distance << " frame " << frame << " cascade " << c;
      }
      EXPECT_EQ(settings.cascade_phase, phase);
    }
    // A moved world renders every cascade at once.
    graph.world_offset = {32.0f * (distance + 1), 0.0f, 0.0f};
    // Phase 1 is a phase in which cascades 1 and 3 are not due, so their new stamps can only come
    // from the changed offset. At distance 0 this even holds for cascade 2.
    renderer->frame_number = 1;
    for (uint32_t k = 4; k < 8; ++k) set.lists[k]->frame_number = kUntouched;
    settings.setup_frame(graph, *camera, set);
    for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(set.lists[4 + c]->frame_number, 1u) << c;
  }
}

// Gives fixed light directions.
class FixedDirections : public SceneInfluencer {
 public:
  explicit FixedDirections(std::vector<Vector3D> d) : directions(std::move(d)) {}
  bool applies() override { return true; }
  void apply(RenderListSet&) override {}
  void collect_light_directions(std::vector<Vector3D>& out) override {
    // Appends instead of assigning, so directions already collected from other influencers stay.
    out.insert(out.end(), directions.begin(), directions.end());
  }
  std::vector<Vector3D> directions;
};

// A graphic node that remembers the passes that queued it.
class PassRecordingNode : public GraphicNode {
 public:
  void queue_for_pass(uint32_t pass_id, CustomRenderList&) override { passes.push_back(pass_id); }
  // Keeps the pass numbers in order of arrival, repeats included; the tests only ask whether a
  // number occurs.
  std::vector<uint32_t> passes;
};

TEST_F(FrameCullingTest, CascadeLightComesFromInfluencersOrTheLimitedDefault) {
  renderer->caps |= 0x100;
  // Cascade 0, the one examined here, is due in this as in any frame.
  renderer->frame_number = 0;
  vars.set_int_var("vg_enable_shadowmaps", 1);
  vars.set_float_var("vg_shadowmaps_min_cos_angle", 0.4f);
  vars.set_float_var("vg_shadows_depth_offset", 100.0f);
  vars.set_float_var("vg_shadows_depth_range", 300.0f);
  vars.set_float_var("vg_shadowmaps_scale_0", 50.0f);
  CameraNode* camera = graph.create_camera_node();
  graph.get_root_node()->add_child(camera, true);
  camera->set_view_direct({0, 5, -10}, {0, 0, 10}, 60.0f);
  camera->update();
  // Uses the room if the graph already has one under this number and creates it otherwise.
  RoomNode* room = graph.get_room(0) ? graph.get_room(0) : graph.create_room(0);
  struct Case {
    uint8_t editor;
    std::vector<Vector3D> candidates;
    Vector3D expected;  // before the y constant and normalising
  };
  // With a limit of 0.4, a candidate counts as steep enough when its y is -0.4 or lower. In the
  // first case none is, so the first candidate keeps x and z while y goes from 0.2 to -0.4. The
  // editor window uses a fixed direction instead, with or without candidates.
  const Case cases[] = {
      // All pointing up: the default, its y limited to -min_cos_angle.
      {0, {{0.3f, 0.2f, 0.1f}, {-0.5f, 0.9f, 0.0f}}, {0.3f, -0.4f, 0.1f}},
      {1, {{0.3f, 0.2f, 0.1f}, {-0.5f, 0.9f, 0.0f}}, {1.0f, -3.0f, 1.0f}},
      {1, {}, {1.0f, -3.0f, 1.0f}},
      // The first candidate steep enough.
      {0, {{0.3f, 0.2f, 0.1f}, {0.2f, -0.8f, 0.4f}, {1, -1, 0}}, {0.2f, -0.8f, 0.4f}},
  };
  for (const Case& c : cases) {
    FixedDirections influencer(c.candidates);
    room->add_influencer(&influencer);
    RenderListSet set;
    SceneRenderSettings settings;
    settings.editor_window = c.editor;
    settings.setup_frame(graph, *camera, set);
    // The y constant is added before normalising; the other way round would give a different
    // direction and not one of unit length.
    const Vector3D expected =
        Vector3D(c.expected.x, c.expected.y + FrameSetup::kLightDirectionYOffset, c.expected.z)
            .normalized();
    // The cascade looks along the light: it is the view's forward axis.
    ASSERT_TRUE(set.lists[4]->camera);
    // Turns the direction without the view's translation, which has no meaning for a direction.
    const Vector3D forward = set.lists[4]->camera->view.transform_normal(expected);
    expect_near(forward, Vector3D(0, 0, 1), 1e-3f);
  }
}

TEST_F(FrameCullingTest, CascadesCullInWorldAndDrawInOffsetCoordinates) {
  renderer->caps |= 0x100;
  renderer->frame_number = 0;
  vars.set_int_var("vg_enable_shadowmaps", 1);
  vars.set_float_var("vg_shadows_depth_offset", 100.0f);
  vars.set_float_var("vg_shadows_depth_range", 300.0f);
  vars.set_float_var("vg_shadowmaps_scale_0", 60.0f);
  // Shifts drawing by -100 in x, further than the cascade reaches, so culling in the wrong
  // coordinates would pick the other node.
  graph.world_offset = {100.0f, 0.0f, 0.0f};
  CameraNode* camera = graph.create_camera_node();
  graph.get_root_node()->add_child(camera, true);
  camera->set_view_direct({0, 5, -10}, {0, 0, 10}, 60.0f);
  camera->update();

  auto* near_focus = new PassRecordingNode();
  graph.get_root_node()->add_child(near_focus, true);
  add_volume({0, 0, 8})->add_node(near_focus);
  auto* far_away = new PassRecordingNode();
  graph.get_root_node()->add_child(far_away, true);
  add_volume({-100, 0, 8})->add_node(far_away);  // where the node would be in offset terms

  RenderListSet set;
  SceneRenderSettings settings;
  settings.setup_frame(graph, *camera, set);
  // Pass 4 is the list of cascade 0. The node at world x = 0 must be in it although it is drawn at
  // x = -100, and the one at world x = -100 must not.
  EXPECT_NE(std::find(near_focus->passes.begin(), near_focus->passes.end(), 4u),
            near_focus->passes.end());
  EXPECT_TRUE(std::find(far_away->passes.begin(), far_away->passes.end(), 4u) ==
              far_away->passes.end());

  // The record sees the world point shifted by the offset, not the point itself.
  const Matrix4D& to_clip = set.lists[4]->camera->view_projection;
  // After division by w, a value within -1..1 is inside the cascade's map. The shifted point must
  // be inside in x and y, the plain world point outside in x.
  const Vector4D shifted = to_clip * Vector4D(Vector3D(0 - 100.0f, 0, 8), 1.0f);
  const Vector4D unshifted = to_clip * Vector4D(Vector3D(0, 0, 8), 1.0f);
  EXPECT_LT(std::fabs(shifted.x / shifted.w), 1.0f);
  EXPECT_LT(std::fabs(shifted.y / shifted.w), 1.0f);
  EXPECT_GT(std::fabs(unshifted.x / unshifted.w), 1.0f);
}

TEST_F(FrameCullingTest, NoCascadeWithoutShadowSupport) {
  // The variable below stays on, so the cleared capability bit alone must keep the cascades away.
  renderer->caps &= ~0x100u;
  vars.set_int_var("vg_enable_shadowmaps", 1);
  CameraNode* camera = graph.create_camera_node();
  graph.get_root_node()->add_child(camera, true);
  RenderListSet set;
  SceneRenderSettings settings;
  for (uint32_t k = 4; k < 8; ++k) set.lists[k]->frame_number = 77;
  // In frame 2 cascades 0 and 1 would be due, and 2 differs from the mark of 77, so a cascade that
  // was set up would show.
  renderer->frame_number = 2;
  settings.setup_frame(graph, *camera, set);
  for (uint32_t k = 4; k < 8; ++k) EXPECT_EQ(set.lists[k]->frame_number, 77u);
}

}  // namespace
