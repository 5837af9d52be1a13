#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/gui/widgets/button.h"
#include "core_engine/gui/widgets/h_box.h"
#include "core_engine/gui/widgets/pop_up_menu.h"
#include "core_engine/gui/widgets/separator.h"
#include "core_engine/gui/widgets/skin.h"
#include "core_engine/gui/widgets/style_box.h"

class ConfigItem;
class MenuOption;

// A drop-down selector: a button showing the selected option's text that
// opens a pop-up menu of the options below itself; the up and down keys
// step through the options while it has the focus.
class OptionMenu : public Button {
 public:
  static constexpr uint16_t kKeyUp = 273;
  static constexpr uint16_t kKeyDown = 274;

  sigc::signal<void(int32_t)> option_selected;

  OptionMenu();
  ~OptionMenu() override;

  MenuOption* add_option(const std::string& text);
  void remove_option(int32_t index);
  void remove_option(const std::string& text);
  void clear_options();
  void select_option(int32_t index);
  void option_selected_signal(int32_t index) { select_option(index); }
  int32_t get_selected_option_index() const { return selected_index; }
  // -1 reads the selected option; an index outside the list reads "".
  std::string get_selected_option_text(int32_t index = -1) const;
  int32_t get_option_count() const { return static_cast<int32_t>(texts.size()); }
  virtual void option_selected_user(int32_t index) {}

  PopUpMenu& get_menu() { return *menu; }
  const StyleBox& get_handle_style() const { return handle_style; }

  // ---- Widget
  bool handle_event(Event* event) override;
  void draw_over() override;
  void set_config_item(ConfigItem* item) override;
  void set_skin_internal(Skin* item) override;

 protected:
  // Runs first when an option is selected; nothing here.
  virtual void option_selected_hook(int32_t index) {}
  // Opens the menu under the button.
  void press_hook() override;

 private:
  std::vector<std::string> texts;
  int32_t selected_index = 0;
  std::unique_ptr<PopUpMenu> menu;
  Skin option_skin;
  StyleBox handle_style;
  HBox row;
  Separator handle_room;
};
