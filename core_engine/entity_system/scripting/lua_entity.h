#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <lua.hpp>

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/message.h"

class LuaSignalHandler;
class TimerEvent;

// An entity whose behaviour is written in Lua. It runs in a state of its
// own or one it shares with other entities (creation key "lua_state", a
// pointer to the state); each holder counts once in the registry's
// "__internal_reference_count", and the last one to let go closes the state.
// Messages without a native handler go to the Lua function named after their
// type in the global table "message_handlers".
//
// A Lua entity and its state are used by the thread that processes its
// queue only; entities that share a state share that thread.
class LuaEntity : public Entity {
 public:
  static constexpr size_t kMaxClassNameLength = 63;
  // Lua's "no reference".
  static constexpr int kNoReference = -2;
  // Per-state record of what the dispatch reads, defined beside it.
  struct DispatchRecord;

  LuaEntity();
  ~LuaEntity() override;

  // ---- Entity ----
  bool process_message(Message* msg) override;
  bool inner_input_message(Message* msg) override;
  void register_message_handlers() override;
  void inner_creation_notify(Message* init_msg) override;
  void creation_notify(Message* init_msg) override;
  void inner_deletion_notify() override;
  void deletion_notify() override;

  // ---- virtual operations of Lua entities ----
  virtual void init_lua_state();
  // Sets the global "this" and creates "message_handlers" when it is nil.
  virtual void publish_to_lua();
  virtual void release_lua_state();
  virtual void reload_scripts();
  // Full collection of the main state, with the live message count before
  // and after and the time it took on standard error.
  virtual void collect_garbage();
  // Nothing here; subclasses load their scripts.
  virtual void load_scripts();
  // Runs the message's "command_line" text as a coroutine.
  virtual void on_command_line(Message* msg);
  virtual lua_State* new_lua_state();
  virtual std::unique_ptr<LuaSignalHandler> new_signal_handler();

  // ---- the state ----
  // Attaches to a state another entity created.
  void set_lua_state(lua_State* L);
  lua_State* get_main_state() const { return main_state_; }
  // The innermost coroutine being resumed, else the main state.
  lua_State* get_current_state() const {
    return running_threads_.empty() ? main_state_ : running_threads_.back();
  }
  // Defines the Lua API globals in L.
  void register_lua_api(lua_State* L);

  // ---- naming ----
  // Cut to kMaxClassNameLength characters; the tolua type name of "this".
  // A name the state does not know as a Lua entity class is pushed as
  // "LuaEntity", with a warning.
  void set_class_name(const char* name);
  const char* get_class_name() const { return class_name_.c_str(); }
  // Whether L knows `name` as "LuaEntity" or a class derived from it: only
  // such a type may box an entity (tolua++ fails on a type it does not
  // know, and another class's members would misread the entity).
  static bool is_entity_class(lua_State* L, const char* name);

  // ---- coroutines ----
  void push_running_thread(lua_State* thread);
  void pop_running_thread();
  // Registers a coroutine with this entity; refused for the main state.
  void add_thread(lua_State* thread);
  // Unregisters it, wherever it was registered, and releases the locks it
  // holds or waits for; refused for the main state.
  void remove_thread(lua_State* thread);
  // Releases, in this entity, the locks in whose queues the coroutine stands.
  void release_thread_locks(lua_State* thread);
  // Resumes a registered coroutine on this entity's running thread stack with
  // the `nargs` values on its stack; unregisters it when it finishes or
  // fails (its error text then stays on its stack). Returns Lua's status.
  int resume_thread(lua_State* thread, int nargs);
  // Logs the error of a coroutine whose resume `status` is a failure.
  void log_thread_failure(lua_State* thread, int status);
  bool owns_thread(lua_State* thread) const { return own_threads_.contains(thread); }
  // Runs the function pushed below `nargs` arguments as a new coroutine.
  void run_in_thread(int nargs);

  // ---- calling Lua ----
  // Pushes the global; false, with nothing pushed, when it is nil.
  bool get_function(const char* name);
  // Protected call of the function below `nargs` arguments; errors are
  // logged. False only without a state.
  bool call_function(int nargs, int nresults);
  // Calls the global `function` (self, msg as a "Message" or nil), the
  // message lent to scripts for the call only; false when there is no such
  // function.
  bool call_with_message(const char* function, Message* msg);
  // Pushes the entity object on the current state, or on L.
  void push_self();
  void push_self_to(lua_State* L);
  void release_self_reference();

  // ---- scripts ----
  void run_scripts_in_directory(const char* directory);
  bool run_script_file(const char* path);
  int do_file(const char* path);

  // ---- logging with the calling script's position ----
  void lua_info(const char* message, const char* context, const char* module);
  void lua_warn(const char* message, const char* context, const char* module);
  void lua_err(const char* message, const char* context, const char* module);

  // ---- globals ----
  void lock_globals();
  void unlock_globals();
  void dump_lua_state();
  // The state's garbage-collection timer (60 s, repeating), made on first
  // use and owned by Lua; whoever starts it registers it with its clock.
  TimerEvent* get_gc_timer();

  // ---- named locks: lock name -> queue, the holder first ----
  using LockTable = std::map<std::string, std::vector<lua_State*>>;
  LockTable& get_locks() { return locks_; }
  // The coroutines registered in this state and the entity of each.
  using ThreadMap = std::unordered_map<lua_State*, LuaEntity*>;
  const ThreadMap* get_active_threads() const { return active_threads_; }

  // ---- call tracing ----
  void set_debug_mode(bool on);
  bool get_debug_mode() const { return debug_mode_; }
  // The statistics table on standard output while debug mode is on.
  void dump_debug_data();

  // ---- the table cursor: globals, or fields of the table on top ----
  bool open_table(const char* name);
  bool open_table(int index);
  bool close_table();
  std::string get_table_string(const char* name);
  std::string get_table_string(int index);
  float get_table_float(const char* name);
  float get_table_float(int index);
  double get_table_double(const char* name);
  double get_table_double(int index);
  int get_table_int(const char* name);
  int get_table_int(int index);
  bool get_table_bool(const char* name);
  bool get_table_bool(int index);
  bool has_table_var(const char* name);
  bool has_table_var(int index);
  void set_table_string(const char* name, const char* value);
  void set_table_string(int index, const char* value);
  void set_table_float(const char* name, float value);
  void set_table_float(int index, float value);
  void set_table_double(const char* name, double value);
  void set_table_double(int index, double value);
  void set_table_int(const char* name, int value);
  void set_table_int(int index, int value);
  void set_table_bool(const char* name, bool value);
  void set_table_bool(int index, bool value);

 protected:
  // The "(name:instance) " prefixed text at `level`, from the calling
  // script's source and line.
  void log_from_lua(int level, const char* message, const char* context, const char* module);

 private:
  void on_reload_scripts(Message* msg);
  void on_command_line_message(Message* msg);
  void on_get_global_list(Message* msg);
  // Drops this holder's count and lets go of the state.
  void leave_state();
  // Reads a number where the name-keyed accessors look: a field of the table
  // on top, else a global. False, logged, when there is none.
  bool read_number(const char* name, lua_Number& out);
  bool read_number(int index, lua_Number& out);
  void set_number(const char* name, lua_Number value);
  void set_number(int index, lua_Number value);
  // Pushes the current state's dispatch cache (lua_entity.cpp) and gives
  // its stack index.
  int push_dispatch_cache(lua_State* L);
  // Inline: every dispatch reads it, and it is made once per state.
  DispatchRecord& dispatch_record(lua_State* L) {
    return dispatch_state_ == main_state_ && dispatch_record_ ? *dispatch_record_
                                                              : read_dispatch_record(L);
  }
  DispatchRecord& read_dispatch_record(lua_State* L);
  // Calls the handler two above the dispatch cache at `cache` (above the
  // handler table) with a new box of the message, lent for the call; false,
  // with the stack as found, when scripts hold a box of it already or the
  // stack has no room.
  bool lend_to_handler(lua_State* L, int cache, Message* msg, DispatchRecord& record);
  // The general case: the handler at `function` with the message's box as
  // tolua++ gives it, lent unless scripts watch the message already.
  // `lending` tells that the cache holds every table a lent box needs.
  void call_handler(lua_State* L, int cache, int function, Message* msg, bool lending);
  // Calls the function at `function_index` with the `nargs` values above it,
  // the error handler (or anything else) on top; reports a failure.
  void call_with_error_handler(lua_State* L, int function_index, int nargs, int nresults);

  lua_State* main_state_ = nullptr;
  // Shared by every entity of the state; owned by the state's last holder.
  ThreadMap* active_threads_ = nullptr;
  std::vector<lua_State*> running_threads_;
  std::unordered_set<lua_State*> own_threads_;
  LockTable locks_;
  std::unique_ptr<LuaSignalHandler> signal_handler_;
  std::string class_name_ = "LuaEntity";
  // The unknown class name last warned of, so a name is reported once.
  std::string unknown_class_warned_;
  int self_reference_ = kNoReference;
  // Names the object under self_reference_ (unique over all entities and
  // objects); 0 without one. The dispatch cache keeps the object of the
  // entity that dispatched last under its token.
  uint64_t self_token_ = 0;
  // The registry reference of the dispatch cache of dispatch_state_.
  lua_State* dispatch_state_ = nullptr;
  int dispatch_reference_ = LUA_NOREF;
  // That cache's record, null until first read.
  DispatchRecord* dispatch_record_ = nullptr;
  bool debug_mode_ = false;
};
