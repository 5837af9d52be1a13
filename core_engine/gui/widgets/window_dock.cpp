/*
 * Gives each added window a toggle button and keeps the two in step through signals. add_window
 * builds a heap-allocated Entry holding the button, its content and the connections; from then on
 * the callbacks hide, raise, retitle and maximise the window, and its destroyed signal leads to
 * remove_window. The dock's destructor ends the entries before it detaches the box their buttons
 * are packed in.
 */
#include "core_engine/gui/widgets/window_dock.h"

#include <algorithm>

#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui/widgets/window.h"

WindowDock::Entry::~Entry() {
  // Connections go first, so no callback can reach the entry while its widgets are being detached.
  // The widgets then leave from the inside out: icon and label sit in the box, the box in the
  // button.
  for (sigc::connection& c : connections) c.disconnect();
  if (icon && icon->get_parent() != nullptr) icon->unparent();
  if (label.get_parent() != nullptr) label.unparent();
  if (box.get_parent() != nullptr) box.unparent();
  if (button.get_parent() != nullptr) button.unparent();
}

WindowDock::WindowDock() {
  Panel::add_child(&box);
  config_widget("Window dock");
  mark_children_as_parts();
}

WindowDock::~WindowDock() {
  entries.clear();
  if (box.get_parent() != nullptr) box.unparent();
  // The screen may hold a different dock by now, so its pointer is cleared only when it is this
  // one.
  if (screen != nullptr && screen->get_window_dock() == this) screen->set_window_dock(nullptr);
}

WindowDock::Entry* WindowDock::find_entry(Window* window) {
  for (const auto& entry : entries) {
    if (entry->window == window) return entry.get();
  }
  return nullptr;
}

void WindowDock::add_window(Window* window) {
  if (window == nullptr || !window->get_dockable() || find_entry(window) != nullptr) return;
  auto entry = std::make_unique<Entry>();
  // The callbacks keep this raw pointer. It survives growth and erasure in the vector, which moves
  // only the unique_ptr while the Entry stays put on the heap.
  Entry* e = entry.get();
  e->window = window;
  e->button.add_child(&e->box);
  if (window->get_icon() != nullptr) {
    e->icon = std::make_unique<PixPanel>(window->get_icon());
    e->box.pack_shrink(e->icon.get());
  }
  e->label.set_text(window->get_title());
  e->box.pack_expand(&e->label);
  e->button.set_toggle_visual(true);
  box.pack_shrink(&e->button);
  e->connections.push_back(
      window->title_changed.connect([e] { e->label.set_text(e->window->get_title()); }));
  e->connections.push_back(window->get_min_button()->push.connect([e] {
    e->window->hide();
    if (e->button.is_pushed()) e->button.set_toggle(false);
  }));
  e->connections.push_back(
      window->get_max_med_button()->push.connect([this, e] { toggle_maximise(*e); }));
  e->connections.push_back(e->button.push.connect([e] {
    if (e->button.is_pushed()) {
      e->window->show();
      e->window->raise();
    } else {
      e->window->hide();
    }
  }));
  e->connections.push_back(
      window->destroyed.connect([this, window](Widget*) { remove_window(window); }));
  entries.push_back(std::move(entry));
}

void WindowDock::remove_window(Window* window) {
  auto found = std::find_if(entries.begin(), entries.end(),
                            [window](const auto& e) { return e->window == window; });
  if (found == entries.end()) return;
  // Out of the list first: the entry's teardown may reach the dock.
  std::unique_ptr<Entry> gone = std::move(*found);
  entries.erase(found);
  gone.reset();
  update_min_size();
}

void WindowDock::toggle_maximise(Entry& entry) {
  Window* w = entry.window;
  if (!entry.maximised) {
    if (screen != nullptr) {
      // Saved before maximize_window changes the geometry: a window at 40, 30 sized 300 by 200
      // gets these four values back on the next toggle.
      entry.saved_x = w->get_pos_x();
      entry.saved_y = w->get_pos_y();
      entry.saved_width = w->get_width();
      entry.saved_height = w->get_height();
      screen->maximize_window(w);
    }
  } else {
    w->set_pos(entry.saved_x, entry.saved_y);
    w->set_size(entry.saved_width, entry.saved_height);
  }
  entry.maximised = !entry.maximised;
}

int32_t WindowDock::get_min_width_internal() {
  return std::max(box.get_min_width(), scale_value(default_min_width));
}

int32_t WindowDock::get_min_height_internal() {
  return std::max(box.get_min_height(), scale_value(default_min_height));
}

void WindowDock::resize_childs_internal() {
  box.set_pos(0, 0);
  box.set_size(width, height);
}
