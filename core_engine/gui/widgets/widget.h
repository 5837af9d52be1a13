#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/gui/widgets/area_coord.h"
#include "core_engine/gui/widgets/autoscaling.h"
#include "core_engine/gui/widgets/drawable.h"
#include "core_engine/gui/widgets/event.h"
#include "core_engine/gui/widgets/gui_constants.h"
#include "core_engine/gui/widgets/gui_object.h"
#include "core_engine/gui/widgets/or_accumulator.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

class ConfigItem;
class DragData;
class Skin;

// The base of every GUI element: a node of the widget tree with its shared
// attributes, its draw area while it belongs to a shown tree, the size
// negotiation and the signals scripts observe. Main thread only.
class Widget : public GUI::Object {
 public:
  // How hit testing treats a widget.
  enum InputMode : int32_t {
    INPUT_PROCESS = 0,
    INPUT_IGNORE = 1,
    INPUT_DISCARD = 2,
    INPUT_CHILDS = 3,
    INPUT_CHILDS_OR_DISCARD = 4,
  };
  // Sizes given as a percentage of the parent are divided by this.
  static constexpr float kPercentBase = 100.0f;

  using BoolSignal = sigc::signal<bool()>::accumulated<OrAccumulator>;
  template <typename... A>
  using OrSignal = typename sigc::signal<bool(A...)>::template accumulated<OrAccumulator>;

  // Whether a widget still stands. Anything that may run a script, or a slot
  // that deletes the widget, (a signal, a hook, a timer's callback) takes one
  // first and asks it before it touches the widget, its draw area or its
  // parents again:
  //   const AliveToken alive = alive_token();
  //   emit_held(toggled);
  //   if (!alive) return;
  // It turns false at the end of the widget's destructor, whose steps still
  // see a whole widget, and may outlive the widget. Walks over several widgets hold one for each
  // widget they will reach (collect_chain).
  class AliveToken {
   public:
    AliveToken() = default;
    explicit operator bool() const { return flag != nullptr && *flag; }

   private:
    friend class Widget;
    explicit AliveToken(std::shared_ptr<const bool> f) : flag(std::move(f)) {}
    std::shared_ptr<const bool> flag;
  };
  struct HeldWidget {
    Widget* widget;
    AliveToken alive;
  };
  AliveToken alive_token() const { return AliveToken(alive_flag); }
  // `from` and its ancestors up to `stop` (excluded), each with its token.
  static std::vector<HeldWidget> collect_chain(Widget* from, const Widget* stop = nullptr);

  // Trees deeper than this are refused by add_child: every walk down or up
  // a tree (destruction, layout, drawing, input) is a recursion.
  static constexpr int32_t kMaxDepth = 256;

  Widget();
  Widget(const Widget&) = delete;
  Widget& operator=(const Widget&) = delete;

  // ---- Virtual slots, in order.
  ~Widget() override;                                                          // 1
  virtual void parent_attached() {}                                            // 2
  virtual void child_removed_hook(Widget* child) {}                            // 3
  virtual int32_t get_min_width_internal();                                    // 4
  virtual int32_t get_min_height_internal();                                   // 5
  virtual void raise_child(Widget* child);                                     // 6
  virtual void resize_childs_internal() {}                                     // 7
  virtual bool handle_event(Event* event) { return false; }                    // 8
  virtual void mouse_enter_hook() {}                                           // 9
  virtual void mouse_leave_hook() {}                                           // 10
  virtual void focus_in_hook() {}                                              // 11
  virtual void focus_out_hook() {}                                             // 12
  virtual void resize_hook() {}                                                // 13
  virtual void scale_changed_hook(float old_scale, float scale) {}             // 14
  virtual void draw() {}                                                       // 15
  virtual void draw_over() {}                                                  // 16
  virtual DragData* drag_request_hook(int32_t x, int32_t y, int32_t button) {  // 17
    return nullptr;
  }
  virtual bool drop_query_hook(int32_t x, int32_t y, DragData* data) { return false; }  // 18
  virtual void drop_hook(int32_t x, int32_t y, DragData* data) {}                       // 19
  virtual void set_skin_internal(Skin* item) {}                                         // 20
  virtual void hide_hook() {}                                                           // 21
  virtual void show_hook() {}                                                           // 22
  virtual void create_config() {}                                                       // 23
  virtual void set_draw_area_internal() {}                                              // 24
  virtual void remove_draw_area_internal(Drawable* new_area) {}                         // 25
  virtual int32_t get_global_x();                                                       // 26
  virtual int32_t get_global_y();                                                       // 27
  virtual bool handle_event_late(Event* event) { return false; }                        // 28
  virtual void draw_last() {}                                                           // 29
  virtual void resize_hook_second() {}                                                  // 30
  virtual void mouse_enter_hook_second() {}                                             // 31
  virtual void mouse_leave_hook_second() {}                                             // 32
  virtual void focus_in_hook_second() {}                                                // 33
  virtual void focus_out_hook_second() {}                                               // 34
  // True when the child was refused.
  virtual bool add_child(Widget* child);             // 35
  virtual void set_tooltip_widget(Widget* widget);   // 36
  virtual void set_config_item(ConfigItem* item) {}  // 37
  // One XML attribute; true when the name was understood. Classes handle
  // their own names first and hand the others here.
  virtual bool configure(const std::string& name, const std::string& value);  // 38

  // Stores the class name and publishes the class's configuration.
  void config_widget(const std::string& class_name);

  // ---- Scripts. The GUI links no Lua: the script layer installs one
  // process-wide hook (main thread) that a marked widget's destructor calls
  // first, so that script values of it are emptied before it goes.
  using ScriptDestroyHook = void (*)(Widget* widget);
  static void set_script_destroy_hook(ScriptDestroyHook hook);
  void set_script_watched(bool on) { script_watched = on; }
  bool is_script_watched() const { return script_watched; }
  // A part: a widget that another object owns itself (a composite's member,
  // by value or through its own pointer, or the program's screen). Scripts
  // may not delete it: the owner would free it again or keep using it.
  void set_part(bool on = true) { part = on; }
  bool is_part() const { return part; }
  // Marks every widget below this one as a part: a composite calls it once
  // its constructor has built the tree of its own widgets.
  void mark_children_as_parts() {
    for (Widget* widget : collect_descendants(this)) widget->part = true;
  }

  // ---- Tree.
  void remove_child(Widget* child);
  void set_parent(Widget* new_parent);
  void unparent();
  void set_draw_area(Drawable* area);
  Drawable* get_draw_area() const { return draw_area.get(); }
  Widget* get_parent() const { return parent; }
  Widget* get_toplevel() const { return toplevel; }
  void set_parent_deletes() { parent_deletes = true; }
  bool get_parent_deletes() const { return parent_deletes; }
  bool is_container() const { return true; }
  int32_t get_child_count() const { return static_cast<int32_t>(children.size()); }
  Widget* get_child(int32_t index) const;
  void change_priority(int32_t new_priority);
  int32_t get_priority() const { return priority; }
  void raise();
  static Widget* common_parent(Widget* a, Widget* b);
  static std::set<Widget*> collect_descendants(Widget* widget);

  // ---- Attributes.
  void show(bool on = true);
  void hide();
  bool is_visible() const { return visible; }
  void enable(bool on = true);
  void disable() { enable(false); }
  bool is_enabled() const;
  void set_pos(int32_t px, int32_t py);
  int32_t get_pos_x() const { return x; }
  int32_t get_pos_y() const { return y; }
  void set_offset(int32_t dx, int32_t dy);
  int32_t get_offset_x() const { return offset_x; }
  int32_t get_offset_y() const { return offset_y; }
  void set_order(int32_t value) { order = value; }
  int32_t get_order() const { return order; }
  void set_input_mode(const std::string& mode);
  int32_t get_input_mode() const { return input_mode; }
  void set_skip_on_input(bool skip);
  bool get_skip_on_input() const { return input_mode != INPUT_PROCESS; }
  void set_cursor_mode(int32_t mode);
  int32_t get_cursor_mode() const;
  void set_alpha(uint8_t alpha);
  void set_visual_debug_flag(bool on) { visual_debug = on; }
  bool get_visual_debug_flag() const { return visual_debug; }
  void set_clip_content(bool on) { clip_content = on; }

  // ---- Tooltips.
  // Empty text clears the whole record.
  void set_tooltip(const char* text);
  void clear_tooltip() { tooltip_data.clear(); }
  std::string get_tooltip() const;
  std::string find_tooltip() const;
  DynamicDataStruct& get_tooltip_data() { return tooltip_data; }
  DynamicDataStruct merged_tooltip_data() const;
  void set_tooltips_enabled(bool on) { tooltips_enabled = on; }
  bool are_tooltips_enabled() const;
  Widget* set_tooltip_widget(const std::string& name);
  Widget* get_tooltip_widget() const { return tooltip_widget; }
  Widget* find_tooltip_widget() const;
  void notify_update();

  // ---- Skins.
  void set_skin_item(const std::string& name) { skin_class = name; }
  const std::string& get_class() const { return skin_class; }
  // Takes `name` as skin class and applies `skin` when it has that item.
  bool set_class(const std::string& name, const Skin& skin);
  // Hands the widget its item of `skin`, or the whole skin without one.
  void set_skin(const Skin& skin, bool recursive = false);

  // ---- Focus and modal state.
  bool can_focus() const { return allow_focus; }
  void set_allow_focus(bool on) { allow_focus = on; }
  bool can_cycle_focus() const { return cycle_focus_flag; }
  void set_can_cycle_focus(bool on) { cycle_focus_flag = on; }
  bool has_focus() const { return focus_held; }
  // On a top-level widget: moves its tree's focus to `widget`.
  void set_focus(Widget* widget, bool force);
  void grab_focus();
  void release_focus();
  Widget* poll_focus();
  bool cycle_focus(bool forward);
  void get_modal();
  void release_modal();
  bool poll_modal() const { return modal; }

  // ---- Input delivery, run by the input dispatcher.
  // Capture: pre_input from the highest ancestor below a modal widget down
  // to this one; true when a handler took the event.
  bool input_capture(Event* event);
  // Bubble: this widget's signals and handlers, then its parent's with the
  // position moved into the parent's coordinates.
  bool input_bubble(Event* event);
  // Asks this widget, then each ancestor, for drag data; the widgets from
  // the producer down to this one get drag_begin. The caller owns the data.
  DragData* drag_request_chain(int32_t px, int32_t py, int32_t button);
  // Whether this widget or an ancestor takes the data.
  bool drop_query_chain(int32_t px, int32_t py, DragData* data);
  // The drop on this widget and every ancestor.
  void drop_chain(int32_t px, int32_t py, DragData* data);

  // ---- Sizes.
  int32_t get_width() const { return width; }
  int32_t get_height() const { return height; }
  int32_t get_min_width() const { return min_width; }
  int32_t get_min_height() const { return min_height; }
  int32_t get_min_width(const Widget* in_parent) const;
  int32_t get_min_height(const Widget* in_parent) const;
  float get_per_width() const { return per_width; }
  float get_per_height() const { return per_height; }
  void set_size(int32_t w, int32_t h);
  void set_width(int32_t w);
  void set_height(int32_t h);
  void set_default_min_size(int32_t w, int32_t h);
  int32_t get_default_min_width() const { return default_min_width; }
  int32_t get_default_min_height() const { return default_min_height; }
  void lock_resize();
  void unlock_resize();
  bool is_resize_locked() const { return resize_locked; }
  void resize_childs();
  // A ready layout for stacking containers: every child at (0, 0) in this
  // widget's size.
  void fill_children();
  int32_t get_resize_count() const { return resize_count; }

  // ---- Scaling.
  void set_scale(float scale);
  float get_scale() const;
  // v times the scale, rounded half away from zero, within the size limit.
  int32_t scale_value(int32_t v) const;
  // Takes ownership; the previous record and its connection go.
  void set_autoscaling(std::unique_ptr<Autoscaling> record);
  // Stores a copy of the record's data.
  void set_autoscaling(const Autoscaling& record);
  Autoscaling* get_autoscaling() const { return autoscaling.get(); }
  // Runs the autoscale step now and after every resize of `widget`.
  void set_auto_scale_parent(Widget* widget);
  // Scales the subtree to the parent's size against the record's reference.
  void autoscale();
  // On this widget and every descendant with a draw area: the scale on
  // those of the listed classes, then minimum size, layout and redraw.
  void scale_subtree(float scale, const std::vector<std::string>& class_names);

  // ---- Redraw.
  void queue_redraw();
  void unqueue_redraw() { redraw_needed = false; }
  bool needs_redraw() const { return redraw_needed; }
  void queue_redraw_childs();
  // Draws the subtree into the draw areas, clipped to the widget's own rectangle.
  void draw_tree();
  void draw_tree(const AreaCoord& clip);
  // Redraws now and answers a copy of the area's pixels; none without a draw area.
  std::unique_ptr<BitMap> redraw_now();

  // ---- Signals, in order.
  sigc::signal<void(Drawable*)> draw_signal;
  sigc::signal<void()> update;
  OrSignal<Event*> pre_input;
  OrSignal<Event*> input;
  sigc::signal<void()> resize;
  sigc::signal<void()> mouse_enter;
  sigc::signal<void()> mouse_leave;
  sigc::signal<void()> focus_in;
  sigc::signal<void()> focus_out;
  sigc::signal<void(Widget*)> destroyed;
  sigc::signal<void()> modal_gained;
  sigc::signal<void()> modal_released;
  sigc::signal<void()> shown;
  sigc::signal<void()> hidden;
  sigc::signal<void()> added_to_parent_signal;
  sigc::signal<void(Widget*)> child_removed;
  sigc::signal<void()> cursor_changed;
  // The last handler's answer.
  sigc::signal<DragData*(int32_t, int32_t, int32_t)> drag_request;
  sigc::signal<void(int32_t, int32_t, DragData*)> drag_begin;
  OrSignal<int32_t, int32_t, DragData*> drop_query;
  sigc::signal<void(int32_t, int32_t, DragData*)> drop;
  OrSignal<Event::Mouse_Button*> click;
  OrSignal<Event::Mouse_Button*> mouse_button;
  OrSignal<Event::Mouse_Motion*> mouse_motion;
  OrSignal<Event::Key*> key_press;
  OrSignal<Event::Key*> key_release;

 protected:
  // The minimum-size recomputation, from this widget upward.
  void update_min_size();
  // The widget's size into its draw area; a change lays out and notifies.
  // False when a handler destroyed the widget.
  bool push_size();
  bool resize_notify();
  // The largest minimum size, and the largest right and bottom edge, of the
  // children: kept as children come, go and change, so that an added child
  // costs no walk over its siblings. A change that may lower one marks it
  // for a walk on the next read.
  int32_t children_min_width();
  int32_t children_min_height();
  int32_t children_right();
  int32_t children_bottom();
  void child_min_changed(int32_t old_w, int32_t old_h, const Widget* child);
  void child_extent_changed(int32_t old_right, int32_t old_bottom, const Widget* child);
  // After a move or resize: the parent's bounds take the new edges.
  void notify_extent(int32_t old_right, int32_t old_bottom);
  void change_draw_area(Drawable* area);
  void place_draw_area();
  void sort_children();
  void focus_out_step();
  void focus_in_step();
  void forget_tooltip_widget(Widget* gone);

  int32_t cursor_mode = CURSOR_NORMAL;
  std::unique_ptr<Drawable> draw_area;
  Widget* parent = nullptr;
  Widget* toplevel;
  bool parent_deletes = false;
  int32_t x = 0;
  int32_t y = 0;
  int32_t offset_x = 0;
  int32_t offset_y = 0;
  int32_t order = -1;
  int32_t width = 0;
  int32_t height = 0;
  int32_t default_min_width = 0;
  int32_t default_min_height = 0;
  int32_t min_width = 0;
  int32_t min_height = 0;
  float per_width = 0.0f;
  float per_height = 0.0f;
  bool keep_aspect_ratio = false;
  int32_t resize_count = 0;
  bool in_layout = false;
  bool resize_locked = false;
  bool scaling = false;
  bool in_resize_notify = false;
  bool enabled = true;
  bool visible = true;
  bool clip_content = false;
  Widget* focused = nullptr;
  bool modal = false;
  bool allow_focus = false;
  bool cycle_focus_flag = false;
  bool focus_held = false;
  DynamicDataStruct tooltip_data;
  Widget* tooltip_widget = nullptr;
  bool tooltips_enabled = true;
  std::string skin_class;
  sigc::connection skin_connection;
  std::vector<Widget*> children;
  bool size_sync_pending = true;
  bool redraw_needed = true;
  int32_t priority = PRIORITY_NORMAL;
  int32_t input_mode = INPUT_PROCESS;
  bool visual_debug = false;
  std::unique_ptr<Autoscaling> autoscaling;

 private:
  // A largest value among the children and how many children hold it, so
  // that a child leaving a maximum it shares keeps the value known.
  struct Peak {
    int32_t value;
    int32_t holders = 0;
    void add(int32_t v) {
      if (v > value) {
        value = v;
        holders = 1;
      } else if (v == value) {
        ++holders;
      }
    }
    // False when the value is no longer known.
    bool remove(int32_t v, int32_t floor) {
      if (v < value) return true;
      if (v > value) return false;
      if (holders > 1 || (holders == 1 && value == floor)) {
        --holders;
        return true;
      }
      return false;
    }
  };
  static constexpr int32_t kMinFloor = 0;
  static constexpr int32_t kExtentFloor = INT32_MIN;
  struct ChildBounds {
    Peak min_w{kMinFloor};
    Peak min_h{kMinFloor};
    Peak right{kExtentFloor};
    Peak bottom{kExtentFloor};
    bool min_known = true;
    bool extent_known = true;
  };
  void child_joined(const Widget* child);
  void child_left(const Widget* child);
  // How many levels the tree below this widget holds (1 for a leaf).
  int32_t subtree_height() const;

  // Follows the tooltip widget so that a destroyed one is forgotten.
  sigc::connection tooltip_widget_connection;
  bool script_watched = false;
  bool part = false;
  std::shared_ptr<bool> alive_flag = std::make_shared<bool>(true);
  ChildBounds child_bounds;
};
