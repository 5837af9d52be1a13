/*
 * Turns mouse and key input into pushes and draws the face that fits the button's state. A press
 * goes through arm, which flips the look away from resting_look and grabs the input; the release
 * goes through disarm_and_push, which restores the look and may call push_signal. Dragging and
 * hovering change only the look in between, while armed remembers that a press is under way.
 * Colours and styles from skins, config items and setters are merely stored, and draw picks among
 * them. Handlers run from here may delete the button, so code that goes on after them checks an
 * alive token first.
 */
#include "core_engine/gui/widgets/button.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core_engine/gui/widgets/config_item.h"
#include "core_engine/gui/widgets/event_import_base.h"
#include "core_engine/gui/widgets/held_emission.h"
#include "core_engine/gui/widgets/skin.h"
#include "core_engine/gui/widgets/style_box_config.h"
#include "core_engine/misc/logging/logger.h"

namespace {

constexpr const char* kModule = "Button";
constexpr int32_t kStyleWidth = 2;
constexpr uint16_t kKeyTab = 9;
constexpr uint16_t kKeyReturn = 13;
constexpr uint16_t kKeySpace = 32;
const RGBA_Color kFocusOutline{70, 60, 50, 255};

// The file and line recorded are those of this helper, so the message text has to tell the callers
// apart.
void log_minor(const std::string& text) {
  log_message(text, kModule, Logger::ERROR_MINOR, __FILE__, __LINE__);
}

// Adds up in 64 bits, so that a huge content size cannot overflow before min_size clamps the sum.
// The frame part, twice the bevel plus the offset, equals the borders that apply_frame sets on one
// axis.
int64_t widened_min(int32_t content, int32_t bevel, int32_t offset) {
  return int64_t{content} + 2 * int64_t{bevel} + offset;
}

}  // namespace

Button::Button() {
  set_allow_focus(true);
  add_child(&label);
  content = &label;
  label.set_justify(Label::JUSTIFY_CENTER);
  label.set_text("");
  config_widget("Button");
  set_skin_item("button");
  StyleBoxConfig::buttonize_style(style_normal, kStyleWidth, RGBA_Color(200, 200, 200, 255),
                                  RGBA_Color(220, 220, 220, 255), RGBA_Color(40, 40, 40, 255));
  StyleBoxConfig::buttonize_style(style_over, kStyleWidth, RGBA_Color(230, 230, 230, 255),
                                  RGBA_Color(220, 220, 220, 255), RGBA_Color(40, 40, 40, 255));
  // Light and dark trade places in the last two colours compared with the two faces above, which
  // sets the pressed face apart from them.
  StyleBoxConfig::buttonize_style(style_pressed, kStyleWidth, RGBA_Color(180, 180, 180, 255),
                                  RGBA_Color(40, 40, 40, 255), RGBA_Color(200, 200, 200, 255));
  apply_frame();
  label.set_pos(bevel_width, bevel_width);
  mark_children_as_parts();
}

// The partner must forget this button and the input grab must end while the members they use still
// exist.
Button::~Button() {
  unbind();
  if (modal) release_modal();
  // The label is a member: it leaves while the button is whole.
  if (label.get_parent() != nullptr) label.unparent();
}

// ---- Frame and look.

void Button::apply_frame() {
  // The press offset moves from the far borders to the near ones, so the content shifts while the
  // total stays the same. With a bevel of 2 and an offset of 1 the borders are 2, 2, 3, 3 at rest
  // and 3, 3, 2, 2 when pressed: 5 on each axis both times, so a press never changes the minimum
  // size.
  const int32_t near = pressed_look ? bevel_width + press_offset : bevel_width;
  const int32_t far = pressed_look ? bevel_width : bevel_width + press_offset;
  set_borders(near, near, far, far);
}

// Changes the look alone: armed and the push signals are untouched, so dragging and hovering can
// call this freely.
void Button::set_pressed_look(bool on) {
  pressed_look = on;
  apply_frame();
  queue_redraw();
}

// ---- Operations.

void Button::set_justify(int32_t justify) {
  label.set_justify(justify);
  label.queue_redraw();
}

void Button::set_shadow(bool on) {
  label.set_shadow(on);
}

void Button::set_label_vseparation(int32_t value) {
  label.set_vseparation(value);
}

void Button::set_label_hseparation(int32_t value) {
  label.set_hseparation(value);
}

void Button::set_text(const std::string& text) {
  label.set_text(text);
}

std::string Button::get_text() const {
  return label.get_text();
}

void Button::set_selected(bool on) {
  selected = on;
  queue_redraw();
}

// Clears both ends of the pair at once, so that neither button keeps a pointer or a connection to
// the other. Without a partner it does nothing of note and may be called again.
void Button::unbind() {
  bound_connection.disconnect();
  if (bound != nullptr) {
    bound->bound_connection.disconnect();
    bound->bound = nullptr;
    bound = nullptr;
  }
}

// Binding to itself is ignored, and null just ends the present pairing. Both sides are unbound
// first, so that a former partner is not left pointing here: if A is paired with B and C with D,
// binding A to C leaves B and D single.
void Button::bind_with(Button* other) {
  if (other == this) return;
  unbind();
  if (other == nullptr) return;
  other->unbind();
  bound = other;
  other->bound = this;
  // Each side listens for the other's destruction, and each handler clears only its own side,
  // since the other one is going away.
  bound_connection = other->destroyed.connect([this](Widget*) {
    bound_connection.disconnect();
    bound = nullptr;
  });
  other->bound_connection = destroyed.connect([other](Widget*) {
    other->bound_connection.disconnect();
    other->bound = nullptr;
  });
}

void Button::push_steps() {
  // Each step may run a handler that deletes the button.
  const AliveToken alive = alive_token();
  press_hook();
  if (alive) push_user();
  if (alive) emit_held(push);
}

void Button::push_signal() {
  // A handler may destroy this button or its partner (which then unbinds).
  const AliveToken still = alive_token();
  push_steps();
  // Calls the partner's push_steps and not its push_signal, which would push this button again and
  // never end. The partner is read only now, because a handler may have changed the pairing.
  if (still && bound != nullptr) bound->push_steps();
}

// Writes the items under the names that set_config_item reads, so the result can be applied to
// another button item by item. The disabled face and the other label colours are not included.
Config Button::get_config() const {
  Config config;
  config.type = "Button";
  const std::pair<const char*, const StyleBox*> styles[] = {
      {"style_normal", &style_normal},
      {"style_pressed", &style_pressed},
      {"style_over", &style_over},
  };
  for (const auto& [name, style] : styles) {
    ConfigItem item(ConfigItem::STYLEBOX);
    item.name = name;
    item.style = *style;
    config.add(item);
  }
  ConfigItem colour(ConfigItem::COLOR);
  colour.name = "label_color";
  colour.color = color_normal;
  config.add(colour);
  return config;
}

// Compares with the colour the label has now. If that is neither the normal nor the flashing one,
// for instance the hover colour, nothing changes.
void Button::toggle_label_flash() {
  if (label.get_color() == color_normal) {
    label.set_color(color_flashing);
  } else if (label.get_color() == color_flashing) {
    label.set_color(color_normal);
  }
}

bool Button::add_child(Widget* child) {
  // Null and the present content go straight to the base class, so neither call makes the button
  // drop what it holds.
  if (child == nullptr || child == content) return BorderBox::add_child(child);
  Widget* previous = content;
  if (previous != nullptr && previous->get_parent() == this) previous->unparent();
  content = nullptr;
  if (BorderBox::add_child(child)) return true;
  content = child;
  return false;
}

// Forgetting the content here keeps the pointer from dangling after the widget leaves; min_size
// then reports 0.
void Button::child_removed_hook(Widget* child) {
  BorderBox::child_removed_hook(child);
  if (child == content) {
    content = nullptr;
  } else {
    log_minor("Removing a child that is not subwidget\n");
  }
}

// ---- Input.

void Button::arm() {
  // The armed look is the opposite of resting_look, not simply the pressed one: a button that
  // rests pressed shows itself raised while held.
  armed = true;
  set_pressed_look(!resting_look);
  get_modal();
}

// Ends a press and pushes if the release counts. The push comes last, when look and armed are
// already back at rest, so handlers see a settled button and may delete it.
void Button::disarm_and_push(bool inside) {
  // Has to be read before the look is reset below. It is false when the pointer was dragged off
  // and the look went back to rest.
  const bool looked_other = pressed_look != resting_look;
  // Ending the grab may run code that deletes the button, hence the check before any field is
  // touched again.
  const AliveToken alive = alive_token();
  release_modal();
  if (!alive) return;
  set_pressed_look(resting_look);
  armed = false;
  // push_anywhere waives the need for the armed look, but the release must still be inside.
  if (inside && (looked_other || push_anywhere)) push_signal();
}

// Returns true for events the button has used up and false for those left to others.
bool Button::handle_event(Event* event) {
  switch (event->type) {
    case MOUSE_BUTTON: {
      const Event::Mouse_Button& b = event->mouse_button;
      // Comes before the test for button 1, which would drop it. The method returns at once after
      // the signal, touching no field, as a handler may have deleted the button.
      if (b.button_index == 3 && b.doubleclick) {
        double_click.emit();
        return false;
      }
      if (b.button_index != 1) return false;
      if (b.pressed) {
        // A second press during a press is refused, so the button is not armed twice.
        if (armed) return false;
        arm();
        return true;
      }
      // A release whose press did not arm this button is not its own, such as one that began
      // elsewhere and ended here.
      if (!armed) return false;
      {
        // A press broken off (another button, focus lost) pushes nothing.
        EventImportBase* dispatcher = EventImportBase::get_instance();
        const bool broken = dispatcher != nullptr && dispatcher->is_ending_gesture();
        disarm_and_push(!broken && EventImportBase::event_inside_widget(this, event));
      }
      return true;
    }
    case MOUSE_MOTION:
      if (!event->mouse_motion.drag_mode) return false;
      // While armed, the look follows the pointer: leaving the button shows it at rest, and coming
      // back shows it held again. The look is set only when it differs, which spares a redraw for
      // each motion.
      if (armed) {
        const bool inside = EventImportBase::event_inside_widget(this, event);
        const bool look = inside ? !resting_look : resting_look;
        if (look != pressed_look) set_pressed_look(look);
      }
      return true;
    case KEY: {
      const Event::Key& k = event->key;
      if (k.code == kKeySpace || k.code == kKeyReturn) {
        if (k.pressed) {
          // Repeated press events from a key held down find the button armed already and change
          // nothing.
          if (!armed) arm();
        } else {
          disarm_and_push(true);
        }
        return true;
      }
      if (k.code == kKeyTab && k.pressed) {
        release_modal();
        cycle_focus(!k.mod.shift);
        return true;
      }
      return false;
    }
    default:
      return false;
  }
}

void Button::mouse_enter_hook() {
  // Coming back during a press restores the held look that mouse_leave_hook took away.
  set_pressed_look(armed ? !resting_look : resting_look);
  hovered = true;
  queue_redraw();
  // The partner is marked as hovered too, so that the pair lights up together. Both flags are set
  // before any signal, so handlers find the two buttons in step.
  if (bound != nullptr) {
    bound->hovered = true;
    bound->queue_redraw();
  }
  // A handler may delete this button or its partner (which then unbinds).
  const AliveToken alive = alive_token();
  emit_held(user_mouse_enter);
  if (alive && bound != nullptr) emit_held(bound->user_mouse_enter);
}

// Mirrors mouse_enter_hook. The look goes to rest but armed stays set, so a press survives leaving
// the button and coming back.
void Button::mouse_leave_hook() {
  set_pressed_look(resting_look);
  hovered = false;
  queue_redraw();
  if (bound != nullptr) {
    bound->hovered = false;
    bound->queue_redraw();
  }
  const AliveToken alive = alive_token();
  emit_held(user_mouse_leave);
  if (alive && bound != nullptr) emit_held(bound->user_mouse_leave);
}

// ---- Drawing and size.

void Button::draw() {
  // Chooses face and label colour in a fixed order: disabled first, then pressed or selected, then
  // hovered, then normal. A selected button thus keeps the pressed face even under the pointer.
  Drawable* area = get_draw_area();
  if (area == nullptr) return;
  const StyleBox* face = &style_normal;
  const RGBA_Color* colour = &color_normal;
  if (!is_enabled()) {
    colour = &color_disabled;
    // Without a disabled style of its own the button uses the normal face, and only the label
    // colour shows the state.
    face = style_disabled.get_mode() != StyleBox::NONE ? &style_disabled : &style_normal;
  } else if (!pressed_look && !selected) {
    colour = hovered ? &color_over : &color_normal;
    face = hovered ? &style_over : &style_normal;
  } else {
    colour = &color_pressed;
    face = &style_pressed;
  }
  // Unchanged, the label keeps its own redraw flag as it is.
  if (label.get_color() != *colour) label.set_color(*colour);
  const int32_t w = area->get_width();
  const int32_t h = area->get_height();
  area->draw_style(*face, 0, 0, w, h);
  label.set_visual_debug_flag(visual_debug);
  // The focus outline needs the gradient mode on all three faces; a single textured one is enough
  // to leave it out.
  if (style_normal.get_mode() == StyleBox::GRADIENTS &&
      style_over.get_mode() == StyleBox::GRADIENTS &&
      style_pressed.get_mode() == StyleBox::GRADIENTS && has_focus()) {
    area->draw_rect(kFocusOutline, -1, 0, w, h);
  }
}

// Content plus frame, but no less than the scaled default minimum. Content 40 wide with a bevel of
// 2 and an offset of 1 needs 45; a scaled default of 64 would then win. Without content the answer
// is 0, and the default is not consulted.
int32_t Button::min_size(bool horizontal) {
  if (content == nullptr) return 0;
  if (children.empty()) {
    log_minor("Why the heck the subchild wasnt removed\n");
    return 0;
  }
  const int32_t inner = horizontal ? content->get_min_width() : content->get_min_height();
  const int64_t with_frame = widened_min(inner, bevel_width, press_offset);
  const int32_t floor = scale_value(horizontal ? default_min_width : default_min_height);
  // Clamping comes before the cast, as a value outside 32 bits would not survive it.
  return std::max(static_cast<int32_t>(std::clamp<int64_t>(with_frame, INT32_MIN, INT32_MAX)),
                  floor);
}

int32_t Button::get_min_width_internal() {
  return min_size(true);
}

int32_t Button::get_min_height_internal() {
  return min_size(false);
}

// ---- Configuration.

bool Button::configure(const std::string& name, const std::string& value) {
  if (name == "text") {
    label.set_text(value);
  } else if (name == "align") {
    // An unknown alignment leaves the label as it was, yet still counts as handled.
    if (value == "left") label.set_justify(Label::JUSTIFY_LEFT);
    if (value == "center") label.set_justify(Label::JUSTIFY_CENTER);
    if (value == "right") label.set_justify(Label::JUSTIFY_RIGHT);
  } else if (name == "color") {
    color_normal.set(value, 255);
  } else if (name == "colorover") {
    color_over.set(value, 255);
  } else if (name == "colorpressed") {
    color_pressed.set(value, 255);
  } else if (name == "colordisabled") {
    color_disabled.set(value, 255);
  } else if (name == "padding" || name == "richtext" || name == "shadow") {
    label.configure(name, value);
  } else {
    return BorderBox::configure(name, value);
  }
  return true;
}

// Label colours are only stored here and reach the label in draw. Names not listed change nothing,
// though a redraw is still queued.
void Button::set_config_item(ConfigItem* item) {
  if (item == nullptr) return;
  const std::string& name = item->name;
  if (name == "style_normal") {
    style_normal = item->style;
  } else if (name == "style_pressed") {
    style_pressed = item->style;
  } else if (name == "style_over") {
    style_over = item->style;
  } else if (name == "style_disabled") {
    style_disabled = item->style;
  } else if (name == "label_color") {
    color_normal = item->color;
  } else if (name == "label_color_flashing") {
    color_flashing = item->color;
  } else if (name == "label_color_over") {
    color_over = item->color;
  } else if (name == "label_color_pressed") {
    color_pressed = item->color;
  } else if (name == "label_color_disabled") {
    color_disabled = item->color;
  } else if (name == "label_font") {
    label.set_config_item(item);
  } else if (name == "label_shadow_color") {
    label.set_shadow_color(item->color);
  }
  queue_redraw();
}

// Applies the keys that the skin has and leaves the fields of absent keys alone. The order matters
// where steps touch the same field: clearing the styles must precede the texture step, or it would
// wipe the new faces.
void Button::set_skin_internal(Skin* item) {
  if (item == nullptr) return;
  if (item->is_var("clear_button_style")) {
    style_normal.clear();
    style_over.clear();
    style_pressed.clear();
    style_disabled.clear();
  }
  const std::pair<const char*, RGBA_Color*> colours[] = {
      {"label_color", &color_normal},
      {"label_color_flashing", &color_flashing},
      {"label_color_over", &color_over},
      {"label_color_pressed", &color_pressed},
      {"label_color_disabled", &color_disabled},
  };
  for (const auto& [key, colour] : colours) {
    if (item->is_var(key)) *colour = Skin::get_color(*item, key);
  }
  if (item->is_var("label_font")) {
    ConfigItem font_item(ConfigItem::FONT);
    font_item.font = Skin::get_font(*item, "label_font");
    label.set_config_item(&font_item);
  }
  if (item->is_var("has_shadow")) {
    label.set_shadow(true);
    if (item->is_var("shadow_color"))
      label.set_shadow_color(Skin::get_color(*item, "shadow_color"));
  }
  if (item->is_var("min_size")) {
    const Area size = Skin::get_size(*item, "min_size");
    set_default_min_size(size.width, size.height);
  }
  if (item->is_var("border_width")) {
    bevel_width = Skin::get_int(*item, "border_width");
    // Borders and content position both derive from the bevel, so both have to follow when it
    // changes.
    apply_frame();
    if (content != nullptr) content->set_pos(bevel_width, bevel_width);
  }
  // Textures are looked up only when the skin gives border margins; without them the texture ids
  // are ignored.
  if (item->is_var("border_margins")) {
    const Border margins = Skin::get_border(*item, "border_margins");
    const std::pair<const char*, StyleBox*> faces[] = {
        {"normal", &style_normal},
        {"over", &style_over},
        {"pressed", &style_pressed},
        {"disabled", &style_disabled},
    };
    for (const auto& [state, style] : faces) {
      // The keys are built from the state name, for example "over_texture_id" and
      // "over_texture_axis_mode". A state without an id keeps its present style.
      const std::string id_key = std::string(state) + "_texture_id";
      if (!item->is_var(id_key)) continue;
      const std::string mode_key = std::string(state) + "_texture_axis_mode";
      // Starts from a fresh style, so nothing of the old face, such as its gradient, is carried
      // into the textured one.
      StyleBox textured;
      textured.set_mode(StyleBox::TEXTURE);
      textured.set_border(margins);
      textured.set_texture_ID(Skin::get_texture_id(*item, id_key));
      textured.set_texture_mode(item->is_var(mode_key) ? Skin::get_texture_mode(*item, mode_key)
                                                       : 1);
      *style = textured;
    }
  }
  // Only a string is passed on, since the label's configure takes text; padding of another type is
  // skipped.
  if (item->is_var("padding") && item->get_var_type("padding") == DynamicDataStruct::T_STRING) {
    label.configure("padding", item->get_str_var("padding"));
  }
  queue_redraw();
}
