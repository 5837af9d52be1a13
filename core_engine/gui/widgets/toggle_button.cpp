/*
 * Keeps a button's pushed state and its counted membership in a group. A press is handed to the
 * group, and a change made through toggle emits the signal before the look follows the new state.
 * Moving between groups is a leave followed by a join, so the button gives up its old reference
 * before taking another.
 */
#include "core_engine/gui/widgets/toggle_button.h"

#include "core_engine/gui/widgets/held_emission.h"
#include "core_engine/gui/widgets/toggle_button_group.h"
#include "core_engine/gui/widgets/widget_group.h"

ToggleButton::ToggleButton() : ToggleButton(nullptr) {}

ToggleButton::ToggleButton(WidgetGroup* new_group) {
  push_anywhere = true;
  join(new_group);
  config_widget("ToggleButton");
  mark_children_as_parts();
}

ToggleButton::~ToggleButton() {
  leave();
}

void ToggleButton::join(WidgetGroup* new_group) {
  if (new_group == nullptr) {
    // Created with the one reference this button holds.
    group = new ToggleButtonGroup();
  } else {
    group = new_group;
    ++group->ref_count;
  }
  group->add_widget(this);
}

void ToggleButton::leave() {
  if (group == nullptr) return;
  WidgetGroup* old = group;
  // Cleared before the removal, so get_group() already reads null while the old group lets the
  // button go.
  group = nullptr;
  old->remove_widget(this);
  if (--old->ref_count <= 0) delete old;
}

void ToggleButton::flip_state() {
  resting_look = !resting_look;
  emit_held(toggled);
}

void ToggleButton::update_look() {
  set_pressed_look(resting_look);
}

void ToggleButton::toggle() {
  // A toggled handler may delete the button.
  const AliveToken alive = alive_token();
  flip_state();
  if (alive) update_look();
}

void ToggleButton::set_toggle(bool on) {
  if (on != resting_look) toggle();
}

void ToggleButton::set_toggle_visual(bool on) {
  resting_look = on;
  update_look();
}

void ToggleButton::set_new_group(WidgetGroup* new_group) {
  // Without this test, a last member would delete the group by leaving and then join the deleted
  // object.
  if (new_group != nullptr && new_group == group) return;
  leave();
  join(new_group);
}

void ToggleButton::press_hook() {
  if (group != nullptr) group->change_active_widget(this);
}
