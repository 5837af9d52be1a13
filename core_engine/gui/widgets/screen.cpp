/*
 * Paints the GUI background, lays out the children when the screen size changes and turns window
 * events into signals or a resize. A resize event informs the renderer and then sets the widget
 * size; the layout step compares each child with the size remembered from the previous layout.
 * That remembered size is shared by all Screen objects, so laying out one affects how the next
 * layout of another scales.
 */
#include "core_engine/gui/widgets/screen.h"

#include <vector>

#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/gui/widgets/event_import_base.h"
#include "core_engine/gui/widgets/gui_constants.h"
#include "core_engine/gui/widgets/skin.h"
#include "core_engine/gui/widgets/tooltip_registry.h"
#include "core_engine/gui/widgets/window.h"
#include "core_engine/gui/widgets/window_dock.h"

namespace {

// Zero means no layout has run yet; resize_childs_internal checks for it before dividing by these.
int32_t previous_width = 0;
int32_t previous_height = 0;

}  // namespace

Screen::Screen() {
  style.set_mode(StyleBox::FLAT);
  style.set_flat_center_color(RGBA_Color(0, 0, 0, 255));
  config_widget("Screen");
  set_skin_item("screen");
  // The program's screen: scripts may delete only one that they made.
  set_part();
}

Screen::~Screen() {
  // The dock is unlinked only if it still points here, so a link it has since made to another
  // screen survives.
  if (window_dock != nullptr && window_dock->get_screen() == this) window_dock->set_screen(nullptr);
  if (EventImportBase* dispatcher = EventImportBase::get_instance()) {
    dispatcher->get_tooltip_registry().clear();
  }
}

void Screen::reset_previous_size_for_tests() {
  previous_width = 0;
  previous_height = 0;
}

void Screen::set_maximize_borders(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  maximize_left = left;
  maximize_top = top;
  maximize_right = right;
  maximize_bottom = bottom;
}

void Screen::maximize_window(Widget* widget) {
  if (widget == nullptr) return;
  // An 800 by 600 screen with borders left 10, top 20, right 10 and bottom 30 puts the widget at
  // (10, 20) with size 780 by 550.
  widget->set_pos(maximize_left, maximize_top);
  widget->set_size(width - maximize_right - maximize_left, height - maximize_bottom - maximize_top);
}

void Screen::set_window_dock(WindowDock* dock) {
  // The old dock is released only when it is a different one and still refers to this screen.
  if (window_dock != nullptr && window_dock != dock && window_dock->get_screen() == this) {
    window_dock->set_screen(nullptr);
  }
  window_dock = dock;
  if (dock != nullptr) dock->set_screen(this);
}

bool Screen::add_child(Widget* child) {
  // The type name is compared exactly: a Window subclass that reports another name is added as a
  // plain child, without reaching the dock.
  if (child != nullptr && window_dock != nullptr && child->get_type() == "Window") {
    if (auto* window = dynamic_cast<Window*>(child)) window_dock->add_window(window);
  }
  return Widget::add_child(child);
}

void Screen::change_style(const StyleBox& new_style) {
  style = new_style;
  queue_redraw();
}

// Asks for the full width of the renderer's current mode, or 0 when there is no renderer.
int32_t Screen::get_min_width_internal() {
  Renderizer* renderer = Renderizer::get_instance();
  return renderer != nullptr ? static_cast<int32_t>(renderer->current_mode.width) : 0;
}

int32_t Screen::get_min_height_internal() {
  Renderizer* renderer = Renderizer::get_instance();
  return renderer != nullptr ? static_cast<int32_t>(renderer->current_mode.height) : 0;
}

void Screen::draw() {
  if (Drawable* area = get_draw_area()) {
    area->draw_style(style, 0, 0, area->get_width(), area->get_height());
  }
}

void Screen::resize_childs_internal() {
  // A layout step may change the list; the list as it stood is laid out.
  const std::vector<Widget*> current = children;
  for (Widget* child : current) {
    // A child that exactly covered the previous screen is stretched to the new one. On the first
    // layout the previous size is 0 by 0, so a child at the origin with no size yet is stretched
    // too.
    if (child->get_global_x() == 0 && child->get_global_y() == 0 &&
        child->get_width() == previous_width && child->get_height() == previous_height) {
      child->set_size(width, height);
    } else if (previous_width != 0 && previous_height != 0) {
      // Other children keep their size and move in proportion: going from 800x600 to 1600x900,
      // (100, 200) becomes (200, 300). Working in double keeps the ratio; the cast then drops any
      // fraction.
      const double nx = static_cast<double>(child->get_pos_x()) * width / previous_width;
      const double ny = static_cast<double>(child->get_pos_y()) * height / previous_height;
      child->set_pos(static_cast<int32_t>(nx), static_cast<int32_t>(ny));
    }
  }
  // Updated only after the loop, since each child is compared with the old size.
  previous_width = width;
  previous_height = height;
}

bool Screen::handle_event(Event* event) {
  switch (event->type) {
    case FOCUS_CHANGE:
      window_focus_changed.emit(&event->focus_change);
      focus_change.emit(event->focus_change.focus_in);
      return false;
    case WINDOW_RESIZE: {
      Renderizer* renderer = Renderizer::get_instance();
      if (renderer != nullptr && !renderer->ignores_resize()) {
        const int32_t w = event->resize.new_width;
        const int32_t h = event->resize.new_height;
        // Negative sizes become 0 before the cast, as −1 would wrap to 4294967295.
        renderer->window_resized(static_cast<uint32_t>(w < 0 ? 0 : w),
                                 static_cast<uint32_t>(h < 0 ? 0 : h));
        set_size(w, h);
      }
      // The event is answered with true even when the renderer is absent or ignores resizes.
      return true;
    }
    case QUIT_PROGRAM:
      quit.emit();
      return true;
    default:
      return false;
  }
}

void Screen::set_skin_internal(Skin* item) {
  // A skin without a texture_id leaves the current style as it is.
  if (item == nullptr || !item->is_var("texture_id")) return;
  // The type is checked first, so the string is read only from a string variable. The value "none"
  // brings back the constructor's flat black.
  if (item->get_var_type("texture_id") == DynamicDataStruct::T_STRING &&
      item->get_str_var("texture_id") == "none") {
    style.set_mode(StyleBox::FLAT);
    style.set_flat_center_color(RGBA_Color(0, 0, 0, 255));
  } else {
    style.set_mode(StyleBox::TEXTURE);
    style.set_texture_ID(Skin::get_texture_id(*item, "texture_id"));
  }
  queue_redraw();
}
