/*
 * Builds blank events and describes them for logs. The constructor clears the whole object, so
 * whichever union record a producer fills in afterwards starts from zero, and debug_data reads
 * only the record that `type` selects.
 */
#include "core_engine/gui/widgets/event.h"

#include <cstring>
#include <type_traits>

// The memset in the constructor and the plain copies of the union work on raw bytes, which holds
// only while the records have no virtual functions and no members such as std::string.
static_assert(std::is_trivially_copyable_v<Event>);

Event::Event() {
  std::memset(static_cast<void*>(this), 0, sizeof(Event));
  skip_to_parent = false;
  type = NONE;
}

std::string Event::debug_data() const {
  std::string out = "Event: ";
  auto num = [&out](int value) { out += std::to_string(value); };
  switch (type) {
    case NONE:
      out += "none";
      break;
    case KEY:
      out += "key, code ";
      num(key.code);
      out += " asc ";
      num(key.ascii);
      out += " mods ";
      out += key.pressed ? "pressed " : "released ";
      if (key.mod.shift) out += "shift ";
      if (key.mod.alt) out += "alt ";
      if (key.mod.control) out += "control ";
      break;
    case MOUSE_MOTION:
      out += "mouse motion, btn: ";
      num(mouse_motion.button_state);
      out += ", pos: ";
      num(mouse_motion.x);
      out += ", ";
      num(mouse_motion.y);
      out += ", global: ";
      num(mouse_motion.x_global);
      out += ", ";
      num(mouse_motion.y_global);
      out += ", rel: ";
      num(mouse_motion.x_relative);
      out += ", ";
      num(mouse_motion.y_relative);
      out += ", ";
      out += mouse_motion.drag_mode ? " drag " : " no_drag ";
      break;
    case MOUSE_BUTTON:
      out += "mouse button, btn: ";
      num(mouse_button.button_index);
      out += ", pos: ";
      num(mouse_button.x);
      out += ", ";
      num(mouse_button.y);
      out += ", global: ";
      num(mouse_button.x_global);
      out += ", ";
      num(mouse_button.y_global);
      out += ", ";
      if (mouse_button.click) out += " click ";
      if (mouse_button.doubleclick) out += " doubleclick ";
      out += mouse_button.drag_mode ? " drag " : " no_drag ";
      break;
    // Kinds without a case, such as the wheel or a window resize, yield just the prefix "Event: ".
    default:
      break;
  }
  return out;
}
