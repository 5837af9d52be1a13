/*
 * Routes log messages into a bounded queue and, from the main thread, into coloured lists in an
 * overlay window. log may run on any thread: it queues a record stamped with the current output
 * and writes the file at once. The frame timer calls flush, which takes the whole queue and gives
 * each record to show_record, where the lists are created on demand. records_mutex guards the
 * queue and the output names. Before a window exists an enabled logger just queues; when disabled,
 * or after its parent died, it falls back to the base logger.
 */
#include "core_engine/gui_extension/gui_logger.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/gui/widgets/config_item.h"
#include "core_engine/gui/widgets/skin.h"
#include "core_engine/gui/widgets/style_box.h"
#include "core_engine/gui_extension/bindings/resource_system_extension/skin_loader.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/text_functions.h"

namespace {

const char kEnableVariable[] = "dbg_gui_logger";

// Entry 0 is the default, 1 to 8 belong to escapes whose first number is 0, and 9 to 16 to those
// whose first number is 1. The constructor copies exactly 17 entries, and lookups use at(), which
// throws for an index outside them.
const char* const kRichColors[17] = {
    "{{CFFFFFF}}", "{{C000000}}", "{{C000080}}", "{{C008000}}", "{{C00FFFF}}", "{{C800000}}",
    "{{CFF00FF}}", "{{C804000}}", "{{CCCCCCC}}", "{{C808080}}", "{{C0000F0}}", "{{C00F000}}",
    "{{C80FFFF}}", "{{CF00000}}", "{{CFF80FF}}", "{{CFFFF00}}", "{{CFFFFFF}}"};

constexpr int kPrefixColor = 4;

// Returns an index into kRichColors, not a colour. Levels without a case share the default entry
// 0.
int level_color(int level) {
  switch (level) {
    case Logger::WARNING:
      return 15;
    case Logger::ERROR_MINOR:
      return 5;
    case Logger::ERROR_SEVERE:
    case Logger::ERROR_CRASH:
      return 13;
    default:
      return 0;
  }
}

// The colour index of an escape's first three numbers.
int escape_color(int a, int b, int c) {
  static const int kForegrounds[8] = {30, 34, 32, 36, 31, 35, 33, 37};
  if (a == 0 && b == 40 && c == 39) return 0;
  // The position in kForegrounds picks the entry and the first number picks the half of the table:
  // 0;32;31 finds position 4 and gives 0 * 8 + 4 + 1 = 5, while 1;32;31 gives 13. The highest
  // result is 8 + 7 + 1 = 16, the last entry.
  if ((a == 0 || a == 1) && b == 32) {
    for (int i = 0; i < 8; ++i) {
      if (kForegrounds[i] == c) return a * 8 + i + 1;
    }
    return 0;
  }
  if (a == 1 && b == 43 && c == 31) return 13;
  return 0;
}

// Leading decimal digits of [begin, end); trailing characters are ignored
// and a long run saturates instead of overflowing.
int read_number(const char* begin, const char* end) {
  long value = 0;
  bool negative = false;
  const char* p = begin;
  if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    // Digits stop counting once the value reaches 1000000, so it never exceeds 9999999 and fits an
    // int even when negated.
    if (value < 1000000) value = value * 10 + (*p - '0');
  }
  return static_cast<int>(negative ? -value : value);
}

// A null or empty context belongs to everybody; only a non-empty one that differs from the user
// name is foreign.
bool foreign_context(const char* context, const char* user) {
  return context != nullptr && context[0] != '\0' && std::strcmp(context, user) != 0;
}

const char* or_empty(const char* text) {
  return text != nullptr ? text : "";
}

}  // namespace

GUILogger::GUILogger() : main_thread(std::this_thread::get_id()) {
  for (int i = 0; i < 17; ++i) rich_colors[i] = kRichColors[i];
  set_default_output("default");
  watch_variable();
  // No window exists yet, so this only sets the flag: messages logged from now on are queued for
  // the window to come.
  set_enabled(true);
  timer.event.connect([this] { flush(); });
}

GUILogger::~GUILogger() {
  // The handlers capture this, so the variable is disconnected first; a change during teardown can
  // then no longer reach set_enabled.
  variable_connection.disconnect();
  forget_window_connection();
  window.reset();
  timer.stop();
  MutexLock hold(records_mutex);
  queue.clear();
}

void GUILogger::set_default_output(const char* name) {
  MutexLock hold(records_mutex);
  default_output = or_empty(name);
  // A current output already chosen is kept; the default only fills an empty one.
  if (current_output.empty()) current_output = default_output;
}

void GUILogger::set_output(const char* name) {
  const std::string output = or_empty(name);
  {
    MutexLock hold(records_mutex);
    current_output = output;
  }
  // Runs after the lock is released and touches widgets, so once a window exists this must be
  // called on the main thread.
  if (window && window->find_output(output) == nullptr) create_output(output);
}

void GUILogger::set_channel(const char* channel) {
  set_output(channel);
}

int GUILogger::log(const char* message, const char* context, const char* module, int level,
                   const char* source, int line) {
  // Without the window path the base writes console and file as usual.
  if (discarding || !enabled) return Logger::log(message, context, module, level, source, line);
  // Refused before queueing, so a message for another user reaches neither the window nor the
  // file.
  if (foreign_context(context, get_user_name())) return -1;
  message = or_empty(message);
  context = or_empty(context);
  module = or_empty(module);
  source = or_empty(source);

  // Only the main thread adds to an output, and only while it flushes: a
  // widget logging while its line is added shows its message at once.
  if (flushing && level <= console_threshold && std::this_thread::get_id() == main_thread &&
      window && shown) {
    Record now{
        std::time(nullptr), get_current_output(), message, context, module, level, source, line};
    show_record(now);
  } else {
    MutexLock hold(records_mutex);
    // The output name is stored with the record, so a later set_output does not move messages
    // already waiting. Past 1000 records the oldest go first; they are lost to the window only,
    // since the file is written separately.
    queue.push_back(
        Record{std::time(nullptr), current_output, message, context, module, level, source, line});
    while (queue.size() > kQueueLimit) queue.pop_front();
  }
  // The console stays silent while the window shows messages.
  write_to_file(message, context, module, level, source, line);
  return 0;
}

void GUILogger::create_window(Widget* parent) {
  if (parent == nullptr) {
    Logger::log("No parent widget for the logger window", "", "GUILogger", ERROR_MINOR, __FILE__,
                __LINE__);
    return;
  }
  // The old parent's signal is cut first, otherwise its later destruction would remove the new
  // window.
  forget_window_connection();
  window.reset();
  window = std::make_unique<GUILoggerWindow>(parent);
  // The process logger comes before the registry: the handler joins here.
  watch_variable();
  GlobalVars* vars = GlobalVars::get_instance();
  // A missing registry or variable counts as off, and so does any value other than 1.
  set_enabled(vars != nullptr && vars->is_var(kEnableVariable) &&
              vars->get_int_var(kEnableVariable) == 1);

  Window& overlay = window->window;
  parent->add_child(&overlay);
  overlay.change_priority(2);
  overlay.set_skip_on_input(true);
  overlay.set_allow_focus(false);
  overlay.set_skin_item("gui_logger_window");
  window->shortcuts.attach(parent);
  window->toggle_shortcut.set(window->toggle_shortcut.activated.connect([this] { toggle(); }));
  window->shortcuts.add_shortcut(&window->toggle_shortcut);
  parent_connection = parent->destroyed.connect([this](Widget*) { forget_window(); });

  // Setting the name it already has looks redundant, but it creates the list for that output in
  // the new window.
  set_output(get_current_output().c_str());
  // The overlay starts hidden even when enabled; toggle or show brings it up.
  if (shown) hide_window();
  flush();
}

void GUILogger::set_enabled(bool flag) {
  // Stored before the window check, because log depends on the flag even while there is no window.
  enabled = flag;
  if (!window) return;
  if (!flag) {
    if (shown) hide_window();
    timer.stop();
    return;
  }
  if (!window->outputs.empty()) selected_output = window->first_output_name();
  if (!shown) show_window();
  // A logger made before the frame timer joins it now.
  if (timer.get_central_timer() == nullptr)
    timer.set_central_timer(static_cast<const char*>(nullptr));
  timer.start();
}

void GUILogger::show() {
  if (window && !shown) show_window();
}

void GUILogger::hide() {
  if (window && shown) hide_window();
}

bool GUILogger::is_window_visible() const {
  return window && window->window.is_visible();
}

void GUILogger::toggle() {
  if (!window || !enabled) return;
  if (!window->window.is_visible()) {
    selected_output = window->first_output_name();
    if (!shown) show_window();
  } else {
    // Steps through the outputs in list order: with "a" and "b", successive calls go from hidden
    // to "a", to "b" and back to hidden. A selected name that is no longer found also ends in
    // hiding.
    auto it = window->outputs.begin();
    while (it != window->outputs.end() && it->key != selected_output) ++it;
    if (it != window->outputs.end()) ++it;
    if (it == window->outputs.end()) {
      if (shown) hide_window();
      return;
    }
    selected_output = it->key;
  }
  if (!window->window.is_visible()) return;
  // create_output adds every new list to the window, so all are detached here before the selected
  // one is put back. Detaching does not delete them; window->outputs owns them.
  for (auto& entry : window->outputs) {
    if (entry.value->get_parent() != nullptr) entry.value->unparent();
  }
  if (StringListColor* output = window->find_output(selected_output)) {
    window->window.add_child(output);
  }
}

void GUILogger::set_skin(const std::string& path) {
  const Skin& skin = load_skin(path);
  // A skin that fails to load leaves the previous path in place. The path is remembered even
  // without a window, since create_output applies it to lists made later.
  if (skin.empty()) return;
  skin_path = path;
  if (!window) return;
  window->window.set_skin(skin);
  for (auto& entry : window->outputs) entry.value->set_skin(skin);
}

void GUILogger::flush() {
  if (!window || !window->window.is_visible()) return;
  flushing = true;
  std::deque<Record> records;
  {
    MutexLock hold(records_mutex);
    // Swapping keeps the lock short: other threads can go on logging while the widgets are
    // updated, and what they add waits for the next flush.
    records.swap(queue);
  }
  for (const Record& record : records) show_record(record);
  flushing = false;
}

void GUILogger::forget_window() {
  // Set before the window is destroyed, so that messages logged during its teardown go to the base
  // logger instead of the queue.
  if (enabled) discarding = true;
  parent_connection = sigc::connection();
  window.reset();
  enabled = false;
  timer.stop();
}

size_t GUILogger::get_queue_size() {
  MutexLock hold(records_mutex);
  return queue.size();
}

std::string GUILogger::get_current_output() {
  MutexLock hold(records_mutex);
  return current_output;
}

std::string GUILogger::convert_console_colors(const std::string& text) const {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    const size_t escape = text.find('\033', at);
    if (escape == std::string::npos) {
      out.append(text, at, std::string::npos);
      break;
    }
    out.append(text, at, escape - at);
    const size_t end = text.find('m', escape + 1);
    if (end == std::string::npos) {
      // An unfinished escape: the rest stays as it is, the escape left out.
      out.append(text, escape + 1, std::string::npos);
      break;
    }
    int numbers[3] = {0, 0, 0};
    int count = 0;
    // Skips the escape character and the one after it. The stop lies just past the 'm', which
    // read_number ignores as a trailing character; for an 'm' directly after the escape the range
    // is empty and all three numbers stay 0.
    const char* p = text.data() + escape + 2;
    const char* stop = text.data() + end + 1;
    while (p < stop && count < 3) {
      const char* next =
          static_cast<const char*>(std::memchr(p, ';', static_cast<size_t>(stop - p)));
      if (next == nullptr) next = stop;
      numbers[count++] = read_number(p, next);
      p = next + 1;
    }
    out += rich_colors.at(escape_color(numbers[0], numbers[1], numbers[2]));
    at = end + 1;
  }
  return out;
}

void GUILogger::show_window() {
  shown = true;
  flush();
  window->window.show();
  window->window.set_fullscreen_mode(true);
}

void GUILogger::hide_window() {
  // The queue is not emptied here. flush returns early while the window is invisible, so newer
  // records wait for the next showing, up to the limit.
  window->window.hide();
  window->window.set_fullscreen_mode(false);
  shown = false;
}

void GUILogger::show_record(const Record& record) {
  // The level is tested here, not on queueing, so the threshold at display time decides. A record
  // rejected at this point is gone, as flush has already taken it off the queue.
  if (discarding || record.level > console_threshold || !window || !shown || !flushing) return;
  if (foreign_context(record.context.c_str(), get_user_name())) return;

  std::string text = rich_colors.at(kPrefixColor);
  // Information lines carry the local time, such as "[09:05] "; every other level carries the
  // source file and line instead.
  if (record.level == INFO) {
    struct tm local {};
    localtime_r(&record.time, &local);
    char stamp[130];
    std::snprintf(stamp, sizeof(stamp), "[%02d:%02d] ", local.tm_hour, local.tm_min);
    text += stamp;
  } else {
    text += get_file_base_name(record.source) + "(" + std::to_string(record.line) + "): ";
  }
  text += rich_colors.at(level_color(record.level));
  text += record.message;
  if (!text.empty() && text.back() == '\n') text.pop_back();

  MutexLock hold(records_mutex);
  StringListColor* output = window->find_output(record.output);
  if (output == nullptr) output = create_output(record.output);
  output->add_item(convert_console_colors(text));
  // Caps the list at the rows that fit, measured again for each record, so a changed height takes
  // effect with the next message.
  output->set_max_item_count(output->get_visible_rows());
}

// Needs a window and a name that has no list yet; callers check with find_output first. The map
// takes ownership at the end, and the returned pointer stays valid as long as that entry does.
StringListColor* GUILogger::create_output(const std::string& name) {
  auto list = std::make_unique<StringListColor>();
  StringListColor* output = list.get();
  window->window.add_child(output);
  output->set_size(window->parent->get_width(), window->parent->get_height());
  output->set_color(RGBA_Color(255, 255, 255, 255));
  // Without rich text the {{C...}} codes put in by show_record would appear as plain characters.
  output->set_use_richtext(true);
  output->set_word_wrap(true);
  output->get_vscrollbar()->set_follow_mode();
  output->set_skin_item("gui_logger_output");
  if (!skin_path.empty()) {
    const Skin& skin = load_skin(skin_path);
    if (!skin.empty()) output->set_skin(skin);
  }
  ConfigItem panel(ConfigItem::STYLEBOX);
  panel.name = "style_panel";
  panel.style.set_mode(StyleBox::FLAT);
  panel.style.set_flat_center_color(RGBA_Color(0, 0, 0, 100));
  output->set_config_item(&panel);
  window->outputs.insert(name).value = std::move(list);
  return output;
}

void GUILogger::watch_variable() {
  GlobalVars* vars = GlobalVars::get_instance();
  // Called from the constructor and again from create_window; the connected() test keeps the
  // second call from adding a duplicate handler.
  if (vars == nullptr || variable_connection.connected()) return;
  variable_connection = vars->get_variable_signal(kEnableVariable).connect([this](const char*) {
    GlobalVars* registry = GlobalVars::get_instance();
    // A signal for a variable that no longer exists leaves the enabled state as it was.
    if (registry != nullptr && registry->is_var(kEnableVariable)) {
      set_enabled(registry->get_int_var(kEnableVariable) == 1);
    }
  });
}

void GUILogger::forget_window_connection() {
  parent_connection.disconnect();
  parent_connection = sigc::connection();
}
