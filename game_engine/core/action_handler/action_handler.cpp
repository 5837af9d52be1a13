/*
 * Maps action names to definitions it owns and runs Lua functions on their behalf. With the Lua
 * state and script folder set, initialize_action_scripts runs the files that can define the global
 * functions; get_action_function then finds a global by name and caches a wrapper inside the
 * definition, and call_action_function runs it directly or as a coroutine. Removing an action or
 * changing the Lua state therefore also frees cached wrappers. Action names kept by index are
 * pointers into one string table, so their text outlives a single definition. An extension library
 * receives the handler when loaded, and unloading it detaches the native actions that point at its
 * data.
 */
#include "game_engine/core/action_handler/action_handler.h"

#include <utility>

#include <tolua++.h>

#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/scripting/entity_script_api.h"
#include "core_engine/entity_system/scripting/lua_entity.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/lua/lua_helpers.h"
#include "core_engine/platform/file_system.h"
#include "game_engine/core/action_handler/action_library.h"

namespace {

constexpr const char* kSource = "game_engine/core/action_handler/action_handler.cpp";
// Module names as the system logs them: definitions under one, the rest
// under the other.
constexpr const char* kDefinitionsModule = "Action Handler";
constexpr const char* kModule = "ActionHandler";
// Put before the Lua error of a failed plain action function.
constexpr const char* kFailedCallPrefix = "Action function failed: ";

// Rows are filled by position, so the field order must match the table below: {1, "dead", 1, 85,
// true} means category 1 and priority 85. Swapping the two integers would still compile.
struct StateRow {
  int32_t id;
  const char* name;
  int32_t category;
  int32_t priority;
  bool broadcast;
};

// The object states; the ids are those of the scripts' STATE_ constants.
constexpr StateRow kStateRows[] = {
    {1, "dead", 1, 85, true},
    {3, "starting_game", -1, 100, true},
    {4, "standing_idle", 1, 5, true},
    {5, "sit", 1, 51, true},
    {6, "fighting", 1, 50, true},
    {7, "commercing", 2, 5, true},
    {8, "doing_emote", 1, 50, true},
    {9, "casting", 1, 50, true},
    {10, "meditating", 1, 50, true},
    {11, "combat_mode", -1, 5, true},
    {12, "doing_flag_capture", -1, 5, false},
    {13, "shooting_mode", -1, 5, false},
    {14, "stand_by", 3, 5, true},
    {15, "unencumbered", 4, 50, false},
    {16, "encumbered", 4, 50, false},
    {17, "weight_limit", 4, 50, false},
    {18, "arena", -1, 50, true},
    {19, "enabled", -1, 50, true},
    {20, "knock_down", 1, 70, true},
    {21, "stun", 1, 70, true},
    {22, "dizzy", -1, 50, true},
    {23, "sleep", 1, 50, true},
    {24, "dancing", 1, 50, true},
    {25, "carrying", -1, 50, true},
    {26, "frozen", 1, 70, true},
    {27, "open", -1, 50, true},
    {28, "interactive", -1, 50, true},
    {29, "limit_movement", -1, 50, true},
    {30, "combat", -1, 5, false},
};

const char* text_or_empty(const char* text) {
  return text ? text : "";
}

// The line is a parameter because __LINE__ must expand at the caller; used in here, it would
// report this function for each message.
void log_line(const std::string& text, const char* module, int level, int line) {
  log_message(text, module, level, kSource, line);
}

// Reads the error on top of the stack without popping it, so callers restore the stack themselves.
// A Lua error value can be a table or nil, for which lua_tostring gives null.
std::string error_text(lua_State* L) {
  const char* text = lua_tostring(L, -1);
  return text ? text : "(error without text)";
}

// Threads of one Lua state share its registry, where wrappers keep their
// functions.
bool same_registry(lua_State* a, lua_State* b) {
  if (a == b) return true;
  // The registry index is a pseudo-index, so the table is pushed to get its address. Each push is
  // popped again, leaving both stacks as they were.
  lua_pushvalue(a, LUA_REGISTRYINDEX);
  const void* registry_a = lua_topointer(a, -1);
  lua_pop(a, 1);
  lua_pushvalue(b, LUA_REGISTRYINDEX);
  const void* registry_b = lua_topointer(b, -1);
  lua_pop(b, 1);
  return registry_a == registry_b;
}

// A name that opens one file of the program's folder: no separator, no
// "." or ".." (a string cannot carry a NUL past its end, but a std::string
// can hold one inside).
bool is_plain_file_name(const std::string& name) {
  // The explicit length 2 makes the NUL part of the searched set; built from the literal alone,
  // the view would end before it and hold only "/". So "a/b" is refused and "ab.so" passes.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

}  // namespace

ActionHandler::ActionHandler() {
  // The ids skip 0 and 2, so those slots are created by the growth in set_state_data and stay
  // null. After the last row, id 30, the table has 31 slots.
  for (const StateRow& row : kStateRows) {
    set_state_data(row.id, row.name, row.category, row.priority, row.broadcast);
  }
}

ActionHandler::~ActionHandler() {
  // Extensions go before the actions, so their deinitialize functions still run with the
  // definitions in place.
  while (!extensions.empty()) {
    // A copy, because unload_extension erases the entry that owns this key and may use the name
    // afterwards.
    const std::string name = extensions.begin()->first;
    unload_extension(name);
  }
  clear_action_list();
}

// ---- definitions ----

void ActionHandler::add_action(const char* name, const char* path, int16_t interval,
                               int16_t duration, int32_t state_category, int32_t state_priority,
                               int32_t flags, int32_t kind, ActionLibrary* provider) {
  // Interned first, so the pointer kept in action_names_by_index does not depend on the caller's
  // buffer.
  const char* key = intern(name);
  if (actions.find(key)) {
    log_line(std::string("Trying to add already existing action: ") + key + "\n",
             kDefinitionsModule, Logger::WARNING, __LINE__);
  } else {
    auto info = std::make_unique<ActionInfo>();
    info->path = text_or_empty(path);
    info->name = key;
    info->interval = interval;
    info->duration = duration;
    info->state_category = state_category;
    info->state_priority = state_priority;
    info->flags = flags;
    info->kind = kind;
    info->provider = kind == ActionInfo::kNativeKind ? provider : nullptr;
    // Taken before the insertion, so the first action added to an empty table gets index 0 and the
    // third gets 2.
    info->index = static_cast<int32_t>(actions.size());
    action_names_by_index[info->index] = key;
    actions.insert(key).value = std::move(info);
  }
  action_added.emit(key);
}

void ActionHandler::remove_action(const char* name) {
  // A copy, since the signal needs the name after the definition, and perhaps the caller's text
  // with it, is gone.
  const std::string key = text_or_empty(name);
  auto* entry = actions.find(key);
  if (!entry) return;
  // Unlinked before it goes, so a slot of the signal sees it gone.
  std::unique_ptr<ActionInfo> gone = std::move(entry->value);
  actions.erase(key);
  // Destroys the definition and its cached wrappers before the signal; pointers from get_action or
  // get_action_function for this action are invalid from here on.
  gone.reset();
  action_removed.emit(key);
}

void ActionHandler::clear_action_list() {
  // Starts again from the first entry each time, because remove_action erases it and a slot of
  // action_removed may change the table, so no iterator can be kept. An action added by a slot is
  // removed too.
  while (!actions.empty()) {
    const std::string first = actions.begin()->key;
    remove_action(first.c_str());
  }
}

ActionInfo* ActionHandler::get_action(const char* name) {
  auto* entry = actions.find(text_or_empty(name));
  return entry ? entry->value.get() : nullptr;
}

bool ActionHandler::is_action_in_list(const char* name) const {
  return actions.find(text_or_empty(name)) != nullptr;
}

void ActionHandler::set_fast_action(const char* name) {
  if (ActionInfo* info = get_action(name)) {
    info->speed = 1;
    return;
  }
  log_line(std::string("Trying to set fast action with non existing action: ") +
               text_or_empty(name) + "\n",
           kDefinitionsModule, Logger::WARNING, __LINE__);
}

// ---- states ----

StateData* ActionHandler::get_state_data(int32_t id) {
  // With the constructor's 31 slots, id 31 returns null silently here, while id 2 passes this
  // check and is logged below as having no description.
  if (id < 0 || static_cast<size_t>(id) >= states.size()) return nullptr;
  StateData* state = states[static_cast<size_t>(id)].get();
  if (!state) {
    log_line("Invalid state in get_state_data: " + std::to_string(id) + "\n", kModule,
             Logger::WARNING, __LINE__);
  }
  return state;
}

void ActionHandler::set_state_data(int32_t id, const char* name, int32_t category, int32_t priority,
                                   bool broadcast) {
  if (id < 0) {
    log_line("set_state_data: invalid state", kModule, Logger::INFO, __LINE__);
    return;
  }
  const auto slot = static_cast<size_t>(id);
  // Growing leaves the slots in between null: setting id 40 on a table of 31 gives 41 slots, with
  // 31 to 39 empty. Resizing moves the owning pointers, not the StateData, so pointers from
  // get_state_data stay valid.
  if (slot >= states.size()) states.resize(slot + 1);
  // An existing description is overwritten in place, so holders of its pointer see the new values.
  if (!states[slot]) states[slot] = std::make_unique<StateData>();
  StateData& state = *states[slot];
  state.name = text_or_empty(name);
  state.category = category;
  state.priority = priority;
  state.broadcast = broadcast;
}

// ---- instances ----

ActionInstance* ActionHandler::create_action_instance(const char* name) {
  auto instance = std::make_unique<ActionInstance>();
  // Points at the handler's own definition, or is null for an unknown name. The instance does not
  // keep the definition alive, so it must not use it after remove_action.
  instance->action = get_action(name);
  instance->count = 1;
  return instance.release();
}

void ActionHandler::destroy_action_instance(ActionInstance* instance) {
  // The local owner deletes the instance at the end of the scope, so the pointer must come from
  // create_action_instance and be passed only once.
  std::unique_ptr<ActionInstance> gone(instance);
}

// ---- functions ----

void ActionHandler::set_lua_state(lua_State* L) {
  // Setting the same state again keeps the cache.
  if (L == lua_state) return;
  // Cleared before the switch, so get_action_function cannot return a wrapper made for the
  // previous state.
  clear_action_function_cache();
  lua_state = L;
}

void ActionHandler::initialize_action_scripts() {
  lua_State* L = lua_state;
  if (!L) return;
  // The file names first: a script may add or remove actions.
  std::vector<std::string> files;
  for (const auto& entry : actions) {
    const ActionInfo& info = *entry.value;
    if (info.path == ActionInfo::kNoScriptPath) continue;
    // The parts are joined without separators, so the prefix and path must bring their own
    // slashes: "scripts/" + "a/" + "sit" + ".lua" gives "scripts/a/sit.lua".
    files.push_back(script_path + info.path + info.name + ".lua");
  }
  for (const std::string& file : files) {
    const int top = lua_gettop(L);
    lua_getglobal(L, "dofile");
    lua_pushstring(L, file.c_str());
    const bool handled = push_error_handler(L, top + 1);
    // The error handler, if there is one, has to lie below the function and its argument, at top +
    // 1; 0 tells lua_pcall to run without one.
    if (lua_pcall(L, 1, 0, handled ? top + 1 : 0) != 0) report_lua_error(L);
    // Drops the handler and any error left behind, so each script starts from the same stack
    // height.
    lua_settop(L, top);
  }
}

LuaFunctionWrapper* ActionHandler::get_action_function(const char* action_name,
                                                       const char* function_name) {
  if (!lua_state) return nullptr;
  ActionInfo* info = get_action(action_name);
  if (!info) return nullptr;
  const char* key = text_or_empty(function_name);
  // The cache belongs to the action, so two actions using the same global get separate wrappers,
  // each with its own action's flags. On a hit the global is not read again, even if a script has
  // since replaced it.
  if (auto* cached = info->function_cache.find(key)) return cached->value.get();
  lua_getglobal(lua_state, key);
  const bool is_function = lua_isfunction(lua_state, -1);
  lua_pop(lua_state, 1);
  if (!is_function) return nullptr;
  // The wrapper gets the interned text, which lives as long as the handler, instead of the
  // caller's pointer.
  key = intern(key);
  auto wrapper = std::make_unique<LuaFunctionWrapper>(lua_state, key);
  // Copied once, so a later change of the action's flags reaches the wrapper only after the cache
  // is cleared.
  wrapper->flags = info->flags;
  auto& entry = info->function_cache.insert(key);
  entry.value = std::move(wrapper);
  return entry.value.get();
}

void ActionHandler::call_action_function(LuaFunctionWrapper* function, LuaEntity* object,
                                         Message* msg) {
  if (!function || !function->is_valid() || !object) return;
  // This may be a coroutine rather than the wrapper's own state, which is fine while both share a
  // registry. The reference is only an integer key, and in another registry it could select an
  // unrelated value.
  lua_State* L = object->get_current_state();
  if (!L) return;
  // The function lives in the registry of the wrapper's state.
  if (!same_registry(L, function->get_state())) {
    log_line("Action function of another Lua state", kModule, Logger::WARNING, __LINE__);
    return;
  }
  if (function->flags & ActionInfo::kThreadedFlag) {
    call_threaded(L, function->get_ref(), object, msg);
  } else {
    call_plain(L, function->get_ref(), object, msg);
  }
}

void ActionHandler::call_plain(lua_State* L, int function_ref, LuaEntity* object, Message* msg) {
  const int top = lua_gettop(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, function_ref);
  object->push_self_to(L);
  tolua_pushusertype(L, msg, "Message");
  // Watched through the main state: a coroutine watched would be kept
  // until the state closes.
  script_lend_message(object->get_main_state(), msg);
  // Function, object and message occupy the three slots from top + 1; the handler goes beneath
  // them, so lua_pcall still finds its two arguments on top.
  const bool handled = push_error_handler(L, top + 1);
  if (lua_pcall(L, 2, 0, handled ? top + 1 : 0) != 0) {
    log_line(kFailedCallPrefix + error_text(L), "LuaHelpers", Logger::INFO, __LINE__);
  }
  // Comes after the error text has been read, as it removes the error as well as the handler.
  lua_settop(L, top);
}

void ActionHandler::call_threaded(lua_State* L, int function_ref, LuaEntity* object, Message* msg) {
  const int top = lua_gettop(L);
  lua_State* thread = lua_newthread(L);
  // Registered, the coroutine is kept from the collector once it leaves
  // this stack.
  object->add_thread(thread);
  // Pushed straight onto the coroutine's stack, which works because a thread shares the registry
  // of the state that created it.
  lua_rawgeti(thread, LUA_REGISTRYINDEX, function_ref);
  object->push_self_to(thread);
  // A copy of its own, which the collector frees once the coroutine lets
  // go of it: the caller's message may be gone by the next resume.
  if (msg) {
    Message* copy = object->new_msg(msg);
    tolua_pushusertype_and_takeownership(thread, copy, "Message");
    script_lend_message(object->get_main_state(), copy);
  } else {
    // Keeps the argument count at two, as the resume below expects the object and a message slot.
    lua_pushnil(thread);
  }
  // Unregisters the coroutine when it ends or fails.
  const int status = object->resume_thread(thread, 2);
  // Status 0 means the function finished and LUA_YIELD that it waits to be resumed; with another
  // status the error value is on the coroutine's own stack, not on L.
  if (status != 0 && status != LUA_YIELD) {
    log_line(error_text(thread), kModule, Logger::INFO, __LINE__);
  }
  // Takes the coroutine off L only now: after a failure it is no longer registered with the
  // object, and this stack slot keeps it from the collector while its error is read.
  lua_settop(L, top);
}

void ActionHandler::clear_action_function_cache() {
  // Frees the wrappers, so pointers obtained earlier from get_action_function must not be used
  // afterwards.
  for (auto& entry : actions) entry.value->function_cache.clear();
}

// ---- the server's numbering ----

const char* ActionHandler::get_action_name(int32_t index) const {
  const auto found = action_names_by_index.find(index);
  return found == action_names_by_index.end() ? "" : found->second;
}

void ActionHandler::set_action_indices(const DynamicDataStruct& record) {
  DynamicDataStruct view(record);
  for (auto it = view.begin(); it != view.end(); ++it) {
    const DynamicDataStruct::VarKey& key = it.key();
    const char* name = key.kind == DynamicDataStruct::VarKey::NAMED ? key.name : "";
    // A record holding "sit" = 7 makes get_action_name(7) return "sit". Only this map changes;
    // get_action_index still reads the index stored in the definition. If two variables share a
    // value, the one visited last wins.
    action_names_by_index[DynamicDataStruct::get_int_var(it)] = intern(name);
  }
}

int32_t ActionHandler::get_action_index(const char* name) const {
  const auto* entry = actions.find(text_or_empty(name));
  return entry ? entry->value->index : -1;
}

DynamicDataStruct ActionHandler::get_action_indices() const {
  DynamicDataStruct record;
  for (const auto& entry : actions) {
    // An action added with a null or empty name has an empty key and is listed as "<NULL>".
    record.set_int_var(entry.key.empty() ? "<NULL>" : entry.key.c_str(), entry.value->index);
  }
  return record;
}

// ---- extensions ----

bool ActionHandler::load_extension(const std::string& name) {
  // An empty name skips this check and is refused below as not being a plain file name.
  if (!name.empty() && extensions.contains(name)) {
    log_line("Extension " + name + " already loaded!\n", kModule, Logger::ERROR_MINOR, __LINE__);
    return false;
  }
  // Only a file of the program's own folder: a bare name would make the
  // system search its library path, and a path could reach any library.
  const std::string folder = is_plain_file_name(name) ? get_executable_directory() : "";
  auto library = std::make_unique<DynamicLibrary>();
  // An empty folder stands for a refused name as well as an unknown program folder; either way
  // load is not attempted.
  if (folder.empty() || !library->load((folder + "/" + name).c_str())) {
    // The log takes the name up to a NUL it may hold.
    log_line("Can't load " + std::string(name.c_str()) + "\n", kModule, Logger::ERROR_MINOR,
             __LINE__);
    return false;
  }
  auto initialize = reinterpret_cast<ExtensionInitialize>(library->get_symbol(kInitializeSymbol));
  // Both symbols are required before anything runs, because unload_extension calls deinitialize
  // without checking it.
  if (!initialize || !library->get_symbol(kDeinitializeSymbol)) {
    log_line("Library contains no actions or no action loading code\n", kModule,
             Logger::ERROR_MINOR, __LINE__);
    return false;
  }
  DynamicLibrary* opened = library.get();
  // Entered in the table before initialize runs, so has_extension is already true during that
  // call, while get_extension_data returns null until it has finished.
  extensions[name].library = std::move(library);
  void* data = initialize(this, opened);
  // The table may have changed under the call.
  const auto entry = extensions.find(name);
  // Looked up again because initialize may load or unload extensions, which can invalidate
  // references into the table. Comparing the library pointer avoids giving the data to a different
  // library now stored under the name.
  if (entry != extensions.end() && entry->second.library.get() == opened) {
    entry->second.data = data;
  }
  return true;
}

bool ActionHandler::unload_extension(const std::string& name) {
  const auto entry = extensions.find(name);
  if (entry == extensions.end()) {
    log_line("Extension " + name + " is not loaded.\n", kModule, Logger::ERROR_MINOR, __LINE__);
    return false;
  }
  // Out of the table first, so the library's own calls find it gone.
  Extension extension = std::move(entry->second);
  extensions.erase(entry);
  auto deinitialize =
      reinterpret_cast<ExtensionDeinitialize>(extension.library->get_symbol(kDeinitializeSymbol));
  // The local extension still owns the library here, so its code stays loaded through this call
  // and is closed only when the function returns.
  deinitialize(extension.data);
  for (auto& action : actions) {
    ActionInfo& info = *action.value;
    // The data pointer is compared by address and not dereferenced, since deinitialize may have
    // freed what it points to. A native action matches only if initialize returned the same
    // address as the action's provider.
    if (info.kind == ActionInfo::kNativeKind &&
        static_cast<void*>(info.provider) == extension.data) {
      info.provider = nullptr;
    }
  }
  return true;
}

bool ActionHandler::has_extension(const std::string& name) const {
  return extensions.contains(name);
}

void* ActionHandler::get_extension_data(const std::string& name) const {
  const auto entry = extensions.find(name);
  return entry == extensions.end() ? nullptr : entry->second.data;
}

const char* ActionHandler::intern(const char* name) {
  return names.intern(text_or_empty(name));
}
