/*
 * Stacks two pictures in an inner panel and keeps exactly one visible to match the pushed state.
 * Both ways of changing that state, set_toggle_visual and flip_state, let the base class act first
 * and then call show_state(), which reads the result from is_pushed().
 */
#include "core_engine/gui/widgets/pix_toggle_button.h"

PixToggleButton::PixToggleButton(const char* const* released_xpm, const char* const* pushed_xpm)
    : pushed_image(pushed_xpm), released_image(released_xpm) {
  assemble();
  mark_children_as_parts();
}

PixToggleButton::PixToggleButton(const std::string& released_xpm, const std::string& pushed_xpm)
    : pushed_image(pushed_xpm), released_image(released_xpm) {
  assemble();
  mark_children_as_parts();
}

void PixToggleButton::assemble() {
  add_child(&images);
  images.add_child(&pushed_image);
  images.add_child(&released_image);
  show_state();
  config_widget("PixToggleButton");
}

PixToggleButton::~PixToggleButton() {
  // The children are members, not heap objects, so they are detached before their own destructors
  // run.
  if (images.get_parent() != nullptr) images.unparent();
  if (pushed_image.get_parent() != nullptr) pushed_image.unparent();
  if (released_image.get_parent() != nullptr) released_image.unparent();
}

void PixToggleButton::show_state() {
  released_image.show(!is_pushed());
  pushed_image.show(is_pushed());
}

void PixToggleButton::set_toggle_visual(bool on) {
  ToggleButton::set_toggle_visual(on);
  show_state();
}

void PixToggleButton::flip_state() {
  ToggleButton::flip_state();
  show_state();
}
