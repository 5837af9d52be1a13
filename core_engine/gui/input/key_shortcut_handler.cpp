/*
 * Listens on one widget's pre_input signal and emits activated on the listed shortcuts that match
 * a key press. attach controls the single connection, whose lambda calls input; the list belongs
 * to the handler and survives a change of widget.
 */
#include "core_engine/gui/input/key_shortcut_handler.h"

#include <algorithm>

#include "core_engine/gui/widgets/widget.h"

KeyShortcutHandler::KeyShortcutHandler(Widget* widget) {
  attach(widget);
}

KeyShortcutHandler::~KeyShortcutHandler() {
  // The connected lambda holds this, so it must not outlive the handler.
  connection.disconnect();
}

void KeyShortcutHandler::attach(Widget* new_widget) {
  if (new_widget == widget) return;
  connection.disconnect();
  widget = new_widget;
  if (widget != nullptr)
    connection = widget->pre_input.connect([this](Event* e) { return input(e); });
}

void KeyShortcutHandler::add_shortcut(ConnectionHolder* shortcut) {
  if (shortcut != nullptr) shortcuts.push_back(shortcut);
}

void KeyShortcutHandler::remove_shortcut(ConnectionHolder* shortcut) {
  if (shortcut == nullptr) return;
  const ConnectionHolder& like = *shortcut;
  shortcuts.erase(std::remove_if(shortcuts.begin(), shortcuts.end(),
                                 [&](const ConnectionHolder* s) { return *s == like; }),
                  shortcuts.end());
}

bool KeyShortcutHandler::input(Event* event) {
  if (event == nullptr || event->type != KEY || !event->key.pressed) return false;
  const Event::Key& key = event->key;
  bool matched = false;
  // A copy: a handler may change the list.
  const std::vector<ConnectionHolder*> current = shortcuts;
  for (ConnectionHolder* s : current) {
    // An earlier handler may have removed this shortcut and ended its life, so the pointer is
    // looked up by address before it is read.
    if (std::find(shortcuts.begin(), shortcuts.end(), s) == shortcuts.end()) continue;
    // extra is left out here, though remove_shortcut compares it.
    if (s->code == key.code && s->shift == key.mod.shift && s->alt == key.mod.alt &&
        s->control == key.mod.control && s->mode == key.mod.mode) {
      s->activated.emit();
      matched = true;
    }
  }
  return matched;
}
