#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include <lua.hpp>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

// The registry of the animations of character models: (model id, name) ->
// (animation resource id, override flag). It loads the "animation_list"
// record of the game's start data, whose two lists are
//   kAnimationsKey: a record of name -> resource id, the animations of
//     every model (kept under model id 0);
//   kModelAnimationsKey: a record of model id (a numbered variable) -> a
//     record of name -> resource id, or name -> a record holding kIdKey and
//     optionally kOverrideKey (a boolean, or a number: not 0 is set).
// Model animations are looked up first, then those of every model.
//
// The record comes from the server and from resources: an entry of another
// type, an id that is not a whole number in the 32-bit range or a model
// named by a text is skipped with one WARNING (module kModule). Main
// thread only; the game's registry is get_shared ().
class ModelAnimationList {
 public:
  static constexpr const char* kModule = "Model Animation List";
  static constexpr const char* kAnimationsKey = "animations";
  static constexpr const char* kModelAnimationsKey = "model_animations";
  static constexpr const char* kIdKey = "id";
  static constexpr const char* kOverrideKey = "override";
  // The Lua tables load_to_lua fills: name -> id, and model id -> (name ->
  // id).
  static constexpr const char* kLuaAnimationTable = "animation_list";
  static constexpr const char* kLuaModelAnimationTable = "model_animation_list";

  struct Entry {
    int32_t resource_id = 0;
    uint8_t override_flag = 0;
  };

  static ModelAnimationList& get_shared();

  // Adds the record's entries to those loaded before (a later entry of a
  // name replaces it). A record without either list adds nothing.
  void load(const DynamicDataStruct& record);
  void clear() { entries_.clear(); }
  size_t size() const { return entries_.size(); }

  // 0 when unknown.
  int32_t get_animation_value(int32_t model_id, const std::string& name) const;
  // 0 when unknown.
  uint8_t get_override_flag(int32_t model_id, const std::string& name) const;
  // Null when unknown.
  const Entry* find(int32_t model_id, const std::string& name) const;

  // Fills the globals kLuaAnimationTable and kLuaModelAnimationTable (made
  // when they are not tables) from the two lists, without metamethods.
  void load_to_lua(lua_State* L) const;

 private:
  using Key = std::pair<int32_t, std::string>;

  // The model's list; every name read is stored under model_id.
  void load_list(int32_t model_id, const DynamicDataStruct& list);

  std::map<Key, Entry> entries_;
};
