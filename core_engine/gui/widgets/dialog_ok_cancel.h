#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core_engine/gui/widgets/button.h"
#include "core_engine/gui/widgets/h_box.h"
#include "core_engine/gui/widgets/pix_panel.h"
#include "core_engine/gui/widgets/pop_up_base.h"
#include "core_engine/gui/widgets/separator.h"
#include "core_engine/gui/widgets/v_box.h"
#include "core_engine/gui/widgets/wrap_label.h"

// A question with an icon and OK and Cancel buttons; the answer is
// get_selected_option: 0 for OK, 1 for Cancel.
class DialogOkCancel : public PopUpBase {
 public:
  static constexpr int32_t OK = 0;
  static constexpr int32_t CANCEL = 1;

  DialogOkCancel();
  ~DialogOkCancel() override;

  void set_message(const std::string& text) { label.set_text(text); }
  int32_t get_selected_option() const { return selected; }
  // 0 relabels OK, 1 Cancel; other values do nothing.
  void set_button_label(int32_t which, const std::string& text);
  Button& get_ok_button() { return ok_button; }
  Button& get_cancel_button() { return cancel_button; }
  WrapLabel& get_label() { return label; }

 private:
  void answer(int32_t option);

  HBox main_box;
  VBox left_box;
  VBox right_box;
  HBox button_row;
  WrapLabel label;
  Separator left_separator;
  Separator right_separator;
  Button ok_button;
  Button cancel_button;
  std::unique_ptr<PixPanel> icon;
  int32_t selected = 0;
};
