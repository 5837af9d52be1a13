#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core_engine/platform/dynamic_library.h"

class ActionHandler;
class LuaEntity;
class Message;

// A native action function: the object that acts and the action's message.
using NativeActionFunction = void (*)(LuaEntity* object, Message* msg);

// The base of the action libraries compiled into the client: it registers
// native actions (kind 1) on a handler and resolves their function names.
// The library looks its functions up in the running program, which is
// linked with its symbols exported.
//
// A library must be destroyed before its handler.
class ActionLibrary {
 public:
  // Opens the running program itself.
  explicit ActionLibrary(ActionHandler& handler);
  ActionLibrary(const ActionLibrary&) = delete;
  ActionLibrary& operator=(const ActionLibrary&) = delete;

  // The native function for a function name of one of its actions; null
  // when it has none. Declared first: it is the library's first virtual
  // operation.
  virtual NativeActionFunction get_function(const char* name) = 0;
  // Removes every name it registered (also one another party defined
  // before), in the order registered, then closes the program's library.
  virtual ~ActionLibrary();

  // Adds a native action with this library as provider (path "", flags 0).
  // The name is recorded when the handler has it afterwards, also when it
  // was defined before.
  void register_action(const char* name, int16_t interval, int16_t duration, int32_t state_category,
                       int32_t state_priority);
  // Forwards to the handler.
  void remove_action(const char* name);

  DynamicLibrary& get_library() { return library; }
  // The address of a symbol of the running program; null when absent.
  void* get_symbol(const char* name) { return library.get_symbol(name); }

  ActionHandler& get_handler() const { return handler; }
  const std::vector<std::string>& get_registered() const { return registered; }

 private:
  DynamicLibrary library;
  ActionHandler& handler;
  std::vector<std::string> registered;
};
