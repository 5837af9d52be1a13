#pragma once

#include <algorithm>
#include <cstdint>

// Event kinds: the value of Event::type.
enum EventKind : int32_t {
  NONE = 0,
  KEY = 1,
  MOUSE_MOTION = 2,
  MOUSE_BUTTON = 3,
  MOUSE_WHEEL = 4,
  JOYSTICK_MOTION = 5,
  JOYSTICK_BUTTON = 6,
  QUIT_PROGRAM = 7,
  WINDOW_RESIZE = 8,
  FOCUS_CHANGE = 9,
};

// A widget's cursor mode and the cursor the dispatcher asks for.
enum CursorMode : int32_t {
  CURSOR_PARENT = -1,
  CURSOR_NORMAL = 0,
  CURSOR_BUSY = 1,
  CURSOR_TEXT = 2,
  CURSOR_SELECT = 3,
  CURSOR_RESIZE_TOP_LEFT = 4,
  CURSOR_RESIZE_TOP = 5,
  CURSOR_RESIZE_TOP_RIGHT = 6,
  CURSOR_RESIZE_RIGHT = 7,
  CURSOR_RESIZE_BOTTOM_RIGHT = 8,
  CURSOR_RESIZE_BOTTOM = 9,
  CURSOR_RESIZE_BOTTOM_LEFT = 10,
  CURSOR_RESIZE_LEFT = 11,
  CURSOR_DRAG_TEXT = 12,
  CURSOR_DRAG_IMAGE = 13,
  CURSOR_DRAG_DATA = 14,
  CURSOR_DRAG_DROP = 15,
  CURSOR_NO_DROP = 16,
  CURSOR_MAX = 17,
};

// The order of siblings; higher comes first.
enum WidgetPriority : int32_t {
  PRIORITY_HIGHEST = 3,
  PRIORITY_ULTRAHIGH = 2,
  PRIORITY_HIGH = 1,
  PRIORITY_NORMAL = 0,
  PRIORITY_LOW = -1,
  PRIORITY_ULTRALOW = -2,
  PRIORITY_LOWEST = -3,
};

// Sizes and positions from here on are refused.
constexpr int32_t MAX_WIDGET_SIZE = 655350001;
constexpr int32_t MAX_WIDGET_POS = MAX_WIDGET_SIZE;

// Borders, paddings and margins beyond this are taken as this: layout adds
// and subtracts several of them from a size, which must not overflow.
constexpr int32_t MAX_WIDGET_BORDER = 1 << 20;

inline int32_t clamp_widget_border(int32_t value) {
  return std::clamp(value, -MAX_WIDGET_BORDER, MAX_WIDGET_BORDER);
}

// Minimum sizes and letter spacings are held within the same limit, and
// layout sums of sizes, positions and borders are made in 64 bits and held
// within int32 before they are stored.
constexpr int32_t MAX_WIDGET_EXTENT = MAX_WIDGET_BORDER;

inline int32_t clamp_widget_extent(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, -MAX_WIDGET_EXTENT, MAX_WIDGET_EXTENT));
}

inline int32_t clamp_to_int32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}
