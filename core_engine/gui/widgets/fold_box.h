#pragma once

#include "core_engine/gui/widgets/button.h"
#include "core_engine/gui/widgets/h_box.h"
#include "core_engine/gui/widgets/label.h"
#include "core_engine/gui/widgets/panel.h"
#include "core_engine/gui/widgets/pix_toggle_button.h"
#include "core_engine/gui/widgets/v_box.h"

// A collapsible section: a header with a fold toggle and a title, a content
// panel the toggle hides and shows, and an action button below.
class FoldBox : public VBox {
 public:
  FoldBox();
  ~FoldBox() override;

  PixToggleButton& get_toggle() { return toggle; }
  HBox& get_header() { return header; }
  Panel& get_content() { return content; }
  Button& get_action() { return action; }
  Label& get_title() { return title; }
  // Copy another button's or label's settings into the own part. Only the
  // settings: the part keeps its place and children in this box.
  void set_action(const Button& source);
  void set_title(const Label& source);

  // Into the content panel.
  bool add_child(Widget* child) override;

 private:
  PixToggleButton toggle;
  HBox header;
  Panel content;
  Button action;
  Label title;
  bool building = true;
};
