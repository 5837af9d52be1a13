// The menu bar, menu options and the icon option, on a Screen with the
// test dispatcher.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/label.h"
#include "core_engine/gui/widgets/menu_bar.h"
#include "core_engine/gui/widgets/menu_option.h"
#include "core_engine/gui/widgets/menu_option_icon.h"
#include "core_engine/gui/widgets/pop_up_menu.h"
#include "core_engine/gui/widgets/separator.h"
#include "tests/core_engine/gui/widgets/dispatch_fixture.h"

namespace {

// An XPM image of 2 by 2 pixels with one colour and one character per pixel: the letter a stands
// for red.
const char* const kIcon[] = {
    "2 2 1 1",
    "a c #FF0000",
    "aa",
    "aa",
};

class MenuBarTest : public DispatchTest {};

TEST_F(MenuBarTest, EntryPushOpensItsMenuDirectlyBelowIt) {
  // The bar and the menus are held by pointer so that a menu can be destroyed while the bar still
  // exists.
  auto bar = std::make_unique<MenuBar>();
  auto file = std::make_unique<PopUpMenu>();
  auto edit = std::make_unique<PopUpMenu>();
  for (auto [menu, text] : {std::pair{file.get(), "open"}, std::pair{edit.get(), "copy"}}) {
    auto* option = new MenuOption(text);
    // The option comes from a plain new, so its parent has to delete it.
    option->set_parent_deletes();
    menu->add_option_widget(option);
  }
  place(*screen, *bar, 20, 10, 300, 30);
  MenuOptionIcon* first = bar->add_submenu("File", file.get());
  MenuOptionIcon* second = bar->add_submenu("Edit", kIcon, edit.get());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Lays out the entries. Their positions are needed both for the comparison below and for placing
  // the menu when an entry is pushed.
  bar->resize_childs();
  ASSERT_GT(second->get_global_x(), first->get_global_x());
  second->push_signal();
  EXPECT_EQ(edit->get_parent(), screen.get());
  EXPECT_EQ(edit->get_pos_x(), second->get_global_x());
  // The menu's top edge lies at the entry's bottom edge, in global coordinates because the menu
  // becomes a child of the screen.
  EXPECT_EQ(edit->get_pos_y(), second->get_global_y() + second->get_height());
  EXPECT_TRUE(edit->is_visible());
  ASSERT_FALSE(dispatcher->get_modal_stack().empty());
  EXPECT_EQ(dispatcher->get_modal_stack().back(), edit.get());
  // Only the pushed entry's menu is attached to the screen. The other one still has no parent.
  EXPECT_EQ(file->get_parent(), nullptr);
  edit->close();
  EXPECT_TRUE(dispatcher->get_modal_stack().empty());
  // A menu destroyed before the bar is forgotten.
  file.reset();
  first->push_signal();
  EXPECT_TRUE(dispatcher->get_modal_stack().empty());
}

TEST_F(MenuBarTest, SeparatorIsPackedAtTheEnd) {
  MenuBar bar;
  EXPECT_EQ(bar.get_type(), "MenuBar");
  bar.add_submenu("File", nullptr);
  bar.add_separator();
  const HBox& row = bar.get_bar();
  // The entry, added here without a menu, comes first and the separator second. Only the entry is
  // counted by get_entries.
  ASSERT_EQ(row.get_child_count(), 2);
  EXPECT_NE(dynamic_cast<Separator*>(row.get_child(1)), nullptr);
  EXPECT_TRUE(row.get_child(1)->get_parent_deletes());
  EXPECT_EQ(bar.get_entries().size(), 1u);
}

TEST_F(MenuBarTest, OptionsLooksAndIcons) {
  MenuOption option("entry");
  EXPECT_EQ(option.get_type(), "MenuOption");
  EXPECT_EQ(option.get_class(), "menuoption");
  EXPECT_EQ(option.get_cursor_mode(), CURSOR_SELECT);
  EXPECT_EQ(option.get_label().get_cursor_mode(), CURSOR_SELECT);
  EXPECT_EQ(option.get_style_normal().get_mode(), StyleBox::FLAT);
  EXPECT_EQ(option.get_style_normal().get_flat_center_color(), RGBA_Color(190, 190, 190, 255));
  EXPECT_EQ(option.get_style_over().get_flat_center_color(), RGBA_Color(230, 230, 230, 255));
  EXPECT_EQ(option.get_style_pressed().get_flat_center_color(), RGBA_Color(230, 230, 230, 255));
  EXPECT_EQ(option.get_label().get_justify(), Label::JUSTIFY_LEFT);
  int selected = 0;
  option.selected.connect([&selected] { ++selected; });
  // Pushing the option and calling selected_signal directly each emit selected once, which makes
  // two.
  option.push_signal();
  option.selected_signal();
  EXPECT_EQ(selected, 2);

  MenuOptionIcon plain("only text");
  EXPECT_EQ(plain.get_type(), "MenuOptionIcon");
  EXPECT_FALSE(plain.has_icon());
  // Without an icon the label itself is the content, with no row around it.
  EXPECT_EQ(plain.get_content(), &plain.get_label());
  EXPECT_EQ(plain.get_text(), "only text");

  MenuOptionIcon with_icon("icon", kIcon);
  ASSERT_TRUE(with_icon.has_icon());
  auto* row = dynamic_cast<HBox*>(with_icon.get_content());
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->get_separation(), 4);
  // Must hold before the records are indexed. The icon comes first at its own size, and the label
  // after it takes the remaining width.
  ASSERT_EQ(row->get_records().size(), 2u);
  EXPECT_EQ(row->get_records()[0].child, with_icon.get_icon());
  EXPECT_FALSE(row->get_records()[0].expand);
  EXPECT_EQ(row->get_records()[1].child, &with_icon.get_label());
  EXPECT_TRUE(row->get_records()[1].expand);
}

}  // namespace
