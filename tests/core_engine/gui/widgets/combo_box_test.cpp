// The combo box: options in its pop-up menu, choosing and opening.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/combo_box.h"
#include "core_engine/gui/widgets/menu_option.h"
#include "core_engine/gui/widgets/skin.h"
#include "tests/core_engine/gui/widgets/dispatch_fixture.h"

namespace {

// Owns the combo box and records in `chosen`, in order, each text that selection_changed emits.
// The box is destroyed before the base fixture is torn down.
class ComboBoxTest : public DispatchTest {
 protected:
  void SetUp() override {
    DispatchTest::SetUp();
    combo = std::make_unique<ComboBox>();
    combo->selection_changed.connect([this](const std::string& t) { chosen.push_back(t); });
  }
  void TearDown() override {
    combo.reset();
    DispatchTest::TearDown();
  }
  // Looks the option up by its current position in the menu, so an index means another option
  // after an earlier one is removed. Gives nullptr when the widget there is not a MenuOption.
  MenuOption* option(int32_t i) {
    return dynamic_cast<MenuOption*>(combo->get_menu().get_option_widget(i));
  }
  std::unique_ptr<ComboBox> combo;
  std::vector<std::string> chosen;
};

TEST_F(ComboBoxTest, BuiltAsATextFieldAndAnArrowButton) {
  EXPECT_EQ(combo->get_type(), "ComboBox");
  // The box itself refuses focus; its button takes it instead.
  EXPECT_FALSE(combo->can_focus());
  ASSERT_EQ(combo->get_records().size(), 2u);
  EXPECT_EQ(combo->get_records()[0].child, combo->get_text());
  EXPECT_TRUE(combo->get_records()[0].expand);
  EXPECT_EQ(combo->get_records()[1].child, &combo->get_button());
  EXPECT_FALSE(combo->get_records()[1].expand);
  EXPECT_TRUE(combo->get_button().can_focus());
  EXPECT_EQ(combo->get_button().get_default_min_width(), 16);
  EXPECT_EQ(combo->get_button().get_default_min_height(), 16);
  auto* arrow = dynamic_cast<Arrow*>(combo->get_button().get_content());
  ASSERT_NE(arrow, nullptr);
  EXPECT_EQ(arrow->get_arrow_type(), 1);
}

TEST_F(ComboBoxTest, ChoosingWritesTheFieldAndEmitsTheText) {
  combo->add_option("red");
  combo->add_option("green");
  combo->add_option("blue");
  ASSERT_EQ(combo->get_menu().get_option_count(), 3);
  // The menu owns the option widgets that add_option makes, so nothing here deletes them.
  EXPECT_TRUE(option(1)->get_parent_deletes());
  option(1)->push_signal();
  EXPECT_EQ(combo->get_selected(), "green");
  EXPECT_EQ(chosen, std::vector<std::string>{"green"});

  // Writing the field from code accepts a text that is not among the options and emits no signal,
  // so `chosen` keeps its single entry.
  combo->change_selection("typed");
  EXPECT_EQ(combo->get_selected(), "typed");
  EXPECT_EQ(chosen.size(), 1u);

  // Removing by text keeps the others bound to their own texts.
  combo->remove_option("red");
  // An unknown text and indexes past either end are ignored, leaving both the options and the menu
  // as they were.
  combo->remove_option("no such option");
  combo->remove_option(7);
  combo->remove_option(-1);
  EXPECT_EQ(combo->get_options(), (std::vector<std::string>{"green", "blue"}));
  ASSERT_EQ(combo->get_menu().get_option_count(), 2);
  // Removing "red" moved "blue" from index 2 to 1. Its widget must still emit "blue", so the text
  // cannot be looked up by the index it had when added.
  option(1)->push_signal();
  EXPECT_EQ(chosen.back(), "blue");
  combo->remove_option(0);
  EXPECT_EQ(combo->get_options(), std::vector<std::string>{"blue"});

  combo->clear();
  EXPECT_TRUE(combo->get_options().empty());
  EXPECT_EQ(combo->get_menu().get_option_count(), 0);
  // Clearing empties the list and the menu but leaves the field showing the last choice.
  EXPECT_EQ(combo->get_selected(), "blue");
}

TEST_F(ComboBoxTest, ButtonOpensTheMenuUnderTheBoxAtItsWidth) {
  combo->add_option("one");
  place(*screen, *combo, 50, 60, 200, 24);
  combo->get_button().push_signal();
  PopUpMenu& menu = combo->get_menu();
  EXPECT_EQ(menu.get_parent(), screen.get());
  EXPECT_EQ(menu.get_pos_x(), 50);
  // The menu opens at the box's lower edge, 60 + 24 = 84, and takes the box's left edge and width.
  // It is a child of the screen, not of the box, and goes on top of the modal stack.
  EXPECT_EQ(menu.get_pos_y(), 84);
  EXPECT_EQ(menu.get_width(), 200);
  ASSERT_FALSE(dispatcher->get_modal_stack().empty());
  EXPECT_EQ(dispatcher->get_modal_stack().back(), &menu);
  // Choosing an option also closes the menu: it leaves both the screen and the modal stack before
  // the test reads them.
  option(0)->push_signal();
  EXPECT_EQ(menu.get_parent(), nullptr);
  EXPECT_TRUE(dispatcher->get_modal_stack().empty());
  EXPECT_EQ(chosen, std::vector<std::string>{"one"});
}

TEST_F(ComboBoxTest, SkinColourAndTexture) {
  Skin skin;
  skin.set_str_var("default_color", "#102030");
  combo->set_skin_internal(&skin);
  EXPECT_EQ(combo->get_style().get_mode(), StyleBox::FLAT);
  // Each pair of hex digits is one channel: 10, 20 and 30 are 16, 32 and 48. Alpha is not in the
  // string and comes out as 255.
  EXPECT_EQ(combo->get_style().get_flat_center_color(), RGBA_Color(16, 32, 48, 255));
}

TEST_F(ComboBoxTest, DestroyedWhileOpenLeavesNoModalWidget) {
  combo->add_option("one");
  place(*screen, *combo, 50, 60, 200, 24);
  // The box is already a child of the screen here, so this count includes it. Opening adds the
  // menu, and destroying the box has to remove both, which ends at one less than this count.
  const int32_t before = screen->get_child_count();
  combo->open_menu();
  ASSERT_EQ(screen->get_child_count(), before + 1);
  combo.reset();
  EXPECT_TRUE(dispatcher->get_modal_stack().empty());
  EXPECT_EQ(screen->get_child_count(), before - 1);
  // Taking the open menu down with its box must not log anything either.
  EXPECT_TRUE(logger.take().empty());
}

}  // namespace
