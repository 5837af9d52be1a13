// The pop-up list: a string list placed in a parent on demand.
#include <memory>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/panel.h"
#include "core_engine/gui/widgets/pop_up_list.h"
#include "tests/core_engine/gui/widgets/dispatch_fixture.h"

namespace {

class PopUpListTest : public DispatchTest {};

TEST_F(PopUpListTest, OptionsAreRowsAndPopUpPlacesItOnTop) {
  auto list = std::make_unique<PopUpList>();
  EXPECT_EQ(list->get_type(), "PopUpList");
  EXPECT_EQ(list->get_child_count(), 1);
  EXPECT_EQ(list->get_child(0), &list->get_list());
  list->add_option("first");
  list->add_option("second");
  ASSERT_EQ(list->get_list().get_item_count(), 2);
  EXPECT_EQ(list->get_list().get_item_text(1), "second");

  Panel below;
  place(*screen, below, 0, 0, 200, 200);
  list->pop_up(screen.get(), 30, 40);
  EXPECT_EQ(list->get_parent(), screen.get());
  EXPECT_EQ(list->get_pos_x(), 30);
  EXPECT_EQ(list->get_pos_y(), 40);
  // Raised: it comes before the panel in hit order.
  EXPECT_EQ(screen->get_child(0), list.get());
  list.reset();
  below.unparent();
}

}  // namespace
