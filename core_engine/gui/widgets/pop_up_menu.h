#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/gui/widgets/arrow.h"
#include "core_engine/gui/widgets/border_box.h"
#include "core_engine/gui/widgets/button.h"
#include "core_engine/gui/widgets/clip_box.h"
#include "core_engine/gui/widgets/h_box.h"
#include "core_engine/gui/widgets/separator.h"
#include "core_engine/gui/widgets/v_box.h"
#include "core_engine/misc/timers/timer_event.h"

// A floating, modal column of option widgets. It opens at a position in a
// parent, closes when an option is pushed or on a click outside it, and
// scrolls with two arrow buttons when it is taller than its parent.
class PopUpMenu : public BorderBox {
 public:
  static constexpr int32_t kDefaultScrollStep = 16;
  static constexpr uint32_t kScrollWaitMs = 1000;
  static constexpr uint32_t kScrollIntervalMs = 100;

  PopUpMenu();
  ~PopUpMenu() override;

  // Attaches the menu to `parent` at (px, py), raised and shown, and makes
  // it modal.
  void pop_up(Widget* parent, int32_t px, int32_t py);
  void add_option_widget(Widget* widget);
  Widget* get_option_widget(int32_t index) const;
  int32_t get_option_count() const { return options.get_child_count(); }
  // The option's place in the menu now, -1 when it is not one.
  int32_t get_option_index(const Widget* widget) const;
  void remove_option(int32_t index);
  void clear();
  void set_scroll_step(int32_t step) { scroll_step = step; }
  int32_t get_scroll_step() const { return scroll_step; }
  // Hidden, not modal, out of its parent.
  void close();
  void scroll_up();
  void scroll_down();

  Button& get_scroll_up_button() { return up_button; }
  Button& get_scroll_down_button() { return down_button; }
  ClipBox& get_clip() { return clip; }
  VBox& get_options_box() { return options; }
  const TimerEvent& get_scroll_up_timer() const { return up_timer; }
  const TimerEvent& get_scroll_down_timer() const { return down_timer; }

  // ---- Widget
  bool handle_event(Event* event) override;
  void resize_childs_internal() override;
  void draw() override;

 private:
  // The option widget goes; deleted when its parent owns it.
  void drop_option(Widget* widget);
  // Keeps the menu inside its parent; scrolls when it can't.
  void fit_into_parent();

  VBox body;
  Button up_button;
  HBox up_row;
  Separator up_left;
  Arrow up_arrow;
  Separator up_right;
  ClipBox clip;
  VBox options;
  Button down_button;
  HBox down_row;
  Separator down_left;
  Arrow down_arrow;
  Separator down_right;
  // Each option's push closes the menu while it is an option.
  std::vector<std::pair<Widget*, sigc::connection>> option_pushes;
  int32_t scroll_step = kDefaultScrollStep;
  TimerEvent up_timer{"scroll_up_timer", kScrollWaitMs, kScrollIntervalMs};
  TimerEvent down_timer{"scroll_down_timer", kScrollWaitMs, kScrollIntervalMs};
};
