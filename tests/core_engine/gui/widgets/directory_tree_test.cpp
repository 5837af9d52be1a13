// Directory trees on the recording back end: widgets filed under category
// paths, separators, and clearing that frees what was filed.
#include "core_engine/gui/widgets/directory_tree.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/directory_tree_item.h"
#include "tests/core_engine/gui/widgets/widget_fixture.h"

namespace {

// Keeps one tree of 300 by 300 on the screen and counts in `destroyed` the filed widgets that have
// gone. The count is never reset within a test, so it adds up over several clears.
class DirectoryTreeTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    tree = std::make_unique<DirectoryTree>();
    // add_child returns false when it accepts the child.
    ASSERT_FALSE(screen->add_child(tree.get()));
    tree->set_size(300, 300);
  }
  void TearDown() override {
    tree.reset();
    WidgetTest::TearDown();
  }
  // A widget the tree takes over; its destruction is counted.
  Widget* filed() {
    // Nothing in the fixture deletes this widget: the tree must take it, and clearing or
    // destroying the tree frees it. The handler writes to the fixture, so the tree has to go while
    // the fixture is still alive, as TearDown ensures.
    auto* widget = new Widget();
    widget->destroyed.connect([this](Widget*) { ++destroyed; });
    return widget;
  }
  // Tree items below the root, leaf items included.
  int32_t tree_items() {
    int32_t n = 0;
    for (Widget* w : Widget::collect_descendants(tree->get_root())) {
      // Categories are tree items too, so this counts them along with the untitled items that hold
      // the widgets.
      if (dynamic_cast<TreeItem*>(w) != nullptr) ++n;
    }
    return n;
  }
  // The category reached by the names from the root.
  DirectoryTreeItem* category(const std::vector<std::string>& names) {
    // An empty list of names gives the root itself. The walk stops with nullptr at the first name
    // that has no branch.
    DirectoryTreeItem* item = tree->get_root();
    for (const std::string& name : names) {
      if (item == nullptr) return nullptr;
      item = item->find_branch(name);
    }
    return item;
  }
  // The category whose leaf item holds the widget.
  static DirectoryTreeItem* holder_of(Widget* widget) {
    // Climbs two steps: the widget's parent is the leaf item, and that item's parent item is the
    // category. Gives nullptr for a widget without a parent or one whose parent is not a tree
    // item.
    Widget* leaves = widget->get_parent();
    if (leaves == nullptr) return nullptr;
    auto* item = dynamic_cast<TreeItem*>(leaves);
    return item != nullptr ? dynamic_cast<DirectoryTreeItem*>(item->get_parent_item()) : nullptr;
  }

  std::unique_ptr<DirectoryTree> tree;
  int destroyed = 0;
};

TEST_F(DirectoryTreeTest, BuiltWithItsNamesAndRoot) {
  EXPECT_EQ(tree->get_type(), "DirectoryTree");
  DirectoryTreeItem* root = tree->get_root();
  EXPECT_EQ(root->get_type(), "DirectoryTreeItem");
  EXPECT_EQ(root->get_category(), "");
  EXPECT_EQ(root->label.get_text(), "/");
  EXPECT_EQ(root->get_last_child(), 1);
  EXPECT_EQ(root->get_parent()->get_type(), "Panel");
  EXPECT_EQ(root->get_leaves(), nullptr);
  root->set_category("games");
  EXPECT_EQ(root->get_category(), "games");
  // The title is the category followed by the separator, which is why the root, whose category is
  // empty, starts out as a bare "/".
  EXPECT_EQ(root->label.get_text(), "games/");
}

TEST_F(DirectoryTreeTest, FilingByPath) {
  struct Case {
    const char* name;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"/a/b and /a/b/ share the leaf item of b",
       [this] {
         Widget* first = filed();
         Widget* second = filed();
         tree->add_item(first, "/a/b");
         tree->add_item(second, "/a/b/");
         DirectoryTreeItem* b = category({"a", "b"});
         ASSERT_NE(b, nullptr);
         EXPECT_EQ(b->label.get_text(), "b/");
         EXPECT_EQ(b->get_category(), "b");
         EXPECT_EQ(first->get_parent(), b->get_leaves());
         EXPECT_EQ(second->get_parent(), b->get_leaves());
         EXPECT_TRUE(first->get_parent_deletes());
         // The leaf item is untitled and listed among b's children.
         EXPECT_EQ(b->get_leaves()->label.get_text(), "");
         EXPECT_EQ(b->get_tree_children(), std::vector<TreeItem*>{b->get_leaves()});
         // The three are a, b and the one leaf item that both widgets share; a holds no widget
         // directly and so has no leaf item.
         EXPECT_EQ(tree_items(), 3);
       }},
      {"/ and the empty path file under the root",
       [this] {
         Widget* slash = filed();
         Widget* empty = filed();
         tree->add_item(slash, "/");
         tree->add_item(empty, "");
         EXPECT_EQ(holder_of(slash), tree->get_root());
         EXPECT_EQ(holder_of(empty), tree->get_root());
         // Only the root's leaf item is made, since neither path names a category.
         EXPECT_EQ(tree_items(), 1);
       }},
      {"a second widget under a category makes no tree item",
       [this] {
         tree->add_item(filed(), "/tools/saws/");
         const int32_t before = tree_items();
         Widget* again = filed();
         tree->add_item(again, "/tools/saws/");
         EXPECT_EQ(tree_items(), before);
         EXPECT_EQ(holder_of(again), category({"tools", "saws"}));
         // The category tools exists already but has held no widget of its own, so this adds
         // exactly one item, its leaf item.
         tree->add_item(filed(), "/tools/");
         EXPECT_EQ(tree_items(), before + 1);
       }},
      {"the first character is skipped whatever it is",
       [this] {
         Widget* widget = filed();
         // Dropping the 'x' leaves "a/", which names the category a.
         tree->add_item(widget, "xa/");
         EXPECT_EQ(holder_of(widget), category({"a"}));
         EXPECT_EQ(category({"xa"}), nullptr);
       }},
      {"an item's own add_item ignores an empty path",
       [this] {
         // This widget lives on the stack, so ownership must not pass to the tree, which would
         // later delete it. The tree's own add_item differs: it files an empty path under the
         // root.
         Widget kept;
         tree->get_root()->add_item(&kept, "");
         EXPECT_EQ(kept.get_parent(), nullptr);
         EXPECT_FALSE(kept.get_parent_deletes());
         EXPECT_EQ(tree_items(), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.run();
    // The cases share one tree, and several expect exact item counts, so each must start from an
    // empty one. A failed ASSERT inside a case returns only from its lambda, so this still runs.
    tree->clear();
  }
}

TEST_F(DirectoryTreeTest, SeparatorChangesEveryCategoryButNotTitles) {
  tree->add_item(filed(), "/a/b/");
  tree->add_item(filed(), "/c/");
  tree->set_separator('.');
  EXPECT_EQ(tree->get_separator(), '.');
  // The empty path stands for the root, so the loop covers the root, an inner category and both
  // ends of the branches.
  for (const std::vector<std::string>& path :
       {std::vector<std::string>{}, {"a"}, {"a", "b"}, {"c"}}) {
    DirectoryTreeItem* item = category(path);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->get_separator(), '.');
    // Existing titles keep the "/" they were built with, although each item already reports '.' as
    // its separator.
    EXPECT_EQ(item->label.get_text(), (path.empty() ? "" : path.back()) + "/");
  }
  // New paths split at the new separator and title with it.
  Widget* widget = filed();
  tree->add_item(widget, ".x.y");
  DirectoryTreeItem* y = category({"x", "y"});
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(y->label.get_text(), "y.");
  EXPECT_EQ(holder_of(widget), y);
}

TEST_F(DirectoryTreeTest, ClearDestroysTheFiledWidgetsAndPathsBuildAgain) {
  const std::vector<std::string> paths = {"/a/b/", "/a/b/", "/a/", "/c/d/e", "/"};
  for (const std::string& path : paths) tree->add_item(filed(), path);
  // The five widgets make nine items: the categories a, b, c, d and e, plus one leaf item each
  // under b, a, e and the root. The repeated "/a/b/" adds no item, and "/c/d/e" needs no closing
  // separator for e to count as a category.
  const int32_t items = tree_items();
  EXPECT_EQ(destroyed, 0);
  tree->clear();
  EXPECT_EQ(destroyed, static_cast<int>(paths.size()));
  EXPECT_EQ(tree_items(), 0);
  // The root outlives the clear but must drop its pointer to the freed leaf item, or filing under
  // "/" again would use a dead item.
  EXPECT_EQ(tree->get_root()->get_leaves(), nullptr);
  EXPECT_TRUE(tree->get_root()->get_tree_children().empty());
  // With no children left, the row that shows them is hidden as well.
  EXPECT_FALSE(tree->get_root()->get_children_row().is_visible());
  for (const std::string& path : paths) tree->add_item(filed(), path);
  EXPECT_EQ(tree_items(), items);
  EXPECT_NE(category({"c", "d", "e"}), nullptr);
  // The tree going frees the rest.
  tree.reset();
  // The counter still holds the five from the clear, so freeing the second set brings it to ten.
  EXPECT_EQ(destroyed, 2 * static_cast<int>(paths.size()));
}

// Categories a path adds at once, and what a clear leaves, are laid out as
// a full layout pass lays them out.
TEST_F(DirectoryTreeTest, LayoutMatchesAFullPass) {
  // Every widget's place, size and minimum, in tree order.
  auto layout = [this] {
    std::vector<int32_t> out;
    std::vector<Widget*> stack{tree.get()};
    while (!stack.empty()) {
      Widget* w = stack.back();
      stack.pop_back();
      out.insert(out.end(), {w->get_pos_x(), w->get_pos_y(), w->get_width(), w->get_height(),
                             w->get_min_width(), w->get_min_height()});
      // Children are pushed last to first so that the first is popped next, which keeps the output
      // in tree order. The test runs before the decrement, so i goes from count - 1 down to 0 and
      // a widget without children pushes nothing.
      for (int32_t i = w->get_child_count(); i-- > 0;) stack.push_back(w->get_child(i));
    }
    return out;
  };
  auto relaid = [&] {
    // Changes the size and then returns to the 300 by 300 set in SetUp, so the numbers are
    // comparable with a layout taken without the resize.
    tree->set_size(500, 500);
    tree->set_size(300, 300);
    return layout();
  };
  // The first path adds four nested categories at once, the second branches off the existing a,
  // and the third adds only a leaf item to b, which already has a child category.
  tree->add_item(filed(), "/a/b/c/d/");
  tree->add_item(filed(), "/a/x/y/");
  tree->add_item(filed(), "/a/b/");
  const std::vector<int32_t> built = layout();
  EXPECT_EQ(built, relaid());
  tree->clear();
  EXPECT_EQ(layout(), relaid());
}

TEST_F(DirectoryTreeTest, AWidgetThatCannotBeFiledStaysTheCallers) {
  Widget elsewhere;
  Widget owned_by_caller;
  ASSERT_FALSE(elsewhere.add_child(&owned_by_caller));
  // The widget already has a parent, so the tree must leave it there. Its delete flag must stay
  // false too, because it lives on the stack.
  tree->add_item(&owned_by_caller, "/a/");
  EXPECT_EQ(owned_by_caller.get_parent(), &elsewhere);
  EXPECT_FALSE(owned_by_caller.get_parent_deletes());
  // A null widget has to be accepted without a crash.
  tree->add_item(nullptr, "/a/");
  // Detaches the widget before the locals are destroyed, so neither is still linked to the other
  // when its destructor runs.
  owned_by_caller.unparent();
}

}  // namespace
