/*
 * Hands a window's built-in parts to scripts and forwards titles, config items and icons. Parts
 * are put under watch before they are returned. An icon text is split into lines that stay in a
 * map keyed by window, because the window keeps pointing at them; the window's destroyed signal
 * removes the entry.
 */
#include "core_engine/gui/scripting/window_script_api.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/gui/scripting/widget_script_api.h"

namespace {

// A script's icon text as XPM lines, and the line array the window points at.
struct IconCopy {
  // Owns the characters that pointers refers to, so it must not change once pointers is filled.
  std::vector<std::string> lines;
  // Ends with a null entry; the window is given the address of this array's data.
  std::vector<const char*> pointers;
  sigc::connection gone;
};

std::map<const Widget*, std::unique_ptr<IconCopy>>& icon_copies() {
  static std::map<const Widget*, std::unique_ptr<IconCopy>> copies;
  return copies;
}

// The lines an XPM header announces; 0 when it does not read.
size_t announced_lines(const std::string& header) {
  int width = 0, height = 0, colors = 0, chars_per_pixel = 0;
  if (std::sscanf(header.c_str(), "%d %d %d %d", &width, &height, &colors, &chars_per_pixel) != 4 ||
      height < 0 || colors < 0) {
    return 0;
  }
  return 1 + static_cast<size_t>(colors) + static_cast<size_t>(height);
}

// Returns the part with its own type, so each getter stays a single expression. The part must not
// be null, because script_watch_widget dereferences it.
template <typename T>
T* watched(lua_State* L, T* part, const char* type) {
  script_watch_widget(L, part, type);
  return part;
}

}  // namespace

Button* get_close_button(Window* self, lua_State* L) {
  return watched(L, self->get_close_button(), "Button");
}

Button* get_max_med_button(Window* self, lua_State* L) {
  return watched(L, self->get_max_med_button(), "Button");
}

Button* get_min_button(Window* self, lua_State* L) {
  return watched(L, self->get_min_button(), "Button");
}

Button* get_transparent_button(Window* self, lua_State* L) {
  return watched(L, self->get_transparent_button(), "Button");
}

Button* get_expand_window_button(Window* self, lua_State* L) {
  return watched(L, self->get_expand_window_button(), "Button");
}

Label* get_title_label(Window* self, lua_State* L) {
  return watched(L, self->get_title_label(), "Label");
}

void set_title(Window* self, const char* text) {
  self->set_title(text != nullptr ? text : "");
}

void set_config_item(Window* self, const ConfigItem* item) {
  if (item == nullptr) return;
  // The window copies what it needs out of the item.
  self->set_config_item(const_cast<ConfigItem*>(item));
}

const char* set_icon(Window* self, const char* text) {
  // An icon already present is never replaced here, so a window gets at most one copy and the
  // array it points at is not swapped under it.
  if (text == nullptr || self->get_icon() != nullptr || !self->has_builtin_icons()) return text;
  auto copy = std::make_unique<IconCopy>();
  const std::string all(text);
  size_t start = 0;
  // Runs once even for an empty text, so lines has a front element for the header check below.
  while (true) {
    const size_t end = all.find('\n', start);
    copy->lines.push_back(all.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // A 21-line announcement over 20 lines leaves a single empty line in place of the whole text.
  // This has to happen before the pointers are taken.
  if (announced_lines(copy->lines.front()) > copy->lines.size()) copy->lines = {std::string()};
  for (const std::string& line : copy->lines) copy->pointers.push_back(line.c_str());
  copy->pointers.push_back(nullptr);
  self->set_icon(copy->pointers.data());
  // The handler erases by address, so a later window at the same address starts without an old
  // copy.
  copy->gone = self->destroyed.connect([](Widget* w) { icon_copies().erase(w); });
  // Moving the unique_ptr leaves the IconCopy where it is, so the array passed to the window stays
  // valid.
  icon_copies()[self] = std::move(copy);
  return text;
}

size_t window_icon_copies() {
  return icon_copies().size();
}
