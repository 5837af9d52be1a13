#pragma once

#include <vector>

#include "core_engine/gui/widgets/event_import_base.h"

// The dispatcher without a platform: the platform record is an Event, and
// the pointer and modifier state are fields the test sets.
class TestEventImport : public EventImportBase {
 public:
  Event convert(const void* platform_event) override;
  void set_mouse_pos(const Point& p) override;
  ModifierStatus get_key_modifier_status() override { return modifiers; }
  bool is_button_pressed(int32_t button) override;
  void install_cursor_manager(std::unique_ptr<CursorManagerBase> manager) {
    set_cursor_manager(std::move(manager));
  }

  // The pointer state the dispatch would have left.
  void set_pointer_widgets(Widget* now_pressed, Widget* now_hovered, Widget* now_target) {
    pressed = now_pressed;
    hovered = now_hovered;
    target = now_target;
    button_held = now_pressed != nullptr;
  }

  ModifierStatus modifiers;
  std::vector<int32_t> buttons_down;
  std::vector<Point> warps;
};
