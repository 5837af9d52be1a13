#pragma once

#include <sigc++/sigc++.h>

#include "core_engine/gui/widgets/button.h"

class WidgetGroup;

// A button whose pushed state stays until it changes again. In a group of
// two or more a press pushes it and releases the others; alone it flips.
// The group is counted: each member holds one reference.
class ToggleButton : public Button {
 public:
  sigc::signal<void()> toggled;

  // A new group of its own.
  ToggleButton();
  // Joins `group`, or a new group of its own when null.
  explicit ToggleButton(WidgetGroup* group);
  ~ToggleButton() override;

  bool is_pushed() const { return resting_look; }
  void toggle();
  // Nothing when `on` is the current state.
  void set_toggle(bool on);
  // The state and its look without `toggled`.
  virtual void set_toggle_visual(bool on);
  // Leaves the current group (deleted with its last member) for `group`,
  // or for a new group of its own when null.
  void set_new_group(WidgetGroup* group);
  WidgetGroup* get_group() const { return group; }

 protected:
  // Inverts the state and emits `toggled`.
  virtual void flip_state();
  // The frame shows pressed exactly while pushed.
  void update_look();
  void press_hook() override;

 private:
  void join(WidgetGroup* new_group);
  void leave();

  WidgetGroup* group = nullptr;
};
