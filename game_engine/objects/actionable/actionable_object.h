#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <lua.hpp>

#include "core_engine/entity_system/scripting/lua_entity.h"
#include "core_engine/misc/timers/chronometer.h"
#include "core_engine/misc/timers/timer_event.h"
#include "game_engine/objects/actionable/state_category.h"

class ActionHandler;
class DynamicDataStruct;
class Message;

// The scripted game object: a Lua entity with an id, a name, states kept by
// category with priorities (described by the ActionHandler it uses),
// named chronometers (its crons) and an idle countdown. The game's objects
// derive from it and answer get_object_type.
//
// Idle: an object that may idle counts its idle countdown down by one on
// every tick of its idle timer (kIdleTickMilliseconds, running from the
// object's creation in the entity system); at 0 it enters idle (set_idle).
// reset_idle, which activity calls, restarts the countdown and, for an idle
// object, leaves idle.
//
// Lua: script functions run in the object's current state (its innermost
// running coroutine, else its main state), with the object as pushed by
// push_self. Main thread only, like every Lua entity.
class ActionableObject : public LuaEntity {
 public:
  static constexpr const char* kModule = "Actionable Object";
  // The global Lua table whose entry under an object's id is its script
  // table.
  static constexpr const char* kScriptTableGlobal = "dynamic_object";
  // A new object's countdown, and what reset_idle restarts it at here.
  static constexpr int32_t kIdleCountdown = 25;
  static constexpr const char* kIdleTimerName = "actionable_object_idle_timer";
  static constexpr uint32_t kIdleTickMilliseconds = 1000;

  ActionableObject();
  ~ActionableObject() override;

  // ---- Entity ----
  // Starts the idle timer once the Lua state is set up.
  void inner_creation_notify(Message* init_msg) override;
  // Stops the idle timer: a dying object never enters idle.
  void inner_deletion_notify() override;
  // Drops the script table's reference before the state goes.
  void release_lua_state() override;

  // ---- identity ----
  int32_t get_doid() const { return doid_; }
  void set_doid(int32_t doid) { doid_ = doid; }
  // The pooled name; "" until one is set.
  const char* get_name() const { return name_; }
  // Stores the pooled copy; null stores "".
  void set_name(const char* name);
  // The pooled category name; "" while there is none.
  const char* get_category_name() const { return category_name_ ? category_name_ : ""; }
  bool has_category_name() const { return category_name_ != nullptr; }
  // Stores the pooled copy; null clears it.
  void set_category_name(const char* name);
  // The base stores the flag.
  virtual void set_ready(bool ready);
  bool is_ready() const { return ready_; }
  bool get_inherit_category() const { return inherit_category_; }
  void set_inherit_category(bool on) { inherit_category_ = on; }
  bool get_inherit_name() const { return inherit_name_; }
  void set_inherit_name(bool on) { inherit_name_ = on; }
  // Puts the class name at the front of the inheritance class list, the
  // object's Lua class chain, nearest class first.
  void add_inheritance_class(std::string class_name);
  const std::deque<std::string>& get_inheritance_classes() const { return inheritance_classes_; }
  // DYNAMIC_OBJECT_CLIENT, DYNAMIC_MAPOBJECT_CLIENT or PLAYER_CLIENT.
  virtual int32_t get_object_type() const = 0;
  // The id of the object this one rides; -1 when none.
  virtual int32_t get_mount_doid() const { return -1; }

  // ---- the action handler (not owned; must outlive its use here) ----
  ActionHandler* get_action_handler() const { return handler_; }
  void set_action_handler(ActionHandler* handler) { handler_ = handler; }

  // ---- Lua ----
  // The innermost running coroutine, else the main state.
  lua_State* get_lua_state() const { return get_current_state(); }
  // The registry reference, in the main state, of the object's script
  // table: the value under the object's id in the global table
  // "dynamic_object", looked up once and kept. A missing entry (or global)
  // is created as an empty table first. kNoReference without a state.
  int get_script_table();
  // Pushes the script table on L, a thread of the main state; false, with
  // nothing pushed, without one.
  bool push_script_table(lua_State* L);

  // ---- states ----
  // Nothing without a handler or for a state it does not describe. A state
  // of category STATE_CATEGORY_NONE keeps a value of its own: an equal value
  // changes nothing, another is stored, marks the state set and raises the
  // global state priority to the state's priority when that is higher. A
  // categorised state becomes its category's current state unless it is
  // already (whatever the value): the script function "state_<old>_off" is
  // called with the old value when another state was current. Then, in
  // both cases, "state_<name>" with the new value and on_state_changed.
  // Script functions are called only when they exist.
  void set_state(int32_t state, double value = 0);
  // The value of a state of its own; for a categorised state the value of
  // its category's current state. 0 without a handler or description.
  double get_state(int32_t state);
  // True for every described state without a category; for a categorised
  // one, whether it is its category's current state. False without a
  // handler or description.
  bool is_state(int32_t state);
  // The priority of the category's current state, 0 when it has none; for
  // STATE_CATEGORY_NONE the global state priority. 0 without a handler.
  int32_t get_category_priority(int32_t category);
  // A category's priority, which set_state replaces with that of each new
  // current state.
  void set_state_category_priority(int32_t category, int32_t priority);
  int32_t get_state_category_priority(int32_t category) const;
  // The highest priority among the states without a category that were set.
  int32_t get_global_state_priority() const { return global_state_priority_; }
  void set_global_state_priority(int32_t priority) { global_state_priority_ = priority; }
  // Writes "state_list" (int16 ids) and "state_value_list" (doubles): the
  // states without a category that were set, by id, then every category's
  // current state, by category. With `all` false only the states whose
  // description has broadcast set. A null record is ignored.
  void get_states_to_dds(DynamicDataStruct* record, bool all);

  // ---- crons: named chronometers, made running on first use ----
  // Never makes one.
  bool cron_exists(const char* name) const;
  // Elapsed milliseconds.
  double get_cron_time(const char* name);
  // Reads 0 from now on, running or not as before.
  void reset_cron(const char* name);
  void start_cron(const char* name);
  // Stopped, reading 0.
  void stop_cron(const char* name);
  // Owned by the object, valid until it enters idle or dies.
  Chronometer* get_cron(const char* name);

  // ---- idle ----
  // When the object may idle: the countdown restarts at get_idle_count();
  // an idle object (countdown 0) leaves idle and its idle timer starts
  // again.
  void reset_idle();
  // The enter-idle step: countdown 0, enter_idle, the idle timer stopped,
  // the crons discarded.
  void set_idle();
  // Script forms. True only while the object may idle and its countdown
  // is 0.
  bool is_idle() const { return can_be_idle_ && idle_countdown_ == 0; }
  // true: enters idle when the object may and is not idle; false: leaves
  // idle through reset_idle when it is idle. Otherwise nothing.
  void set_idle(bool idle);
  // Leaves idle first when turning the flag off on an idle object.
  void set_can_be_idle(bool on);
  bool get_can_be_idle() const { return can_be_idle_; }
  int32_t get_idle_countdown() const { return idle_countdown_; }
  bool is_idle_timer_running() const { return idle_timer_.is_started(); }
  // The idle timer ticks an object waits before it idles; reset_idle
  // restarts the countdown there (at least 1).
  virtual int32_t get_idle_count();
  // The ticks left before the object idles (0 while idle).
  virtual int32_t get_non_idle_count();

 protected:
  // Told on entering and on leaving idle.
  virtual void enter_idle() {}
  virtual void leave_idle() {}
  // Told after set_state changed a state, once its script functions ran.
  virtual void on_state_changed(int32_t state, double value);

 private:
  struct VariableState {
    double value = 0;
    bool set = false;
  };
  struct Category {
    StateCategory current;
    int32_t priority = 0;
  };
  using CronMap = std::map<std::string, std::unique_ptr<Chronometer>, std::less<>>;

  void on_idle_tick();
  // Calls the global script function of that name with the object and the
  // value, when it exists.
  void call_state_function(const std::string& function, double value);
  void release_script_table();

  int32_t doid_ = -1;
  const char* name_;
  const char* category_name_ = nullptr;
  bool ready_ = false;
  bool inherit_category_ = true;
  bool inherit_name_ = true;
  bool can_be_idle_ = true;
  int32_t idle_countdown_ = kIdleCountdown;
  int32_t global_state_priority_ = 0;
  ActionHandler* handler_ = nullptr;
  std::deque<std::string> inheritance_classes_;
  std::map<int32_t, Category> categories_;
  std::map<int32_t, VariableState> variable_states_;
  CronMap crons_;
  int script_table_ = kNoReference;
  TimerEvent idle_timer_;
};
