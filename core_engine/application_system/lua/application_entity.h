#pragma once

#include <memory>
#include <string>

#include "core_engine/entity_system/scripting/lua_entity.h"
#include "core_engine/misc/lua/lua_signal_handler.h"

class Screen;

// A Lua entity that draws on a GUI screen, carries a description, connects
// GUI signals to Lua through LuaSignalHandlerAppEntity and loads its
// scripts through the script manager.
class ApplicationEntity : public LuaEntity {
 public:
  ApplicationEntity();
  ~ApplicationEntity() override;

  // LuaEntity's state, then the script manager's "dofile", "loadfile",
  // "load" and "script_exists", that "dofile" becoming every later state's.
  void init_lua_state() override;
  std::unique_ptr<LuaSignalHandler> new_signal_handler() override;

  // Null accepted.
  void set_screen(Screen* new_screen) { screen = new_screen; }
  void set_description(const std::string& text) { description_ = text; }
  std::string get_description() override { return description_; }

  // The screen the application draws on, not owned; scripts read and
  // assign it as the variable `screen`.
  Screen* screen = nullptr;

 private:
  std::string description_;
};
