/*
 * Declares the slider widget with its value, its geometry and its mouse state. The value lives in
 * a Range, either the slider's own or one passed to set_range, and reaches the slider through
 * range_link. Direction is a protected setting, so that derived classes choose it, while the
 * geometry getters work along whichever axis is in use.
 */
#pragma once

#include <cstdint>

#include <sigc++/sigc++.h>

#include "core_engine/gui/widgets/range.h"
#include "core_engine/gui/widgets/range_link.h"
#include "core_engine/gui/widgets/style_box.h"
#include "core_engine/gui/widgets/widget.h"

class ConfigItem;
class Skin;
struct Event;

// A track with a draggable grabber showing a Range.
class Slider : public Widget {
 public:
  Slider();
  ~Slider() override;

  // Points at own_range until set_range links another one.
  Range* get_range() const { return range_link.get(); }
  void set_range(Range* r);
  void set_val_without_signal(double v);
  void set_border_padding(int32_t p);
  int32_t get_border_padding() const { return border_padding; }
  void set_grabber_mode(uint8_t mode, int32_t size);
  uint8_t get_grabber_mode() const { return grabber_mode; }
  int32_t get_grabber_size() const { return grabber_size; }
  void set_snap_to_step(bool on) { snap_to_step = on; }
  bool is_vertical() const { return vertical; }
  bool is_dragging() const { return dragging; }
  // The mode of the grabber style in use.
  int32_t get_current_grabber_style() const { return current_grabber_style->get_mode(); }
  const StyleBox& get_panel_style() const { return panel_style; }
  const StyleBox& get_grabber_base_style() const { return grabber_base_style; }

  // Geometry along the slider's axis, from its current size.
  int32_t get_track_length() const;
  int32_t get_grabber_length() const;
  int32_t get_grabber_pos() const;
  int32_t get_thickness() const;

  bool handle_event(Event* event) override;
  void draw() override;
  int32_t get_min_width_internal() override;
  int32_t get_min_height_internal() override;
  void mouse_enter_hook() override;
  void mouse_leave_hook() override;
  void set_config_item(ConfigItem* item) override;
  void set_skin_internal(Skin* item) override;

 protected:
  void set_vertical(bool on);

 private:
  int32_t axis_length() const;
  int32_t cross_length() const;
  // The maximum less the minimum and the page size, never below 0.
  double span() const;
  void range_moved();
  void drag_to(const Event& event);

  bool dragging = false;
  // Pointer position and value at the press of button 1, from which free dragging measures.
  int32_t drag_start_x = 0;
  int32_t drag_start_y = 0;
  float drag_start_value = 0;
  bool vertical = false;
  int32_t border_padding = 0;
  // Used only while grabber_mode is 0.
  int32_t grabber_size = 15;
  uint8_t grabber_mode = 1;
  bool snap_to_step = false;
  Range own_range{0, 0, 100, 1, 0};
  // After own_range: released before it goes.
  RangeLink range_link{own_range, [this] { range_moved(); }};
  StyleBox panel_style;
  StyleBox grabber_base_style;
  StyleBox grabber_hover_style;
  StyleBox grabber_pressed_style;
  // Always points at one of this slider's own grabber styles, so a memberwise copy would refer to
  // the source's style.
  StyleBox* current_grabber_style = &grabber_base_style;
  bool pointer_inside = false;

 public:
  // Follows each reported move of the range, whereas value_selected marks the release of button 1.
  sigc::signal<void()> value_changed;
  sigc::signal<void()> value_selected;
};
