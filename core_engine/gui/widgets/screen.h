#pragma once

#include <cstdint>

#include <sigc++/sigc++.h>

#include "core_engine/gui/widgets/event.h"
#include "core_engine/gui/widgets/style_box.h"
#include "core_engine/gui/widgets/widget.h"

class WindowDock;

// The root of the on-screen GUI: covers the window, paints a background
// style, keeps full-window children sized to the window and answers the
// window-level events. Main thread only.
class Screen : public Widget {
 public:
  Screen();
  // Clears the dispatcher's tooltip registry: its widgets die with the GUI.
  ~Screen() override;

  void set_maximize_borders(int32_t left, int32_t top, int32_t right, int32_t bottom);
  void maximize_window(Widget* widget);
  void change_style(const StyleBox& new_style);
  const StyleBox& get_style() const { return style; }
  // Links both ways; null unlinks.
  void set_window_dock(WindowDock* dock);
  WindowDock* get_window_dock() const { return window_dock; }

  int32_t get_min_width_internal() override;
  int32_t get_min_height_internal() override;
  void draw() override;
  void resize_childs_internal() override;
  bool handle_event(Event* event) override;
  void set_skin_internal(Skin* item) override;
  // A window goes to the dock first, when there is one.
  bool add_child(Widget* child) override;

  // The screen size seen at the previous layout is process-wide.
  static void reset_previous_size_for_tests();

  sigc::signal<void()> quit;
  sigc::signal<void(Event::FocusChange*)> window_focus_changed;
  // The same focus change as a flag: true when the window gained focus.
  sigc::signal<void(bool)> focus_change;

 private:
  int32_t maximize_left = 0;
  int32_t maximize_right = 0;
  int32_t maximize_top = 0;
  int32_t maximize_bottom = 0;
  StyleBox style;
  WindowDock* window_dock = nullptr;
};
