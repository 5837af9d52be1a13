#include "core_engine/application_system/lua/console_view.h"

#include <algorithm>
#include <cstddef>

#include "core_engine/gui/widgets/event.h"
#include "core_engine/gui/widgets/gui_constants.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui/widgets/skin.h"
#include "core_engine/gui_extension/bindings/resource_system_extension/skin_loader.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"

namespace {

constexpr const char* kModule = "Console";
// A shortcut with this code never matches a key.
constexpr uint16_t kKeyNone = 0;
constexpr const char* kDescriptionColor = "{{CCCCCCC}}";
constexpr const char* kHelpColor = "{{CFFFFFF}}";

std::string trim_spaces(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

ConsoleView::ConsoleView(Screen* screen_, lua_State* lua_state_)
    : parts(std::make_unique<WindowParts>()), screen(screen_), lua_state(lua_state_) {
  build_window();
  connect_screen();
}

ConsoleView::~ConsoleView() {
  *alive = false;
  leave_screen();
  parts->window_shortcuts.attach(nullptr);
  parts->window.hide();
  // Tearing the widgets down moves the focus: no slot of the view may run.
  for (sigc::connection& c : connections) c.disconnect();
  parts.reset();
}

void ConsoleView::build_window() {
  Window& window = parts->window;
  window.set_title("Console");
  window.set_pos(0, 0);
  window.set_width(screen != nullptr ? screen->get_width() : 0);
  window.set_height(kHeight);
  window.set_show_titlebar(false);
  window.set_dockable(false);
  window.set_allowed_drag(Window::DRAG_BOTTOM);
  window.set_skin_item("console");
  window.hide();
  if (screen == nullptr) {
    log_message("Console without a screen", kModule, Logger::WARNING, __FILE__, __LINE__);
  } else if (screen->add_child(&window)) {
    log_message("The screen refused the console window", kModule, Logger::ERROR_MINOR, __FILE__,
                __LINE__);
  }
  window.change_priority(kPriority);

  StringListColor& output = parts->output;
  window.add_child(&parts->box);
  output.set_skin_item("console_output");
  output.set_use_richtext(true);
  output.get_vscrollbar()->set_follow_mode();
  parts->box.pack_expand(&output);
  parts->input_row.set_default_min_size(0, kInputRowHeight);
  parts->input_row.set_height(kInputRowHeight);
  parts->box.pack_shrink(&parts->input_row);
  parts->input_row.pack_expand(&parts->input);

  Text& input = parts->input;
  connections.push_back(input.return_pressed.connect([this] { enter_line(); }));
  connections.push_back(input.input.connect([this](Event* e) { return input_filter(e); }));
  connections.push_back(window.close.connect([this](Window*) { hide(); }));
  connections.push_back(window.focus_out.connect([this] { hide(); }));

  auto shortcut = [this](ConnectionHolder& holder, uint16_t code, bool shift, auto action) {
    holder.code = code;
    holder.shift = shift;
    holder.set(holder.activated.connect(action));
    connections.push_back(*holder.get_connection());
  };
  shortcut(parts->up, kKeyUp, false, [this] { history_up(); });
  shortcut(parts->down, kKeyDown, false, [this] { history_down(); });
  shortcut(parts->tab, kKeyTab, false, [this] { complete_input(); });
  shortcut(parts->f11, kKeyF11, false, [this] { toggle_sized(false); });
  shortcut(parts->shift_f11, kKeyF11, true, [this] { toggle_sized(true); });
  parts->window_shortcuts.attach(&window);
  parts->window_shortcuts.add_shortcut(&parts->up);
  parts->window_shortcuts.add_shortcut(&parts->down);
  parts->window_shortcuts.add_shortcut(&parts->tab);
  parts->screen_shortcuts.add_shortcut(&parts->f11);
  parts->screen_shortcuts.add_shortcut(&parts->shift_f11);
}

void ConsoleView::connect_screen() {
  if (screen == nullptr) return;
  parts->screen_shortcuts.attach(screen);
  screen_resize = screen->resize.connect([this] { parts->window.set_width(screen->get_width()); });
  // The client keeps its screen longer; should it go first, the view lets go.
  screen_destroyed = screen->destroyed.connect([this](Widget*) {
    leave_screen();
    screen = nullptr;
  });
}

void ConsoleView::leave_screen() {
  screen_resize.disconnect();
  screen_destroyed.disconnect();
  parts->screen_shortcuts.attach(nullptr);
}

// ---- Output and functions.

void ConsoleView::print(const std::string& text) {
  StringListColor& output = parts->output;
  // Room for the new line within the limit.
  while (output.get_item_count() > 0 &&
         static_cast<uint32_t>(output.get_item_count()) >= line_limit) {
    output.remove_item(0);
  }
  output.add_item(text);
}

void ConsoleView::show_function_list() {
  print("");
  // A copy: printing cannot change the list, but a caller's handler might.
  const std::vector<ConsoleFunction> listed = functions;
  for (const ConsoleFunction& f : listed) print(f.name + "\t\t\t : " + f.description);
  print("");
}

void ConsoleView::add_function(const std::string& name, const std::string& description,
                               const std::string& help, bool gameplay) {
  functions.push_back(ConsoleFunction{name, description, help, gameplay});
  // std::string orders by unsigned bytes.
  std::stable_sort(
      functions.begin(), functions.end(),
      [](const ConsoleFunction& a, const ConsoleFunction& b) { return a.name < b.name; });
}

bool ConsoleView::has_function(const std::string& name) const {
  return std::any_of(functions.begin(), functions.end(),
                     [&](const ConsoleFunction& f) { return f.name == name; });
}

bool ConsoleView::is_gameplay_function(const std::string& name) const {
  for (const ConsoleFunction& f : functions) {
    if (f.name == name) return f.gameplay;
  }
  return false;
}

std::string ConsoleView::complete(const std::string& word) {
  std::vector<std::string> candidates;
  if (GlobalVars* vars = GlobalVars::get_instance()) vars->get_list(candidates);
  for (const ConsoleFunction& f : functions) {
    if (!f.help.empty() && f.name == word) {
      // Copies: printing must not depend on the list staying as it is.
      const std::string description = f.description;
      const std::string help = f.help;
      print(kDescriptionColor + description);
      print(kHelpColor + help);
      return word;
    }
    candidates.push_back(f.name);
  }
  std::vector<std::string> matches;
  for (std::string& c : candidates) {
    if (starts_with(c, word)) matches.push_back(std::move(c));
  }
  if (matches.empty()) return word;
  if (matches.size() == 1) return matches.front();
  std::string common = matches.front();
  for (const std::string& m : matches) {
    size_t n = 0;
    while (n < common.size() && n < m.size() && common[n] == m[n]) ++n;
    common.resize(n);
    print(m);
  }
  print("");
  return common;
}

// ---- Skin and visibility.

void ConsoleView::set_skin(const std::string& skin_name) {
  Skin& skin = load_skin(skin_name);
  if (&skin == &SkinLoader::get_empty_skin()) {
    log_message("Console skin not loaded: " + skin_name, kModule, Logger::WARNING, __FILE__,
                __LINE__);
    return;
  }
  parts->window.set_skin(skin);
  parts->output.set_skin(skin);
  parts->input.set_skin(skin);
}

void ConsoleView::show() {
  parts->window.show();
  parts->input.grab_focus();
}

void ConsoleView::hide() {
  parts->window.hide();
}

void ConsoleView::toggle() {
  if (parts->window.is_visible()) {
    hide();
  } else {
    show();
  }
}

void ConsoleView::set_key_shortcuts_active(bool active) {
  if (!active) parts->f11.code = kKeyNone;
}

void ConsoleView::toggle_sized(bool tall) {
  if (!toggle_permission_signal.emit()) return;
  Window& window = parts->window;
  const int32_t w = screen != nullptr ? screen->get_width() : window.get_width();
  int32_t h = kHeight;
  if (tall && screen != nullptr) h = std::max(0, screen->get_height() - kTallMargin);
  window.set_default_min_size(w, h);
  window.set_width(w);
  window.set_height(h);
  toggle();
}

// ---- Keys of the input line.

bool ConsoleView::input_filter(Event* event) {
  if (event == nullptr || event->type != KEY || !event->key.pressed) return false;
  const Event::Key& key = event->key;
  if (key.code == kKeyUp || key.code == kKeyDown || key.code == kKeyTab) {
    // The window's shortcuts take them.
    event->set_skip_to_parent(true);
    return false;
  }
  if (key.code == kKeyF11 && !key.mod.shift && !key.mod.alt && !key.mod.control) {
    toggle_sized(false);
    return true;
  }
  return false;
}

void ConsoleView::put_input(const std::string& text) {
  parts->input.set_text(text);
  parts->input.set_cursor_pos(static_cast<int32_t>(text.size()));
}

void ConsoleView::enter_line() {
  const std::string line = parts->input.get_text();
  if (line.empty()) return;
  print(line);
  const std::shared_ptr<bool> still = alive;
  command_signal.emit(line);
  if (!*still) return;
  Text& input = parts->input;
  input.set_text("");
  input.set_cursor_pos(0);
  input.grab_focus();
  // The whole history goes at the limit, not only its oldest line.
  if (history.size() >= line_limit) history.clear();
  history.push_back(line);
  history_position = static_cast<int32_t>(history.size());
}

void ConsoleView::history_up() {
  if (history.empty()) return;
  const int32_t last = static_cast<int32_t>(history.size()) - 1;
  history_position = std::clamp(history_position - 1, 0, last);
  put_input(history[static_cast<size_t>(history_position)]);
}

void ConsoleView::history_down() {
  if (history.empty()) return;
  history_position = std::max(history_position + 1, 0);
  const auto size = static_cast<int32_t>(history.size());
  if (history_position < size) {
    put_input(history[static_cast<size_t>(history_position)]);
  } else {
    history_position = size;
    put_input("");
  }
}

void ConsoleView::complete_input() {
  const std::string typed = parts->input.get_text();
  if (typed.empty()) return;
  std::string text = to_lower_ascii(typed);
  bool server = false;
  if (text[0] == '/' || text[0] == '-') {
    text[0] = ' ';
  } else if (text[0] == '\\') {
    text[0] = ' ';
    server = true;
  }
  text = trim_spaces(text);
  const std::vector<std::string> words = split_words(text);
  if (text.empty() || words.empty()) return;
  std::string result;
  if (server) {
    result = "\\" + text;
  } else {
    const std::string& last = words.back();
    const std::string completion = complete(last);
    const char* prefix = is_gameplay_function(completion) ? "-" : "/";
    const size_t at = text.rfind(last);
    if (at != std::string::npos) text.replace(at, last.size(), completion);
    result = prefix + to_lower_ascii(text);
  }
  put_input(result);
}

// ---- Words.

std::vector<std::string> ConsoleView::split_words(std::string_view text) const {
  std::vector<std::string> words;
  std::string current;
  for (char c : text) {
    if (c == ' ' || separators.contains(c)) {
      if (!current.empty()) words.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

std::string ConsoleView::to_lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}
