#pragma once

#include <cstdint>
#include <memory>

#include "core_engine/gui/widgets/border_box.h"
#include "core_engine/gui/widgets/box.h"
#include "core_engine/gui/widgets/button.h"
#include "core_engine/gui/widgets/clip_box.h"
#include "core_engine/gui/widgets/event.h"
#include "core_engine/gui/widgets/panel.h"
#include "core_engine/gui/widgets/widget.h"

// A one-line strip of widgets that may be shorter than its content: the
// content scrolls by a fixed step between two buttons that show only while
// it does not fit. Orientation 0 is horizontal, 1 vertical.
class WidgetBar : public Widget {
 public:
  static constexpr int32_t kDefaultStep = 15;

  explicit WidgetBar(int32_t orientation);
  ~WidgetBar() override;

  // Into the content panel.
  bool add_child(Widget* child) override;
  void set_step(int32_t value) { step = value; }
  int32_t get_step() const { return step; }
  int32_t get_orientation() const { return orientation; }
  Button* get_previous_button() { return &previous; }
  Button* get_next_button() { return &next; }
  BorderBox* get_left_sep_panel() { return &left_sep; }
  BorderBox* get_right_sep_panel() { return &right_sep; }
  ClipBox* get_clip_box() { return &clip; }
  Panel* get_content_panel() { return &content; }

  void scroll_back();
  void scroll_forward();

  // ---- Widget
  // Every layout pass puts the content back at the start.
  void resize_childs_internal() override;
  void draw() override;

 private:
  void content_resized();
  bool wheel(Event* event);

  int32_t step = kDefaultStep;
  int32_t orientation;
  std::unique_ptr<Box> outer_box;
  Button previous;
  ClipBox clip;
  Panel inner_panel;
  std::unique_ptr<Box> inner_box;
  BorderBox left_sep;
  Panel content;
  BorderBox right_sep;
  Button next;
};
