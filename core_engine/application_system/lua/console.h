#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core_engine/application_system/lua/application_entity.h"
#include "core_engine/application_system/lua/application_info.h"
#include "core_engine/application_system/lua/console_view.h"
#include "core_engine/entity_system/message.h"

// The in-game console: an application entity with its own Lua state and a
// ConsoleView. Lines are told apart by their first character: "/" a
// configuration command or Lua in the console's state, "-" a gameplay
// command for the game core's state, a backslash a command for the server,
// "*" a script file. Main thread only.
class Console : public ApplicationEntity {
 public:
  static constexpr const char* kCommandsScript = "./scripts/general/console_commands.lua";
  // The numeric payload key naming the server command's type.
  static constexpr int32_t kServerCommandKey = -1000;

  Console();
  // Deletes the view (and its window) before the entity goes.
  ~Console() override;

  // ApplicationEntity's state, then the GUI helpers, the application
  // entity and console packages, and "this" as a Console.
  void init_lua_state() override;
  // The script's "creation_notify", then the view on the screen, its
  // entered lines to execute, and the console commands script.
  void creation_notify(Message* init_msg) override;
  void register_message_handlers() override;
  // A refused "execute_command" from the network reaches no Lua handler.
  bool process_message(Message* msg) override;

  // The line dispatcher; true when the line had a known prefix.
  bool execute(const std::string& line);
  // A configuration command, else Lua in the current state; always false.
  bool execute_command(const std::string& command);
  // Runs the command in the game core's state; always false.
  bool execute_gameplay_command(const std::string& command);
  // Runs a script file in the current state; false when it does not open.
  bool execute_script(const std::string& path);
  void print(const std::string& text);
  void show_function_list();
  void add_function(const std::string& name, const std::string& description,
                    const std::string& help, bool gameplay);
  // Offered to scripts on the class; does nothing.
  static void gprint(const std::string& text);
  // Nothing before the view exists.
  void set_skin(const std::string& skin_name);
  // Null before the creation notification.
  ConsoleView* get_view() const { return view.get(); }

  // Runs of bytes that are neither separators nor spaces, and each
  // separator on its own; spaces only separate.
  static std::vector<std::string> tokenize(std::string_view command);

 protected:
  // The Lua step of execute_command, given the chunk text.
  virtual void run_lua_command(const std::string& chunk);

 private:
  void send_server_command(const std::string& command);
  void on_execute_command(Message* msg);
  void on_show(Message* msg);
  void on_hide(Message* msg);
  void on_toggle(Message* msg);
  void on_set_key_shortcuts_active(Message* msg);
  void on_print(Message* msg);

  std::unique_ptr<ConsoleView> view;
};

// The "Console" descriptor, newly made.
std::unique_ptr<ApplicationInfo> console_application_info();
