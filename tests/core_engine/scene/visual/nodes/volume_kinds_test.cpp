/*
 * Checks the volume node kinds in a scene graph and how a volume is fitted to a mesh node. The
 * first tests cover types and factories, when a volume can be found in the spatial index, the list
 * of nodes a visibility volume controls, and the changes that reset its flag. The fitting tests
 * take a box from a mesh or its bones, move the volume under the mesh node and compare both the
 * local box and its world copy. Most nodes are plain pointers handed to a parent, which then
 * deletes them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core_engine/math/volumes/aabb.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/math/volumes/polygon_volume.h"
#include "core_engine/scene/logic/nodes/volume_node.h"
#include "core_engine/scene/logic/scenegraph/room_node.h"
#include "core_engine/scene/logic/scenegraph/scene_graph.h"
#include "core_engine/scene/logic/spatial_index/grid_spatial_index.h"
#include "core_engine/scene/visual/nodes/selection_volume_node.h"
#include "core_engine/scene/visual/nodes/static_mesh_node.h"
#include "core_engine/scene/visual/nodes/visibility_volume_node.h"
#include "tests/core_engine/scene/visual/nodes/mesh_nodes.h"
#include "tests/support/matrix_checks.h"

using namespace Scene;

namespace {

// A cube from -1000 to 1000, larger than the area of the graphs used here. Position can therefore
// not exclude a node from a query, which leaves its type and whether it was inserted.
AABB everywhere() {
  return AABB(Vector3D(-1000, -1000, -1000), 2000, 2000, 2000);
}

void expect_box(const Volume* volume, const Vector3D& low, const Vector3D& high) {
  const auto* polygon = dynamic_cast<const PolygonVolume*>(volume);
  // Also catches a null volume, since the cast then gives null. The assertion leaves this helper
  // only, and the calling test goes on.
  ASSERT_NE(polygon, nullptr);
  expect_near(polygon->get_min_vertex(), low, 1e-5f);
  expect_near(polygon->get_max_vertex(), high, 1e-5f);
}

}  // namespace

TEST(VolumeKinds, TypesNamesAndFactories) {
  SceneGraph sg(true, 32.0f, -512, -512, 1024, 1024, 8);
  // Declared before the nodes, so it is destroyed after them. The factories return nodes without a
  // parent, and the unique_ptrs own them.
  std::unique_ptr<SelectionVolumeNode> selection(sg.create_selection_volume_node());
  std::unique_ptr<VisibilityVolumeNode> visibility(sg.create_visibility_volume_node(false));
  std::unique_ptr<VolumeNode> plain(sg.create_volume_node());
  EXPECT_EQ(selection->get_type(), 6);
  EXPECT_STREQ(selection->get_name(), "Selection Volume Node");
  EXPECT_EQ(visibility->get_type(), 3);
  EXPECT_STREQ(visibility->get_name(), "Visibility Volume Node");
  EXPECT_EQ(plain->get_type(), 0);
  EXPECT_EQ(plain->get_preferred_spatial_layer(), 0);
  // The selection volume, and the visibility volume created with false, have no spatial object.
  // The plain volume gets one from its factory.
  EXPECT_EQ(selection->get_spatial_object(), nullptr);
  EXPECT_EQ(visibility->get_spatial_object(), nullptr);
  EXPECT_NE(plain->get_spatial_object(), nullptr);
  EXPECT_EQ(plain->get_spatial_index(), sg.get_spatial_index());
  for (const Node* n : {static_cast<Node*>(selection.get()), static_cast<Node*>(visibility.get()),
                        static_cast<Node*>(plain.get())}) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(n) % 16, 0u);
    EXPECT_EQ(n->get_parent(), nullptr);
    EXPECT_EQ(n->get_tree(), nullptr);
  }
}

TEST(VolumeKinds, UnfiledVisibilityVolumeIsFoundOnlyOnceInserted) {
  SceneGraph sg(true, 32.0f, -512, -512, 1024, 1024, 8);
  VisibilityVolumeNode* node = sg.create_visibility_volume_node(false);
  sg.create_room(0)->add_child(node, true);
  auto* box = new BoxVolume();
  box->set(Vector3D(-1, -1, -1), Vector3D(1, 1, 1));
  node->set_original_own_volume(box);
  GridSpatialIndex& index = *sg.get_spatial_index();
  EXPECT_TRUE(index.query_box_copy(everywhere(), VisibilityVolumeNode::TYPE).empty());
  // The node is already in the tree with a volume, and the query before this still found nothing.
  // Being in the tree does not file this node, so the explicit insert is what counts.
  index.insert(node);
  EXPECT_EQ(index.query_box_copy(everywhere(), VisibilityVolumeNode::TYPE),
            std::vector<VolumeNode*>{node});
  // The filed kind is found under its own type only.
  EXPECT_TRUE(index.query_box_copy(everywhere(), 0).empty());
}

TEST(VolumeKinds, ControlledNodesLeaveWhenDestroyed) {
  VisibilityVolumeNode volume;
  auto kept = std::make_unique<StaticMeshNode>();
  auto gone = std::make_unique<StaticMeshNode>();
  volume.add_node(kept.get());
  volume.add_node(gone.get());
  // Null is refused: the result is the end iterator and the list does not grow.
  EXPECT_EQ(volume.add_node(nullptr), volume.controlled.end());
  // A move keeps a node controlled; its end removes it.
  Node elsewhere;
  elsewhere.add_child(gone.get(), false);
  gone->detach_from_parent();
  EXPECT_EQ(volume.controlled.size(), 2u);
  gone.reset();
  ASSERT_EQ(volume.controlled.size(), 1u);
  EXPECT_EQ(volume.controlled.front(), kept.get());
  auto later = std::make_unique<StaticMeshNode>();
  volume.add_node(later.get());
  EXPECT_EQ(volume.controlled.size(), 2u);
  // A volume that goes first leaves its nodes unharmed.
  auto* short_lived = new VisibilityVolumeNode;
  short_lived->add_node(kept.get());
  delete short_lived;
  // This node was also in the deleted volume's list. If that volume had left its connection
  // behind, the node's destruction would now reach freed memory.
  kept.reset();
  EXPECT_EQ(volume.controlled.front(), later.get());
}

TEST(VolumeKinds, ChangesClearTheVolumeFlag) {
  struct Case {
    const char* name;
    void (*change)(VisibilityVolumeNode&, Node&);
  };
  const Case cases[] = {
      {"own move", [](VisibilityVolumeNode& v, Node&) { v.set_position(1, 2, 3); }},
      {"parent move", [](VisibilityVolumeNode&, Node& parent) { parent.set_position(4, 0, 0); }},
      {"new volume",
       [](VisibilityVolumeNode& v, Node&) { v.set_original_own_volume(new BoxVolume()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node parent;
    auto* volume = new VisibilityVolumeNode;
    parent.add_child(volume, false);
    // Raised by hand after the node is attached, so that the zero afterwards can only come from
    // the change under test.
    volume->volume_changed_flag = 1;
    c.change(*volume, parent);
    EXPECT_EQ(volume->volume_changed_flag, 0);
  }
}

TEST(FitToMeshNode, BoxOfTheMeshUnderTheMeshNodeOnce) {
  Mesh source;
  mesh_nodes::add_quad(source, -1, 3, 0, 2);
  Node holder;
  auto* mesh_node = new StaticMeshNode;
  holder.add_child(mesh_node, false);
  mesh_node->set_mesh(&source, 0);
  mesh_node->set_position(10, 0, 0);
  Node elsewhere;
  auto* volume = new VolumeNode;
  elsewhere.add_child(volume, false);
  int detaches = 0;
  // Counts how often the volume leaves a parent. The first fit moves it out of elsewhere, and a
  // second fit to the same node must not detach it again.
  volume->detached.connect([&] { ++detaches; });

  volume->fit_to_mesh_node(mesh_node, false);
  BoxVolume expected;
  mesh_node->get_mesh(0)->compute_bounding_box(expected);
  EXPECT_EQ(volume->get_parent(), mesh_node);
  EXPECT_EQ(elsewhere.get_child_count(), 0u);
  EXPECT_EQ(detaches, 1);
  EXPECT_TRUE(volume->owns_original_volume());
  // Points 0 and 3 of the box serve as its low and high corners.
  expect_box(volume->get_original_volume(), expected.get_point(0), expected.get_point(3));
  expect_box(volume->get_original_volume(), Vector3D(-1, 0, 2), Vector3D(3, 2, 3));
  // The world copy follows the mesh node.
  expect_box(volume->get_volume(), Vector3D(9, 0, 2), Vector3D(13, 2, 3));

  volume->fit_to_mesh_node(mesh_node, false);
  EXPECT_EQ(detaches, 1);
  EXPECT_EQ(mesh_node->get_child_count(), 1u);
}

TEST(FitToMeshNode, EmptySlotChangesNothing) {
  StaticMeshNode mesh_node;
  Node elsewhere;
  auto* volume = new VolumeNode;
  elsewhere.add_child(volume, false);
  auto* original = new BoxVolume();
  volume->set_original_own_volume(original);
  // The slot has a mesh, but one without geometry or bones, so neither way of fitting has anything
  // to measure. The volume must keep its parent and its original box.
  for (bool per_bone : {false, true}) {
    volume->fit_to_mesh_node(&mesh_node, per_bone);
    EXPECT_EQ(volume->get_parent(), &elsewhere);
    EXPECT_EQ(volume->get_original_volume(), original);
  }
  // Now the slot has no mesh object at all, which is a separate case from an empty mesh.
  mesh_node.slots[0].mesh.reset();
  volume->fit_to_mesh_node(&mesh_node, false);
  EXPECT_EQ(volume->get_parent(), &elsewhere);
}

TEST(FitToMeshNode, PerBoneBoxIsTheBonesModelPositions) {
  Mesh source;
  // A box taken from these vertices would span -5 to 5 in x and y, which sets it apart from one
  // taken from the bones.
  mesh_nodes::add_quad(source, -5, 5, -5, 5);
  mesh_nodes::add_two_bones(source);
  StaticMeshNode mesh_node;
  mesh_node.set_mesh(&source, 0);
  mesh_node.set_position(0, 0, 7);
  auto* volume = new VolumeNode;
  volume->fit_to_mesh_node(&mesh_node, true);
  const Skeleton& bones = *mesh_node.get_mesh(0)->get_skeleton();
  const Vector3D a = bones.get_bone(0)->model_matrix.get_translation();
  const Vector3D b = bones.get_bone(1)->model_matrix.get_translation();
  // The minimum and maximum are taken per axis, so the expected box does not depend on which bone
  // lies higher.
  const Vector3D low(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
  const Vector3D high(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
  expect_box(volume->get_original_volume(), low, high);
  // Counted once: the world copy is the local box moved by the node.
  expect_box(volume->get_volume(), low + Vector3D(0, 0, 7), high + Vector3D(0, 0, 7));
  // Makes sure the bones really reach upwards, so the comparison does not pass on a box collapsed
  // at the origin.
  EXPECT_GT(high.y, 1.5f);
}
