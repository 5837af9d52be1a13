#include "game_engine/objects/actionable/actionable_object.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/logging/logger.h"
#include "game_engine/core/action_handler/action_handler.h"
#include "game_engine/core/action_handler/state_data.h"
#include "game_engine/objects/definitions/object_definitions.h"

namespace {

constexpr const char* kSource = "game_engine/objects/actionable/actionable_object.cpp";

// The process's string pool: pooled names live as long as the process, so
// scripts and records may keep the pointers beyond any one object.
const char* pooled(const char* name) {
  return DynamicDataStruct::interned_name(name);
}

std::string_view cron_key(const char* name) {
  return name ? std::string_view(name) : std::string_view();
}

}  // namespace

ActionableObject::ActionableObject()
    : name_(pooled("")), idle_timer_(kIdleTimerName, kIdleTickMilliseconds, kIdleTickMilliseconds) {
  idle_timer_.set_hook<ActionableObject, &ActionableObject::on_idle_tick>(this);
}

ActionableObject::~ActionableObject() {
  idle_timer_.stop();
  release_script_table();
}

// ---- Entity ----

void ActionableObject::inner_creation_notify(Message* init_msg) {
  LuaEntity::inner_creation_notify(init_msg);
  idle_timer_.start();
}

void ActionableObject::inner_deletion_notify() {
  idle_timer_.stop();
  LuaEntity::inner_deletion_notify();
}

void ActionableObject::release_lua_state() {
  release_script_table();
  LuaEntity::release_lua_state();
}

// ---- identity ----

void ActionableObject::set_name(const char* name) {
  name_ = pooled(name ? name : "");
}

void ActionableObject::set_category_name(const char* name) {
  category_name_ = name ? pooled(name) : nullptr;
}

void ActionableObject::set_ready(bool ready) {
  ready_ = ready;
}

void ActionableObject::add_inheritance_class(std::string class_name) {
  inheritance_classes_.push_front(std::move(class_name));
}

// ---- Lua ----

int ActionableObject::get_script_table() {
  lua_State* L = get_main_state();
  if (!L) return kNoReference;
  if (script_table_ != kNoReference) return script_table_;
  const int top = lua_gettop(L);
  // Raw access throughout: a script's metamethods (a strict _G among them)
  // have no say in what an object owns, and cannot raise errors here.
  lua_pushstring(L, kScriptTableGlobal);
  lua_rawget(L, LUA_GLOBALSINDEX);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushstring(L, kScriptTableGlobal);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_GLOBALSINDEX);
  }
  if (lua_istable(L, -1)) {
    lua_rawgeti(L, -1, doid_);
    if (lua_isnil(L, -1)) {
      lua_pop(L, 1);
      lua_newtable(L);
      lua_pushvalue(L, -1);
      lua_rawseti(L, -3, doid_);
    }
  } else {
    // A script put something else there: the object keeps a table of its
    // own rather than overwrite the script's value.
    log_message(log_prefix() + "The global '" + kScriptTableGlobal +
                    "' is not a table; the object keeps its script table apart",
                kModule, Logger::WARNING, kSource, __LINE__);
    lua_newtable(L);
  }
  script_table_ = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_settop(L, top);
  return script_table_;
}

bool ActionableObject::push_script_table(lua_State* L) {
  if (!L) return false;
  const int reference = get_script_table();
  if (reference == kNoReference) return false;
  lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
  return true;
}

void ActionableObject::release_script_table() {
  if (script_table_ == kNoReference) return;
  if (lua_State* L = get_main_state()) luaL_unref(L, LUA_REGISTRYINDEX, script_table_);
  script_table_ = kNoReference;
}

// ---- states ----

void ActionableObject::set_state(int32_t state, double value) {
  if (!handler_) return;
  const StateData* data = handler_->get_state_data(state);
  if (!data) return;
  // Copied: the script functions below may change the handler's table.
  const std::string name = data->name;
  const int32_t category = data->category;
  const int32_t priority = data->priority;
  if (category == STATE_CATEGORY_NONE) {
    VariableState& own = variable_states_[state];
    if (own.value == value) return;
    own.value = value;
    own.set = true;
    global_state_priority_ = std::max(global_state_priority_, priority);
  } else {
    Category& entry = categories_[category];
    const StateCategory old = entry.current;
    if (old.state == state) return;
    entry.current = {state, value};
    entry.priority = priority;
    if (old.state != StateCategory::kNoState) {
      if (const StateData* old_data = handler_->get_state_data(old.state)) {
        call_state_function("state_" + old_data->name + "_off", old.value);
      }
    }
  }
  call_state_function("state_" + name, value);
  on_state_changed(state, value);
}

void ActionableObject::call_state_function(const std::string& function, double value) {
  if (!get_function(function.c_str())) return;
  push_self();
  lua_pushnumber(get_current_state(), value);
  call_function(2, 0);
}

void ActionableObject::on_state_changed(int32_t, double) {}

double ActionableObject::get_state(int32_t state) {
  if (!handler_) return 0;
  const StateData* data = handler_->get_state_data(state);
  if (!data) return 0;
  if (data->category == STATE_CATEGORY_NONE) {
    const auto own = variable_states_.find(state);
    return own == variable_states_.end() ? 0 : own->second.value;
  }
  const auto entry = categories_.find(data->category);
  if (entry == categories_.end() || entry->second.current.state == StateCategory::kNoState) {
    return 0;
  }
  return entry->second.current.value;
}

bool ActionableObject::is_state(int32_t state) {
  if (!handler_) return false;
  const StateData* data = handler_->get_state_data(state);
  if (!data) return false;
  if (data->category == STATE_CATEGORY_NONE) return true;
  const auto entry = categories_.find(data->category);
  return entry != categories_.end() && entry->second.current.state == state;
}

int32_t ActionableObject::get_category_priority(int32_t category) {
  if (!handler_) return 0;
  if (category == STATE_CATEGORY_NONE) return global_state_priority_;
  const auto entry = categories_.find(category);
  if (entry == categories_.end() || entry->second.current.state == StateCategory::kNoState) {
    return 0;
  }
  return entry->second.priority;
}

void ActionableObject::set_state_category_priority(int32_t category, int32_t priority) {
  categories_[category].priority = priority;
}

int32_t ActionableObject::get_state_category_priority(int32_t category) const {
  const auto entry = categories_.find(category);
  return entry == categories_.end() ? 0 : entry->second.priority;
}

void ActionableObject::get_states_to_dds(DynamicDataStruct* record, bool all) {
  if (!record) return;
  std::vector<int16_t> ids;
  std::vector<double> values;
  const auto add = [&](int32_t state, double value) {
    if (!all) {
      const StateData* data = handler_ ? handler_->get_state_data(state) : nullptr;
      if (!data || !data->broadcast) return;
    }
    ids.push_back(static_cast<int16_t>(state));
    values.push_back(value);
  };
  for (const auto& [state, own] : variable_states_) {
    if (own.set) add(state, own.value);
  }
  for (const auto& [category, entry] : categories_) {
    if (entry.current.state != StateCategory::kNoState) {
      add(entry.current.state, entry.current.value);
    }
  }
  record->set_short_int_array_var("state_list", &ids);
  record->set_double_array_var("state_value_list", &values);
}

// ---- crons ----

bool ActionableObject::cron_exists(const char* name) const {
  return crons_.find(cron_key(name)) != crons_.end();
}

Chronometer* ActionableObject::get_cron(const char* name) {
  const std::string_view key = cron_key(name);
  auto found = crons_.find(key);
  if (found == crons_.end()) {
    found = crons_.emplace(std::string(key), std::make_unique<Chronometer>(true)).first;
  }
  return found->second.get();
}

double ActionableObject::get_cron_time(const char* name) {
  return static_cast<double>(get_cron(name)->get_time());
}

void ActionableObject::reset_cron(const char* name) {
  get_cron(name)->reset();
}

void ActionableObject::start_cron(const char* name) {
  get_cron(name)->start();
}

void ActionableObject::stop_cron(const char* name) {
  get_cron(name)->stop();
}

// ---- idle ----

int32_t ActionableObject::get_idle_count() {
  return kIdleCountdown;
}

int32_t ActionableObject::get_non_idle_count() {
  return idle_countdown_;
}

void ActionableObject::reset_idle() {
  if (!can_be_idle_) return;
  const bool was_idle = idle_countdown_ == 0;
  idle_countdown_ = std::max(get_idle_count(), 1);
  if (!was_idle) return;
  leave_idle();
  idle_timer_.start();
}

void ActionableObject::set_idle() {
  idle_countdown_ = 0;
  enter_idle();
  idle_timer_.stop();
  crons_.clear();
}

void ActionableObject::set_idle(bool idle) {
  if (!can_be_idle_) return;
  if (idle && idle_countdown_ != 0) {
    set_idle();
  } else if (!idle && idle_countdown_ == 0) {
    reset_idle();
  }
}

void ActionableObject::set_can_be_idle(bool on) {
  if (!on && is_idle()) reset_idle();
  can_be_idle_ = on;
}

void ActionableObject::on_idle_tick() {
  if (!can_be_idle_ || idle_countdown_ <= 0) return;
  if (--idle_countdown_ == 0) set_idle();
}
