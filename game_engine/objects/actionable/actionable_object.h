#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sigc++/sigc++.h>
#include <lua.hpp>

#include "core_engine/entity_system/scripting/lua_entity.h"
#include "core_engine/misc/timers/chronometer.h"
#include "core_engine/misc/timers/timer_event.h"
#include "game_engine/objects/actionable/action_self_data.h"
#include "game_engine/objects/actionable/state_category.h"

class ActionHandler;
class DynamicDataStruct;
class Message;
struct ActionInstance;
struct TriggerData;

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
// Actions: the object owns one ActionInstance per action name it was given
// (add_action), made and given back through its handler. An action runs
// through its functions "<action>_emit", "<action>_receive" and
// "<action>_end": the Lua functions the handler looks up, or a native
// action's functions from its library; action messages carry the
// action's name under kActionNameKey and the object's id under
// kObjectIdKey. A constant action is an instance in one of six lists: the
// rotating lists 0 to 4, one of which the action timer (every
// kActionTickMilliseconds) walks per tick in turn, and the fast list 5,
// walked on every tick (process_actions).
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
  static constexpr const char* kActionTimerName = "actionable_object_timer";
  static constexpr uint32_t kActionTickMilliseconds = 50;
  // The constant-action lists: kRotatingLists rotating ones, then the fast
  // list.
  static constexpr int32_t kRotatingLists = 5;
  static constexpr int32_t kFastList = 5;
  static constexpr int32_t kConstantLists = 6;
  // ActionInstance::flags: the instance came from an action data list; the
  // constant action runs.
  static constexpr uint8_t kFromDataListFlag = 0x1;
  static constexpr uint8_t kRunningFlag = 0x2;
  // Numbered fields of action records.
  static constexpr int32_t kActionNameKey = -1000;
  static constexpr int32_t kObjectIdKey = -1002;
  // do_action_str's text.
  static constexpr const char* kActionTextKey = "text";
  // The table of the script table holding the action data lists.
  static constexpr const char* kActionDataListTable = "action_data_list";
  // The message that asks another object to attach a trigger, and its
  // fields.
  static constexpr const char* kAddTriggerType = "add_trigger";
  static constexpr const char* kTriggerDataField = "data_dds";
  static constexpr const char* kTriggerActionField = "action_type";
  static constexpr const char* kTriggerFunctionField = "action_name";
  static constexpr const char* kTriggerNameField = "trigger";
  // Where add_trigger sends for another id; id 0 is the local player.
  static constexpr const char* kObjectEntityName = "dynamic_object_client";
  static constexpr const char* kPlayerEntityName = "player_client";

  ActionableObject();
  ~ActionableObject() override;

  // ---- Entity ----
  // Starts the idle timer once the Lua state is set up.
  void inner_creation_notify(Message* init_msg) override;
  // Stops the idle timer: a dying object never enters idle.
  void inner_deletion_notify() override;
  // Drops the script table's reference before the state goes.
  void release_lua_state() override;
  // Adds the handler of "add_trigger".
  void register_message_handlers() override;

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

  // ---- the action handler (not owned; must outlive the object) ----
  ActionHandler* get_action_handler() const { return handler_; }
  // Another handler first gives the instances back to the one that made
  // them (their definitions are its own).
  void set_action_handler(ActionHandler* handler);

  // ---- actions ----
  // An instance of the handler's action of that name, unless the object has
  // one (an unknown name gives an instance without definition). Nothing
  // without a handler.
  void add_action(const char* name);
  // Takes the instance out of every constant-action list and gives it back
  // to the handler; nothing when absent.
  void remove_action(const char* name);
  // Adds every action named (by a string value) in the script table's
  // action_data_list[list]; those it adds are removed again by
  // clear_action_data_list. Logs "Invalid reference to action_data_list
  // table: " + list when either table is missing.
  void add_action_data_list(std::string list);
  void clear_action_data_list();
  // Empties the six constant-action lists; their actions stop running
  // without their "end" call.
  void clear_action_list();
  bool has_action(const char* name) const { return find_instance(name) != nullptr; }
  // The object's instance of the action; null when absent.
  ActionInstance* get_action_instance(const char* name) const { return find_instance(name); }
  size_t get_action_count() const { return actions_.size(); }
  // Whether the constant action runs; false without the action.
  bool is_action_running(const char* name) const;
  // The instance's period and repetitions (set_current_duration sets the
  // runs left too); 0 and no effect without the action.
  void set_current_interval(const char* action, int32_t interval);
  int32_t get_current_interval(const char* action) const;
  void set_current_duration(const char* action, int32_t duration);
  int32_t get_current_duration(const char* action) const;

  // Runs the action once: a new message of the object carrying a copy of
  // msg's record, the action's name and the object's id goes to
  // emit_action. interval and duration (DEFAULT: the definition's) become
  // the instance's current ones when the object has it. The object takes
  // msg: it is freed once copied.
  void do_action(const char* name, int32_t interval, int32_t duration, Message* msg = nullptr);
  // do_action with interval 1 whose record also holds the text under
  // kActionTextKey.
  void do_action_str(const char* name, const char* text, int32_t duration, Message* msg = nullptr);
  // Runs the function of that name of the action msg names, with msg.
  void do_action_function(Message* msg, const char* function);
  // The emitting side of the action msg names: send_action with the
  // object's instance (null when it has none), no function name and 0.
  void emit_action(Message* msg);
  // The receiving side: runs "<action>_receive" with msg.
  void receive_action(Message* msg);
  // Starts the action as a constant action with a copy of msg's record (the
  // object takes msg). DEFAULT takes the definition's interval or duration.
  // The interval becomes the period; the duration the repetitions and the
  // runs left (0 or below: unlimited). A duration of 0 logs "Trying to run
  // constant action as inmediate: " + name and starts nothing. The instance
  // (added when missing) goes into the fast list for a fast action, else
  // into the current rotating list; a running one is moved there afresh.
  void do_constant_action(const char* name, Message* msg, int32_t interval = -5,
                          int32_t duration = -5);
  // Clears the running flag, takes the instance out of its list and sends
  // "<action>_end" with a copy of its data; nothing unless it runs.
  void stop_constant_action(const char* name);

  // The timer's callback: the current rotating list, then the fast list;
  // then the next rotating list becomes current.
  void process_actions();
  // One walk of a list (see the class comment of the .cpp); the entries
  // left. An unknown list gives 0.
  int32_t process_constant_list(int32_t list);
  int32_t get_current_list() const { return current_list_; }
  // The instances in a list, in walking order; empty for an unknown list.
  std::vector<ActionInstance*> get_constant_list(int32_t list) const;
  bool is_action_timer_running() const { return action_timer_.is_started(); }

  // ---- triggers ----
  // For the object's own id: a trigger record with these values attached to
  // its instance of the action (nothing without one). For another id: the
  // message "add_trigger" to kObjectEntityName of that id, or to
  // kPlayerEntityName for id 0, with the trigger's action under
  // kTriggerActionField, the function name under kTriggerFunctionField, the
  // trigger name and the record when given (the function type stays here).
  void add_trigger(const char* trigger, const char* action, int32_t action_function_type,
                   const char* action_function_name, int32_t doid,
                   DynamicDataStruct* data = nullptr);
  // Calls the script function "trigger_<name>" with the object and a copy
  // of the trigger's record, when it exists.
  void fire_trigger(const TriggerData& trigger);
  // Fires every trigger of the object's instance of the action, in order.
  void fire_triggers(const char* action);

  // ---- self data ----
  // The object keeps `data` for the action (replacing what it kept); null
  // forgets it.
  void set_action_self_data(const char* action, std::unique_ptr<ActionSelfData> data);
  ActionSelfData* get_action_self_data(const char* action) const;
  // The self data's debug answer for the record and level; false without
  // self data for the action.
  bool debug_action_self_data(const char* action, DynamicDataStruct* data, int32_t level = 0);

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
  // The action-sending operation: runs `function_name` of the action
  // ("<action>_emit" when null) with msg, on the object. The action is the
  // entry's, else the one msg names. Overrides send actions on elsewhere
  // (to the server); msg stays the caller's, so they send a copy. `flag` is
  // an override's own mark; the object's callers pass 0. True when a
  // function ran.
  virtual bool send_action(Message* msg, ActionInstance* entry, const char* function_name,
                           int32_t flag);
  // The handler of "add_trigger": refused from the network, since the
  // trigger names a script function the object will run.
  void on_add_trigger(Message* msg);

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
  // Gives an instance back to the handler that made it.
  struct InstanceReturn {
    ActionHandler* handler = nullptr;
    void operator()(ActionInstance* instance) const;
  };
  using InstancePtr = std::unique_ptr<ActionInstance, InstanceReturn>;
  using ActionMap = std::map<std::string, InstancePtr, std::less<>>;
  // No list is being walked.
  static constexpr int32_t kNoList = -1;

  ActionInstance* find_instance(const char* name) const;
  // The instance, added when missing; null without a handler.
  ActionInstance* find_or_add_instance(const char* name);
  // A new message of the object whose record is a copy of msg's with the
  // action's name and the object's id; msg is freed.
  Message* make_action_message(const char* name, Message* msg);
  // Frees a message handed to the object, unless a queue still holds it.
  void release_given_message(Message* msg);
  // Runs the action's function of that name with msg; false when none ran.
  bool run_action_function(const char* action, const char* function, Message* msg);
  // The name msg carries under kActionNameKey; "" when none.
  static const char* action_name_of(const Message* msg);
  // Out of every list: in the list being walked the slot is emptied (the
  // walk removes it), elsewhere the last entry moves into its place.
  void take_out_of_lists(const ActionInstance* instance);
  void remove_at(std::vector<ActionInstance*>& list, size_t index);
  void on_action_removed(const std::string& name);
  void release_actions();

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
  ActionMap actions_;
  std::map<std::string, std::unique_ptr<ActionSelfData>, std::less<>> self_data_;
  std::array<std::vector<ActionInstance*>, kConstantLists> constant_lists_;
  int32_t current_list_ = 0;
  int32_t walking_list_ = kNoList;
  // Started into the walked list during its walk; appended after it.
  std::vector<ActionInstance*> started_during_walk_;
  sigc::connection action_removed_;
  TimerEvent action_timer_;
};
