#pragma once

#include <memory>
#include <string>

#include "core_engine/gui/widgets/button.h"
#include "core_engine/gui/widgets/h_box.h"
#include "core_engine/gui/widgets/pix_panel.h"
#include "core_engine/gui/widgets/pop_up_base.h"
#include "core_engine/gui/widgets/v_box.h"
#include "core_engine/gui/widgets/wrap_label.h"

class Skin;

// A message with an icon and one "Accept" button.
class MessageBox : public PopUpBase {
 public:
  MessageBox();
  explicit MessageBox(const std::string& text);
  ~MessageBox() override;

  // Shows `text` in a box added to `parent` (with `skin` on it and all its
  // children when not null) and returns once it is answered; the box is
  // gone by then.
  static void quick_display(Widget* parent, const std::string& text, const Skin* skin);

  void set_text(const std::string& text) { label.set_text(text); }
  std::string get_text() const { return label.get_text(); }
  WrapLabel& get_label() { return label; }
  Button& get_button() { return button; }

 private:
  HBox main_box;
  VBox left_box;
  VBox right_box;
  WrapLabel label;
  Button button;
  std::unique_ptr<PixPanel> icon;
};
