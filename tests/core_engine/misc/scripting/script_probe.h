#pragma once

#include <string>

#include <lua.hpp>

// A class bound only by the tests' probe package: it counts its objects, so
// tests can see when the bindings construct and destroy them.
class ScriptProbe {
 public:
  ScriptProbe() { ++created; }
  ScriptProbe(const ScriptProbe& other) : number(other.number), text(other.text) { ++created; }
  ScriptProbe& operator=(const ScriptProbe&) = default;
  ~ScriptProbe() { ++destroyed; }

  int number = 0;
  std::string text;

  static int created;
  static int destroyed;
};

// A type the probe package names without a class table; scripts receive
// copies of it by value.
class ScriptToken {
 public:
  ScriptToken() = default;
  ScriptToken(const ScriptToken&) = default;
  ~ScriptToken() { ++destroyed; }

  int value = 7;
  static int destroyed;
};

ScriptToken make_token(ScriptProbe* self);

int tolua_probe_open(lua_State* tolua_S);
