/*
 * Gives an entity states, named chronometers, an idle countdown and actions that run once or
 * repeatedly. Definitions come from the action handler; the object owns one instance per action it
 * uses, and the constant lists hold bare pointers to them, so an instance must leave the lists
 * before it is destroyed. Two timers drive the object once the entity is created: one counts down
 * to idleness, the other walks the constant lists and sends what is due. Sending runs Lua or
 * native functions that may call back into this object, so loops here must tolerate changes made
 * under them.
 */
#include "game_engine/objects/actionable/actionable_object.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include <tolua++.h>

#include "core_engine/entity_system/message.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/timers/cycle_debugger.h"
#include "game_engine/core/action_handler/action_handler.h"
#include "game_engine/core/action_handler/action_instance.h"
#include "game_engine/core/action_handler/action_library.h"
#include "game_engine/core/action_handler/state_data.h"
#include "game_engine/core/action_handler/trigger_data.h"
#include "game_engine/objects/definitions/object_definitions.h"

namespace {

constexpr const char* kSource = "game_engine/objects/actionable/actionable_object.cpp";

// The process's string pool: pooled names live as long as the process, so
// scripts and records may keep the pointers beyond any one object.
const char* pooled(const char* name) {
  return DynamicDataStruct::interned_name(name);
}

// A null name becomes the empty key, so null and "" share one chronometer.
std::string_view cron_key(const char* name) {
  return name ? std::string_view(name) : std::string_view();
}

}  // namespace

// Only ties the timers to their tick methods; inner_creation_notify starts them, so no tick
// arrives before that.
ActionableObject::ActionableObject()
    : name_(pooled("")),
      idle_timer_(kIdleTimerName, kIdleTickMilliseconds, kIdleTickMilliseconds),
      action_timer_(kActionTimerName, kActionTickMilliseconds, kActionTickMilliseconds) {
  idle_timer_.set_hook<ActionableObject, &ActionableObject::on_idle_tick>(this);
  action_timer_.set_hook<ActionableObject, &ActionableObject::process_actions>(this);
}

// The timers stop first, so that no tick reaches an object being taken apart. The action instances
// then go back to the handler while the members they depend on still exist.
ActionableObject::~ActionableObject() {
  action_timer_.stop();
  idle_timer_.stop();
  release_actions();
  action_removed_.disconnect();
  release_script_table();
}

// ---- Entity ----

void ActionableObject::inner_creation_notify(Message* init_msg) {
  LuaEntity::inner_creation_notify(init_msg);
  idle_timer_.start();
  current_list_ = 0;
  action_timer_.start();
}

void ActionableObject::inner_deletion_notify() {
  action_timer_.stop();
  idle_timer_.stop();
  LuaEntity::inner_deletion_notify();
}

void ActionableObject::register_message_handlers() {
  LuaEntity::register_message_handlers();
  add_message_handler(kAddTriggerType, &ActionableObject::on_add_trigger);
}

// The reference is dropped before the base class lets go of the Lua state it lives in.
void ActionableObject::release_lua_state() {
  release_script_table();
  LuaEntity::release_lua_state();
}

// ---- identity ----

void ActionableObject::set_name(const char* name) {
  name_ = pooled(name ? name : "");
}

void ActionableObject::set_category_name(const char* name) {
  // Null stays null here, while set_name turns it into the empty string.
  category_name_ = name ? pooled(name) : nullptr;
}

void ActionableObject::set_ready(bool ready) {
  ready_ = ready;
}

void ActionableObject::add_inheritance_class(std::string class_name) {
  // The class added last stands first in the list.
  inheritance_classes_.push_front(std::move(class_name));
}

// ---- Lua ----

int ActionableObject::get_script_table() {
  // Finds or makes the table under doid_ in the global script table, then keeps a registry
  // reference to it. Later calls return that reference without looking at the global again, so a
  // script that replaces the entry afterwards does not change the table used here.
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
      // The copy is what lua_rawseti consumes, leaving the new table on top for luaL_ref. With the
      // copy pushed, the global table is at -3.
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
  // luaL_ref pops the table it stores; lua_settop then drops the global value left beneath it.
  script_table_ = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_settop(L, top);
  return script_table_;
}

// Leaves one value on the stack of L when it returns true and nothing when it returns false. L may
// be a coroutine of the main state, as Lua threads share one registry.
bool ActionableObject::push_script_table(lua_State* L) {
  if (!L) return false;
  const int reference = get_script_table();
  if (reference == kNoReference) return false;
  lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
  return true;
}

// Gives up the registry reference only; the entry under doid_ in the global table is not touched
// here. Resetting the field makes a second call harmless and lets get_script_table look the table
// up again.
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
  // A state without a category keeps its own value beside the others, while a category holds one
  // current state at a time. The global priority only rises here: priorities 3, 5, 2 in turn leave
  // it at 5.
  if (category == STATE_CATEGORY_NONE) {
    VariableState& own = variable_states_[state];
    if (own.value == value) return;
    own.value = value;
    own.set = true;
    global_state_priority_ = std::max(global_state_priority_, priority);
  } else {
    Category& entry = categories_[category];
    const StateCategory old = entry.current;
    // Setting the state a category already holds does nothing, even with a different value.
    if (old.state == state) return;
    // The new state is stored before any script function runs, so a script asking during the
    // "_off" call already sees it. Leaving "sit" for "walk" calls state_sit_off with the old
    // value, then state_walk with the new one, and on_state_changed comes last.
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

// Does nothing when the function is not found. The call passes two arguments, this object and the
// value, and expects no result.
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
  // For a state with a category the answer is the value of whichever state is current there, not
  // necessarily the one asked for; is_state tells whether they are the same.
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
  // A state without a category counts as held as soon as the handler knows it, whatever its value.
  if (data->category == STATE_CATEGORY_NONE) return true;
  const auto entry = categories_.find(data->category);
  return entry != categories_.end() && entry->second.current.state == state;
}

// Differs from get_state_category_priority in two ways: no category gives the global priority, and
// a category without a current state gives 0 even if a priority was stored for it.
int32_t ActionableObject::get_category_priority(int32_t category) {
  if (!handler_) return 0;
  if (category == STATE_CATEGORY_NONE) return global_state_priority_;
  const auto entry = categories_.find(category);
  if (entry == categories_.end() || entry->second.current.state == StateCategory::kNoState) {
    return 0;
  }
  return entry->second.priority;
}

// Replaces the priority taken from the state's definition, until the next state change in this
// category writes its own.
void ActionableObject::set_state_category_priority(int32_t category, int32_t priority) {
  categories_[category].priority = priority;
}

int32_t ActionableObject::get_state_category_priority(int32_t category) const {
  const auto entry = categories_.find(category);
  return entry == categories_.end() ? 0 : entry->second.priority;
}

// Fills two parallel arrays: entry i of state_value_list belongs to entry i of state_list. Unless
// all is true, only states whose definition is marked broadcast go in, so without a handler both
// arrays stay empty.
void ActionableObject::get_states_to_dds(DynamicDataStruct* record, bool all) {
  if (!record) return;
  std::vector<int16_t> ids;
  std::vector<double> values;
  const auto add = [&](int32_t state, double value) {
    if (!all) {
      const StateData* data = handler_ ? handler_->get_state_data(state) : nullptr;
      if (!data || !data->broadcast) return;
    }
    // State ids travel as 16-bit numbers, so one above 32767 would not survive the cast.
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

// Makes the chronometer on first use, so reading the time, resetting or stopping also creates it;
// only cron_exists looks without creating. The pointer is good until set_idle clears the table.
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

// Restarts the countdown, and wakes the object if it had run out. A countdown of 0 is the mark of
// being idle.
void ActionableObject::reset_idle() {
  if (!can_be_idle_) return;
  const bool was_idle = idle_countdown_ == 0;
  // At least 1, because a count of 0 would leave the object marked idle although it was just
  // woken.
  idle_countdown_ = std::max(get_idle_count(), 1);
  if (!was_idle) return;
  leave_idle();
  // set_idle stopped this timer, so waking has to start it again; otherwise the object would not
  // go idle by itself any more.
  idle_timer_.start();
}

void ActionableObject::set_idle() {
  // The mark is set before enter_idle runs, so code called from there already finds the countdown
  // at 0. The chronometers are cleared last and are still readable in enter_idle.
  idle_countdown_ = 0;
  enter_idle();
  idle_timer_.stop();
  crons_.clear();
}

// Acts only on a real change, so enter_idle and leave_idle are not repeated for a state the object
// is already in.
void ActionableObject::set_idle(bool idle) {
  if (!can_be_idle_) return;
  if (idle && idle_countdown_ != 0) {
    set_idle();
  } else if (!idle && idle_countdown_ == 0) {
    reset_idle();
  }
}

void ActionableObject::set_can_be_idle(bool on) {
  // Waking comes before the flag changes, since reset_idle returns at once when can_be_idle_ is
  // false and the object would stay idle.
  if (!on && is_idle()) reset_idle();
  can_be_idle_ = on;
}

// A countdown of 3 reaches 0 on the third tick, and that tick makes the object idle.
void ActionableObject::on_idle_tick() {
  if (!can_be_idle_ || idle_countdown_ <= 0) return;
  if (--idle_countdown_ == 0) set_idle();
}

// ---- the action handler ----

void ActionableObject::InstanceReturn::operator()(ActionInstance* instance) const {
  // Each instance pointer carries the handler that made it, so it goes back there even if handler_
  // has changed. That handler must therefore outlive the instance.
  if (handler) handler->destroy_action_instance(instance);
}

void ActionableObject::set_action_handler(ActionHandler* handler) {
  if (handler == handler_) return;
  // The instances go back while the old handler is still set, and the old signal is cut before the
  // new one is connected, so removals in the old handler no longer reach this object.
  release_actions();
  action_removed_.disconnect();
  handler_ = handler;
  if (handler_) {
    action_removed_ = handler_->action_removed.connect(
        sigc::mem_fun(*this, &ActionableObject::on_action_removed));
  }
}

// The lists and started_during_walk_ point into actions_, so they are emptied before the instances
// are destroyed.
void ActionableObject::release_actions() {
  for (auto& list : constant_lists_) {
    // During a walk the slots are only nulled, because the walk is still indexing into one of
    // these vectors; a later step or walk drops the empty slots.
    if (walking_list_ == kNoList) {
      list.clear();
    } else {
      std::fill(list.begin(), list.end(), nullptr);
    }
  }
  started_during_walk_.clear();
  self_data_.clear();
  actions_.clear();
}

void ActionableObject::on_action_removed(const std::string& name) {
  // The definition is gone already: its instance keeps running without one,
  // which every walk passes over.
  if (ActionInstance* instance = find_instance(name.c_str())) instance->action = nullptr;
}

// ---- actions ----

ActionInstance* ActionableObject::find_instance(const char* name) const {
  const auto found = actions_.find(std::string_view(name ? name : ""));
  return found == actions_.end() ? nullptr : found->second.get();
}

// The second lookup can still give null, for instance when there is no handler to make an
// instance, so callers have to check.
ActionInstance* ActionableObject::find_or_add_instance(const char* name) {
  if (ActionInstance* instance = find_instance(name)) return instance;
  add_action(name);
  return find_instance(name);
}

void ActionableObject::add_action(const char* name) {
  if (!handler_) return;
  const std::string key = name ? name : "";
  // An action already present keeps its instance, with its flags, counters and triggers.
  if (actions_.contains(key)) return;
  actions_.emplace(
      key, InstancePtr(handler_->create_action_instance(key.c_str()), InstanceReturn{handler_}));
}

void ActionableObject::remove_action(const char* name) {
  const auto found = actions_.find(std::string_view(name ? name : ""));
  if (found == actions_.end()) return;
  // Out of the lists before it goes: a walk under way never reads it.
  take_out_of_lists(found->second.get());
  // Holds the instance until the method returns, so the map entry and the self data are gone
  // before it goes back to the handler.
  InstancePtr gone = std::move(found->second);
  actions_.erase(found);
  const auto self_data = self_data_.find(std::string_view(name ? name : ""));
  if (self_data != self_data_.end()) self_data_.erase(self_data);
}

// Looks up the list by name inside the kActionDataListTable table of the object's script table and
// adds an instance for each string found there. The first level that is not a table ends the
// search and leaves only the warning.
void ActionableObject::add_action_data_list(std::string list) {
  lua_State* L = get_main_state();
  if (!L || !handler_) return;
  const int top = lua_gettop(L);
  std::vector<std::string> names;
  bool valid = false;
  if (push_script_table(L)) {
    lua_pushstring(L, kActionDataListTable);
    lua_rawget(L, -2);
    if (lua_istable(L, -1)) {
      lua_pushlstring(L, list.data(), list.size());
      lua_rawget(L, -2);
      if (lua_istable(L, -1)) {
        valid = true;
        // Names first: adding runs nothing, but a raw walk must not see
        // the table change.
        lua_pushnil(L);
        while (lua_next(L, -2) != 0) {
          // Values that are not strings are passed over; without this check lua_tolstring would
          // turn numbers into names too.
          if (lua_type(L, -1) == LUA_TSTRING) {
            size_t length = 0;
            const char* text = lua_tolstring(L, -1, &length);
            names.emplace_back(text, length);
          }
          // Pops the value but leaves the key, which lua_next needs to find the next pair.
          lua_pop(L, 1);
        }
      }
    }
  }
  lua_settop(L, top);
  if (!valid) {
    log_message(log_prefix() + "Invalid reference to action_data_list table: " + list, kModule,
                Logger::WARNING, kSource, __LINE__);
    return;
  }
  for (const std::string& name : names) {
    // An action the object already had is not marked, so clear_action_data_list will leave it in
    // place.
    if (find_instance(name.c_str())) continue;
    add_action(name.c_str());
    if (ActionInstance* instance = find_instance(name.c_str())) {
      instance->flags |= kFromDataListFlag;
    }
  }
}

void ActionableObject::clear_action_data_list() {
  // The names are collected first because remove_action erases from the map this loop walks.
  std::vector<std::string> names;
  for (const auto& [name, instance] : actions_) {
    if (instance->flags & kFromDataListFlag) names.push_back(name);
  }
  for (const std::string& name : names) remove_action(name.c_str());
}

// Stops the constant actions without their "_end" calls. The instances stay in actions_ and can be
// started again.
void ActionableObject::clear_action_list() {
  for (auto& list : constant_lists_) {
    for (ActionInstance*& instance : list) {
      if (instance) instance->flags &= static_cast<uint8_t>(~kRunningFlag);
    }
    if (&list - constant_lists_.data() == walking_list_) {
      std::fill(list.begin(), list.end(), nullptr);
    } else {
      list.clear();
    }
  }
  // Those waiting for the walk to end must be dropped too, or they would join the list afterwards.
  for (ActionInstance* instance : started_during_walk_) {
    instance->flags &= static_cast<uint8_t>(~kRunningFlag);
  }
  started_during_walk_.clear();
}

bool ActionableObject::is_action_running(const char* name) const {
  const ActionInstance* instance = find_instance(name);
  return instance && (instance->flags & kRunningFlag) != 0;
}

void ActionableObject::set_current_interval(const char* action, int32_t interval) {
  if (ActionInstance* instance = find_instance(action)) {
    // A countdown already under way is not touched; the new period is first used after the next
    // run. The value is cut to 16 bits.
    instance->period = static_cast<int16_t>(interval);
  }
}

int32_t ActionableObject::get_current_interval(const char* action) const {
  const ActionInstance* instance = find_instance(action);
  return instance ? instance->period : 0;
}

void ActionableObject::set_current_duration(const char* action, int32_t duration) {
  if (ActionInstance* instance = find_instance(action)) {
    // Both counters are set, so a running action starts counting its runs anew from this duration.
    instance->repetitions = static_cast<int16_t>(duration);
    instance->runs_left = static_cast<int16_t>(duration);
  }
}

int32_t ActionableObject::get_current_duration(const char* action) const {
  const ActionInstance* instance = find_instance(action);
  return instance ? instance->repetitions : 0;
}

// The result points into the message, so it must be copied if it is needed after the message
// changes or is freed. A missing field or one of another type reads as the empty string.
const char* ActionableObject::action_name_of(const Message* msg) {
  if (!msg) return "";
  const DynamicDataStruct::Var* name = msg->lookup(kActionNameKey);
  return name && name->type() == DynamicDataStruct::T_STRING ? name->c_str() : "";
}

// Ends the ownership a caller handed over with the message, unless a queue holds it.
void ActionableObject::release_given_message(Message* msg) {
  if (!msg) return;
  // A queued message is its queue's: freeing it would leave the queue a
  // dangling pointer.
  if (msg->in_queue) {
    log_message(log_prefix() + "An action was given a queued message; the queue keeps it", kModule,
                Logger::WARNING, kSource, __LINE__);
    return;
  }
  delete_msg(msg);
}

// Builds a fresh message from the given one and takes the given one over, so the caller must not
// use it afterwards. The name is read after that release and must not point into the given
// message. Name and object id are written last and win over any fields of the same keys that were
// copied.
Message* ActionableObject::make_action_message(const char* name, Message* msg) {
  Message* made = new_msg();
  if (msg) made->copy_from(msg);
  release_given_message(msg);
  made->set_str_var(kActionNameKey, name ? name : "");
  made->set_int_var(kObjectIdKey, doid_);
  return made;
}

// True means a function was found and called; it says nothing about what the function did. A
// native action without the asked function gives false and is not looked up in Lua. The message
// stays the caller's.
bool ActionableObject::run_action_function(const char* action, const char* function, Message* msg) {
  if (!handler_) return false;
  // A native action's functions are its library's; it has no Lua ones.
  if (const ActionInfo* info = handler_->get_action(action);
      info && info->kind == ActionInfo::kNativeKind) {
    NativeActionFunction native = info->provider ? info->provider->get_function(function) : nullptr;
    if (!native) return false;
    native(this, msg);
    return true;
  }
  LuaFunctionWrapper* wrapper = handler_->get_action_function(action, function);
  if (!wrapper) return false;
  handler_->call_action_function(wrapper, this, msg);
  return true;
}

bool ActionableObject::send_action(Message* msg, ActionInstance* entry, const char* function_name,
                                   int32_t) {
  // The definition's name goes before the one in the message. Without a function name the call
  // falls to the emit function, so "walk" runs "walk_emit".
  const std::string action =
      entry && entry->action ? entry->action->name : std::string(action_name_of(msg));
  const std::string function = function_name ? function_name : action + "_emit";
  return run_action_function(action.c_str(), function.c_str(), msg);
}

// Runs the action once, before returning. Interval and duration are only noted on an existing
// instance, where they also change the pace of a constant action already running; without an
// instance they have no effect.
void ActionableObject::do_action(const char* name, int32_t interval, int32_t duration,
                                 Message* msg) {
  Message* action_msg = make_action_message(name, msg);
  if (ActionInstance* instance = find_instance(name)) {
    const ActionInfo* info = instance->action;
    if (interval == ActionRun::DEFAULT) interval = info ? info->interval : 0;
    if (duration == ActionRun::DEFAULT) duration = info ? info->duration : 0;
    instance->period = static_cast<int16_t>(interval);
    instance->repetitions = static_cast<int16_t>(duration);
  }
  emit_action(action_msg);
  delete_msg(action_msg);
}

void ActionableObject::do_action_str(const char* name, const char* text, int32_t duration,
                                     Message* msg) {
  // do_action takes the message over, whether given or made here, so it is not freed in this
  // method.
  if (!msg) msg = new_msg();
  msg->set_str_var(kActionTextKey, text ? text : "");
  do_action(name, 1, duration, msg);
}

void ActionableObject::do_action_function(Message* msg, const char* function) {
  if (!msg || !function) return;
  run_action_function(action_name_of(msg), function, msg);
}

// Sends the message to the emit function of the action it names, and leaves it to the caller to
// free.
void ActionableObject::emit_action(Message* msg) {
  if (!msg) return;
  send_action(msg, find_instance(action_name_of(msg)), nullptr, 0);
}

void ActionableObject::receive_action(Message* msg) {
  if (!msg) return;
  // Copied, since the function called may change the message that holds the name.
  const std::string action = action_name_of(msg);
  run_action_function(action.c_str(), (action + "_receive").c_str(), msg);
}

// Puts an action into a constant list, from where process_actions sends it until its runs are used
// up or it is stopped. The given message is taken over on every path, refusals included. An action
// without a definition is accepted only when interval and duration are both given.
void ActionableObject::do_constant_action(const char* name, Message* msg, int32_t interval,
                                          int32_t duration) {
  const std::string action = name ? name : "";
  ActionInstance* instance = find_or_add_instance(action.c_str());
  const ActionInfo* info = instance ? instance->action : nullptr;
  if (!instance || (!info && (interval == ActionRun::DEFAULT || duration == ActionRun::DEFAULT))) {
    log_message(log_prefix() + "Trying to run constant action without definition: " + action,
                kModule, Logger::WARNING, kSource, __LINE__);
    release_given_message(msg);
    return;
  }
  if (interval == ActionRun::DEFAULT) interval = info->interval;
  if (duration == ActionRun::DEFAULT) duration = info->duration;
  // The walk drops an entry with 0 repetitions without running it, so such a start is refused
  // here.
  if (duration == 0) {
    log_message("Trying to run constant action as inmediate: " + action, kModule, Logger::WARNING,
                kSource, __LINE__);
    release_given_message(msg);
    return;
  }
  Message* action_msg = make_action_message(action.c_str(), msg);
  // The instance keeps its own copy of the data, from which the walk makes a new message for each
  // run and stop_constant_action makes the one for the end call.
  instance->data.copy_from(action_msg);
  delete_msg(action_msg);
  // A running one starts afresh, in one list only.
  take_out_of_lists(instance);
  instance->flags |= kRunningFlag;
  // A countdown of 0 makes the first run fall on the first visit; the interval counts only between
  // later runs.
  instance->countdown = 0;
  instance->period = static_cast<int16_t>(interval);
  instance->repetitions = static_cast<int16_t>(duration);
  // A duration of 3 gives three runs and then a stop. A negative one never reaches 1, so the
  // action runs until it is stopped.
  instance->runs_left = static_cast<int16_t>(duration);
  // The fast list is walked on every tick and a rotating list only on its turn, so the same
  // interval passes more quickly for a fast action.
  const bool fast = info && info->speed == 1;
  const int32_t list = fast ? kFastList : current_list_;
  // Started into the list being walked: it joins after the walk, so an
  // action that starts itself again is not sent twice in one pass.
  if (list == walking_list_) {
    started_during_walk_.push_back(instance);
  } else {
    constant_lists_[static_cast<size_t>(list)].push_back(instance);
  }
}

void ActionableObject::stop_constant_action(const char* name) {
  ActionInstance* instance = find_instance(name);
  if (!instance || !(instance->flags & kRunningFlag)) return;
  // Stopped before the "end" call, so an end function that starts the
  // action again leaves it running.
  instance->flags &= static_cast<uint8_t>(~kRunningFlag);
  take_out_of_lists(instance);
  Message* end_msg = new_msg();
  // The end call gets the data of the last start, in a message of its own, so the end function may
  // start or remove the action without pulling the data from under itself.
  end_msg->copy_from(&instance->data);
  const std::string action = name;
  send_action(end_msg, instance, (action + "_end").c_str(), 0);
  delete_msg(end_msg);
}

// Clears every pointer to the instance, both in the lists and among those waiting to join. In the
// list being walked the slot is nulled, so the entries behind it keep their index.
void ActionableObject::take_out_of_lists(const ActionInstance* instance) {
  std::erase(started_during_walk_, instance);
  for (size_t list = 0; list < constant_lists_.size(); ++list) {
    auto& entries = constant_lists_[list];
    for (size_t index = 0; index < entries.size();) {
      if (entries[index] != instance) {
        ++index;
      } else if (static_cast<int32_t>(list) == walking_list_) {
        entries[index++] = nullptr;
      } else {
        remove_at(entries, index);
      }
    }
  }
}

// Moves the last entry into the gap, which is quick but does not keep the order. The list must not
// be empty.
void ActionableObject::remove_at(std::vector<ActionInstance*>& list, size_t index) {
  list[index] = list.back();
  list.pop_back();
}

// Returns a copy, empty for an index out of range. Its pointers are not owned, and during a walk
// some may be null.
std::vector<ActionInstance*> ActionableObject::get_constant_list(int32_t list) const {
  if (list < 0 || list >= kConstantLists) return {};
  return constant_lists_[static_cast<size_t>(list)];
}

void ActionableObject::process_actions() {
  static CycleDebugger probe("process_actions");
  // A pass is not entered again from an action function of its own.
  if (walking_list_ != kNoList) return;
  probe.begin();
  // Each tick walks one rotating list and the fast list, which spreads the rotating actions over
  // kRotatingLists ticks. The index moves on after both walks, so a start made from either still
  // sees this tick's list as the current one.
  process_constant_list(current_list_);
  process_constant_list(kFastList);
  current_list_ = (current_list_ + 1) % kRotatingLists;
  probe.end();
}

// The walk keeps the list's order of visits: a removed entry's place takes
// the list's last entry, which is visited next. Action functions run during
// the walk and may stop, start or remove actions: the walk re-reads the
// list's size and slot at each step, and while it walks, a removal from
// its list only empties the slot (step 1 removes it).
int32_t ActionableObject::process_constant_list(int32_t list) {
  if (list < 0 || list >= kConstantLists || walking_list_ != kNoList) return 0;
  auto& entries = constant_lists_[static_cast<size_t>(list)];
  if (entries.empty()) return 0;
  walking_list_ = list;
  // Names are kept instead of pointers, because an action that has used up its runs may be removed
  // by a later send in the same walk.
  std::vector<std::string> to_stop;
  for (size_t index = 0; index < entries.size();) {
    ActionInstance* entry = entries[index];
    if (!entry) {
      remove_at(entries, index);
      continue;
    }
    if (!entry->action) {
      ++index;
      continue;
    }
    if (!(entry->flags & kRunningFlag)) {
      remove_at(entries, index);
      continue;
    }
    // With a period of 3 the countdown goes 3, 2, 1: two visits are skipped and the third runs.
    // Periods 0 and 1 both run on every visit.
    if (entry->countdown > 0 && --entry->countdown > 0) {
      ++index;
      continue;
    }
    entry->countdown = entry->period;
    // Reached when the duration was set to 0 after the start; the action leaves without another
    // run or an end call.
    if (entry->repetitions == 0) {
      entry->flags &= static_cast<uint8_t>(~kRunningFlag);
      remove_at(entries, index);
      continue;
    }
    // The name first: the send may remove the entry.
    const std::string name = entry->action->name;
    Message* msg = new_msg();
    msg->copy_from(&entry->data);
    // From here on entry may be a dangling pointer, so it is only compared with the slot until the
    // check below has passed.
    send_action(msg, entry, nullptr, 0);
    delete_msg(msg);
    // Stopped, removed or started afresh by the send: its slot was emptied,
    // and the next step removes it.
    if (index >= entries.size() || entries[index] != entry) continue;
    // The last run is done, but the entry stays until the walk is over and is stopped then.
    if (entry->runs_left == 1) {
      to_stop.push_back(name);
    } else if (entry->runs_left > 1) {
      --entry->runs_left;
    }
    ++index;
  }
  // Slots emptied behind the walk.
  std::erase(entries, nullptr);
  // Joins the actions started meanwhile, which get their first visit in the next walk of this
  // list.
  entries.insert(entries.end(), started_during_walk_.begin(), started_during_walk_.end());
  started_during_walk_.clear();
  walking_list_ = kNoList;
  // Comes after walking_list_ is reset, so that an end function which starts an action puts it
  // straight into its list.
  for (const std::string& name : to_stop) stop_constant_action(name.c_str());
  return static_cast<int32_t>(entries.size());
}

// ---- triggers ----

void ActionableObject::add_trigger(const char* trigger, const char* action,
                                   int32_t action_function_type, const char* action_function_name,
                                   int32_t doid, DynamicDataStruct* data) {
  const auto text = [](const char* value) { return value ? value : ""; };
  // For this object the trigger is stored on the action's instance, and dropped if the object does
  // not have that action. For another one it travels as a message, which on_add_trigger there
  // turns back into a local call.
  if (doid == doid_) {
    ActionInstance* instance = find_instance(action);
    if (!instance) return;
    TriggerData record;
    record.action = text(action);
    record.action_function_name = text(action_function_name);
    record.action_function_type = action_function_type;
    record.name = text(trigger);
    if (data) record.data_dds.copy_from(data);
    instance->triggers.push_back(std::move(record));
    return;
  }
  Message* msg = new_msg();
  if (data) msg->set_dynamic_data_struct_var(kTriggerDataField, data);
  msg->set_str_var(kTriggerActionField, text(action));
  msg->set_str_var(kTriggerFunctionField, text(action_function_name));
  msg->set_str_var(kTriggerNameField, text(trigger));
  send_message(kAddTriggerType, doid == 0 ? kPlayerEntityName : kObjectEntityName, doid, msg);
}

void ActionableObject::on_add_trigger(Message* msg) {
  // A message that refused_from_network turns down adds no trigger.
  if (!msg || refused_from_network(msg)) return;
  const auto text = [msg](const char* key) -> std::string {
    const DynamicDataStruct::Var* var = msg->lookup(key);
    return var && var->type() == DynamicDataStruct::T_STRING ? var->c_str() : "";
  };
  const std::string action = text(kTriggerActionField);
  const std::string function = text(kTriggerFunctionField);
  const std::string trigger = text(kTriggerNameField);
  const DynamicDataStruct::Var* data = msg->lookup(kTriggerDataField);
  DynamicDataStruct record;
  if (data && data->type() == DynamicDataStruct::T_DDS) {
    record = msg->get_dynamic_data_struct_var(kTriggerDataField);
  }
  // Passing doid_ makes add_trigger take its local branch, so the trigger is stored and not sent
  // on again.
  add_trigger(trigger.c_str(), action.c_str(), 0, function.c_str(), doid_,
              data ? &record : nullptr);
}

void ActionableObject::fire_trigger(const TriggerData& trigger) {
  // A trigger named "hit" calls the Lua function trigger_hit with this object and the data;
  // without such a function nothing happens.
  const std::string function = "trigger_" + trigger.name;
  if (!get_function(function.c_str())) return;
  lua_State* L = get_current_state();
  push_self();
  // A copy the collector frees: the trigger may go while the script keeps
  // what it was given.
  tolua_pushusertype_and_takeownership(L, new DynamicDataStruct(trigger.data_dds),
                                       "DynamicDataStruct");
  call_function(2, 0);
}

void ActionableObject::fire_triggers(const char* action) {
  const ActionInstance* instance = find_instance(action);
  if (!instance) return;
  // Copied: a trigger function may change the list or remove the action.
  const std::vector<TriggerData> triggers = instance->triggers;
  for (const TriggerData& trigger : triggers) fire_trigger(trigger);
}

// ---- self data ----

void ActionableObject::set_action_self_data(const char* action,
                                            std::unique_ptr<ActionSelfData> data) {
  const std::string key = action ? action : "";
  // New data replaces and destroys the old, and null removes it. The action need not exist, but
  // remove_action and release_actions drop the data along with their actions.
  if (data) {
    self_data_[key] = std::move(data);
  } else {
    self_data_.erase(key);
  }
}

// The object keeps ownership; the pointer is good until the data is replaced or its action
// removed.
ActionSelfData* ActionableObject::get_action_self_data(const char* action) const {
  const auto found = self_data_.find(std::string_view(action ? action : ""));
  return found == self_data_.end() ? nullptr : found->second.get();
}

// False both when the action has no data and when the data gave no answer.
bool ActionableObject::debug_action_self_data(const char* action, DynamicDataStruct* data,
                                              int32_t level) {
  ActionSelfData* self_data = get_action_self_data(action);
  return self_data && self_data->debug(data, level);
}
