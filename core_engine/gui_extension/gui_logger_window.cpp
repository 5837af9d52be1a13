/*
 * Fills in the overlay's shortcut when the window is made, unhooks it when the window goes, and
 * finds a list by its output name, with null for an unknown one.
 */
#include "core_engine/gui_extension/gui_logger_window.h"

GUILoggerWindow::GUILoggerWindow(Widget* parent_widget) : parent(parent_widget) {
  toggle_shortcut.code = kToggleKey;
  toggle_shortcut.control = true;
}

GUILoggerWindow::~GUILoggerWindow() {
  // The handler is given the address of toggle_shortcut, which is declared after it and so is
  // destroyed first; the entry has to go before that.
  shortcuts.remove_shortcut(&toggle_shortcut);
  shortcuts.attach(nullptr);
  // The lists leave the window before it goes.
  outputs.clear();
}

StringListColor* GUILoggerWindow::find_output(const std::string& name) {
  auto* entry = outputs.find(name);
  return entry != nullptr ? entry->value.get() : nullptr;
}

std::string GUILoggerWindow::first_output_name() const {
  auto it = outputs.begin();
  return it != outputs.end() ? it->key : std::string();
}
