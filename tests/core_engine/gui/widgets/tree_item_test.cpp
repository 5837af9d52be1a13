// Tree items in a tree on the recording back end, their expanders pressed
// through real SDL events pumped into the platform importer.
#include "core_engine/gui/widgets/tree_item.h"

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/tree.h"
#include "core_engine/misc/logging/logger.h"
#include "tests/core_engine/gui/input/platform_input_fixture.h"

namespace {

// The index of the picture a switcher shows; -1 for none or several.
int32_t shown(PixmapSwitcher& switcher) {
  int32_t found = -1;
  for (size_t i = 0; i < switcher.get_pix_count(); ++i) {
    if (!switcher.get_pix(i)->is_visible()) continue;
    if (found >= 0) return -1;
    found = static_cast<int32_t>(i);
  }
  return found;
}

// A tree placed on the screen with a counter for the button events that reach it. An event the
// expander consumes does not raise the counter, so it tells consumed from bubbling ones.
class TreeItemTest : public PlatformInputTest {
 protected:
  void SetUp() override {
    PlatformInputTest::SetUp();
    tree = std::make_unique<Tree>();
    ASSERT_FALSE(screen->add_child(tree.get()));
    tree->set_pos(20, 30);
    tree->set_size(400, 300);
    tree->input.connect([this](Event* e) {
      if (e->type == MOUSE_BUTTON) ++buttons_at_tree;
      return false;
    });
  }
  // The tree goes before the base fixture is torn down.
  void TearDown() override {
    tree.reset();
    PlatformInputTest::TearDown();
  }
  // A press or release on the middle of the item's expander.
  void click_expander(TreeItem& item, bool down) {
    // Tests add items just before they click, so the screen is drawn first and the expander's
    // position and size are read afterwards.
    screen->draw_tree();
    PixmapSwitcher& expander = item.get_expander();
    const int32_t x = expander.get_global_x() + expander.get_width() / 2;
    const int32_t y = expander.get_global_y() + expander.get_height() / 2;
    // Sends one half of a click, with the motion in front to bring the pointer there. A full click
    // takes two calls, first with down true and then false.
    run({motion(x, y, 0, 0), button(down, SDL_BUTTON_LEFT, x, y)});
  }

  std::unique_ptr<Tree> tree;
  int buttons_at_tree = 0;
};

TEST_F(TreeItemTest, BuiltWithItsNamesAndPictures) {
  TreeItem item;
  EXPECT_EQ(item.get_type(), "TreeItem");
  EXPECT_EQ(tree->get_type(), "Tree");
  EXPECT_EQ(item.label.get_text(), "");
  EXPECT_EQ(item.get_expander().get_pix_count(), 9u);
  // A new item has no children and shows the last of the nine pictures, index 8.
  EXPECT_EQ(shown(item.get_expander()), 8);
  EXPECT_EQ(item.get_connector().get_pix_count(), 2u);
  EXPECT_FALSE(item.get_children_row().is_visible());
  EXPECT_FALSE(item.is_collapsed());
  EXPECT_EQ(item.get_last_child(), 0);
  // The connector's pictures are the expander's first and last.
  EXPECT_EQ(item.get_connector().get_pix(0)->get_width(),
            item.get_expander().get_pix(0)->get_width());
  // Every item's panels show the same decoded pictures, not copies.
  TreeItem other;
  // Comparing texture pointers proves the sharing; two equal but separate textures would fail
  // here.
  for (size_t i = 0; i < TreeItem::kExpanderImages; ++i) {
    EXPECT_EQ(other.get_expander().get_pix(i)->get_texture().get(),
              item.get_expander().get_pix(i)->get_texture().get());
  }
  EXPECT_EQ(item.get_connector().get_pix(0)->get_texture().get(),
            item.get_expander().get_pix(0)->get_texture().get());
  EXPECT_EQ(item.get_connector().get_pix(1)->get_texture().get(),
            item.get_expander().get_pix(TreeItem::kExpanderImages - 1)->get_texture().get());
  EXPECT_TRUE(tree->get_hscrollbar() != nullptr && tree->get_vscrollbar() != nullptr);
  EXPECT_TRUE(tree->clip_box.get_clip_horizontal());
  EXPECT_TRUE(tree->clip_box.get_clip_vertical());
}

TEST_F(TreeItemTest, ChildrenConnectorsAndTheExpander) {
  // Each case builds its own items, which go out of scope when it returns, so the cases do not
  // depend on one another.
  struct Case {
    const char* name;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"an item without children: a press only inverts the flag, a release does nothing",
       [this] {
         TreeItem root;
         tree->set_root(&root);
         // The press is consumed and the tree sees nothing, while the release below passes through
         // and raises its count to 1.
         click_expander(root, true);
         EXPECT_TRUE(root.is_collapsed());
         EXPECT_FALSE(root.get_children_row().is_visible());
         EXPECT_EQ(buttons_at_tree, 0);
         click_expander(root, false);
         EXPECT_TRUE(root.is_collapsed());
         EXPECT_EQ(buttons_at_tree, 1);
         // The second press flips the flag back to expanded, but the row stays hidden because
         // there is no child to show.
         click_expander(root, true);
         EXPECT_FALSE(root.is_collapsed());
         EXPECT_FALSE(root.get_children_row().is_visible());
         click_expander(root, false);
       }},
      {"the expander collapses and expands an item with children",
       [this] {
         TreeItem root;
         TreeItem child;
         tree->set_root(&root);
         root.add_tree_item(&child);
         EXPECT_TRUE(root.get_children_row().is_visible());
         // With a child present the flag also drives the row: the first click hides it and the
         // second brings it back.
         click_expander(root, true);
         click_expander(root, false);
         EXPECT_TRUE(root.is_collapsed());
         EXPECT_FALSE(root.get_children_row().is_visible());
         click_expander(root, true);
         click_expander(root, false);
         EXPECT_FALSE(root.is_collapsed());
         EXPECT_TRUE(root.get_children_row().is_visible());
       }},
      {"a second child turns the first to a sibling",
       [] {
         TreeItem root;
         TreeItem first;
         TreeItem second;
         root.add_tree_item(&first);
         // A lone child is the last one. Adding the second must refresh this earlier connector
         // too, not just the new item's.
         EXPECT_EQ(shown(first.get_connector()), TreeItem::kConnectorLast);
         root.add_tree_item(&second);
         EXPECT_EQ(shown(first.get_connector()), TreeItem::kConnectorSibling);
         EXPECT_EQ(shown(second.get_connector()), TreeItem::kConnectorLast);
         EXPECT_EQ(first.get_last_child(), 0);
         EXPECT_EQ(second.get_last_child(), 1);
         EXPECT_EQ(second.get_parent_item(), &root);
         EXPECT_EQ(root.get_tree_children(), (std::vector<TreeItem*>{&first, &second}));
       }},
      {"removing the last child makes the previous one last",
       [] {
         TreeItem root;
         TreeItem first;
         TreeItem second;
         // Held by a pointer so that it can be destroyed in the middle of the case, while its
         // siblings live on.
         auto third = std::make_unique<TreeItem>();
         root.add_tree_item(&first);
         root.add_tree_item(&second);
         root.add_tree_item(third.get());
         EXPECT_EQ(shown(second.get_connector()), TreeItem::kConnectorSibling);
         // Destroying the third promotes the second to last and leaves the first as a sibling.
         // Unparenting the second then does the same for the first, without destroying anything.
         third.reset();
         EXPECT_EQ(shown(second.get_connector()), TreeItem::kConnectorLast);
         EXPECT_EQ(shown(first.get_connector()), TreeItem::kConnectorSibling);
         second.unparent();
         EXPECT_EQ(shown(first.get_connector()), TreeItem::kConnectorLast);
         EXPECT_EQ(root.get_tree_children(), std::vector<TreeItem*>{&first});
       }},
      {"removing the only child hides the children row",
       [] {
         TreeItem root;
         auto only = std::make_unique<TreeItem>();
         root.add_tree_item(only.get());
         EXPECT_TRUE(root.get_children_row().is_visible());
         // The row's visibility follows the list of children: it is hidden again once that list is
         // empty.
         only.reset();
         EXPECT_FALSE(root.get_children_row().is_visible());
         EXPECT_TRUE(root.get_tree_children().empty());
       }},
      {"the root set by set_root is the last child",
       [this] {
         TreeItem root;
         EXPECT_EQ(shown(root.get_connector()), TreeItem::kConnectorLast);
         // A new item shows the last-child picture although its flag is 0, so the flag and the
         // picture agree only after a refresh.
         root.set_last_child(0);
         root.refresh_connector();
         EXPECT_EQ(shown(root.get_connector()), TreeItem::kConnectorSibling);
         // set_root raises the flag to 1 and updates the connector itself, with no separate
         // refresh.
         tree->set_root(&root);
         EXPECT_EQ(root.get_last_child(), 1);
         EXPECT_EQ(shown(root.get_connector()), TreeItem::kConnectorLast);
         // The root hangs from a panel and not directly from the tree widget.
         EXPECT_EQ(root.get_parent()->get_type(), "Panel");
       }},
      {"a stranger in the child column is reported when it goes",
       [this] {
         TreeItem root;
         TreeItem child;
         root.add_tree_item(&child);
         auto stranger = std::make_unique<Widget>();
         // Added straight to the column, bypassing add_tree_item, so the item never lists it as a
         // child.
         ASSERT_FALSE(root.get_child_column().add_child(stranger.get()));
         // Taking the log drops earlier messages, so the single call counted below comes from the
         // stranger's destruction.
         logger.take();
         stranger.reset();
         const auto calls = logger.take();
         ASSERT_EQ(calls.size(), 1u);
         EXPECT_EQ(calls[0].message, "TREE ITEM CHILD DEAD THAT I DONT HAVE\n");
         EXPECT_EQ(calls[0].module, "Tree");
         EXPECT_EQ(calls[0].level, Logger::ERROR_MINOR);
         // The real child stays listed, and the row stays visible despite the report.
         EXPECT_EQ(root.get_tree_children(), std::vector<TreeItem*>{&child});
         EXPECT_TRUE(root.get_children_row().is_visible());
       }},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message. The counter is reset next, because all cases run on the
    // same tree.
    SCOPED_TRACE(c.name);
    buttons_at_tree = 0;
    c.run();
  }
}

TEST_F(TreeItemTest, ARefusedChildIsNotListed) {
  TreeItem root;
  TreeItem other;
  TreeItem child;
  other.add_tree_item(&child);
  // The child already belongs to the other item, so the second add is refused and must leave no
  // trace: no list entry, no visible row and an unchanged parent.
  root.add_tree_item(&child);
  EXPECT_TRUE(root.get_tree_children().empty());
  EXPECT_FALSE(root.get_children_row().is_visible());
  EXPECT_EQ(child.get_parent_item(), &other);
  // An item cannot become its own child; like the null pointer below, it is turned away and
  // nothing is listed.
  root.add_tree_item(&root);
  EXPECT_TRUE(root.get_tree_children().empty());
  root.add_tree_item(nullptr);
  EXPECT_TRUE(root.get_tree_children().empty());
}

TEST_F(TreeItemTest, AParentItemThatGoesFirstLeavesNoStalePointer) {
  // Declared outside the block so that it outlives its parent, the reverse of the usual order,
  // where a child goes first.
  TreeItem child;
  {
    TreeItem parent;
    parent.add_tree_item(&child);
    EXPECT_EQ(child.get_parent_item(), &parent);
  }
  // Both links must be cleared by the parent's destruction: the item pointer and the widget's own
  // parent.
  EXPECT_EQ(child.get_parent_item(), nullptr);
  EXPECT_EQ(child.get_parent(), nullptr);
}

}  // namespace
