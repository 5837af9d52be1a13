/*
 * Gives a button the flat look of a menu entry and passes its pushes on to `selected`. The
 * constructor wires that up once, while `create_config` sets the faces and the label's alignment.
 */
#include "core_engine/gui/widgets/menu_option.h"

#include "core_engine/gui/widgets/gui_constants.h"
#include "core_engine/gui/widgets/label.h"
#include "core_engine/gui/widgets/style_box.h"

namespace {

StyleBox solid(const RGBA_Color& colour) {
  StyleBox style;
  style.set_mode(StyleBox::FLAT);
  style.set_flat_center_color(colour);
  return style;
}

}  // namespace

MenuOption::MenuOption(const std::string& text) {
  set_cursor_mode(CURSOR_SELECT);
  label.set_cursor_mode(CURSOR_SELECT);
  set_text(text);
  config_widget("MenuOption");
  set_skin_item("menuoption");
  // The option outlives no emission of its own signal: a handler may destroy it.
  push.connect([this] {
    // Copies of a sigc++ signal share one slot list, so the local copy keeps it in being when a
    // handler destroys the option.
    sigc::signal<void()> running = selected;
    running.emit();
  });
  mark_children_as_parts();
}

MenuOption::~MenuOption() = default;

void MenuOption::create_config() {
  style_normal = solid(RGBA_Color(190, 190, 190, 255));
  style_over = solid(RGBA_Color(230, 230, 230, 255));
  style_pressed = solid(RGBA_Color(230, 230, 230, 255));
  label.set_justify(Label::JUSTIFY_LEFT);
  queue_redraw();
}
