#pragma once

#include "core_engine/gui/widgets/h_box.h"
#include "core_engine/gui/widgets/panel.h"
#include "core_engine/gui/widgets/style_box.h"
#include "core_engine/gui/widgets/toggle_button.h"

class ConfigItem;
class WidgetGroup;

// A toggle button drawn as a check box beside its label.
class CheckButton : public ToggleButton {
 public:
  static constexpr int32_t kBoxSize = 16;

  // With mirror the box comes before the label.
  explicit CheckButton(bool mirror = false, WidgetGroup* group = nullptr);
  // The group first, as scripts give it.
  CheckButton(WidgetGroup* group, bool mirror);
  ~CheckButton() override;

  void set_mirror(bool on);
  bool is_mirror() const { return mirror; }
  const StyleBox& get_checked_style() const { return checked_style; }
  const StyleBox& get_unchecked_style() const { return unchecked_style; }
  Panel& get_check_box() { return check_box; }
  HBox& get_box() { return box; }

  void set_toggle_visual(bool on) override;
  void set_config_item(ConfigItem* item) override;

 protected:
  void flip_state() override;

 private:
  void pack_parts();
  void show_state();

  StyleBox checked_style;
  StyleBox unchecked_style;
  Panel check_box;
  HBox box;
  bool mirror = false;
};
