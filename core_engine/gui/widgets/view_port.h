#pragma once

#include <cstdint>
#include <memory>

#include <sigc++/sigc++.h>

#include "core_engine/gui/widgets/clip_box.h"
#include "core_engine/gui/widgets/h_box.h"
#include "core_engine/gui/widgets/h_scroll_bar.h"
#include "core_engine/gui/widgets/panel.h"
#include "core_engine/gui/widgets/v_box.h"
#include "core_engine/gui/widgets/v_scroll_bar.h"

class Skin;
struct Event;

// A window onto a content panel that may be larger than itself: the panel
// sits in a clip box beside a vertical scroll bar and above a horizontal
// one. An axis that scrolls keeps the content at its minimum size and shows
// its bar while the content is at least as large as the viewport; an axis
// that does not scroll stretches the content to the viewport. Main thread
// only.
class ViewPort : public VBox {
 public:
  ViewPort(bool scroll_horizontally, bool scroll_vertically);
  ~ViewPort() override;

  HScrollBar* get_hscrollbar() const { return hscrollbar.get(); }
  VScrollBar* get_vscrollbar() const { return vscrollbar.get(); }
  void set_vscrollbar_step_size(int32_t n);
  // Jumps to the end and stays there as the content grows.
  void set_vscrollbar_follow();

  // ---- Widget
  // Into the content panel, where the widget keeps the position it is given.
  bool add_child(Widget* child) override;
  // The same as add_child; the index is ignored.
  bool pack_default(Widget* child, int32_t index = -1) override;
  bool handle_event(Event* event) override;
  void resize_childs_internal() override;
  void set_skin_internal(Skin* item) override;

 private:
  // Pages from the clip box, maxima from the content, bars shown or hidden;
  // true when a bar's visibility changed.
  bool update_scrollbars();
  void content_resized();
  void scroll_changed();

  std::unique_ptr<VScrollBar> vscrollbar;
  std::unique_ptr<HScrollBar> hscrollbar;
  HBox row;
  Panel content;
  HBox inner_row;
  VBox inner_column;
  bool scroll_horizontal;
  bool scroll_vertical;
  sigc::connection content_connection;
  sigc::connection hvalue_connection;
  sigc::connection vvalue_connection;

 public:
  // Scripts reach it as `clip_box`.
  ClipBox clip_box;
};
