/*
 * Reads animation resource ids from a server or resource record into one map keyed by model id and
 * name, and answers lookups from it. Loading checks each entry by itself, so a bad one is logged
 * and skipped while its neighbours are kept. Model id 0 stands for every model: the common list is
 * stored under it, and a lookup falls back to it. The same map can be copied into two global Lua
 * tables, which then hold the ids but not the override flags.
 */
#include "game_engine/objects/visual/model_animation_list.h"

#include "core_engine/misc/logging/logger.h"
#include "game_engine/objects/visual/record_numbers.h"

namespace {

constexpr const char* kSource = "game_engine/objects/visual/model_animation_list.cpp";

void warn(const std::string& text) {
  // __LINE__ is this line for every warning, so the text itself must tell which entry is meant.
  log_message(text, ModelAnimationList::kModule, Logger::WARNING, kSource, __LINE__);
}

// The global table `name` of L, made (and set) when it is not a table.
void push_global_table(lua_State* L, const char* name) {
  // Leaves exactly one value on the stack, the table, whichever way it returns; load_to_lua relies
  // on that for its indices.
  lua_pushstring(L, name);
  lua_rawget(L, LUA_GLOBALSINDEX);
  if (lua_istable(L, -1)) return;
  lua_pop(L, 1);
  lua_newtable(L);
  lua_pushstring(L, name);
  // The name now lies above the table, so the table is at -2. The copy is consumed by lua_rawset
  // together with the name, and the original stays on top for the caller.
  lua_pushvalue(L, -2);
  lua_rawset(L, LUA_GLOBALSINDEX);
}

}  // namespace

ModelAnimationList& ModelAnimationList::get_shared() {
  static ModelAnimationList list;
  return list;
}

void ModelAnimationList::load(const DynamicDataStruct& record) {
  if (const DynamicDataStruct::Var* all = record.lookup(kAnimationsKey)) {
    if (all->type() == DynamicDataStruct::T_DDS) {
      // A list of the wrong type is only skipped, so the model lists below are still read.
      load_list(0, record.get_dynamic_data_struct_var(kAnimationsKey));
    } else {
      warn(std::string("Skipping '") + kAnimationsKey + "': not a record");
    }
  }
  const DynamicDataStruct::Var* models = record.lookup(kModelAnimationsKey);
  if (!models) return;
  if (models->type() != DynamicDataStruct::T_DDS) {
    warn(std::string("Skipping '") + kModelAnimationsKey + "': not a record");
    return;
  }
  // A handle of its own to walk: walking needs one that is not const.
  DynamicDataStruct list = record.get_dynamic_data_struct_var(kModelAnimationsKey);
  for (auto it = list.begin(); it != list.end(); ++it) {
    const DynamicDataStruct::VarKey& key = it.key();
    const std::string label = key.to_string();
    if (key.kind == DynamicDataStruct::VarKey::NAMED) {
      warn("Skipping model '" + label + "': a model is named by its number");
    } else if (it->type() != DynamicDataStruct::T_DDS) {
      warn("Skipping model " + label + ": not a record");
    } else {
      // A model numbered 0 adds to the common list and, being read later, replaces entries of the
      // same name there.
      load_list(key.id, DynamicDataStruct::get_dynamic_data_struct_var(it));
    }
  }
}

void ModelAnimationList::load_list(int32_t model_id, const DynamicDataStruct& list) {
  DynamicDataStruct view(list);
  for (auto it = view.begin(); it != view.end(); ++it) {
    const DynamicDataStruct::VarKey& key = it.key();
    const std::string name = key.to_string();
    if (key.kind != DynamicDataStruct::VarKey::NAMED) {
      warn("Skipping animation " + name + " of model " + std::to_string(model_id) +
           ": an animation is named by a text");
      continue;
    }
    Entry entry;
    bool valid = false;
    if (it->type() == DynamicDataStruct::T_DDS) {
      const DynamicDataStruct& fields = DynamicDataStruct::get_dynamic_data_struct_var(it);
      const DynamicDataStruct::Var* id = fields.lookup(kIdKey);
      valid = id && record_numbers::to_int32(*id, entry.resource_id);
      // The flag is optional and stays 0 when absent, but one that cannot be read as a flag
      // rejects the whole entry, even with a good id.
      if (const DynamicDataStruct::Var* flag = fields.lookup(kOverrideKey)) {
        bool on = false;
        if (record_numbers::to_flag(*flag, on)) {
          entry.override_flag = on ? 1 : 0;
        } else {
          valid = false;
        }
      }
    } else {
      valid = record_numbers::to_int32(*it, entry.resource_id);
    }
    if (!valid) {
      warn("Skipping animation '" + name + "' of model " + std::to_string(model_id) +
           ": no resource id");
      continue;
    }
    // Replaces the whole entry: if a name was loaded with its override set and comes again as a
    // plain number, the flag goes back to 0. A skipped entry never gets here, so an earlier one of
    // that name survives.
    entries_[{model_id, name}] = entry;
  }
}

const ModelAnimationList::Entry* ModelAnimationList::find(int32_t model_id,
                                                          const std::string& name) const {
  auto found = entries_.find({model_id, name});
  // For model 7 and "walk", {7, "walk"} is tried first and then {0, "walk"}. The pointer returned
  // stays valid through later loads, as std::map does not move its nodes, but not after clear().
  if (found == entries_.end() && model_id != 0) found = entries_.find({0, name});
  return found == entries_.end() ? nullptr : &found->second;
}

int32_t ModelAnimationList::get_animation_value(int32_t model_id, const std::string& name) const {
  const Entry* entry = find(model_id, name);
  // A stored id of 0 looks the same as an unknown name here; find tells them apart.
  return entry ? entry->resource_id : 0;
}

uint8_t ModelAnimationList::get_override_flag(int32_t model_id, const std::string& name) const {
  const Entry* entry = find(model_id, name);
  return entry ? entry->override_flag : 0;
}

void ModelAnimationList::load_to_lua(lua_State* L) const {
  if (!L) return;
  const int top = lua_gettop(L);
  push_global_table(L, kLuaAnimationTable);
  push_global_table(L, kLuaModelAnimationTable);
  // Absolute indices, because the pushes in the loop would shift relative ones.
  const int all = top + 1;
  const int models = top + 2;
  for (const auto& [key, entry] : entries_) {
    const auto& [model_id, name] = key;
    if (model_id == 0) {
      // Pushed with its length, so a name containing a zero byte stays whole.
      lua_pushlstring(L, name.data(), name.size());
      lua_pushinteger(L, entry.resource_id);
      lua_rawset(L, all);
      continue;
    }
    lua_rawgeti(L, models, model_id);
    if (!lua_istable(L, -1)) {
      lua_pop(L, 1);
      lua_newtable(L);
      // lua_rawseti pops the value it stores, so a second reference is pushed first. Either way
      // the model's table is then on top of the stack.
      lua_pushvalue(L, -1);
      lua_rawseti(L, models, model_id);
    }
    lua_pushlstring(L, name.data(), name.size());
    lua_pushinteger(L, entry.resource_id);
    // With the name and id pushed, the model's table is at -3.
    lua_rawset(L, -3);
    lua_pop(L, 1);
  }
  // Drops the two global tables, so the caller's stack is as it was. Names already in those tables
  // but not in the map are left there.
  lua_settop(L, top);
}
