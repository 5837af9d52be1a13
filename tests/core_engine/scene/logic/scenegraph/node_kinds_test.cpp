/*
 * Runs a table of small scenarios on scene graph nodes, covering position flags, visibility per
 * frame, physics listing, heading, collision signals and membership lists. Each entry is a lambda
 * that gets its own SceneGraph with room 0 already made, so no entry sees nodes left by another.
 * Nodes kept out of the tree are held by a unique_ptr inside the lambda and die before the graph,
 * while nodes put into the tree are raw pointers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "core_engine/scene/logic/scenegraph/dynamic_object_node.h"
#include "core_engine/scene/logic/scenegraph/height_map_node.h"
#include "core_engine/scene/logic/scenegraph/object_visibility_node.h"
#include "core_engine/scene/logic/scenegraph/room_node.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/logic/scenegraph/scene_graph.h"
#include "core_engine/scene/logic/scenegraph/static_object_node.h"

namespace {

using namespace Scene;

// Counts calls of the virtual hook apart from the became_visible signal, so that a case can check
// both against each other.
class CountingVisibilityNode : public ObjectVisibilityNode {
 public:
  int hooks = 0;

 protected:
  void on_became_visible() override { ++hooks; }
};

TEST(NodeKinds, Table) {
  struct Case {
    const char* name;
    std::function<void(SceneGraph&)> run;
  };
  const std::vector<Case> cases = {
      {"a zero displacement keeps the flag; clearing drops it",
       [](SceneGraph& sg) {
         std::unique_ptr<DynamicObjectNode> n(sg.create_dynamic_object_node());
         EXPECT_FALSE(n->has_tentative_position());
         n->set_tentative_position({1, 0, 0});
         // Whether a position is set is kept apart from its value: a zero displacement is still a
         // set one, and code must ask the flag instead of comparing with zero.
         n->set_tentative_position({0, 0, 0});
         EXPECT_TRUE(n->has_tentative_position());
         EXPECT_TRUE(n->get_tentative_position().is_zero());
         n->set_requested_position({3, 4, 5});
         // Clearing the tentative position drops the requested one as well, flag and value.
         n->clear_tentative_position();
         EXPECT_FALSE(n->has_tentative_position());
         EXPECT_FALSE(n->has_requested_position());
         EXPECT_TRUE(n->get_requested_position().is_zero());
       }},
      {"became visible once over consecutive frames, again after an unseen one",
       [](SceneGraph& sg) {
         auto* n = new CountingVisibilityNode;
         // A node outside the tree can't be marked, and the attempt must not fire the hook, since
         // the count after the first real sighting is still 1.
         EXPECT_FALSE(n->mark_seen());
         sg.get_root_node()->add_child(n, false);
         RootNode& root = *sg.get_root_node();
         int signals = 0;
         n->became_visible.connect([&signals] { ++signals; });
         EXPECT_TRUE(n->mark_seen());
         EXPECT_TRUE(n->is_visible());
         n->mark_seen();  // twice in one frame
         root.advance_frame_stamp();
         // Visible means seen in the current frame, so advancing the stamp ends it until the next
         // mark.
         EXPECT_FALSE(n->is_visible());
         // The node was seen in the frame just before, so this continues the same stretch of
         // visibility and fires nothing.
         n->mark_seen();
         EXPECT_EQ(n->hooks, 1);
         root.advance_frame_stamp();
         // The second advance leaves one whole frame without a mark. That gap makes the next mark
         // a new appearance, taking the hook and the signal to 2.
         root.advance_frame_stamp();
         n->mark_seen();
         EXPECT_EQ(n->hooks, 2);
         EXPECT_EQ(signals, 2);
         EXPECT_EQ(n->get_last_seen(), root.get_frame_stamp());
       }},
      {"physics switched on twice lists the node once",
       [](SceneGraph& sg) {
         DynamicObjectNode* n = sg.create_dynamic_object_node();
         sg.get_root_node()->add_child(n, false);
         n->set_node_physics_active(true);
         n->set_node_physics_active(true);
         EXPECT_EQ(sg.get_physics_nodes(), std::vector<DynamicObjectNode*>{n});
         // Leaving the tree unlists it; entering lists it again.
         n->detach_from_parent();
         EXPECT_TRUE(sg.get_physics_nodes().empty());
         // Physics was not switched on again after the detach: the node keeps the setting outside
         // the tree, and entering a room is enough to list it.
         sg.get_room(0)->add_object(n);
         EXPECT_EQ(sg.get_physics_nodes(), std::vector<DynamicObjectNode*>{n});
         // Deleted while still in the room and on the physics list, so its destructor has to take
         // it off, or the graph would keep a dangling pointer.
         delete n;
         EXPECT_TRUE(sg.get_physics_nodes().empty());
       }},
      {"a node turned a quarter about y heads at pi / 2",
       [](SceneGraph& sg) {
         std::unique_ptr<DynamicObjectNode> n(sg.create_dynamic_object_node());
         EXPECT_NEAR(n->get_heading(), 0.0f, 1e-6f);
         n->set_rotation(0, static_cast<float>(M_PI / 2), 0);
         EXPECT_NEAR(n->get_heading(), static_cast<float>(M_PI / 2), 1e-5f);
       }},
      {"emit_collision from its own slot does nothing",
       [](SceneGraph& sg) {
         std::unique_ptr<DynamicObjectNode> n(sg.create_dynamic_object_node());
         int calls = 0;
         n->collision.connect([&](CollisionRecord* r) {
           ++calls;
           // Without a guard this would recurse until the stack ran out. The nested call is
           // dropped, so each outer call counts once.
           n->emit_collision(r);
         });
         n->emit_collision(nullptr);
         // A second outer call must get through, which shows that the guard is released when the
         // first one ends.
         n->emit_collision(nullptr);
         EXPECT_EQ(calls, 2);
       }},
      {"kinds carry their names and lists leave with their members",
       [](SceneGraph& sg) {
         std::unique_ptr<StaticObjectNode> s(sg.create_static_object_node());
         std::unique_ptr<HeightMapNode> h(sg.create_height_map_node());
         EXPECT_STREQ(s->get_name(), "Static object node");
         EXPECT_STREQ(h->get_name(), "Height Map Node");
         EXPECT_STREQ(sg.get_root_node()->get_name(), "Root Node");
         auto* attached = new Node;
         s->add_attached_node(attached);
         EXPECT_EQ(s->get_attached_nodes().size(), 1u);
         // Deleting an attached node is enough to take it off the list, with no separate removal
         // call.
         delete attached;
         EXPECT_EQ(s->get_attached_nodes().size(), 0u);
         EXPECT_EQ(s->get_child_count(), 0u);
         RoomNode* room = sg.get_room(0);
         auto *a = new Node, *b = new Node;
         room->add_object(a);
         // Goes into a list of its own, so detaching a below empties the objects without touching
         // b.
         room->add_member_5(b);
         EXPECT_EQ(room->get_objects().front(), a);
         EXPECT_EQ(room->get_member_5_range().front(), b);
         a->detach_from_parent();
         EXPECT_TRUE(room->get_objects().empty());
         // a no longer has a parent, so the test must delete it itself.
         delete a;
       }},
  };
  for (const Case& c : cases) {
    // Adds the case name to a failure message, which would otherwise point into a lambda without
    // saying which entry was running.
    SCOPED_TRACE(c.name);
    SceneGraph sg(false, 0, 0, 0, 0, 0, 0);
    // Several cases use get_room(0) without a null check and rely on this room.
    sg.create_room(0);
    c.run(sg);
  }
}

}  // namespace
