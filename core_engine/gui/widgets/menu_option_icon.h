#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "core_engine/gui/widgets/h_box.h"
#include "core_engine/gui/widgets/menu_option.h"
#include "core_engine/gui/widgets/pix_panel.h"

// A menu option with a small XPM icon in front of its text; without icon
// data it is a plain option.
class MenuOptionIcon : public MenuOption {
 public:
  // `icon` is counted from its XPM header when `line_count` is 0.
  explicit MenuOptionIcon(const std::string& text = "", const char* const* icon = nullptr,
                          size_t line_count = 0);
  ~MenuOptionIcon() override;

  bool has_icon() const { return icon != nullptr; }
  PixPanel* get_icon() const { return icon.get(); }

 private:
  std::unique_ptr<PixPanel> icon;
  HBox row;
};
