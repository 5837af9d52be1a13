#pragma once

#include <cstdint>
#include <string>

#include "core_engine/gui/widgets/gui_constants.h"
#include "core_engine/gui/widgets/modifier_status.h"

// One input event, copied by value. Only the record of `type` is meaningful;
// the records share their storage.
struct Event {
  struct Key {
    bool pressed;
    uint16_t code;
    // The character the key produces, 0 for none.
    uint16_t ascii;
    ModifierStatus mod;
    // The key was already down: an automatic repeat.
    bool echo;
  };
  struct Mouse_Motion {
    // Bits: 1 left, 2 middle, 4 right.
    uint8_t button_state;
    int32_t x;
    int32_t y;
    int32_t x_global;
    int32_t y_global;
    int32_t x_relative;
    int32_t y_relative;
    bool drag_mode;
    bool dragging;

    // Swaps the left and right bits for left-handed mice; bits above the
    // three buttons are cleared.
    void invert_buttons() {
      button_state = static_cast<uint8_t>((button_state & 1) << 2 | (button_state & 4) >> 2 |
                                          (button_state & 2));
    }
  };
  struct Mouse_Button {
    // 1 left, 2 middle, 3 right.
    uint8_t button_index;
    int32_t x;
    int32_t y;
    int32_t x_global;
    int32_t y_global;
    bool pressed;
    bool click;
    bool doubleclick;
    bool drag_mode;
    bool dragging;
    ModifierStatus mod;

    void invert_buttons() {
      if (button_index == 1) {
        button_index = 3;
      } else if (button_index == 3) {
        button_index = 1;
      }
    }
  };
  struct Mouse_Wheel {
    bool up;
    bool down;
    bool left;
    bool right;
    int32_t x;
    int32_t y;
    int32_t x_global;
    int32_t y_global;
    ModifierStatus mod;
  };
  struct Joystick_Motion {
    uint8_t axis;
    int32_t axis_value;
  };
  struct Joystick_Button {
    uint8_t button_index;
  };
  struct WindowResize {
    int32_t new_width;
    int32_t new_height;
  };
  struct FocusChange {
    bool focus_in;
    bool focus_out;
  };

  // Every record zeroed, kind NONE.
  Event();

  bool is_skip_to_parent() const { return skip_to_parent; }
  void set_skip_to_parent(bool on) { skip_to_parent = on; }

  // One line for logs: "Event: " and the kind's fields.
  std::string debug_data() const;

  bool skip_to_parent;
  int32_t type;
  union {
    Key key;
    Mouse_Motion mouse_motion;
    Mouse_Button mouse_button;
    Mouse_Wheel mouse_wheel;
    Joystick_Motion joystick_motion;
    Joystick_Button joystick_button;
    WindowResize resize;
    FocusChange focus_change;
  };
};
