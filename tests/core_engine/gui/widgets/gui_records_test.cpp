/*
 * Pins down the plain data types under the widgets: the two-way table of key names, the text an
 * event gives for debugging, the swapping of mouse buttons and the edges of an area. No fixture,
 * renderer or dispatcher is needed, as each check calls a function or fills a record directly. The
 * expected strings are compared character by character, spaces included.
 */
#include <cstdint>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/area.h"
#include "core_engine/gui/widgets/event.h"
#include "core_engine/gui/widgets/gui_constants.h"
#include "core_engine/gui/widgets/key_names.h"

namespace {

TEST(KeyNamesTest, EveryNamedCodeRoundTripsAndOthersHaveNone) {
  std::set<std::string> names;
  int named = 0;
  // The range starts below zero and runs past the highest named code, so it covers the gaps and
  // both ends of the table.
  for (int32_t code = -5; code < 400; ++code) {
    const char* name = get_key_name(code);
    if (name == nullptr) continue;
    ++named;
    // insert reports false for a name seen before, so two codes sharing a name fail here.
    EXPECT_TRUE(names.insert(name).second) << name;
    EXPECT_EQ(get_key_code(name), code) << name;
  }
  // The constant and the literal are checked separately; adding a key means changing both.
  EXPECT_EQ(named, KEY_NAME_COUNT);
  EXPECT_EQ(named, 233);
}

TEST(KeyNamesTest, NamedAndUnnamedCases) {
  struct Case {
    const char* name;
    int32_t code;
  };
  const Case cases[] = {
      {"KEY_FIRST", 0},       {"KEY_11", 322},      {"KEY_12", 323},       {"KEY_a", 97},
      {"KEY_z", 122},         {"KEY_WORLD_0", 160}, {"KEY_WORLD_95", 255}, {"KEY_KP0", 256},
      {"KEY_KP_EQUALS", 272}, {"KEY_F1", 282},      {"KEY_F15", 296},      {"KEY_NUMLOCK", 300},
      {"KEY_EURO", 321},      {"KEY_9", 57},        {"KEY_DELETE", 127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(get_key_code(c.name), c.code);
    ASSERT_NE(get_key_name(c.code), nullptr);
    EXPECT_STREQ(get_key_name(c.code), c.name);
  }
  // Names are case-sensitive: "KEY_a" has code 97, while "key_a" and "KEY_A" have none. The answer
  // 0 is also the code of "KEY_FIRST", so 0 alone does not prove that a name is unknown.
  for (const char* unknown : {"KEY_UNKNOWN", "", "KEY_LAST", "key_a", "KEY_A"}) {
    EXPECT_EQ(get_key_code(unknown), 0) << unknown;
  }
  EXPECT_EQ(get_key_code(nullptr), 0);
  // Some of these sit right beside named codes: 324 follows KEY_12 at 323, 297 follows KEY_F15 at
  // 296 and 128 follows KEY_DELETE at 127. The extreme values must not be used as an index.
  for (int32_t code : {1, 324, 297, 128, -1, 1 << 30, INT32_MIN}) {
    EXPECT_EQ(get_key_name(code), nullptr) << code;
  }
}

TEST(EventTest, DebugDataByKind) {
  Event fresh;
  EXPECT_EQ(fresh.type, NONE);
  EXPECT_FALSE(fresh.is_skip_to_parent());
  EXPECT_EQ(fresh.debug_data(), "Event: none");

  Event key;
  key.type = KEY;
  key.key.pressed = true;
  key.key.code = 97;
  key.key.ascii = 97;
  key.key.mod.shift = true;
  key.key.mod.control = true;
  // Each modifier word brings its own trailing space, so the text ends in one.
  EXPECT_EQ(key.debug_data(), "Event: key, code 97 asc 97 mods pressed shift control ");
  key.key.pressed = false;
  key.key.mod = {};
  key.key.mod.alt = true;
  EXPECT_EQ(key.debug_data(), "Event: key, code 97 asc 97 mods released alt ");

  Event click;
  click.type = MOUSE_BUTTON;
  click.mouse_button.button_index = 1;
  // Local and global positions are set alike here; the motion event further down uses different
  // ones and so shows which is printed where.
  click.mouse_button.x = click.mouse_button.x_global = 5;
  click.mouse_button.y = click.mouse_button.y_global = 6;
  click.mouse_button.click = true;
  EXPECT_EQ(click.debug_data(),
            "Event: mouse button, btn: 1, pos: 5, 6, global: 5, 6,  click  no_drag ");
  // The click and drag words carry a space on each side, which gives the double spaces in the
  // expected text.
  click.mouse_button.click = false;
  click.mouse_button.doubleclick = true;
  click.mouse_button.drag_mode = true;
  EXPECT_EQ(click.debug_data(),
            "Event: mouse button, btn: 1, pos: 5, 6, global: 5, 6,  doubleclick  drag ");

  Event motion;
  motion.type = MOUSE_MOTION;
  motion.mouse_motion.button_state = 4;
  motion.mouse_motion.x = -3;
  motion.mouse_motion.y = 2;
  motion.mouse_motion.x_global = 10;
  motion.mouse_motion.y_global = 20;
  motion.mouse_motion.x_relative = 1;
  motion.mouse_motion.y_relative = -1;
  EXPECT_EQ(motion.debug_data(),
            "Event: mouse motion, btn: 4, pos: -3, 2, global: 10, 20, rel: 1, -1,  no_drag ");

  // These kinds have no text of their own and yield the bare prefix, without even the word "none"
  // of a fresh event.
  for (int32_t kind : {int32_t{MOUSE_WHEEL}, int32_t{QUIT_PROGRAM}, int32_t{WINDOW_RESIZE},
                       int32_t{FOCUS_CHANGE}, 42}) {
    Event other;
    other.type = kind;
    EXPECT_EQ(other.debug_data(), "Event: ") << kind;
  }

  Event copy = click;
  // The skip mark belongs to the copy alone; the event it was made from stays unmarked.
  copy.set_skip_to_parent(true);
  EXPECT_TRUE(copy.is_skip_to_parent());
  EXPECT_FALSE(click.is_skip_to_parent());
  EXPECT_EQ(copy.mouse_button.x_global, 5);
}

TEST(EventTest, InvertButtonsSwapsLeftAndRight) {
  struct Case {
    uint8_t state;
    uint8_t inverted;
  };
  // The state is a bit mask in which 1 and 4 change places and 2 stays. So 3, which is 1 + 2,
  // becomes 4 + 2 = 6, and 5 holds both swapped bits and does not change.
  for (const Case& c : {Case{5, 5}, Case{1, 4}, Case{4, 1}, Case{2, 2}, Case{3, 6}, Case{0, 0}}) {
    Event e;
    e.type = MOUSE_MOTION;
    e.mouse_motion.button_state = c.state;
    e.mouse_motion.invert_buttons();
    EXPECT_EQ(e.mouse_motion.button_state, c.inverted) << int{c.state};
  }
  // The index is a plain number and not a mask: 1 and 3 change places, 2 stays.
  for (const Case& c : {Case{1, 3}, Case{3, 1}, Case{2, 2}}) {
    Event e;
    e.type = MOUSE_BUTTON;
    e.mouse_button.button_index = c.state;
    e.mouse_button.invert_buttons();
    EXPECT_EQ(e.mouse_button.button_index, c.inverted) << int{c.state};
  }
}

TEST(GeometryTest, AreaContainsIsHalfOpen) {
  const Area area(10, 20, 30, 40);
  EXPECT_TRUE(area.contains(Point(10, 20)));
  // The last point inside is (10 + 30 - 1, 20 + 40 - 1) = (39, 59); x 40 and y 60 are already
  // outside.
  EXPECT_TRUE(area.contains(Point(39, 59)));
  EXPECT_FALSE(area.contains(Point(40, 20)));
  EXPECT_FALSE(area.contains(Point(10, 60)));
  EXPECT_FALSE(area.contains(Point(9, 20)));
  const Area empty(10, 20, 0, 40);
  // Row 25 is within the height, so it is the zero width alone that keeps each point out, even x
  // 10.
  for (int x = 0; x < 50; ++x) EXPECT_FALSE(empty.contains(Point(x, 25)));
}

}  // namespace
