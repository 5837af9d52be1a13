// A steady frame allocates nothing but the camera record the camera node
// makes for it, counted by the binary's own operator new.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"
#include "core_engine/graphics/engine3d/renderizer/light_set.h"
#include "core_engine/graphics/engine3d/types/light.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/logic/spatial_index/grid_spatial_index.h"
#include "core_engine/scene/visual/nodes/camera_node.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"
#include "core_engine/scene/visual/nodes/light_node.h"
#include "core_engine/scene/visual/nodes/scene_render_settings.h"
#include "core_engine/scene/visual/nodes/static_mesh_node.h"
#include "core_engine/scene/visual/nodes/visibility_volume_node.h"
#include "tests/core_engine/scene/visual/nodes/mesh_node_fixture.h"
#include "tests/support/heap_watch.h"
#include "tests/support/recording_renderizer.h"

using namespace Scene;

namespace {

// The recording back end, except that switching wireframe keeps no record:
// the record is the test's, not the frame's.
class SteadyRenderizer : public RecordingRenderizer {
 public:
  void set_wireframe(bool) override {}
};

// Fills a client scene graph with meshes, lights and a camera, and runs frame setup on it without
// drawing, so that the allocations of that step can be counted alone.
class FrameAllocations : public MeshNodeFixture {
 protected:
  void SetUp() override {
    MeshNodeFixture::SetUp();
    renderer->set_material_loader(nullptr);
    // The old renderer is destroyed before the new one is constructed; a single reset with the new
    // object would have both alive for a moment. The loader is taken from the old one first and
    // handed to the new one after.
    renderer.reset();
    renderer.reset(new SteadyRenderizer());
    renderer->set_material_loader(&loader);
    renderer->caps |= 0x100;
  }

  // After the renderer has drawn the set, as the camera widget leaves it.
  static void empty(RenderListSet& set) {
    // Slots in the set may be null. The lists are emptied but kept, so the next frame can fill
    // them again without creating them.
    for (auto& list : set.lists) {
      if (list) list->clear();
    }
    // Without this the lights of each frame would pile up on those before, and the growing vectors
    // would allocate again in later frames.
    set.frame_state->lights->primary_lights.clear();
    set.frame_state->lights->other_lights.clear();
  }

  ClientSceneGraph graph;
  Mesh source;
};

TEST_F(FrameAllocations, SteadyFramesAllocateOnlyTheirCameraRecord) {
  vars.set_int_var("vg_enable_shadowmaps", 1);
  vars.set_int_var("vg_shadow_distance", 2);
  vars.set_int_var("vg_show_visibility_volumes", 0);
  vars.set_float_var("vg_camera_objects_far_plane", 200.0f);
  vars.set_float_var("vg_shadowmaps_scale_0", 40.0f);
  vars.set_float_var("vg_shadowmaps_scale_1", 80.0f);
  vars.set_float_var("vg_shadowmaps_scale_2", 160.0f);
  vars.set_float_var("vg_shadowmaps_scale_3", 320.0f);
  vars.set_float_var("vg_shadows_depth_range", 600.0f);
  vars.set_float_var("vg_shadows_depth_offset", 300.0f);
  fill_mesh(source);

  RootNode* root = graph.get_root_node();
  for (int i = 0; i < 200; ++i) {
    // Twenty columns by ten rows, 6 apart: x runs from -60 to 54 and z from 5 to 59. Each place
    // gets one volume, 4 wide, holding two meshes, which makes 400 meshes in all.
    const float x = static_cast<float>(i % 20) * 6.0f - 60.0f;
    const float z = static_cast<float>(i / 20) * 6.0f + 5.0f;
    VisibilityVolumeNode* volume = graph.create_visibility_volume_node(false);
    root->add_child(volume, true);
    auto* box = new BoxVolume();
    box->set(Vector3D(x - 2, -2, z - 2), Vector3D(x + 2, 2, z + 2));
    volume->set_original_own_volume(box);
    // Filed only after the box is set, since the index places a volume by its bounds.
    graph.get_spatial_index()->insert(volume);
    for (int k = 0; k < 2; ++k) {
      StaticMeshNode* node = graph.create_static_mesh_node();
      root->add_child(node, true);
      node->set_mesh(&source, 0);
      node->set_position(x + static_cast<float>(k), 0.0f, z);
      volume->add_node(node);
    }
  }
  for (int i = 0; i < 20; ++i) {
    LightNode* light = graph.create_light_node();
    light->light.set_type(Light::POINT);
    light->light.range_end = 5.0f;
    root->add_child(light, true);
    // Lights with state 0 are still registered, so they count as work for the frame.
    light->state = 0;
    light->set_position(static_cast<float>(i) * 5.0f - 50.0f, 3.0f, 20.0f);
  }

  CameraNode* camera = graph.create_camera_node();
  root->add_child(camera, true);
  camera->set_view_direct({0, 10, -20}, {0, 0, 40}, 60.0f);
  camera->set_aspect(1.0f);
  camera->update();

  RenderListSet set;
  SceneRenderSettings settings;
  // Warm-up: vectors reach the sizes a frame needs, cascades all render.
  for (uint32_t frame = 0; frame < 8; ++frame) {
    renderer->frame_number = frame;
    settings.setup_frame(graph, *camera, set);
    empty(set);
  }

  std::vector<uint64_t> counts;
  size_t queued = 0;
  for (uint32_t frame = 8; frame < 108; ++frame) {
    renderer->frame_number = frame;
    allocation_counter::start();
    settings.setup_frame(graph, *camera, set);
    // The counter stops before push_back runs, so the growth of counts is not measured; neither is
    // the call to empty().
    counts.push_back(allocation_counter::stop());
    queued += set.lists[0]->instances.size();
    empty(set);
  }
  // Comparing frame by frame keeps a single costly frame from being hidden in a total or an
  // average.
  EXPECT_EQ(counts, std::vector<uint64_t>(100, 1u));
  // The frames did work: meshes queued and lights registered.
  EXPECT_GT(queued, 100u * 50u);
  ASSERT_TRUE(renderer->frame_lights);
  EXPECT_FALSE(renderer->frame_lights->other_lights.empty());
}

}  // namespace
