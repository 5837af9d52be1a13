/*
 * Pins the binary layout of the input event record: its size, the offset of each field that is
 * read from outside, two type numbers and the zeroed starting state. The payloads of the different
 * event kinds overlap from byte 8 on, so the type at byte 4 decides which of them may be read.
 */
#include <cstddef>

#include <gtest/gtest.h>

#include "core_engine/platform/desktop/raw_input_event.h"

// The importer reads these byte positions; a change here breaks it silently.
TEST(RawInputEvent, FieldsSitAtTheBytePositionsTheImporterReads) {
  EXPECT_EQ(sizeof(RawInputEvent), 40u);
  EXPECT_EQ(offsetof(RawInputEvent, type), 4u);

  EXPECT_EQ(offsetof(RawInputEvent, key.pressed), 8u);
  EXPECT_EQ(offsetof(RawInputEvent, key.code), 10u);
  // The code at 10 and the character at 12 leave two bytes for each, and the four modifier flags
  // then follow at one byte apiece.
  EXPECT_EQ(offsetof(RawInputEvent, key.character), 12u);
  EXPECT_EQ(offsetof(RawInputEvent, key.shift), 14u);
  EXPECT_EQ(offsetof(RawInputEvent, key.alt), 15u);
  EXPECT_EQ(offsetof(RawInputEvent, key.control), 16u);
  EXPECT_EQ(offsetof(RawInputEvent, key.command), 17u);

  EXPECT_EQ(offsetof(RawInputEvent, motion.x), 12u);
  EXPECT_EQ(offsetof(RawInputEvent, motion.y), 16u);
  EXPECT_EQ(offsetof(RawInputEvent, motion.x_relative), 28u);
  EXPECT_EQ(offsetof(RawInputEvent, motion.y_relative), 32u);

  EXPECT_EQ(offsetof(RawInputEvent, button.button), 8u);
  EXPECT_EQ(offsetof(RawInputEvent, button.x), 12u);
  EXPECT_EQ(offsetof(RawInputEvent, button.y), 16u);
  // Shares byte 28 with motion.x_relative, so reading a button event as motion would take the
  // pressed state for a movement.
  EXPECT_EQ(offsetof(RawInputEvent, button.pressed), 28u);

  EXPECT_EQ(offsetof(RawInputEvent, wheel.horizontal), 12u);
  EXPECT_EQ(offsetof(RawInputEvent, wheel.vertical), 16u);
  EXPECT_EQ(offsetof(RawInputEvent, wheel.x), 20u);
  EXPECT_EQ(offsetof(RawInputEvent, wheel.y), 24u);

  EXPECT_EQ(offsetof(RawInputEvent, resize.width), 8u);
  EXPECT_EQ(offsetof(RawInputEvent, resize.height), 12u);
  EXPECT_EQ(offsetof(RawInputEvent, focus.focus_in), 8u);
  EXPECT_EQ(offsetof(RawInputEvent, focus.focus_out), 9u);
  // Stored type numbers are part of the layout too: inserting an enumerator ahead of these would
  // shift them.
  EXPECT_EQ(RawInputEvent::WINDOW_RESIZE, 8);
  EXPECT_EQ(RawInputEvent::FOCUS_CHANGE, 9);
}

TEST(RawInputEvent, StartsAsAnAllZeroNoneRecord) {
  RawInputEvent event;
  EXPECT_EQ(event.type, RawInputEvent::NONE);
  for (unsigned char byte : event.bytes) EXPECT_EQ(byte, 0);
}
