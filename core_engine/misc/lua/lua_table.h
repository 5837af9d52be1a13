#pragma once

#include <string>

#include <lua.hpp>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

// A counted reference (a registry slot) to a Lua value, usually a table.
// Each wrapper owns its slot: copies take a slot of their own, the
// destructor releases it. Must not outlive its Lua state.
class lua_table {
 public:
  // The global table.
  explicit lua_table(lua_State* L);
  // The global of that name when it is a table; otherwise nothing (logged).
  lua_table(lua_State* L, const char* name);
  lua_table(lua_State* L, const std::string& name);
  // The table at `index`; otherwise a wrapper without state (logged).
  static lua_table from_stack(lua_State* L, int index);

  lua_table(const lua_table& other);
  lua_table& operator=(const lua_table& other);
  lua_table(lua_table&& other) noexcept;
  lua_table& operator=(lua_table&& other) noexcept;
  ~lua_table();

  bool is_nil() const;
  // Pushes the value (on L or on another thread of its state); false, with
  // nothing pushed, when the slot holds nothing.
  bool push() const;
  bool push(lua_State* other) const;

  // The value at a dotted path ("a.b.c"); a part looked up on a value that
  // is not a table names a global instead.
  lua_table get_table(const char* path) const;
  lua_table get_table(const std::string& path) const;
  lua_table get_table(int key) const;
  lua_table get_table(lua_Number key) const;

  // The value when it has the matching Lua type, else the neutral value.
  std::string to_string() const;
  int to_int() const;
  double to_double() const;
  float to_float() const;
  bool to_bool() const;
  void* to_userdata() const;

  DynamicDataStruct to_dds(bool allow_object_references = true) const;
  void from_dds(const DynamicDataStruct& record) const;

  void set(const char* key, const char* value) const;
  void set(const char* key, const std::string& value) const;
  void set(const char* key, int value) const;
  void set(const char* key, lua_Number value) const;
  void set(lua_Number key, const char* value) const;
  void set(lua_Number key, const std::string& value) const;
  void set(lua_Number key, int value) const;
  void set(lua_Number key, lua_Number value) const;
  // table[key] = the value on top of the stack; the value is always popped.
  void set(const char* key) const;
  void set(const std::string& key) const;
  void set(lua_Number key) const;

  void remove(const char* key) const;
  void remove(const std::string& key) const;
  void remove(lua_Number key) const;

  bool has(const char* key) const;
  bool has(const std::string& key) const;
  bool has(int key) const;
  bool has(lua_Number key) const;

  lua_State* get_state() const { return L; }
  int get_ref() const { return ref; }

 private:
  lua_table(lua_State* state, int slot) : ref(slot), L(state) {}
  bool holds() const { return L && ref != LUA_NOREF && ref != LUA_REFNIL; }
  // Pushes the value when it is a table; false (nothing pushed) otherwise.
  bool push_table() const;
  // table[key] = value, with the key and the value pushed by the callers.
  template <typename PushKey, typename PushValue>
  void store(PushKey push_key, PushValue push_value) const;
  // table[key] = the value on top of the stack, which is popped.
  template <typename PushKey>
  void store_top(PushKey push_key) const;
  template <typename PushKey>
  bool lookup_not_nil(PushKey push_key) const;
  void release();

  int ref = LUA_NOREF;
  lua_State* L = nullptr;
};
