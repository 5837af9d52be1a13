#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/gui/widgets/arrow.h"
#include "core_engine/gui/widgets/button.h"
#include "core_engine/gui/widgets/h_box.h"
#include "core_engine/gui/widgets/pop_up_menu.h"
#include "core_engine/gui/widgets/text.h"

class Skin;

// A text field with a drop-down button: the button opens a pop-up menu of
// the options, and choosing one writes it into the field.
class ComboBox : public HBox {
 public:
  static constexpr int32_t kButtonSize = 16;

  // An option chosen from the menu, with its text.
  sigc::signal<void(const std::string&)> selection_changed;

  ComboBox();
  ~ComboBox() override;

  void add_option(const std::string& text);
  void remove_option(const std::string& text);
  void remove_option(int32_t index);
  // The field keeps its text.
  void clear();
  // Into the field; no signal.
  void change_selection(const std::string& text);
  std::string get_selected() const { return text_field.get_text(); }
  Text* get_text() { return &text_field; }
  const std::vector<std::string>& get_options() const { return options; }
  PopUpMenu& get_menu() { return menu; }
  Button& get_button() { return button; }
  // Opens the menu under the combo box at its width.
  void open_menu();

  // ---- Widget
  void set_skin_internal(Skin* item) override;

 private:
  void choose(const std::string& text);

  std::vector<std::string> options;
  Text text_field;
  Arrow arrow;
  Button button;
  PopUpMenu menu;
};
