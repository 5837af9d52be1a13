/*
 * Joins a slider and two step buttons around one Range. The slider and the bar each link to the
 * same range, so a drag, a button step or an outside change reaches both through its signals. A
 * press steps at once and starts repeat_timer, whose events call repeat_step until the button is
 * released. Styles and skins are mostly passed on to the slider and the buttons.
 */
#include "core_engine/gui/widgets/scroll_bar.h"

#include <string>
#include <utility>

#include "core_engine/gui/widgets/config_item.h"
#include "core_engine/gui/widgets/event.h"
#include "core_engine/gui/widgets/gui_constants.h"
#include "core_engine/gui/widgets/h_slider.h"
#include "core_engine/gui/widgets/range_constants.h"
#include "core_engine/gui/widgets/skin.h"
#include "core_engine/gui/widgets/v_slider.h"

namespace {

constexpr int32_t kArrowSize = 10;
// The wait before the first repeat is longer than the interval, so a short click makes a single
// step.
constexpr uint32_t kRepeatWaitMs = 500;
constexpr uint32_t kRepeatIntervalMs = 100;

// Builds a textured style that draws its border but not its centre. Without id_key in the skin,
// the texture is left unset.
StyleBox hollow_texture_style(const Skin& item, const Border& margins, const std::string& id_key) {
  StyleBox style;
  style.set_mode(StyleBox::TEXTURE);
  style.set_border(margins);
  if (item.is_var(id_key)) style.set_texture_ID(Skin::get_texture_id(item, id_key));
  style.set_draw_center(false);
  return style;
}

// Wraps the style in a temporary ConfigItem, so skin values enter the slider the same way as
// configured ones.
void set_slider_style(Slider& slider, const char* name, const StyleBox& style) {
  ConfigItem c;
  c.name = name;
  c.style = style;
  slider.set_config_item(&c);
}

}  // namespace

ScrollBar::ScrollBar(bool vertical_axis, bool buttons) : Box(vertical_axis), with_buttons(buttons) {
  config_widget("ScrollBar");
  set_allow_focus(false);
  if (vertical_axis) {
    slider = std::make_unique<VSlider>();
  } else {
    slider = std::make_unique<HSlider>();
  }
  slider->set_allow_focus(false);
  decrease.set_allow_focus(false);
  increase.set_allow_focus(false);
  pack_shrink(&decrease);
  pack_expand(slider.get());
  pack_shrink(&increase);
  slider->set_range(get_range());
  // Only this initial range gets the step size; one given later to set_range keeps its own.
  get_range()->set_step_size(kScrollBarStepSize);
  // Without this flag both buttons are still packed and still step; they just get no arrow and no
  // skin item.
  if (with_buttons) {
    decrease_arrow = std::make_unique<Arrow>();
    increase_arrow = std::make_unique<Arrow>();
    decrease_arrow->set_type(vertical_axis ? 0 : 2);
    increase_arrow->set_type(vertical_axis ? 1 : 3);
    decrease_arrow->set_default_min_size(kArrowSize, kArrowSize);
    increase_arrow->set_default_min_size(kArrowSize, kArrowSize);
    decrease.add_child(decrease_arrow.get());
    increase.add_child(increase_arrow.get());
    decrease.set_skin_item("decrease_button_skin");
    increase.set_skin_item("increase_button_skin");
  }
  decrease.input.connect([this](Event* e) { return button_input(e, -1); });
  increase.input.connect([this](Event* e) { return button_input(e, 1); });
  repeat_timer.set_forced_events(true);
  repeat_timer.event.connect([this] { repeat_step(); });
  mark_children_as_parts();
}

// The timer stops first so that no repeat runs during teardown. Arrows and slider belong to
// unique_ptr members, so they leave their parents before being freed.
ScrollBar::~ScrollBar() {
  repeat_timer.stop();
  if (decrease_arrow) decrease_arrow->unparent();
  if (increase_arrow) increase_arrow->unparent();
  slider->unparent();
}

void ScrollBar::set_range(Range* r) {
  if (r == nullptr) return;
  range_link.set(r);
  // RangeLink::set does not run the change callback, so the slider has to be moved to the new
  // range here.
  sync_slider();
}

void ScrollBar::sync_slider() {
  // Runs on every range signal, so it re-links only when the ranges differ. The slider is null
  // until the constructor body creates it.
  if (slider && slider->get_range() != get_range()) slider->set_range(get_range());
}

void ScrollBar::set_follow_mode() {
  // The value goes to the end first because Range::set_max follows only from there: with max 500
  // and page 50 it becomes 450, and a max of 600 then moves it to 550.
  get_range()->set_val(get_range()->get_max() - get_range()->get_page_size());
  get_range()->set_follow(true);
}

void ScrollBar::repeat_step() {
  // The range clamps the result: from 95, a step of 10 up to a max of 100 with page 0 ends at 100.
  get_range()->set_val(get_range()->get_val() + repeat_direction * get_range()->get_step_size());
}

// Returns false on every path, including the presses it acts on.
bool ScrollBar::button_input(Event* event, double direction) {
  if (event == nullptr || event->type != MOUSE_BUTTON) return false;
  const Event::Mouse_Button& b = event->mouse_button;
  if (b.button_index != 1) return false;
  if (b.pressed) {
    // Set before repeat_step, which reads it now and again on each timer event.
    repeat_direction = direction;
    repeat_step();
    repeat_timer.stop();
    repeat_timer.set_wait_time(kRepeatWaitMs);
    repeat_timer.set_retrigger_interval(kRepeatIntervalMs);
    repeat_timer.start();
  } else {
    repeat_timer.stop();
  }
  return false;
}

void ScrollBar::resize_hook() {
  Box::resize_hook();
  // While follow is on, a resize moves the value to the end wherever it stood, unlike
  // Range::set_max, which follows only from the end.
  if (get_range()->get_follow())
    get_range()->set_val(get_range()->get_max() - get_range()->get_page_size());
}

void ScrollBar::set_config_item(ConfigItem* item) {
  if (item == nullptr) return;
  const std::string& name = item->name;
  // Only these slider styles are forwarded; an item with another name is ignored.
  if (name == "style_slider_panel" || name == "style_slider_grabber_base" ||
      name == "style_slider_grabber_hover" || name == "style_slider_grabber_pressed") {
    slider->set_config_item(item);
  }
}

void ScrollBar::set_skin_internal(Skin* item) {
  if (item == nullptr) return;
  // Clearing comes before the panel margins are read, so a skin that sets both ends up with the
  // textured panel.
  if (item->is_var("clear_slider_panel_style")) {
    set_slider_style(*slider, "style_slider_panel", StyleBox());
  }
  if (item->is_var("grabber_size")) {
    slider->set_grabber_mode(0, static_cast<int32_t>(item->get_float_var("grabber_size")));
  }
  if (item->is_var("panel_border_margins")) {
    set_slider_style(*slider, "style_slider_panel",
                     hollow_texture_style(*item, Skin::get_border(*item, "panel_border_margins"),
                                          "panel_texture_id"));
  }
  // The grabber textures below are used only if the skin also gives these margins, which all three
  // faces share.
  if (item->is_var("grabber_border_margins")) {
    const Border margins = Skin::get_border(*item, "grabber_border_margins");
    const std::pair<const char*, const char*> faces[] = {
        {"grabber_texture_base", "style_slider_grabber_base"},
        {"grabber_texture_hover", "style_slider_grabber_hover"},
        {"grabber_texture_pressed", "style_slider_grabber_pressed"},
    };
    for (const auto& [key, style_name] : faces) {
      if (item->is_var(key)) {
        set_slider_style(*slider, style_name, hollow_texture_style(*item, margins, key));
      }
    }
  }
  // The arrow pointers are null in a bar built without buttons, hence the checks in the loop.
  const std::pair<const char*, std::pair<Button*, Arrow*>> sides[] = {
      {"increase_button_skin", {&increase, increase_arrow.get()}},
      {"decrease_button_skin", {&decrease, decrease_arrow.get()}},
  };
  for (const auto& [key, side] : sides) {
    Button* button = side.first;
    Arrow* arrow = side.second;
    // A side without a skin of its own shows its arrow again, which undoes the hiding by an
    // earlier skin.
    if (!item->is_var(key)) {
      if (arrow != nullptr) arrow->show();
      continue;
    }
    if (arrow != nullptr) arrow->hide();
    // The sub-skin is the button's own item: handed over as it stands.
    if (Skin* held = Skin::get_item_ptr(*item, key)) {
      button->set_skin_internal(held);
    } else if (item->get_var_type(key) == DynamicDataStruct::T_DDS) {
      // With no held skin, one is built from the nested data; this local copy lasts only until the
      // end of the block.
      Skin sub = Skin::get_item(*item, key);
      button->set_skin_internal(&sub);
    }
  }
  queue_redraw();
}
