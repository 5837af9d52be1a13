/*
 * Turns the raw input records of the desktop window layer into events. process_events drains the
 * queue through process_event, and convert builds one Event from one record, with convert_key and
 * the key table handling keys. On the way convert updates the button, modifier and held-button
 * fields, also while the dispatcher is disabled; is_button_pressed, get_key_modifier_status and
 * set_mouse_pos answer from them later. Locking the cursor hides the pointer and stores its
 * position, and unlocking shows it and warps it back.
 */
#include "core_engine/gui/input/platform_event_import.h"

#include <utility>

#include "core_engine/gui/input/platform_cursor_manager.h"
#include "core_engine/gui/widgets/widget.h"
#include "core_engine/platform/desktop/platform_cursor.h"
#include "core_engine/platform/desktop/platform_event_queue.h"
#include "core_engine/platform/desktop/platform_window.h"
#include "core_engine/platform/desktop/raw_input_event.h"

namespace {

// Platform virtual key codes (the window layer's, laid out as an Apple
// keyboard) and the key codes they give. Codes without a key of ours (F16
// to F20, volume, language keys) are left out and give no event.
constexpr std::pair<int32_t, int32_t> kKeys[] = {
    {0, 97},
    {1, 115},
    {2, 100},
    {3, 102},
    {4, 104},
    {5, 103},
    {6, 122},
    {7, 120},
    {8, 99},
    {9, 118},
    {10, 60},
    {11, 98},
    {12, 113},
    {13, 119},
    {14, 101},
    {15, 114},
    {16, 121},
    {17, 116},
    {18, 49},
    {19, 50},
    {20, 51},
    {21, 52},
    {22, 54},
    {23, 53},
    {24, 61},
    {25, 57},
    {26, 55},
    {27, 45},
    {28, 56},
    {29, 48},
    {30, 93},
    {31, 111},
    {32, 117},
    {33, 91},
    {34, 105},
    {35, 112},
    {36, 13},
    {37, 108},
    {38, 106},
    {39, 39},
    {40, 107},
    {41, 59},
    {42, 92},
    {43, 44},
    {44, 47},
    {45, 110},
    {46, 109},
    {47, 46},
    {48, 9},
    {49, 32},
    {50, 96},
    {51, 8},
    // Right Alt counts as left Alt; right Super is the mode key.
    {52, 308},
    {53, 27},
    {55, 310},
    {56, 304},
    {57, 301},
    {58, 308},
    {59, 306},
    {60, 303},
    {61, 313},
    {62, 305},
    // The keypad.
    {65, 266},
    {67, 268},
    {69, 270},
    {71, 300},
    {75, 267},
    {76, 271},
    {78, 269},
    {81, 272},
    {82, 256},
    {83, 257},
    {84, 258},
    {85, 259},
    {86, 260},
    {87, 261},
    {88, 262},
    {89, 263},
    {91, 264},
    {92, 265},
    // Function keys, the menu key and the editing block.
    {96, 286},
    {97, 287},
    {98, 288},
    {99, 284},
    {100, 289},
    {101, 290},
    {103, 292},
    {105, 294},
    {107, 295},
    // Print Screen, at the window layer's free position for it.
    {108, 316},
    {109, 291},
    {110, 319},
    {111, 293},
    {113, 296},
    {114, 315},
    {115, 278},
    {116, 280},
    {117, 127},
    {118, 285},
    {119, 279},
    {120, 283},
    {121, 281},
    {122, 282},
    {123, 276},
    {124, 275},
    {125, 274},
    {126, 273},
};

std::unique_ptr<EventImportBase> make_platform_instance() {
  return std::make_unique<PlatformEventImport>();
}

}  // namespace

PlatformEventImport::PlatformEventImport() {
  set_cursor_manager(std::make_unique<PlatformCursorManager>());
  // Codes that kKeys leaves out keep -1, which key_code_of also returns for a code outside the
  // table. Virtual code 54, for one, has no pair and so gives no key event.
  key_table.fill(-1);
  for (const auto& [virtual_code, code] : kKeys)
    key_table[static_cast<size_t>(virtual_code)] = code;
  key_states.fill(0);
  pointer_x = pointer_y = 0;
}

PlatformEventImport::~PlatformEventImport() = default;

void PlatformEventImport::register_platform_factory() {
  set_platform_factory(&make_platform_instance);
}

int32_t PlatformEventImport::key_code_of(int32_t virtual_code) const {
  if (virtual_code < 0 || virtual_code >= kKeyTableSize) return -1;
  return key_table[static_cast<size_t>(virtual_code)];
}

void PlatformEventImport::process_events() {
  for (;;) {
    const RawInputEvent record = poll_event();
    // The empty record is passed on as well before it ends the loop, so process_event runs at
    // least once per call, even when nothing was queued.
    process_event(&record);
    if (record.type == RawInputEvent::NONE) break;
  }
}

// Fills out for a key with a code of ours and then, whatever happened to the event, follows the
// modifier keys. The record must be non-null and of type KEY, which convert has checked.
void PlatformEventImport::convert_key(const void* platform_event, Event& out) {
  const RawInputEvent::Key& key = static_cast<const RawInputEvent*>(platform_event)->key;
  const int32_t code = key_code_of(key.code);
  // A key without a code of ours gives no event; its modifier rule holds.
  if (code >= 0 && is_enabled()) {
    out.type = KEY;
    out.key.pressed = key.pressed != 0;
    out.key.code = static_cast<uint16_t>(code);
    out.key.ascii = key.character;
    // The event's modifiers come from the record itself, not from the fields updated below, which
    // get_key_modifier_status reports.
    out.key.mod.shift = key.shift != 0;
    out.key.mod.alt = key.alt != 0;
    out.key.mod.control = key.control != 0;
    out.key.mod.mode = key.command != 0;
  }
  const bool down = key.pressed != 0;
  // Switches on the virtual code, so a modifier is followed whatever the table says about it. Both
  // keys of a pair set the same flag: 56 and 60 are Shift, though the table gives them 304 and
  // 303.
  switch (key.code) {
    case 52:
    case 58:
      alt = down;
      break;
    case 55:
    case 61:
      mode = down;
      break;
    case 56:
    case 60:
      shift = down;
      break;
    case 59:
    case 62:
      control = down;
      break;
    default:
      break;
  }
}

// Records that give no event return out as constructed: a null pointer, a motion without movement,
// an unlisted button or key, or key and mouse input while the dispatcher is disabled.
Event PlatformEventImport::convert(const void* platform_event) {
  Event out;
  if (platform_event == nullptr) return out;
  const auto& record = *static_cast<const RawInputEvent*>(platform_event);
  Widget* root = input_root();
  // Event positions are relative to the root widget: with the root at (100, 50), a pointer at
  // (130, 70) becomes x 30, y 20, while x_global and y_global stay 130 and 70. Without a root both
  // pairs are equal.
  const int32_t gx = root != nullptr ? root->get_global_x() : 0;
  const int32_t gy = root != nullptr ? root->get_global_y() : 0;
  // The platform's states follow its records even while the dispatcher is
  // disabled, so a release then is not lost.
  switch (record.type) {
    case RawInputEvent::KEY:
      convert_key(platform_event, out);
      break;
    case RawInputEvent::MOUSE_MOTION: {
      const RawInputEvent::Motion& motion = record.motion;
      if (!is_enabled() || (motion.x_relative == 0 && motion.y_relative == 0)) break;
      out.type = MOUSE_MOTION;
      // A bit mask: left 1, middle 2, right 4, so left and right together give 5.
      out.mouse_motion.button_state =
          static_cast<uint8_t>((left_down ? 1 : 0) | (middle_down ? 2 : 0) | (right_down ? 4 : 0));
      out.mouse_motion.x = motion.x - gx;
      out.mouse_motion.y = motion.y - gy;
      out.mouse_motion.x_global = motion.x;
      out.mouse_motion.y_global = motion.y;
      out.mouse_motion.x_relative = motion.x_relative;
      out.mouse_motion.y_relative = motion.y_relative;
      pointer_x = motion.x;
      pointer_y = motion.y;
      break;
    }
    case RawInputEvent::MOUSE_BUTTON: {
      const RawInputEvent::Button& button = record.button;
      const bool down = button.pressed != 0;
      // A release whose press came before the window saw the pointer must
      // not leave the count below zero, where warps would stay refused.
      held_buttons = down ? held_buttons + 1 : (held_buttons > 0 ? held_buttons - 1 : 0);
      uint8_t index = 0;
      // The record numbers left 1, right 2 and middle 4, while the event's button_index is left 1,
      // middle 2, right 3. Passed through untranslated, a raw 2 would read as the middle button.
      switch (button.button) {
        case 1:
          index = 1;
          left_down = down;
          break;
        case 4:
          index = 2;
          middle_down = down;
          break;
        case 2:
          index = 3;
          right_down = down;
          break;
        default:
          break;
      }
      // A button other than these three counts in held_buttons but yields no event, so it too
      // holds back the warp in set_mouse_pos.
      if (index == 0 || !is_enabled()) break;
      out.type = MOUSE_BUTTON;
      out.mouse_button.button_index = index;
      out.mouse_button.pressed = down;
      out.mouse_button.x = button.x - gx;
      out.mouse_button.y = button.y - gy;
      out.mouse_button.x_global = button.x;
      out.mouse_button.y_global = button.y;
      break;
    }
    case RawInputEvent::MOUSE_WHEEL: {
      if (!is_enabled()) break;
      const RawInputEvent::Wheel& wheel = record.wheel;
      out.type = MOUSE_WHEEL;
      out.mouse_wheel.up = wheel.vertical < 0;
      out.mouse_wheel.down = wheel.vertical > 0;
      out.mouse_wheel.left = wheel.horizontal < 0;
      out.mouse_wheel.right = wheel.horizontal > 0;
      out.mouse_wheel.x = wheel.x - gx;
      out.mouse_wheel.y = wheel.y - gy;
      out.mouse_wheel.x_global = wheel.x;
      out.mouse_wheel.y_global = wheel.y;
      break;
    }
    case RawInputEvent::QUIT_PROGRAM:
      out.type = QUIT_PROGRAM;
      break;
    // Window records pass also while the dispatcher is disabled.
    case RawInputEvent::WINDOW_RESIZE:
      out.type = WINDOW_RESIZE;
      out.resize.new_width = record.resize.width;
      out.resize.new_height = record.resize.height;
      break;
    case RawInputEvent::FOCUS_CHANGE:
      out.type = FOCUS_CHANGE;
      out.focus_change.focus_in = record.focus.focus_in != 0;
      out.focus_change.focus_out = record.focus.focus_out != 0;
      break;
    default:
      break;
  }
  return out;
}

ModifierStatus PlatformEventImport::get_key_modifier_status() {
  ModifierStatus status;
  status.shift = shift;
  status.alt = alt;
  status.control = control;
  status.mode = mode;
  return status;
}

// Takes mask values as in button_state, so middle is 2 and right is 4, unlike both the raw records
// and button_index.
bool PlatformEventImport::is_button_pressed(int32_t button) {
  switch (button) {
    case 1:
      return left_down;
    case 2:
      return middle_down;
    case 4:
      return right_down;
    default:
      return false;
  }
}

void PlatformEventImport::set_mouse_pos(const Point& p) {
  EventImportBase::set_mouse_pos(p);
  // Only the warp of the system pointer is skipped during a drag; the base class call above is
  // made either way.
  if (held_buttons != 0) return;
  warp_mouse(last_pointer_x, last_pointer_y);
}

void PlatformEventImport::lock_cursor() {
  locked = true;
  show_cursor(false);
  lock_position_x = last_pointer_x;
  lock_position_y = last_pointer_y;
}

// Expects an earlier lock_cursor: before the first one the lock position is still 0, 0. The warp
// is done whether or not a button is held.
void PlatformEventImport::unlock_cursor() {
  locked = false;
  show_cursor(true);
  warp_mouse(lock_position_x, lock_position_y);
}
