#pragma once

#include <cstdint>

// The window layer's input record: five 8-byte words, read by byte offset
// by the GUI's platform importer. Kept apart from the GUI's own event type,
// whose wheel fields sit elsewhere.
struct RawInputEvent {
  enum Type : int32_t {
    NONE = 0,
    KEY = 1,
    MOUSE_MOTION = 2,
    MOUSE_BUTTON = 3,
    MOUSE_WHEEL = 4,
    QUIT_PROGRAM = 7,
    WINDOW_RESIZE = 8,
    FOCUS_CHANGE = 9
  };

  struct Key {
    uint8_t pressed;
    uint8_t unused0;
    uint16_t code;       // macOS virtual key code, 0 to 127
    uint16_t character;  // Latin-1 byte, sign-extended
    uint8_t shift;
    uint8_t alt;
    uint8_t control;
    uint8_t command;
  };
  struct Motion {
    int32_t unused0;
    int32_t x;
    int32_t y;
    int32_t unused1[2];
    int32_t x_relative;
    int32_t y_relative;
  };
  struct Button {
    uint8_t button;  // 1 left, 2 right, otherwise 1 << platform number (middle 4)
    uint8_t unused0[3];
    int32_t x;
    int32_t y;
    int32_t unused1[2];
    uint8_t pressed;
    uint8_t unused2[3];
  };
  struct Wheel {
    int32_t unused0;
    int32_t horizontal;
    int32_t vertical;
    int32_t x;
    int32_t y;
  };

  // Laid out as the GUI event's window records.
  struct Resize {
    int32_t width;
    int32_t height;
  };
  struct Focus {
    uint8_t focus_in;
    uint8_t focus_out;
  };

  int32_t unused = 0;
  int32_t type = NONE;
  union {
    Key key;
    Motion motion;
    Button button;
    Wheel wheel;
    Resize resize;
    Focus focus;
    uint8_t bytes[32] = {};
  };
};

static_assert(sizeof(RawInputEvent) == 40, "the importer reads a 40-byte record");
