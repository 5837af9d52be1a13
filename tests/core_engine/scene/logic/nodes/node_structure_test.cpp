/*
 * Pins down how scene nodes keep parent, child list and tree pointer in step when they are added,
 * moved, replaced or destroyed, and how node ids and names are managed. The structure cases sit in
 * one table, and each runs with a fresh recording logger, because several of them count exact log
 * lines. Parents delete their children, which is why most nodes made with new are never deleted
 * here; a node that ends up without a parent has to be deleted or added again by its case.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/misc/logging/logger.h"
#include "core_engine/scene/logic/nodes/node.h"
#include "tests/core_engine/scene/logic/nodes/recording_node.h"
#include "tests/support/recording_logger.h"

namespace {

using Scene::Node;
using Strings = std::vector<std::string>;

// Copies the list into a vector so that its order can be compared in one expression.
std::vector<Node*> children_of(const Node& n) {
  return {n.get_children().begin(), n.get_children().end()};
}

// Counts exact matches from module "Node". It empties the logger as it goes, so a second call sees
// only lines logged after the first.
size_t count_lines(RecordingLogger& logger, const std::string& text, int level) {
  size_t n = 0;
  for (const auto& c : logger.take()) {
    if (c.message == text && c.level == level && c.module == "Node") ++n;
  }
  return n;
}

// A tree is a node whose tree pointer is itself.
std::unique_ptr<Node> make_root() {
  // Nodes added below the root later take over this tree pointer, as the cases on moving between
  // trees show.
  auto root = std::make_unique<Node>();
  root->set_tree(root.get());
  return root;
}

TEST(NodeStructure, Table) {
  struct Case {
    const char* name;
    std::function<void(RecordingLogger&)> run;
  };
  const std::vector<Case> cases = {
      {"add_children leaves them in reverse order",
       [](RecordingLogger&) {
         Node parent;
         auto *a = new Node, *b = new Node, *c = new Node;
         parent.add_children({a, b, c}, true);
         EXPECT_EQ(children_of(parent), (std::vector<Node*>{c, b, a}));
         for (Node* n : {a, b, c}) EXPECT_EQ(n->get_parent(), &parent);
       }},
      {"a destroyed child leaves its parent's list",
       [](RecordingLogger&) {
         Node parent;
         auto *a = new Node, *b = new Node;
         parent.add_child(a, false);
         parent.add_child(b, false);
         // The destructor has to unlink the node from its parent; otherwise the parent would
         // delete it a second time when it goes out of scope.
         delete a;
         EXPECT_EQ(children_of(parent), (std::vector<Node*>{b}));
       }},
      {"set_parent on a parented node warns once and leaves the old list",
       [](RecordingLogger& logger) {
         Node first, second;
         auto* child = new Node;
         first.add_child(child, false);
         logger.take();
         // The child leaves the first parent's list and points to the second, but does not join
         // the second's list. Hence the add_child() at the end of this case.
         child->set_parent(&second);
         EXPECT_EQ(count_lines(logger, "Reassigning parent\n", Logger::WARNING), 1u);
         EXPECT_EQ(first.get_child_count(), 0u);
         EXPECT_EQ(child->get_parent(), &second);
         second.add_child(child, false);  // give it an owner
       }},
      {"a root of one tree added under another keeps its tree and logs",
       [](RecordingLogger& logger) {
         auto t1 = make_root(), t2 = make_root();
         auto* node_of_t2 = new Node;
         t2->add_child(node_of_t2, false);
         logger.take();
         // A root keeps itself as its tree even when it gets a parent; the attempt to change it is
         // logged, but the parent link is still made.
         node_of_t2->add_child(t1.get(), false);
         EXPECT_EQ(t1->get_tree(), t1.get());
         EXPECT_EQ(t1->get_parent(), node_of_t2);
         EXPECT_EQ(
             count_lines(logger, "Trying to change the tree of a node? this shouldnt be done\n",
                         Logger::ERROR_MINOR),
             1u);
         // Without this, t1 would have two owners: t2 is destroyed first and would delete
         // node_of_t2 with t1 below it, and then the unique_ptr would delete t1 again.
         t1->detach_from_parent();
       }},
      {"a node parented in one tree enters another without an error",
       [](RecordingLogger& logger) {
         auto t1 = make_root(), t2 = make_root();
         auto* moving = new Node;
         auto* below = new Node;
         t1->add_child(moving, false);
         moving->add_child(below, false);
         EXPECT_EQ(below->get_tree(), t1.get());
         logger.take();
         // No detach is needed first: add_child() takes the node out of its old parent's list and
         // passes the new tree down to `below` as well.
         t2->add_child(moving, false);
         EXPECT_EQ(moving->get_tree(), t2.get());
         EXPECT_EQ(below->get_tree(), t2.get());
         EXPECT_EQ(t1->get_child_count(), 0u);
         // Only minor errors are ruled out, so a warning about the new parent would not fail the
         // case.
         for (const auto& c : logger.take()) EXPECT_NE(c.level, Logger::ERROR_MINOR) << c.message;
       }},
      {"entering and leaving a tree run top-down",
       [](RecordingLogger&) {
         // Declared before the nodes because they write to it, so it must outlive them.
         Strings journal;
         auto root = make_root();
         auto* a = new RecordingNode("A", journal);
         auto* b = new RecordingNode("B", journal);
         auto* c = new RecordingNode("C", journal);
         a->add_child(b, false);
         b->add_child(c, false);
         // Drops what was recorded while the chain A, B, C was put together outside any tree.
         journal.clear();
         root->add_child(a, false);
         a->detach_from_parent();
         Strings tree_hooks;
         for (const auto& j : journal) {
           // rfind with position 0 is a prefix test. It leaves out the "own" and "ancestor"
           // entries, so only the hooks for entering and leaving a tree are compared.
           if (j.rfind("own", 0) != 0 && j.rfind("ancestor", 0) != 0) tree_hooks.push_back(j);
         }
         EXPECT_EQ(tree_hooks, (Strings{"entered A", "entered B", "entered C", "leaving A",
                                        "leaving B", "leaving C"}));
         EXPECT_EQ(c->get_tree(), nullptr);
         // After the detach A has no parent to delete it. Deleting A also frees B and C below it.
         delete a;
       }},
      {"replace_with hands over every child and the place",
       [](RecordingLogger&) {
         auto root = make_root();
         auto* old_node = new Node;
         auto* other = new Node;
         auto *x = new Node, *y = new Node, *z = new Node;
         root->add_child(old_node, false);
         old_node->add_children({x, y}, false);
         other->add_child(z, false);
         // add_children() reverses its input, so old_node holds y, x at this point. They are
         // appended in that order after z, which `other` already had, giving z, y, x. The replaced
         // node is left without parent or children, so the case deletes it.
         old_node->replace_with(other);
         EXPECT_EQ(children_of(*other), (std::vector<Node*>{z, y, x}));
         EXPECT_EQ(children_of(*root), (std::vector<Node*>{other}));
         EXPECT_EQ(x->get_tree(), root.get());
         EXPECT_EQ(old_node->get_parent(), nullptr);
         EXPECT_EQ(old_node->get_child_count(), 0u);
         delete old_node;
       }},
      {"collect_subtree lists every node after its descendants",
       [](RecordingLogger&) {
         Node a;
         auto *b = new Node, *c = new Node, *d = new Node;
         a.add_child(b, false);
         a.add_child(d, false);
         b->add_child(c, false);
         std::vector<Node*> list;
         // Children are visited in list order and each node follows its own subtree: c before its
         // parent b, then d, and the starting node a last. A caller can therefore work through the
         // list without reaching a parent before its descendants.
         a.collect_subtree(list);
         EXPECT_EQ(list, (std::vector<Node*>{c, b, d, &a}));
       }},
      {"cycles are refused and change nothing",
       [](RecordingLogger& logger) {
         auto root = make_root();
         auto *a = new Node, *b = new Node;
         root->add_child(a, false);
         a->add_child(b, false);
         logger.take();
         // Each refused node logs one line: four from add_child(), two from the single
         // add_children() call, two from set_parent() and four from replace_with(), 12 in total. A
         // null child or a null replacement is refused with the same message.
         b->add_child(root.get(), false);
         b->add_child(a, true);
         b->add_child(b, true);
         b->add_child(nullptr, true);
         b->add_children({a, root.get()}, true);
         a->set_parent(b);
         a->set_parent(a);
         a->replace_with(b);
         b->replace_with(a);
         a->replace_with(a);
         a->replace_with(nullptr);
         EXPECT_EQ(count_lines(logger, "Node cycle refused\n", Logger::ERROR_MINOR), 12u);
         EXPECT_EQ(children_of(*root), (std::vector<Node*>{a}));
         EXPECT_EQ(children_of(*a), (std::vector<Node*>{b}));
         EXPECT_EQ(b->get_child_count(), 0u);
         EXPECT_EQ(root->get_parent(), nullptr);
         EXPECT_EQ(a->get_parent(), root.get());
         EXPECT_EQ(b->get_parent(), a);
         // A null parent only takes the node away.
         b->set_parent(nullptr);
         EXPECT_EQ(a->get_child_count(), 0u);
         // Without a parent b has no owner, so it goes back under a to be freed along with the
         // tree.
         a->add_child(b, false);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingLogger logger;
    c.run(logger);
  }
}

// The id is read while the first node is alive; its destructor gives the id back, and the next
// node made receives it.
TEST(NodeIds, ReturnedIdGoesToTheNextNode) {
  uint32_t id;
  {
    Node first;
    id = first.get_id();
  }
  Node next;
  EXPECT_EQ(next.get_id(), id);
}

TEST(NodeIds, LimitCountsTheIdsIssued) {
  // Ids returned by earlier nodes are handed out first; once they are used
  // up the counter issues the next one.
  const uint32_t limit = Node::get_node_id_limit();
  // Keeping every node alive is what lets the loop end: a destroyed node would return its id, the
  // next one would reuse it, and the limit would never move.
  std::vector<std::unique_ptr<Node>> alive;
  while (Node::get_node_id_limit() == limit) {
    alive.push_back(std::make_unique<Node>());
    EXPECT_LT(alive.back()->get_id(), Node::get_node_id_limit());
  }
  // The new id equals the old limit, so ids in use are always below the current limit. With a
  // limit of 40, the next fresh node gets 40 and the limit becomes 41.
  EXPECT_EQ(Node::get_node_id_limit(), limit + 1);
  EXPECT_EQ(alive.back()->get_id(), limit);
}

TEST(NodeIds, NamesAreInternedAndCleared) {
  Node a, b;
  std::string name = "crate";
  a.set_name(name.c_str());
  b.set_name("crate");
  // Changing the caller's string must not reach the node, which shows that the name was copied.
  name[0] = 'X';
  EXPECT_STREQ(a.get_name(), "crate");
  // Compares the pointers, not the text: equal names share one stored string, though they were set
  // from different buffers.
  EXPECT_EQ(a.get_name(), b.get_name());
  a.set_name(nullptr);
  EXPECT_EQ(a.get_name(), nullptr);
}

}  // namespace
