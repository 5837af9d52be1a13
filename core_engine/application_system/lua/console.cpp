#include "core_engine/application_system/lua/console.h"

#include <cstdio>

#include "core_engine/application_system/lua/application_entity_package.h"
#include "core_engine/application_system/lua/console_package.h"
#include "core_engine/application_system/lua/console_separators.h"
#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/scripting/lua_entity.h"
#include "core_engine/gui_extension/bindings/resource_system_extension/gui_helpers.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system_extension/bindings/script_manager/script_manager.h"

namespace {

constexpr const char* kModule = "Console";
constexpr ConsoleSeparators kSeparators;

// A prompt on a dark screen.
const char* const kConsoleIcon[] = {
    "16 16 3 1",        "  c None",         ". c #202830",      "+ c #C0E0C0",
    "                ", " .............. ", " .............. ", " ..+........... ",
    " ...+.......... ", " ....+......... ", " ...+.......... ", " ..+........... ",
    " .............. ", " .....+++++.... ", " .............. ", " .............. ",
    " .............. ", " .............. ", " .............. ", "                ",
};

std::string trim_spaces(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

bool is_precompiled(const std::string& chunk) {
  return !chunk.empty() && chunk[0] == LUA_SIGNATURE[0];
}

}  // namespace

Console::Console() {
  set_class_name("Console");
}

Console::~Console() {
  view.reset();
}

void Console::init_lua_state() {
  ApplicationEntity::init_lua_state();
  lua_State* L = get_current_state();
  if (L == nullptr) return;
  register_gui_helpers(L);
  tolua_application_entity_open(L);
  tolua_console_open(L);
  push_self();
  lua_setglobal(L, "this");
}

void Console::creation_notify(Message* init_msg) {
  LuaEntity::creation_notify(init_msg);
  view = std::make_unique<ConsoleView>(screen, get_current_state());
  view->command_signal.connect([this](const std::string& line) { execute(line); });
  if (lua_State* L = get_current_state()) ScriptManager::run_script(L, kCommandsScript);
}

void Console::register_message_handlers() {
  ApplicationEntity::register_message_handlers();
  add_message_handler("execute_command", &Console::on_execute_command, false);
  add_message_handler("show", &Console::on_show, false);
  add_message_handler("hide", &Console::on_hide, false);
  add_message_handler("toggle", &Console::on_toggle, false);
  add_message_handler("set_key_shortcuts_active", &Console::on_set_key_shortcuts_active, false);
  add_message_handler("print", &Console::on_print, false);
}

bool Console::process_message(Message* msg) {
  if (msg != nullptr && msg->is_type("execute_command") && msg->is_from_network()) return true;
  return ApplicationEntity::process_message(msg);
}

// ---- Lines.

std::vector<std::string> Console::tokenize(std::string_view command) {
  std::vector<std::string> tokens;
  std::string current;
  for (char c : command) {
    const bool separator = kSeparators.contains(c);
    if (c == ' ' || separator) {
      if (!current.empty()) tokens.push_back(std::move(current));
      current.clear();
      if (separator) tokens.emplace_back(1, c);
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

bool Console::execute(const std::string& line) {
  const std::string trimmed = trim_spaces(line);
  if (trimmed.size() < 2) return false;
  const char prefix = trimmed[0];
  if (prefix != '*' && prefix != '-' && prefix != '\\' && prefix != '/') return false;
  // What follows the prefix in the line as given, trailing spaces kept.
  const std::string argument = line.substr(line.find(prefix) + 1);
  switch (prefix) {
    case '*':
      execute_script(argument);
      break;
    case '-':
      if (argument.size() >= 2) execute_gameplay_command(argument);
      break;
    case '\\':
      if (argument.size() >= 2) send_server_command(argument);
      break;
    default:
      if (argument.size() >= 2) execute_command(argument);
      break;
  }
  return true;
}

bool Console::execute_command(const std::string& command) {
  const std::vector<std::string> tokens = tokenize(command);
  auto is_separator_token = [](const std::string& t) {
    return t.size() == 1 && kSeparators.contains(t[0]);
  };
  if (GlobalVars* vars = GlobalVars::get_instance()) {
    std::vector<std::string> names;
    vars->get_list(names);
    if (tokens.size() == 1) {
      for (const std::string& name : names) {
        if (name != tokens[0]) continue;
        print(name + " = " + vars->get_var_as_str(name.c_str()));
        return false;
      }
    }
    // A variable is never named by a separator: such a line is Lua's.
    if (tokens.size() == 2 && !is_separator_token(tokens[0]) && !is_separator_token(tokens[1])) {
      vars->set_var(tokens[0].c_str(), tokens[1]);
      return false;
    }
    if (tokens.size() == 3 && !is_separator_token(tokens[0]) && tokens[1] == "=" &&
        !is_separator_token(tokens[2])) {
      vars->set_var(tokens[0].c_str(), tokens[2]);
      return false;
    }
  }
  std::string chunk = command;
  if (view && view->has_function(chunk)) chunk += "()";
  run_lua_command(chunk);
  return false;
}

void Console::run_lua_command(const std::string& chunk) {
  lua_State* L = get_current_state();
  if (L == nullptr) return;
  // Source only: precompiled chunks skip the checks Lua makes on source.
  if (is_precompiled(chunk)) {
    log_message(log_prefix() + "Refused a precompiled command line", kModule, Logger::WARNING,
                __FILE__, __LINE__);
    return;
  }
  const int top = lua_gettop(L);
  if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "console") == 0) {
    lua_pcall(L, 0, LUA_MULTRET, 0);
  }
  // Neither results nor errors are shown.
  lua_settop(L, top);
}

bool Console::execute_gameplay_command(const std::string& command) {
  EntityManager* entities = EntityManager::get_instance();
  auto* game_core = entities != nullptr
                        ? dynamic_cast<LuaEntity*>(entities->get_entity("game_core", 0))
                        : nullptr;
  lua_State* L = game_core != nullptr ? game_core->get_current_state() : nullptr;
  if (L == nullptr) return false;
  std::string chunk = command;
  if (view && view->has_function(chunk)) chunk += "()";
  const int top = lua_gettop(L);
  lua_getglobal(L, "execute_gameplay_command");
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    if (is_precompiled(chunk)) {
      log_message(log_prefix() + "Refused a precompiled command line", kModule, Logger::WARNING,
                  __FILE__, __LINE__);
      lua_settop(L, top);
      return false;
    }
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "gameplay command") == 0) {
      lua_pcall(L, 0, LUA_MULTRET, 0);
    }
  } else {
    lua_pushlstring(L, chunk.data(), chunk.size());
    lua_pcall(L, 1, 0, 0);
  }
  // One value left: a single result or an error text.
  if (lua_gettop(L) == top + 1 && lua_isstring(L, -1)) {
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    const std::string shown(text, length);
    lua_settop(L, top);
    print(shown);
  }
  lua_settop(L, top);
  return false;
}

void Console::send_server_command(const std::string& command) {
  auto* msg = new Message;
  msg->set_str_var(kServerCommandKey, "console_run_command");
  msg->set_str_var("command", command.c_str());
  send_message("console_run_command", "player_client", 0, msg);
}

bool Console::execute_script(const std::string& path) {
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    std::fclose(file);
    if (lua_State* L = get_current_state()) ScriptManager::run_script(L, path);
    return true;
  }
  if (view) view->show();
  print("File script missing: " + path);
  return false;
}

// ---- The view.

void Console::print(const std::string& text) {
  if (view) view->print(text);
}

void Console::show_function_list() {
  if (view) view->show_function_list();
}

void Console::add_function(const std::string& name, const std::string& description,
                           const std::string& help, bool gameplay) {
  if (view) view->add_function(name, description, help, gameplay);
}

void Console::gprint(const std::string& /*text*/) {}

void Console::set_skin(const std::string& skin_name) {
  if (view) view->set_skin(skin_name);
}

// ---- Messages.

void Console::on_execute_command(Message* msg) {
  // A command runs code and sets configuration: local senders only.
  if (refused_from_network(msg)) return;
  if (!msg->is_var("command") || msg->get_var_type("command") != DynamicDataStruct::T_STRING) {
    return;
  }
  const std::string command = msg->get_str_var("command");
  execute(command);
}

void Console::on_show(Message* /*msg*/) {
  if (view) view->show();
}

void Console::on_hide(Message* /*msg*/) {
  if (view) view->hide();
}

void Console::on_toggle(Message* /*msg*/) {
  if (view) view->toggle();
}

void Console::on_set_key_shortcuts_active(Message* msg) {
  if (!view || !msg->is_var("active") || msg->get_var_type("active") != DynamicDataStruct::T_INT) {
    return;
  }
  view->set_key_shortcuts_active(msg->get_int_var("active") == 1);
}

void Console::on_print(Message* msg) {
  if (!msg->is_var("message")) return;
  switch (msg->get_var_type("message")) {
    case DynamicDataStruct::T_STRING:
      print(std::string(msg->get_str_var("message")));
      break;
    case DynamicDataStruct::T_STRING_ARRAY: {
      const std::vector<std::string> lines = msg->get_string_array_var("message");
      for (const std::string& line : lines) print(line);
      break;
    }
    default:
      break;
  }
}

std::unique_ptr<ApplicationInfo> console_application_info() {
  auto info = std::make_unique<ApplicationInfo>();
  info->factory = [] { return std::make_unique<Console>(); };
  info->name = "Console";
  info->description = "Use commands, functions or filescripts in LUA.";
  info->category = "";
  info->icon = kConsoleIcon;
  info->width = 0;
  info->height = 0;
  return info;
}
