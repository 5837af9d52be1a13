#pragma once

#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/gui/input/connection_holder.h"
#include "core_engine/gui/widgets/event.h"

class Widget;

// Fires the shortcuts whose key and modifiers match a key press that
// reaches one widget subtree. It listens in the capture phase (the widget's
// pre_input), so a match is consumed before any widget below sees the key.
class KeyShortcutHandler {
 public:
  // A null widget leaves the handler detached.
  explicit KeyShortcutHandler(Widget* widget = nullptr);
  ~KeyShortcutHandler();
  KeyShortcutHandler(const KeyShortcutHandler&) = delete;
  KeyShortcutHandler& operator=(const KeyShortcutHandler&) = delete;

  // Moves the handler to another widget; the same widget changes nothing.
  void attach(Widget* widget);
  Widget* get_widget() const { return widget; }
  // The caller keeps the shortcut and keeps it alive while it is listed.
  void add_shortcut(ConnectionHolder* shortcut);
  // Removes every listed shortcut equal to the given one.
  void remove_shortcut(ConnectionHolder* shortcut);
  const std::vector<ConnectionHolder*>& get_shortcuts() const { return shortcuts; }

  // True when a shortcut matched a key press.
  bool input(Event* event);

 private:
  std::vector<ConnectionHolder*> shortcuts;
  sigc::connection connection;
  Widget* widget = nullptr;
};
