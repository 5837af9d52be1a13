#include "core_engine/misc/scripting/script_object_watch.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core_engine/misc/lua/script_ownership.h"
#include "core_engine/misc/timers/progress_event.h"
#include "core_engine/misc/timers/timer_event_base.h"

namespace {

struct Watch {
  using Objects = std::unordered_map<const void*, std::string>;
  std::mutex mutex;
  std::vector<lua_State*> states;
  Objects objects;
  // Entries of forgotten objects, kept for the next watches: lending an
  // object for one call then allocates nothing.
  std::vector<Objects::node_type> spare;
};

constexpr size_t kMaxSpareEntries = 64;

// Under the watch's mutex: a new entry, from the spare ones when there are.
void insert_locked(Watch& w, const void* object, const char* type) {
  if (w.spare.empty()) {
    w.objects.emplace(object, type);
    return;
  }
  Watch::Objects::node_type entry = std::move(w.spare.back());
  w.spare.pop_back();
  entry.key() = object;
  entry.mapped() = type;
  w.objects.insert(std::move(entry));
}

Watch& watch() {
  // Never destroyed: objects may die during static destruction.
  static Watch* w = new Watch;
  return *w;
}

// Registry keys of the sentinel whose collection takes a state off the
// list, and of the thread the state is searched through.
char sentinel_key;
char thread_key;

// The sentinel holds the thread it entered in the list: the collector may
// run on any thread of the state.
int forget_state(lua_State* L) {
  auto* entered = static_cast<lua_State**>(lua_touserdata(L, 1));
  if (!entered) return 0;
  Watch& w = watch();
  std::lock_guard<std::mutex> hold(w.mutex);
  w.states.erase(std::remove(w.states.begin(), w.states.end(), *entered), w.states.end());
  return 0;
}

// Empties the box of `object` in L's box table of `type`, the boxes of the
// members scripts read from it, and Lua's records of it.
void forget_in_state(lua_State* L, const void* object, const char* type) {
  // L may be a coroutine whose stack has no room left.
  if (!lua_checkstack(L, 8)) return;
  script_clear_box_of(L, object, type);
  script_release_members(L, object);
  script_drop_ownership(L, object);
  script_forget_allocation(L, object);
}

void timer_destroyed(TimerEventBase* timer) {
  script_object_destroyed(timer);
}

void* progress_event_destroyed(void* event) {
  script_object_destroyed(event);
  return nullptr;
}

// Adds the state of L to the states that are searched; it leaves when it
// is closed. It is searched through its main thread, or, while it has only
// been seen on a coroutine, through that coroutine, which the registry keeps
// alive: a collected coroutine would leave a dangling entry.
void watch_state(lua_State* L) {
  Watch& w = watch();
  {
    // A listed state is the one its sentinel holds: nothing to change.
    std::lock_guard<std::mutex> hold(w.mutex);
    if (std::find(w.states.begin(), w.states.end(), L) != w.states.end()) return;
  }
  const bool main = lua_pushthread(L) == 1;
  lua_pushlightuserdata(L, &sentinel_key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  auto* entered = static_cast<lua_State**>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  if (entered && (*entered == L || !main)) {
    lua_pop(L, 1);
    return;
  }
  // Keeps the thread (main or not) until the state closes.
  lua_pushlightuserdata(L, &thread_key);
  lua_insert(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
  if (entered) {
    // Seen on a coroutine before: the main thread takes its place.
    std::lock_guard<std::mutex> hold(w.mutex);
    std::replace(w.states.begin(), w.states.end(), *entered, L);
    *entered = L;
    return;
  }
  lua_pushlightuserdata(L, &sentinel_key);
  *static_cast<lua_State**>(lua_newuserdata(L, sizeof(lua_State*))) = L;
  lua_newtable(L);
  lua_pushcfunction(L, &forget_state);
  lua_setfield(L, -2, "__gc");
  lua_setmetatable(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
  std::lock_guard<std::mutex> hold(w.mutex);
  w.states.push_back(L);
}

}  // namespace

void script_watch_object(lua_State* L, const void* object, const char* type) {
  if (!object) return;
  Watch& w = watch();
  std::unique_lock<std::mutex> hold(w.mutex);
  // A listed state needs nothing more, and the entry goes in under the same
  // hold.
  if (std::find(w.states.begin(), w.states.end(), L) == w.states.end()) {
    hold.unlock();
    watch_state(L);
    hold.lock();
  }
  auto found = w.objects.find(object);
  if (found != w.objects.end()) {
    found->second = type;
    return;
  }
  insert_locked(w, object, type);
}

void script_object_released(const void* object, lua_State* done, lua_State* done_too) {
  Watch& w = watch();
  // Reused between calls (no allocation); a destruction that a forget
  // below sets off gets its own.
  thread_local std::vector<lua_State*> states;
  thread_local std::string type;
  thread_local int depth = 0;
  std::vector<lua_State*> nested_states;
  std::string nested_type;
  std::vector<lua_State*>& these = depth == 0 ? states : nested_states;
  std::string& this_type = depth == 0 ? type : nested_type;
  {
    std::lock_guard<std::mutex> hold(w.mutex);
    auto found = w.objects.find(object);
    if (found == w.objects.end()) return;
    Watch::Objects::node_type entry = w.objects.extract(found);
    this_type.swap(entry.mapped());
    if (w.spare.size() < kMaxSpareEntries) w.spare.push_back(std::move(entry));
    these.assign(w.states.begin(), w.states.end());
  }
  struct Depth {
    Depth() { ++depth; }
    ~Depth() { --depth; }
  } nested;
  script_forget_references(object);
  for (lua_State* L : these) {
    if (L != done && L != done_too) forget_in_state(L, object, this_type.c_str());
  }
}

void script_object_destroyed(const void* object) {
  script_object_released(object, nullptr, nullptr);
}

void script_forget_in_state(lua_State* L, const void* object, const char* type) {
  if (L && object && type) forget_in_state(L, object, type);
}

void script_watch_progress_event(lua_State* L, ProgressEvent* event) {
  if (!event) return;
  watch_state(L);
  Watch& w = watch();
  {
    std::lock_guard<std::mutex> hold(w.mutex);
    // One notice per object, however often it is watched.
    if (w.objects.contains(event)) return;
    insert_locked(w, event, "ProgressEvent");
  }
  event->add_destroy_notify_callback(event, &progress_event_destroyed);
}

void script_watch_timer(lua_State* L, TimerEventBase* timer) {
  static std::once_flag installed;
  std::call_once(installed, [] { TimerEventBase::set_destroy_hook(&timer_destroyed); });
  script_watch_object(L, timer, "TimerEventBase");
}
