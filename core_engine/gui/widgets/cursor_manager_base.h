#pragma once

#include <cstdint>

#include "core_engine/gui/widgets/cursor_descriptor.h"

class Widget;

// The mouse cursor as the dispatcher drives it; the platform implements it.
class CursorManagerBase {
 public:
  virtual void set_graphic_cursor_default(int32_t texture_id, int32_t mode, int32_t x, int32_t y,
                                          const CursorDescriptor& descriptor = {}) {}
  // Moves the mouse-leave and mouse-enter notifications from one widget to
  // the other.
  virtual void change_cursor_over_widget(Widget* old_widget, Widget* new_widget) {}
  virtual void hide_cursor() {}
  virtual void show_cursor() {}
  virtual void set_cursor_mode(int32_t mode) {}
  // Shows the current mode's image again.
  virtual void refresh_cursor_image() {}
  virtual void cursor_hook() {}
  virtual ~CursorManagerBase() = default;
};
