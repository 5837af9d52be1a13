/*
 * Checks how a drag container hands its record to another one, when it refuses, and which cursors
 * are shown meanwhile. Each gesture runs through SDL events: a press and a short motion on A make
 * the dispatcher ask for drag data, a motion onto B asks whether B would take it, and the release
 * delivers it. The fixture notes the cursor mode over B before the release, since the release
 * changes it. One test skips the events and calls the container's handler directly.
 */
#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/input/platform_cursor_manager.h"
#include "core_engine/gui/widgets/drag_container.h"
#include "core_engine/gui/widgets/drag_data.h"
#include "tests/core_engine/gui/input/platform_input_fixture.h"

namespace {

// A record with an "allow_id" and a payload.
DynamicDataStruct item(int32_t allow_id, const char* name) {
  // "allow_id" is what the receiving container compares with its own list; "name" only lets a test
  // tell one record from another.
  DynamicDataStruct d;
  d.set_int_var("allow_id", allow_id);
  d.set_str_var("name", name);
  return d;
}

// Two containers on a screen driven by real SDL events: A at (10, 10) and
// B at (300, 10), both 100 × 50.
class DragContainerTest : public PlatformInputTest {
 protected:
  void SetUp() override {
    PlatformInputTest::SetUp();
    // A fatal failure in the base SetUp returns from that function alone. Without this check the
    // loop below would go on to use a screen that may not exist.
    if (HasFatalFailure()) return;
    for (auto [w, x] : {std::pair{&a, 10}, std::pair{&b, 300}}) {
      ASSERT_FALSE(screen->add_child(w));
      w->set_pos(x, 10);
      w->set_size(100, 50);
    }
  }
  void TearDown() override {
    // Both containers are members of the fixture and are destroyed only after TearDown, so they
    // have to leave the tree before the base takes the screen down.
    a.unparent();
    b.unparent();
    PlatformInputTest::TearDown();
  }
  PlatformCursorManager* cursors() {
    return static_cast<PlatformCursorManager*>(dispatcher->get_cursor_manager());
  }
  // Press on A with `sdl_button`, move over B and release there; whether
  // the dispatcher held drag data while moving.
  bool gesture(Uint8 sdl_button = SDL_BUTTON_LEFT) {
    // The press at (50, 30) and the first motion to (60, 35) both lie on A, which covers x 10 to
    // 109 and y 10 to 59.
    run({button(true, sdl_button, 50, 30)});
    run({motion(60, 35, 10, 5)});
    // Read after the first motion, because the release clears the data again.
    const bool dragging = dispatcher->get_drag_data() != nullptr;
    // B covers x 300 to 399, so x 350 is on it; the relative step is 350 - 60 = 290.
    run({motion(350, 35, 290, 0)});
    last_mode_over_b = cursors()->get_current_mode();
    run({button(false, sdl_button, 350, 35)});
    return dragging;
  }
  std::vector<std::vector<int64_t>> cursor_calls() {
    std::vector<std::vector<int64_t>> out;
    for (const auto& call : rec()->calls()) {
      if (call.name == "set_cursor") out.push_back(call.args);
    }
    // Clearing the recorder makes the next call return only what was sent since this one, but it
    // drops the other recorded calls as well.
    rec()->clear_calls();
    return out;
  }

  DragContainer a;
  DragContainer b;
  int32_t last_mode_over_b = -1;
};

TEST_F(DragContainerTest, AGestureCopiesTheDataAcrossAndFreesTheRecord) {
  EXPECT_EQ(a.get_type(), "DragContainer");
  a.set_container_data(item(7, "sword"));
  // Without this id B would refuse the record, as it carries allow_id 7.
  b.add_allow_id(7);
  EXPECT_TRUE(gesture());
  EXPECT_EQ(last_mode_over_b, CURSOR_DRAG_DROP);
  // The record is gone once the release has been handled (ASan checks the
  // freeing), and the cursor no longer shows the drop mode.
  EXPECT_EQ(dispatcher->get_drag_data(), nullptr);
  EXPECT_NE(cursors()->get_current_mode(), CURSOR_DRAG_DROP);

  ASSERT_EQ(b.get_container_data(), a.get_container_data());
  EXPECT_EQ(b.get_container_data().get_str_var("name"), "sword");
  // Independent: editing one leaves the other.
  b.get_container_data().set_str_var("name", "axe");
  EXPECT_EQ(a.get_container_data().get_str_var("name"), "sword");
  // The same check in the other direction: A is edited after the drop and B keeps 7.
  a.get_container_data().set_int_var("allow_id", 9);
  EXPECT_EQ(b.get_container_data().get_int_var("allow_id"), 7);

  // set_container_data copies too.
  DynamicDataStruct source = item(3, "shield");
  a.set_container_data(source);
  source.set_str_var("name", "changed");
  EXPECT_EQ(a.get_container_data().get_str_var("name"), "shield");
  a.clear_container_data();
  EXPECT_TRUE(a.get_container_data().empty());
}

TEST_F(DragContainerTest, ContainerRules) {
  struct Case {
    const char* name;
    bool with_data = true;
    bool with_allow_id = true;
    Uint8 sdl_button = SDL_BUTTON_LEFT;
    // -1 no handler, 0 a handler answering false, 1 answering true.
    int handler = -1;
    bool allow_drop = true;
    bool expect_drag = true;
    bool expect_query = true;
    bool expect_taken = true;
  };
  // Columns after the name are with_data, with_allow_id, button, handler, allow_drop, then the
  // three expectations. The last row shows that a closed container still answers the query, so the
  // drop cursor appears, and refuses only at the release.
  const std::vector<Case> cases = {
      {"plain"},
      {"empty data starts no drag", false, true, SDL_BUTTON_LEFT, -1, true, false, false, false},
      {"right button with state 1", true, true, SDL_BUTTON_RIGHT, -1, true, false, false, false},
      {"no allow_id is refused", true, false, SDL_BUTTON_LEFT, -1, true, true, false, false},
      {"handler answering false", true, true, SDL_BUTTON_LEFT, 0, true, true, true, false},
      {"handler answering true", true, true, SDL_BUTTON_LEFT, 1, true, true, true, true},
      {"allow drop off", true, true, SDL_BUTTON_LEFT, -1, false, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DynamicDataStruct data;
    if (c.with_data) {
      data.set_str_var("name", "gem");
      if (c.with_allow_id) data.set_int_var("allow_id", 4);
    }
    // With with_data false this sets an empty record, which also clears what the previous case
    // left in A.
    a.set_container_data(data);
    // A marker that must survive each refused drop; its id 99 plays no part in the check.
    b.set_container_data(item(99, "kept"));
    b.clear_allow_ids();
    b.add_allow_id(4);
    b.set_allow_drop(c.allow_drop);
    // The handler of the previous case holds a reference to that pass's `asked`, so it has to be
    // gone before the next gesture.
    b.data_received.clear();
    int asked = 0;
    if (c.handler >= 0) {
      const bool answer = c.handler == 1;
      b.data_received.connect([&asked, answer](DynamicDataStruct d) {
        ++asked;
        EXPECT_EQ(d.get_str_var("name"), "gem");
        return answer;
      });
    }
    EXPECT_EQ(gesture(c.sdl_button), c.expect_drag);
    // The cursor tells whether B accepted the query, independently of whether it took the data
    // afterwards.
    EXPECT_EQ(last_mode_over_b == CURSOR_DRAG_DROP, c.expect_query);
    EXPECT_EQ(b.get_container_data().get_str_var("name"), c.expect_taken ? "gem" : "kept");
    // The handler is asked once at most, and only after the id check and allow_drop have let the
    // record through. In the "handler answering false" case it is asked once and B still keeps
    // "kept".
    EXPECT_EQ(asked, c.expect_query && c.allow_drop && c.handler >= 0 ? 1 : 0);
    // The source always keeps its data.
    EXPECT_TRUE(c.with_data ? a.get_container_data() == data : a.get_container_data().empty());
  }

  DragContainer ids;
  // A range whose start lies above its end adds nothing. The range 3 to 5 adds 3, 4 and 5, and the
  // single 4 is then appended again: the list keeps order and duplicates.
  ids.add_allow_id(5, 3);
  EXPECT_TRUE(ids.get_allow_ids().empty());
  ids.add_allow_id(3, 5);
  ids.add_allow_id(4);
  EXPECT_EQ(ids.get_allow_ids(), (std::vector<int32_t>{3, 4, 5, 4}));
  ids.clear_allow_ids();
  EXPECT_TRUE(ids.get_allow_ids().empty());
}

TEST_F(DragContainerTest, ADragIconSetsBothDragCursorsInOrder) {
  DynamicDataStruct data = item(7, "bow");
  data.set_int_var("drag_icon", 77);
  data.set_int_var("hot_x", 3);
  a.set_container_data(data);
  b.add_allow_id(7);
  // Drops the calls made so far, so that index 0 below is the first cursor set by this gesture.
  rec()->clear_calls();
  ASSERT_TRUE(gesture());
  // Flag true for the drag-data mode, false for the drop mode, the hot spot
  // from the record.
  const PlatformCursorManager::Entry* drag = cursors()->find_entry(CURSOR_DRAG_DATA);
  const PlatformCursorManager::Entry* drop = cursors()->find_entry(CURSOR_DRAG_DROP);
  ASSERT_NE(drag, nullptr);
  ASSERT_NE(drop, nullptr);
  EXPECT_EQ(drag->texture_id, 77);
  EXPECT_TRUE(drag->descriptor.flag);
  EXPECT_EQ(drag->descriptor.x, 3);
  // The record gives hot_x only, and the vertical hot spot comes out as 0.
  EXPECT_EQ(drag->descriptor.y, 0);
  EXPECT_EQ(drop->texture_id, 77);
  EXPECT_FALSE(drop->descriptor.flag);
  // The renderer's cursor slot: the drag image first, then the drop one
  // over B.
  const std::vector<std::vector<int64_t>> calls = cursor_calls();
  ASSERT_GE(calls.size(), 2u);
  // The second argument packs the flag into the low bits and the horizontal hot spot into the
  // upper 32: 3 << 32 is 12884901888, and one more with the flag set.
  EXPECT_EQ(calls[0], (std::vector<int64_t>{77, 1 | (int64_t{3} << 32), 0}));
  EXPECT_EQ(calls[1], (std::vector<int64_t>{77, int64_t{3} << 32, 0}));

  // Without an icon the cursor images stay as they were.
  DragContainer other;
  ASSERT_FALSE(screen->add_child(&other));
  other.set_pos(10, 200);
  other.set_size(100, 50);
  // This record has no "drag_icon", so the image 77 from the first gesture has to remain in the
  // entry.
  other.set_container_data(item(7, "plain"));
  run({button(true, SDL_BUTTON_LEFT, 50, 220)});
  run({motion(60, 225, 10, 5)});
  ASSERT_NE(dispatcher->get_drag_data(), nullptr);
  EXPECT_EQ(cursors()->find_entry(CURSOR_DRAG_DATA)->texture_id, 77);
  run({button(false, SDL_BUTTON_LEFT, 60, 225)});
  // The container is a local variable and has to leave the tree before it is destroyed.
  other.unparent();
}

TEST_F(DragContainerTest, OnlyDraggingMotionIsHandled) {
  Event e;
  e.type = MOUSE_MOTION;
  // drag_mode alone is not enough; the handler looks for `dragging` on a motion event. The last
  // check changes only the type and is refused again.
  e.mouse_motion.drag_mode = true;
  EXPECT_FALSE(a.handle_event(&e));
  e.mouse_motion.dragging = true;
  EXPECT_TRUE(a.handle_event(&e));
  e.type = MOUSE_BUTTON;
  EXPECT_FALSE(a.handle_event(&e));
}

}  // namespace
