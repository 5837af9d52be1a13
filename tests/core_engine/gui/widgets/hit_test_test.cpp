/*
 * Asks the dispatcher's hit test directly which widget lies under a point, without sending events.
 * Three overlapping widgets are probed while the input mode of the upper one changes, and the
 * answer is a widget, or null with or without the discard flag. A second test uses the same layout
 * to see which widget's cursor change reaches the cursor manager.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core_engine/gui/widgets/widget_fixture.h"

namespace {

class HitTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    screen->set_size(200, 200);
    // The button covers 10 to 59 on both axes and lies under the overlay, which covers 0 to 99.
    // The corner covers 80 to 89, so (95, 95) hits the overlay but not its child.
    button.set_pos(10, 10);
    button.set_size(50, 50);
    screen->add_child(&button);
    overlay.set_pos(0, 0);
    overlay.set_size(100, 100);
    overlay.change_priority(PRIORITY_HIGH);
    screen->add_child(&overlay);
    corner.set_pos(80, 80);
    corner.set_size(10, 10);
    overlay.add_child(&corner);
  }
  Widget* at(int x, int y, bool& discard) {
    // Cleared before each probe, so a true left by an earlier one cannot pass for an answer.
    discard = false;
    return EventImportBase::find_widget_at(screen.get(), x, y, discard);
  }

  Widget button;
  Widget overlay;
  Widget corner;
};

TEST_F(HitTest, InputModesDecideWhoTakesThePointer) {
  struct Case {
    const char* mode;
    int x, y;
    Widget* expected;
    bool discard;
  };
  // "childs" lets a point through where no child is hit, while "childs-or-discard" swallows it
  // there. Swallowed points give null and the flag.
  const std::vector<Case> cases = {
      {"process", 20, 20, &overlay, false},
      {"process", 85, 85, &corner, false},
      {"ignore", 20, 20, &button, false},
      {"discard", 20, 20, nullptr, true},
      {"childs", 20, 20, &button, false},
      {"childs", 85, 85, &corner, false},
      {"childs", 95, 95, screen.get(), false},
      {"childs-or-discard", 20, 20, nullptr, true},
      {"childs-or-discard", 85, 85, &corner, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " at " + std::to_string(c.x));
    overlay.set_input_mode(c.mode);
    bool discard = false;
    EXPECT_EQ(at(c.x, c.y, discard), c.expected);
    EXPECT_EQ(discard, c.discard);
  }
  overlay.set_input_mode("process");
  overlay.hide();
  bool discard = false;
  EXPECT_EQ(at(20, 20, discard), &button);
  // Outside the screen the answer is null without the flag. Column 200 is the first one past a
  // width of 200.
  EXPECT_EQ(at(-1, 20, discard), nullptr);
  EXPECT_EQ(at(200, 20, discard), nullptr);
}

// Records the modes it is asked to show.
class RecordingCursors : public CursorManagerBase {
 public:
  explicit RecordingCursors(std::vector<int32_t>& out) : shown(out) {}
  void set_cursor_mode(int32_t mode) override { shown.push_back(mode); }
  std::vector<int32_t>& shown;
};

TEST_F(HitTest, CursorRefreshesOnlyForTheWidgetUnderThePointer) {
  std::vector<int32_t> shown;
  dispatcher->install_cursor_manager(std::make_unique<RecordingCursors>(shown));
  dispatcher->set_toplevel_widget(screen.get());
  // Puts the pointer over the corner; the button does not reach that far.
  dispatcher->set_mouse_pos(Point(85, 85));
  EXPECT_EQ(dispatcher->warps.size(), 1u);
  // The button's new mode is stored for later, but nothing is shown because the pointer is
  // elsewhere.
  button.set_cursor_mode(CURSOR_TEXT);
  EXPECT_TRUE(shown.empty());
  corner.set_cursor_mode(CURSOR_BUSY);
  EXPECT_EQ(shown, std::vector<int32_t>{CURSOR_BUSY});
  EXPECT_EQ(dispatcher->get_cursor_mode(), CURSOR_BUSY);
}

}  // namespace
