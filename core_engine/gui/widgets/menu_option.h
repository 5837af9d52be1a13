#pragma once

#include <string>

#include <sigc++/sigc++.h>

#include "core_engine/gui/widgets/button.h"

// A flat button used as an entry of a pop-up menu; a push emits `selected`.
class MenuOption : public Button {
 public:
  sigc::signal<void()> selected;

  explicit MenuOption(const std::string& text = "");
  ~MenuOption() override;

  void selected_signal() { selected.emit(); }

  // ---- Widget
  // The flat faces and the left-justified label.
  void create_config() override;
};
