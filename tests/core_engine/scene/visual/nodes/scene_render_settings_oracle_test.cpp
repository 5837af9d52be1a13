// The frame's culling on random scenes against a brute-force answer built
// from the same boxes, frusta and visibility rules.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/math/volumes/volume_intersection.h"
#include "core_engine/scene/logic/nodes/layer_chooser.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/logic/spatial_index/grid_spatial_index.h"
#include "core_engine/scene/visual/nodes/camera_node.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"
#include "core_engine/scene/visual/nodes/graphic_node.h"
#include "core_engine/scene/visual/nodes/scene_render_settings.h"
#include "core_engine/scene/visual/nodes/visibility_volume_node.h"
#include "tests/support/memory_material_loader.h"
#include "tests/support/recording_renderer_fixture.h"

using namespace Scene;

namespace {

// Culling distance by layer number. The chooser and the expected answer both read it, so the two
// cannot drift apart.
constexpr float kCullingDistance[2] = {140.0f, 60.0f};

// Volumes named "near" go to layer 1, whose culling distance is shorter.
class TwoLayerChooser : public LayerChooser {
 public:
  // The comparison picks the slot: layer 1 gives 60, any other layer 140.
  float get_culling_distance(int32_t layer) override { return kCullingDistance[layer == 1]; }
  int32_t get_layer(VolumeNode*, const char* name) override {
    return std::strcmp(name, "near") == 0 ? 1 : 0;
  }
};

// A graphic node that remembers the frames that queued it.
class RecordingMeshNode : public GraphicNode {
 public:
  void queue_meshes(RenderListSet&) override { ++queued; }
  int queued = 0;
};

// A volume with the layer the test meant for it, so the expected answer need not ask the index
// where it was filed.
struct Filed {
  VisibilityVolumeNode* volume;
  int layer;
};

class FrameCullingOracle : public RecordingRendererFixture<MemoryMaterialLoader> {
 protected:
  void SetUp() override {
    RecordingRendererFixture<MemoryMaterialLoader>::SetUp();
    GridSpatialIndex& index = *graph.get_spatial_index();
    // The new layer has to get number 1, because get_layer and kCullingDistance count on it.
    ASSERT_EQ(index.add_layer(16.0f, ClientSceneGraph::INDEX_TYPES, -512, -512, 1024, 1024, 8), 1);
    index.set_layer_chooser(std::make_unique<TwoLayerChooser>());
  }
  void TearDown() override {
    // These nodes were never given a parent, so the fixture deletes them itself.
    for (RecordingMeshNode* node : detached) delete node;
    RecordingRendererFixture<MemoryMaterialLoader>::TearDown();
  }

  ClientSceneGraph graph;
  std::vector<RecordingMeshNode*> detached;
};

// The per-layer boxes of the frame: the camera's frustum cut at each
// layer's culling distance.
AABB layer_box(const CameraNode& camera, int layer) {
  // Works on a copy, so the camera keeps its own far plane for the frustum test that follows in
  // the expected answer.
  Projection cut = camera.projection;
  cut.set_far_plane(kCullingDistance[layer]);
  Vector3D min, max;
  SceneRenderSettings::frustum_bounds(cut.projection_matrix * cut.view_matrix, min, max);
  // AABB takes the lowest corner and three extents, not two corners.
  return AABB(min, max.x - min.x, max.y - min.y, max.z - min.z);
}

bool in_tree(const Node* node) {
  return dynamic_cast<const RootNode*>(node->get_tree()) != nullptr;
}

TEST_F(FrameCullingOracle, RandomScenesQueueExactlyTheVisibleNodesOnce) {
  std::mt19937 random(20261218);
  std::uniform_real_distribution<float> spread(-150.0f, 150.0f);
  std::uniform_real_distribution<float> height(-5.0f, 25.0f);
  std::uniform_real_distribution<float> half(0.5f, 4.0f);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  RootNode* root = graph.get_root_node();

  std::vector<RecordingMeshNode*> nodes;
  auto make_node = [&]() {
    auto* node = new RecordingMeshNode();
    // One roll decides: below 0.05 the node stays out of the tree, from there to 0.15 it is in the
    // tree but hidden, and above that it is in the tree and visible.
    const float roll = unit(random);
    if (roll < 0.05f) {
      detached.push_back(node);  // never in the tree
    } else {
      root->add_child(node, true);
      if (roll < 0.15f) node->set_visible(false);
    }
    nodes.push_back(node);
    return node;
  };

  std::vector<Filed> volumes;
  for (int i = 0; i < 2000; ++i) {
    VisibilityVolumeNode* volume = graph.create_visibility_volume_node(false);
    const int layer = unit(random) < 0.4f ? 1 : 0;
    // Named before the insert below, since the chooser picks the layer by name.
    volume->set_name(layer == 1 ? "near" : "far");
    // A tenth sit under a graphic node of their own, which they then own.
    if (unit(random) < 0.1f) {
      RecordingMeshNode* owner = make_node();
      // An owner outside the tree would keep the volume out as well, so the volume then goes
      // straight under the root.
      if (in_tree(owner)) {
        owner->add_child(volume, true);
      } else {
        root->add_child(volume, true);
      }
    } else {
      root->add_child(volume, true);
    }
    const Vector3D centre(spread(random), height(random), spread(random));
    const float h = half(random);
    auto* box = new BoxVolume();
    box->set(Vector3D(centre.x - h, centre.y - h, centre.z - h),
             Vector3D(centre.x + h, centre.y + h, centre.z + h));
    volume->set_original_own_volume(box);
    graph.get_spatial_index()->insert(volume);
    if (unit(random) < 0.05f) volume->set_visible(false);
    // Gives 1 to 3 nodes: a draw of 0.5 makes 1 + 1 = 2. Should the float draw round up to 1.0 the
    // sum would be 4, which the k < 3 in the loop caps.
    const int controlled = 1 + static_cast<int>(unit(random) * 3.0f);
    for (int k = 0; k < controlled && k < 3; ++k) {
      // Some nodes are shared with an earlier volume.
      if (!nodes.empty() && unit(random) < 0.15f) {
        // Scaling by size - 1 keeps the index in range even for a draw of 1.0. A node picked here
        // can hang under several volumes and must still be queued once.
        volume->add_node(nodes[static_cast<size_t>(unit(random) * (nodes.size() - 1))]);
      } else {
        volume->add_node(make_node());
      }
    }
    volumes.push_back({volume, layer});
  }

  CameraNode* camera = graph.create_camera_node();
  root->add_child(camera, true);
  RenderListSet set;
  // One settings object and one set serve all 50 frames, so anything left over from an earlier
  // camera would show up as a wrong count.
  SceneRenderSettings settings;
  size_t total_expected = 0;
  for (int frame = 0; frame < 50; ++frame) {
    const Vector3D eye(spread(random), height(random), spread(random));
    const Vector3D target(spread(random), height(random), spread(random));
    camera->set_view_direct(eye, target, 40.0f + 40.0f * unit(random));
    camera->set_aspect(1.0f + unit(random));
    camera->update();

    for (RecordingMeshNode* node : nodes) node->queued = 0;
    const uint32_t stamp = root->get_frame_stamp();
    ASSERT_EQ(settings.setup_frame(graph, *camera, set), 0);
    EXPECT_EQ(root->get_frame_stamp(), stamp + 1);

    const AABB boxes[2] = {layer_box(*camera, 0), layer_box(*camera, 1)};
    std::set<const Node*> expected;
    auto consider = [&](Node* node) {
      // Node:: asks for the flag that set_visible controls. The graphic node's own is_visible is
      // compared with the frame's result further down, so it cannot serve as input here.
      if (node && node->Node::is_visible() && in_tree(node) && dynamic_cast<GraphicNode*>(node)) {
        expected.insert(node);
      }
    };
    for (const Filed& f : volumes) {
      VolumeNode& v = *f.volume;
      if (!v.Node::is_visible() || !in_tree(&v)) continue;
      // A volume must pass its layer's box and then the camera's full frustum. One 100 units
      // straight ahead can pass in layer 0 with its 140, but not in layer 1 with its 60.
      if (!v.get_aabb().intersects_with(boxes[f.layer])) continue;
      if (!VolumeIntersection::frustum_vs_aabb(camera->get_frustum(), v.get_aabb())) continue;
      // The parent counts like a controlled node; consider drops it when it is not a graphic node.
      consider(v.get_parent());
      for (Node* node : f.volume->controlled) consider(node);
    }
    total_expected += expected.size();

    for (RecordingMeshNode* node : nodes) {
      const bool want = expected.count(node) != 0;
      ASSERT_EQ(node->queued, want ? 1 : 0) << "frame " << frame;
      EXPECT_EQ(node->is_visible(), want) << "frame " << frame;
    }
  }
  // The cameras saw a fair part of the scene, not nothing.
  EXPECT_GT(total_expected, 500u);
}

}  // namespace
