#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/graphics/engine3d/renderizer/i_input_manager.h"
#include "core_engine/gui/widgets/cursor_manager_base.h"
#include "core_engine/gui/widgets/event.h"
#include "core_engine/gui/widgets/modifier_status.h"
#include "core_engine/gui/widgets/point.h"
#include "core_engine/gui/widgets/tooltip_registry.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

class DragData;
class Widget;

// The process's input dispatcher: it routes converted platform input
// through the widget tree. The renderer pumps it once per frame through
// process_events, which the platform subclass fills. Main thread only.
class EventImportBase : public Engine3D::IInputManager {
 public:
  static constexpr int kKeyStates = 500;
  struct ClickInfo {
    int64_t started_us = 0;
    int32_t count = 0;
  };

  // The first one registers with the renderer and becomes the instance.
  EventImportBase();
  EventImportBase(const EventImportBase&) = delete;
  EventImportBase& operator=(const EventImportBase&) = delete;
  ~EventImportBase() override;

  static EventImportBase* get_instance();

  void process_events() override {}

  // ---- Platform operations.
  virtual Event convert(const void* platform_event) = 0;
  // Stores the position as the last pointer position; the platform also
  // warps the pointer there.
  virtual void set_mouse_pos(const Point& p);
  virtual void lock_cursor() {}
  virtual void unlock_cursor() {}
  virtual void push_modal(Widget* widget);
  virtual void pop_modal(Widget* widget);
  virtual ModifierStatus get_key_modifier_status() { return {}; }
  virtual bool is_button_pressed(int32_t button) { return false; }

  // Stores the top-level widget, hovered too, and makes it its tree's
  // focus holder.
  void set_toplevel_widget(Widget* widget);
  Widget* get_toplevel_widget() const { return toplevel; }
  bool modal_active() const { return !modal_stack.empty(); }
  const std::vector<Widget*>& get_modal_stack() const { return modal_stack; }
  // Forgets every reference to the widget.
  void removed_from_tree(Widget* widget);
  void stop_input_signal() { input_signal_active = false; }
  bool is_input_signal_active() const { return input_signal_active; }
  CursorManagerBase* get_cursor_manager() const { return cursor_manager.get(); }
  TooltipRegistry& get_tooltip_registry() { return *tooltip_registry; }
  bool get_key_state(int32_t code) const;
  Point get_mouse_pos() const { return Point(last_pointer_x, last_pointer_y); }
  bool get_mouse_drag_mode() const { return button_held; }
  void set_enabled(bool on) { enabled = on; }
  bool is_enabled() const { return enabled; }
  int32_t get_cursor_mode() const { return cursor_mode; }

  // The widget under (x, y), relative to `widget`, by the input modes;
  // `discard` ends the whole search.
  static Widget* find_widget_at(Widget* widget, int32_t px, int32_t py, bool& discard);
  // Shows the widget's cursor when it is the one under the pointer.
  void refresh_cursor(Widget* widget);

  // Test and platform access to the pointer state.
  Widget* get_pressed() const { return pressed; }
  Widget* get_hovered() const { return hovered; }
  Widget* get_candidate() const { return candidate; }
  Widget* get_target() const { return target; }

 protected:
  void set_cursor_manager(std::unique_ptr<CursorManagerBase> manager) {
    cursor_manager = std::move(manager);
  }
  // The back of the modal stack, else the top-level widget.
  Widget* input_root() const;
  void show_cursor_mode(int32_t mode);

  std::vector<std::function<bool(Event*)>> event_filters;
  int32_t drag_state = 0;
  bool button_held = false;
  std::unique_ptr<CursorManagerBase> cursor_manager;
  std::vector<sigc::connection> tooltip_connections;
  int32_t hover_ms = 0;
  DynamicDataStruct current_tooltip;
  bool tooltip_updating = false;
  int32_t tooltip_anchor_x = 0;
  int32_t tooltip_anchor_y = 0;
  Widget* default_tooltip_widget = nullptr;
  int32_t last_pointer_x = 0;
  int32_t last_pointer_y = 0;
  int32_t click_position_x = 0;
  int32_t click_position_y = 0;
  Widget* click_widget = nullptr;
  int32_t pointer_x = 0;
  int32_t pointer_y = 0;
  int32_t click_slop_x = 0;
  int32_t click_slop_y = 0;
  bool input_signal_active = false;
  sigc::connection target_connection;
  std::unique_ptr<TooltipRegistry> tooltip_registry;
  DragData* drag_data = nullptr;
  Widget* toplevel = nullptr;
  Widget* pressed = nullptr;
  Widget* hovered = nullptr;
  Widget* candidate = nullptr;
  Widget* target = nullptr;
  int32_t cursor_mode = 0;
  std::array<uint8_t, kKeyStates> key_states{};
  std::map<int32_t, ClickInfo> click_info;
  bool tooltips_enabled = true;
  bool processing_started = false;
  bool enabled = true;
  std::vector<Widget*> modal_stack;

 private:
  bool registered = false;
};
