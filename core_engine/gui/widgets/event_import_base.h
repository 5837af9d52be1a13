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
#include "core_engine/misc/timers/timer_event.h"
#include "core_engine/platform/stopwatch.h"

class DragData;
class Widget;

// The process's input dispatcher: it routes converted platform input
// through the widget tree. The renderer pumps it once per frame through
// process_events, which the platform subclass fills. Main thread only.
class EventImportBase : public Engine3D::IInputManager {
 public:
  static constexpr int kKeyStates = 500;
  // A press and its release make a click within this time and under this
  // movement along each axis.
  static constexpr int64_t kClickMicroseconds = 500000;
  static constexpr int32_t kClickSlop = 11;
  static constexpr int32_t kTooltipDelayMs = 1000;
  // The tooltip stands this far below (or above) the pointer.
  static constexpr int32_t kTooltipGap = 32;
  struct ClickInfo {
    // Since the press that started the series.
    Stopwatch stopwatch{true};
    int32_t count = 0;
  };
  using PlatformFactory = std::unique_ptr<EventImportBase> (*)();
  using TooltipFactory = std::unique_ptr<Widget> (*)();

  // The first one registers with the renderer and becomes the instance.
  EventImportBase();
  EventImportBase(const EventImportBase&) = delete;
  EventImportBase& operator=(const EventImportBase&) = delete;
  ~EventImportBase() override;

  static EventImportBase* get_instance();
  // The platform layer installs the maker of its dispatcher; null without one.
  static void set_platform_factory(PlatformFactory factory);
  static std::unique_ptr<EventImportBase> create_platform_instance();
  // The tooltip widget class installs the maker of the default tooltip
  // widget; without one, widgets without a tooltip widget show nothing.
  static void set_default_tooltip_factory(TooltipFactory factory);

  void process_events() override {}
  // Platform input is dispatched only after this.
  void start_processing() { processing_started = true; }
  bool is_processing_started() const { return processing_started; }
  // Converts, offers the event to the filters and dispatches it; false when
  // nothing handled it.
  bool process_event(const void* platform_event);
  // Called in order of registration; the first answering true ends the event.
  void add_event_filter(std::function<bool(Event*)> filter);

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

  // Stores the top-level widget, hovered too, makes it its tree's focus
  // holder and starts the tooltip poll.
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
  // For pointer events: the window position lies in the widget's rectangle.
  static bool event_inside_widget(Widget* widget, const Event* event);
  bool get_mouse_drag_mode() const { return button_held; }
  // True while the release that ends a broken-off press is delivered: it
  // ends what the press started and triggers nothing.
  bool is_ending_gesture() const { return ending_gesture; }
  void set_enabled(bool on) { enabled = on; }
  bool is_enabled() const { return enabled; }
  int32_t get_cursor_mode() const { return cursor_mode; }

  // The widget under (x, y), relative to `widget`, by the input modes;
  // `discard` ends the whole search.
  static Widget* find_widget_at(Widget* widget, int32_t px, int32_t py, bool& discard);
  // Shows the widget's cursor when it is the one under the pointer.
  void refresh_cursor(Widget* widget);
  // The pointer moved from one widget to another: leave notifications from
  // the old one up to their common parent, then enter notifications from
  // the new one up to it. Cursor managers call it.
  static void notify_enter_leave(Widget* old_widget, Widget* new_widget);

  // ---- Tooltips.
  void show_tooltip();
  // Shows the hovered widget's tooltip again with its current record.
  void open_tooltip();
  void hide_tooltip();
  void place_tooltip(Widget* tooltip);
  void set_tooltips_enabled(bool on) { tooltips_enabled = on; }
  bool are_tooltips_enabled() const { return tooltips_enabled; }
  const DynamicDataStruct& get_current_tooltip() const { return current_tooltip; }
  int32_t get_hover_ms() const { return hover_ms; }
  int32_t get_drag_state() const { return drag_state; }
  DragData* get_drag_data() const { return drag_data.get(); }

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
  bool dispatch(Event& event);
  // Places the motion or button event and picks its target; false when the
  // event goes nowhere.
  bool route_motion(Event& event, Widget* root);
  bool route_button(Event& event, Widget* root);
  void refresh_cursor_after(const Event& event);
  // Offers the event to `target`: capture, then bubble.
  bool deliver(Event& event);
  // Ends the held press: its widget gets the release of the button that
  // started it, and a drag drops on nothing.
  void end_gesture();
  // A dying target is forgotten, like a widget leaving the tree.
  void forget_target(Widget* widget);
  void forget_pressed();
  void poll_tooltip();
  void display_timer_expired();
  // The widget that shows the hovered widget's tooltip; the default one is
  // made when `make` is set.
  Widget* tooltip_widget_for(Widget* widget, bool make);
  void drop_tooltip_connections();
  void reset_tooltip();

  std::vector<std::function<bool(Event*)>> event_filters;
  int32_t drag_state = 0;
  bool button_held = false;
  // The button whose press started the held gesture, and every button held
  // down (one bit per index).
  int32_t gesture_button = 0;
  uint32_t held_buttons = 0;
  bool ending_gesture = false;
  std::unique_ptr<CursorManagerBase> cursor_manager;
  std::vector<sigc::connection> tooltip_connections;
  int32_t hover_ms = 0;
  TimerEvent tooltip_timer;
  Stopwatch hover_stopwatch{true};
  TimerEvent tooltip_display_timer;
  DynamicDataStruct current_tooltip;
  bool tooltip_updating = false;
  int32_t tooltip_anchor_x = 0;
  int32_t tooltip_anchor_y = 0;
  std::unique_ptr<Widget> default_tooltip_widget;
  sigc::connection default_tooltip_connection;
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
  std::unique_ptr<DragData> drag_data;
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
