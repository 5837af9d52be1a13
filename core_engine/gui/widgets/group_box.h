#pragma once

#include <string>

#include "core_engine/gui/widgets/border_box.h"
#include "core_engine/gui/widgets/h_box.h"
#include "core_engine/gui/widgets/label.h"
#include "core_engine/gui/widgets/panel.h"
#include "core_engine/gui/widgets/style_box.h"
#include "core_engine/gui/widgets/v_box.h"

// A titled frame: a title row above a content box with fixed borders.
class GroupBox : public BorderBox {
 public:
  GroupBox();
  ~GroupBox() override;

  // Nothing for the current text.
  void set_text(const std::string& text) { title.set_text(text); }
  std::string get_text() const { return title.get_text(); }
  // Stored; the box draws as a border box does.
  void set_style(const StyleBox& style) { frame_style = style; }
  const StyleBox& get_frame_style() const { return frame_style; }
  Label& get_title() { return title; }
  HBox& get_title_row() { return title_row; }
  BorderBox& get_content() { return content; }

  // Its own while constructing, the content's afterwards.
  bool add_child(Widget* child) override;

 private:
  bool constructing = true;
  StyleBox frame_style;
  VBox column;
  HBox title_row;
  Panel title_background;
  Label title;
  BorderBox content;
};
