/*
 * Shows a record's text in a small bordered window. The constructor registers the window by name
 * with the dispatcher's registry, if there is a dispatcher, and connects show_tooltip to the
 * window's signal there. Each show request applies the look again, drops the old text and size,
 * and then takes the new text or refuses the record. The destructor undoes the connection and the
 * registration.
 */
#include "core_engine/gui/widgets/tool_tip.h"

#include "core_engine/gui/widgets/config_item.h"
#include "core_engine/gui/widgets/event_import_base.h"
#include "core_engine/gui/widgets/gui_constants.h"
#include "core_engine/gui/widgets/style_box_config.h"
#include "core_engine/gui/widgets/tooltip_registry.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

namespace {

constexpr int32_t kMinWidth = 50;
constexpr int32_t kMinHeight = 12;
constexpr int32_t kBorder = 2;
constexpr const char* kName = "default";

std::unique_ptr<Widget> make_tooltip() {
  return std::make_unique<ToolTip>();
}

}  // namespace

void ToolTip::install_default_factory() {
  EventImportBase::set_default_tooltip_factory(&make_tooltip);
}

ToolTip::ToolTip() : Window(false) {
  set_allow_focus(false);
  add_child(&label);
  config_widget("ToolTip");
  set_skin_item("tooltip");
  if (EventImportBase* dispatcher = EventImportBase::get_instance()) {
    TooltipRegistry& registry = dispatcher->get_tooltip_registry();
    registry.register_widget(this, kName);
    tooltip_connection = registry.get_signal(this).connect(
        [this](DynamicDataStruct* record, bool show) { return show_tooltip(record, show); });
  }
  mark_children_as_parts();
}

ToolTip::~ToolTip() {
  // The slot captures this while its signal lives in the registry, so it must be cut before the
  // tooltip goes.
  tooltip_connection.disconnect();
  // The label is a member, destroyed before the Window base, so it has to leave its parent first.
  if (label.get_parent() != nullptr) label.unparent();
  if (EventImportBase* dispatcher = EventImportBase::get_instance()) {
    TooltipRegistry& registry = dispatcher->get_tooltip_registry();
    // Another widget may have taken the name since, as register_widget replaces the mapping; that
    // entry must stay.
    if (registry.find(kName) == this) registry.unregister_widget(kName);
  }
}

void ToolTip::create_config() {
  Window::create_config();
  apply_look();
}

void ToolTip::apply_look() {
  StyleBox border;
  StyleBoxConfig::buttonize_style(border, kBorder, border_color, border_color, border_color);
  border.set_flat_center_color(border_color);
  // The border style leaves its centre undrawn; the background colour comes from style_main below.
  border.set_draw_center(false);
  ConfigItem border_item(ConfigItem::STYLEBOX);
  border_item.name = "style_border";
  border_item.style = border;
  set_config_item(&border_item);
  set_borders(kBorder, kBorder, kBorder, kBorder);
  ConfigItem main_item(ConfigItem::STYLEBOX);
  main_item.name = "style_main";
  main_item.style.set_mode(StyleBox::FLAT);
  main_item.style.set_flat_center_color(background_color);
  set_config_item(&main_item);
  set_default_min_size(kMinWidth, kMinHeight);
  set_dockable(false);
  allow_resize(false);
  set_show_titlebar(false);
  change_priority(PRIORITY_HIGHEST);
}

void ToolTip::set_border_color(const RGBA_Color& color) {
  border_color = color;
  apply_look();
  if (get_draw_area() != nullptr) queue_redraw();
}

void ToolTip::set_background_color(const RGBA_Color& color) {
  background_color = color;
  apply_look();
  if (get_draw_area() != nullptr) queue_redraw();
}

bool ToolTip::show_tooltip(DynamicDataStruct* record, bool show) {
  if (!show) return true;
  apply_look();
  set_skip_on_input(true);
  // Emptied before the record is checked, so a refused one leaves no earlier text behind.
  label.set_text("");
  label.set_size(0, 0);
  set_size(0, 0);
  if (record == nullptr || !record->is_var("text") ||
      record->get_var_type("text") != DynamicDataStruct::T_STRING) {
    return false;
  }
  label.set_text(record->get_str_var("text"));
  return true;
}
