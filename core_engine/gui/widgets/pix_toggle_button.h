#pragma once

#include <string>

#include "core_engine/gui/widgets/panel.h"
#include "core_engine/gui/widgets/pix_panel.h"
#include "core_engine/gui/widgets/toggle_button.h"

// A toggle button showing one of two XPM pictures: released or pushed.
class PixToggleButton : public ToggleButton {
 public:
  // XPM lines counted from their headers.
  PixToggleButton(const char* const* released_xpm, const char* const* pushed_xpm);
  // Each picture one text, lines split at line breaks.
  PixToggleButton(const std::string& released_xpm, const std::string& pushed_xpm);
  ~PixToggleButton() override;

  PixPanel& get_pushed_image() { return pushed_image; }
  PixPanel& get_released_image() { return released_image; }

  void set_toggle_visual(bool on) override;

 protected:
  void flip_state() override;

 private:
  void show_state();
  void assemble();

  PixPanel pushed_image;
  PixPanel released_image;
  Panel images;
};
