#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/application_system/lua/console_function.h"
#include "core_engine/application_system/lua/console_separators.h"
#include "core_engine/gui/input/connection_holder.h"
#include "core_engine/gui/input/key_shortcut_handler.h"
#include "core_engine/gui/widgets/and_accumulator.h"
#include "core_engine/gui/widgets/h_box.h"
#include "core_engine/gui/widgets/string_list_color.h"
#include "core_engine/gui/widgets/text.h"
#include "core_engine/gui/widgets/v_box.h"
#include "core_engine/gui/widgets/window.h"

class Screen;
struct Event;
struct lua_State;

// The console's window at the top of the screen: a coloured output list and
// a one-line input with a history (Up, Down), completion of the last word
// from the configuration variables and the registered functions (Tab), and
// F11 / Shift+F11 on the screen to open and close it. Entered lines go out
// through the command signal. Main thread only.
class ConsoleView : public sigc::trackable {
 public:
  static constexpr uint32_t kLineLimit = 200;
  static constexpr int32_t kHeight = 240;
  // Shift+F11 leaves this much of the screen below the window.
  static constexpr int32_t kTallMargin = 50;
  static constexpr int32_t kInputRowHeight = 40;
  static constexpr int32_t kPriority = 10;
  // Key codes of the input events.
  static constexpr uint16_t kKeyTab = 9;
  static constexpr uint16_t kKeyUp = 273;
  static constexpr uint16_t kKeyDown = 274;
  static constexpr uint16_t kKeyF11 = 292;

  using CommandSignal = sigc::signal<void(const std::string&)>;
  using PermissionSignal = sigc::signal<bool()>::accumulated<AndAccumulator>;

  // Builds the hidden window on `screen` (not owned; it outlives the view).
  // `lua_state` is the console's state, kept for the owner.
  ConsoleView(Screen* screen, lua_State* lua_state);
  // Hides and deletes the window and leaves the screen's signals.
  ~ConsoleView();
  ConsoleView(const ConsoleView&) = delete;
  ConsoleView& operator=(const ConsoleView&) = delete;

  // Appends a line to the output, dropping the oldest beyond the limit.
  void print(const std::string& text);
  void show_function_list();
  // Keeps the list sorted by name, byte-wise; a name may be added twice.
  void add_function(const std::string& name, const std::string& description,
                    const std::string& help, bool gameplay);
  bool has_function(const std::string& name) const;
  // The flag of the first function of that name; false when none.
  bool is_gameplay_function(const std::string& name) const;
  // The completion of `word` among the variables and functions; prints the
  // choices when there are several, or a function's help when the word names
  // one that has help.
  std::string complete(const std::string& word);
  // Applies the named skin to the window, the output and the input; a skin
  // that does not load changes nothing.
  void set_skin(const std::string& skin_name);
  void show();
  void hide();
  void toggle();
  // False switches off the screen's plain F11; true changes nothing.
  void set_key_shortcuts_active(bool active);

  // The key actions, as the shortcuts and the input line run them.
  void enter_line();
  void history_up();
  void history_down();
  void complete_input();
  // F11 (normal height) or Shift+F11 (tall), when permitted.
  void toggle_sized(bool tall);

  // Runs of bytes that are neither separators nor spaces.
  std::vector<std::string> split_words(std::string_view text) const;
  // ASCII letters only, whatever the locale.
  static std::string to_lower_ascii(std::string text);

  Window& get_window() { return parts->window; }
  StringListColor& get_output() { return parts->output; }
  Text& get_input() { return parts->input; }
  HBox& get_input_row() { return parts->input_row; }
  const std::vector<ConsoleFunction>& get_functions() const { return functions; }
  const std::vector<std::string>& get_history() const { return history; }
  int32_t get_history_position() const { return history_position; }
  uint32_t get_line_limit() const { return line_limit; }
  Screen* get_screen() const { return screen; }
  lua_State* get_lua_state() const { return lua_state; }

 private:
  struct WindowParts {
    Window window;
    VBox box;
    StringListColor output;
    HBox input_row;
    Text input;
    ConnectionHolder up;
    ConnectionHolder down;
    ConnectionHolder tab;
    ConnectionHolder f11;
    ConnectionHolder shift_f11;
    KeyShortcutHandler window_shortcuts;
    KeyShortcutHandler screen_shortcuts;
  };

  void build_window();
  void connect_screen();
  void leave_screen();
  bool input_filter(Event* event);
  void put_input(const std::string& text);

  std::vector<ConsoleFunction> functions;
  uint32_t line_limit = kLineLimit;
  int32_t history_position = 0;
  std::vector<std::string> history;
  std::unique_ptr<WindowParts> parts;
  Screen* screen = nullptr;
  lua_State* lua_state = nullptr;
  ConsoleSeparators separators;

 public:
  // Emitted with every entered line.
  CommandSignal command_signal;
  // Asked before F11 opens or closes the window; true with no handler.
  PermissionSignal toggle_permission_signal;

 private:
  std::vector<sigc::connection> connections;
  sigc::connection screen_resize;
  sigc::connection screen_destroyed;
  // False once the view is gone: a command handler may delete it.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};
