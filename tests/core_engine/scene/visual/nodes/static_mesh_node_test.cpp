/*
 * Checks how mesh nodes hold their mesh slots and material state, and what they hand to the render
 * lists. Slots are filled with copies of a source mesh, then node flags, slot visibility, alpha
 * settings and pass masks are varied, and the resulting instances are counted per list. Custom
 * passes are compared across three routes that must yield the same batches. The later tests work
 * on GraphicNode directly: material parameters taken over by group or as a whole, and a render
 * list held by two nodes.
 */
#include "core_engine/scene/visual/nodes/static_mesh_node.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core_engine/graphics/engine3d/render_lists/custom_render_list.h"
#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"
#include "core_engine/graphics/engine3d/renderer/material_state.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/scene/visual/nodes/animated_mesh_node.h"
#include "tests/core_engine/scene/visual/nodes/mesh_node_fixture.h"
#include "tests/support/matrix_checks.h"

using Scene::AnimatedMeshNode;
using Scene::GraphicNode;
using Scene::StaticMeshNode;

namespace {

// Counts the option hook's calls.
class HookedMeshNode : public StaticMeshNode {
 public:
  // Keeps the argument of each call in order, so a test can check the sequence of values as well
  // as the number of calls.
  std::vector<bool> calls;

 protected:
  void option_changed(bool on) override { calls.push_back(on); }
};

// Sums over all lists of the set, so a total of 0 also rules out instances that landed in a list
// the test did not think of.
size_t total(const RenderListSet& set) {
  size_t n = 0;
  for (const auto& list : set.lists) n += list->instances.size();
  return n;
}

class StaticMeshNodeTest : public MeshNodeFixture {};

}  // namespace

TEST_F(StaticMeshNodeTest, SlotsGrowOnlyThroughSlotOperations) {
  struct Case {
    std::string name;
    bool if_exists;
    size_t slots_after;
  };
  // Asking for index 5 makes 5 + 1 = 6 slots with get_mesh, while get_mesh_if_exists leaves the
  // single initial slot alone. Both return null, because growing a slot does not create a mesh in
  // it.
  const std::vector<Case> cases = {{"get_mesh grows", false, 6}, {"if_exists keeps", true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StaticMeshNode node;
    ASSERT_EQ(node.get_mesh_count(), 1u);
    ASSERT_NE(node.get_mesh(0), nullptr);
    Mesh* got = c.if_exists ? node.get_mesh_if_exists(5) : node.get_mesh(5);
    EXPECT_EQ(got, nullptr);
    ASSERT_EQ(node.get_mesh_count(), c.slots_after);
    // Slot 0 is skipped because a new node already has a mesh there. Slots added by growth must
    // start with no mesh, an identity transform and visibility on.
    for (size_t i = 1; i < node.get_mesh_count(); ++i) {
      EXPECT_EQ(node.slots[i].mesh.get(), nullptr);
      expect_near(node.slots[i].transform, IDENTITY);
      EXPECT_EQ(node.slots[i].visible, 1);
    }
  }
  StaticMeshNode node;
  EXPECT_EQ(node.rendering_parameters->render_value, 16u);
  EXPECT_STREQ(node.get_name(), "Static Mesh Node");
  Matrix4D m;
  m.load_translate(1, 2, 3);
  // Setting a transform grows the slots in the same way: index 3 on a one-slot node leaves four.
  node.set_mesh_transform(m, 3);
  EXPECT_EQ(node.get_mesh_count(), 4u);
  expect_near(node.get_mesh_transform(3), m);
}

TEST_F(StaticMeshNodeTest, SetMeshCopiesTheSourceAndAlwaysEmits) {
  Mesh source;
  fill_mesh(source);
  StaticMeshNode node;
  int emitted = 0;
  node.mesh_changed.connect([&] { ++emitted; });
  // Kept to show that set_mesh fills the slot's existing mesh object instead of replacing it, so
  // pointers obtained earlier stay valid.
  Mesh* own = node.get_mesh(0);
  node.set_mesh(&source, 0);
  EXPECT_EQ(emitted, 1);
  EXPECT_EQ(node.get_mesh(0), own);
  EXPECT_EQ(own->get_surface_count(), 1u);
  EXPECT_EQ(own->renderables.size(), 1u);
  // Later edits of the source stay with the source.
  source.add_surface_with_polyarray();
  EXPECT_EQ(own->get_surface_count(), 1u);

  // A grown, empty slot gets a mesh of its own.
  node.set_mesh(&source, 2);
  ASSERT_NE(node.get_mesh(2), nullptr);
  EXPECT_NE(node.get_mesh(2), &source);
  // Two surfaces, because this copy was made after the source gained its second one. Slot 1 came
  // into being on the way to index 2 and stays empty.
  EXPECT_EQ(node.get_mesh(2)->get_surface_count(), 2u);
  EXPECT_EQ(node.get_mesh(1), nullptr);

  // A null source empties the slot's mesh but keeps the object. The signal still fires, which
  // makes three emissions for three calls.
  node.set_mesh(nullptr, 0);
  EXPECT_EQ(emitted, 3);
  EXPECT_EQ(node.get_mesh(0), own);
  EXPECT_EQ(own->get_surface_count(), 0u);

  // The slot's own mesh as the source is left as it is.
  node.set_mesh(node.get_mesh(2), 2);
  // The signal fires even when the slot's own mesh is passed in. Clearing the destination before
  // copying would lose both surfaces here.
  EXPECT_EQ(emitted, 4);
  EXPECT_EQ(node.get_mesh(2)->get_surface_count(), 2u);
}

TEST_F(StaticMeshNodeTest, OptionHookRunsOnlyOnChange) {
  HookedMeshNode node;
  // A new node already has the flag on, so this is no change and the hook stays silent.
  node.set_option_flag(true);
  EXPECT_TRUE(node.calls.empty());
  node.set_option_flag(false);
  node.set_option_flag(false);
  node.toggle_option_flag();
  // The repeated false is reported once, and the toggle then brings the flag back to true.
  EXPECT_EQ(node.calls, (std::vector<bool>{false, true}));
  EXPECT_EQ(node.enabled, 1);
}

TEST_F(StaticMeshNodeTest, DisabledOrHiddenNodesQueueNothing) {
  Mesh source;
  fill_mesh(source);
  StaticMeshNode node;
  node.set_mesh(&source, 0);
  node.set_mesh(&source, 1);
  {
    RenderListSet set;
    node.queue_meshes(set);
    // Shows that the setup does draw: two visible slots give two instances. Without this, the zero
    // counts further down could pass for the wrong reason.
    EXPECT_EQ(set.lists[0]->instances.size(), 2u);
  }
  // Both slots are still visible here, so the node's flag alone has to stop the normal queue and
  // the custom pass.
  node.set_option_flag(false);
  {
    RenderListSet set;
    node.queue_meshes(set);
    CustomRenderList pass;
    node.draw_custom_pass(pass, 5);
    EXPECT_EQ(total(set), 0u);
    EXPECT_TRUE(pass.instances.empty());
  }
  node.set_option_flag(true);
  // The node is enabled again, so now the slot visibility alone has to keep both paths empty.
  node.set_mesh_visible(0, false);
  node.set_mesh_visible(1, false);
  {
    RenderListSet set;
    node.queue_meshes(set);
    CustomRenderList pass;
    node.draw_custom_pass(pass, 5);
    EXPECT_EQ(total(set), 0u);
    EXPECT_TRUE(pass.instances.empty());
  }
}

TEST_F(StaticMeshNodeTest, AlphaAndPassMaskPickTheLists) {
  struct Case {
    std::string name;
    bool alpha_enabled;
    uint8_t alpha;
    bool color_enabled;
    uint8_t color_alpha;
    uint32_t pass_mask;
    size_t scene, reflection, transparent;
  };
  // The material alpha, when its flag is on, outranks the colour alpha: 0xFF stays opaque although
  // the colour alpha is 0x10. With the flag off the colour alpha decides, and 0x80 moves the mesh
  // to the transparent list. The last three numbers of a row are the expected counts for scene,
  // reflection and transparent.
  const std::vector<Case> cases = {
      {"defaults are opaque", false, 0, false, 0, 1, 1, 0, 0},
      {"alpha 0x80 blends", true, 0x80, false, 0, 1, 0, 0, 1},
      {"alpha 0xFF stays opaque", true, 0xFF, true, 0x10, 1, 1, 0, 0},
      {"colour alpha without the alpha flag", false, 0xFF, true, 0x80, 1, 0, 0, 1},
      {"alpha flag off ignores the alpha byte", false, 0x10, false, 0, 1, 1, 0, 0},
      {"pass mask 3 adds the reflection", false, 0, false, 0, 3, 1, 1, 0},
  };
  Mesh source;
  fill_mesh(source);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StaticMeshNode node;
    node.set_mesh(&source, 0);
    node.set_position(4, 5, 6);
    MaterialState& state = *node.rendering_parameters;
    state.alpha_enabled = c.alpha_enabled;
    state.alpha = c.alpha;
    state.color_enabled = c.color_enabled;
    state.color.alpha = c.color_alpha;
    node.pass_mask = c.pass_mask;
    // Put on the node's own render list before queueing. The last check of the loop expects the
    // index to have reached the mesh's renderable.
    node.render_list->light_indices.add(7);
    RenderListSet set;
    node.queue_meshes(set);
    EXPECT_EQ(set.lists[RenderListSet::LIST_SCENE]->instances.size(), c.scene);
    EXPECT_EQ(set.lists[RenderListSet::LIST_REFLECTION]->instances.size(), c.reflection);
    EXPECT_EQ(set.lists[RenderListSet::LIST_TRANSPARENT]->instances.size(), c.transparent);
    // Every row expects exactly one instance in either the scene or the transparent list, so this
    // picks the list that has it. The size assertion guards the access to element 0.
    const auto& drawn = c.scene ? set.lists[0]->instances : set.lists[2]->instances;
    ASSERT_EQ(drawn.size(), 1u);
    expect_near(drawn[0]->state->world_matrix, node.get_world_matrix());
    EXPECT_EQ(node.get_mesh(0)->renderables[0]->light_indices.indices, std::vector<uint32_t>{7});
  }
}

TEST_F(StaticMeshNodeTest, CustomPassesBatchEveryVisibleSlot) {
  Mesh source;
  fill_mesh(source, 2);
  struct Case {
    std::string name;
    bool animated;
    uint32_t pass_id;
    size_t batches;
  };
  // Two visible slots of two operations each; slot 2 is hidden.
  const std::vector<Case> cases = {
      {"static pass 1", false, 1, 4},
      {"static pass 5", false, 5, 4},
      {"animated pass 2", true, 2, 0},
      {"animated pass 3", true, 3, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both kinds are driven through a StaticMeshNode pointer, so the animated node's different
    // answer for pass 2 has to come from virtual dispatch.
    std::unique_ptr<StaticMeshNode> node(c.animated ? new AnimatedMeshNode : new StaticMeshNode);
    for (size_t i = 0; i < 3; ++i) node->set_mesh(&source, i);
    node->set_mesh_visible(2, false);
    // Three routes to the same batches: draw_custom_pass, queue_for_pass, which takes its
    // arguments in the opposite order, and direct render_batch calls on the meshes.
    CustomRenderList drawn, swapped, direct;
    node->draw_custom_pass(drawn, c.pass_id);
    node->queue_for_pass(c.pass_id, swapped);
    EXPECT_EQ(drawn.instances.size(), c.batches);
    EXPECT_EQ(swapped.instances, drawn.instances);
    if (c.batches == 0) continue;
    // Stops before the hidden slot 2. The slot transforms were never set, so the node's world
    // matrix is enough to reproduce what the node draws.
    for (size_t i = 0; i < 2; ++i) {
      direct.render_batch(*node->get_mesh(i), node->get_world_matrix(), c.pass_id,
                          node->rendering_parameters.get());
    }
    EXPECT_EQ(direct.instances, drawn.instances);
  }
}

TEST_F(StaticMeshNodeTest, RenderingParametersByGroup) {
  MaterialState source;
  source.switches = {true, false, false, true, false, true, true};
  source.transparent = true;
  source.color_enabled = true;
  source.color = RGBA_Color(1, 2, 3, 128);
  source.alpha_enabled = true;
  source.alpha = 200;
  source.texture_matrix_enabled = true;
  source.texture_matrix_stage = 2;
  source.texture_matrix.load_translate(1, 1, 0);
  source.render_value = 99;

  {
    SCOPED_TRACE("mask 16 takes the alpha, scaled by the target's colour alpha");
    GraphicNode node;
    node.set_render_mask(GraphicNode::GROUP_ALPHA);
    MaterialState& target = *node.rendering_parameters;
    target.color_enabled = true;
    // The source alpha of 200 at a colour alpha of 128, about half strength, becomes 100. The
    // colour itself must keep its red of 9, because the colour group is not in the mask.
    target.color = RGBA_Color(9, 9, 9, 128);
    const MaterialState before = target;
    node.inherit_rendering_parameters(&source);
    EXPECT_TRUE(target.alpha_enabled);
    EXPECT_EQ(target.alpha, 100);
    EXPECT_EQ(target.switches, before.switches);
    EXPECT_FALSE(target.transparent);
    EXPECT_EQ(target.color.red, 9);
    EXPECT_FALSE(target.texture_matrix_enabled);
  }
  {
    SCOPED_TRACE("mask 63 takes all six groups and nothing else");
    GraphicNode node;
    // No mask is set on this node, so the default one applies and takes all groups.
    node.inherit_rendering_parameters(&source);
    const MaterialState& target = *node.rendering_parameters;
    // The source has switches 0, 3, 5 and 6 on, but just 3 and 5 belong to a group. Switches 0 and
    // 6 therefore stay off in the target.
    const std::array<bool, 7> expected = {false, false, false, true, false, true, false};
    EXPECT_EQ(target.switches, expected);
    EXPECT_TRUE(target.transparent);
    EXPECT_TRUE(target.color_enabled);
    EXPECT_EQ(target.color.blue, 3);
    EXPECT_EQ(target.alpha, 100);
    EXPECT_TRUE(target.texture_matrix_enabled);
    EXPECT_EQ(target.texture_matrix_stage, 2u);
    expect_near(target.texture_matrix, source.texture_matrix);
    // The render value belongs to no group, so the source's 99 must not come across. The full copy
    // in the next block does carry it over.
    EXPECT_EQ(target.render_value, 0u);
  }
  {
    SCOPED_TRACE("set copies everything");
    GraphicNode node;
    node.set_rendering_parameters(&source);
    EXPECT_EQ(node.rendering_parameters->render_value, 99u);
    EXPECT_EQ(node.rendering_parameters->switches, source.switches);
  }
  {
    SCOPED_TRACE("null sources log and change nothing");
    GraphicNode node;
    node.rendering_parameters->alpha = 7;
    // Clears what was logged so far, so that the comparison below sees exactly one warning from
    // each of the two null calls.
    logger.take();
    node.inherit_rendering_parameters(nullptr);
    node.set_rendering_parameters(nullptr);
    EXPECT_EQ(node.rendering_parameters->alpha, 7);
    EXPECT_EQ(
        logged("GraphicNode", Logger::WARNING),
        (std::vector<std::string>{"NULL rendering parameters\n", "NULL rendering parameters\n"}));
  }
}

TEST_F(StaticMeshNodeTest, SharedRenderListIsTheOthers) {
  GraphicNode a, b;
  b.share_render_list(a);
  EXPECT_EQ(b.render_list.get(), a.render_list.get());
  // One reference from each node. The list that b had before is no longer the one it uses.
  EXPECT_EQ(a.render_list->ref_count, 2);
}
