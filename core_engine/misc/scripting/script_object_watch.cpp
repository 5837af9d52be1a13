#include "core_engine/misc/scripting/script_object_watch.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core_engine/misc/lua/object_reference_book.h"
#include "core_engine/misc/lua/script_lent_box.h"
#include "core_engine/misc/lua/script_ownership.h"
#include "core_engine/misc/scripting/script_loan.h"
#include "core_engine/misc/timers/progress_event.h"
#include "core_engine/misc/timers/timer_event_base.h"

namespace {

// Stands for "watched by more than one state" in an entry.
const char shared_marker = 0;
const void* const kShared = &shared_marker;

struct Entry {
  std::string type;
  // The state that watched the object (its sentinel), or kShared.
  const void* watcher = kShared;
};

// A searched state: the thread it is searched through and its sentinel.
struct Listed {
  lua_State* L;
  const void* sentinel;
};

struct Watch {
  using Objects = std::unordered_map<const void*, Entry>;
  std::mutex mutex;
  std::vector<Listed> states;
  Objects objects;
  // Entries of forgotten objects, kept for the next watches: lending an
  // object for one call then allocates nothing.
  std::vector<Objects::node_type> spare;

  void states_changed();
};

// The only listed state, null for none, many_states() for more: a loan that
// ends in the only state needs no lock. Written under the watch's mutex; out
// of the watch, so that a loan's end reads it without the watch's first-use
// check.
constinit std::atomic<lua_State*> sole_state{nullptr};

lua_State* many_states() {
  static char many;
  return reinterpret_cast<lua_State*>(&many);
}

void Watch::states_changed() {
  sole_state.store(states.empty()       ? nullptr
                   : states.size() == 1 ? states.front().L
                                        : many_states(),
                   std::memory_order_release);
}

constexpr size_t kMaxSpareEntries = 64;

// Under the watch's mutex: a new entry, from the spare ones when there are.
void insert_locked(Watch& w, const void* object, const char* type, const void* watcher) {
  if (w.spare.empty()) {
    w.objects.emplace(object, Entry{type, watcher});
    return;
  }
  Watch::Objects::node_type entry = std::move(w.spare.back());
  w.spare.pop_back();
  entry.key() = object;
  entry.mapped().type = type;
  entry.mapped().watcher = watcher;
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

// Finds L among the searched states; its sentinel, or null.
const void* listed_sentinel(const Watch& w, const lua_State* L) {
  for (const Listed& listed : w.states) {
    if (listed.L == L) return listed.sentinel;
  }
  return nullptr;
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

// True when something outside the closed state still needs the entry of
// `object`: a box or a member value in a searched state (a state may hold a
// box it never watched, as a record's object reference gives one), or a
// reference in a record.
bool still_needed(const std::vector<lua_State*>& others, const void* object, const char* type) {
  if (script_has_references(object)) return true;
  for (lua_State* L : others) {
    if (!lua_checkstack(L, 8)) return true;
    if (script_has_box_of(L, object, type) || script_has_members(L, object)) return true;
  }
  return false;
}

// The sentinel holds the thread it entered in the list: the collector may
// run on any thread of the state. The entries of the objects that only
// this state watched go too, unless another state still needs them; the
// walk over the entries happens once per closed state, never per watch.
int forget_state(lua_State* L) {
  auto* entered = static_cast<lua_State**>(lua_touserdata(L, 1));
  if (!entered) return 0;
  Watch& w = watch();
  std::vector<std::pair<const void*, std::string>> candidates;
  std::vector<lua_State*> others;
  {
    std::lock_guard<std::mutex> hold(w.mutex);
    w.states.erase(
        std::remove_if(w.states.begin(), w.states.end(),
                       [entered](const Listed& listed) { return listed.sentinel == entered; }),
        w.states.end());
    w.states_changed();
    for (const auto& [object, entry] : w.objects) {
      if (entry.watcher == entered) candidates.emplace_back(object, entry.type);
    }
    for (const Listed& listed : w.states) others.push_back(listed.L);
  }
  if (candidates.empty()) return 0;
  std::vector<const void*> unneeded;
  for (const auto& [object, type] : candidates) {
    if (!still_needed(others, object, type.c_str())) unneeded.push_back(object);
  }
  std::lock_guard<std::mutex> hold(w.mutex);
  for (const void* object : unneeded) {
    auto found = w.objects.find(object);
    // Watched again meanwhile: kept.
    if (found == w.objects.end() || found->second.watcher != entered) continue;
    Watch::Objects::node_type entry = w.objects.extract(found);
    if (w.spare.size() < kMaxSpareEntries) w.spare.push_back(std::move(entry));
  }
  return 0;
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
// alive: a collected coroutine would leave a dangling entry. Returns the
// state's sentinel, which stands for the state in the entries.
const void* watch_state(lua_State* L) {
  Watch& w = watch();
  {
    // A listed state is the one its sentinel holds: nothing to change.
    std::lock_guard<std::mutex> hold(w.mutex);
    if (const void* sentinel = listed_sentinel(w, L)) return sentinel;
  }
  const bool main = lua_pushthread(L) == 1;
  lua_pushlightuserdata(L, &sentinel_key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  auto* entered = static_cast<lua_State**>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  if (entered && (*entered == L || !main)) {
    lua_pop(L, 1);
    return entered;
  }
  // Keeps the thread (main or not) until the state closes.
  lua_pushlightuserdata(L, &thread_key);
  lua_insert(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
  if (entered) {
    // Seen on a coroutine before: the main thread takes its place.
    std::lock_guard<std::mutex> hold(w.mutex);
    for (Listed& listed : w.states) {
      if (listed.sentinel == entered) listed.L = L;
    }
    w.states_changed();
    *entered = L;
    return entered;
  }
  lua_pushlightuserdata(L, &sentinel_key);
  auto* sentinel = static_cast<lua_State**>(lua_newuserdata(L, sizeof(lua_State*)));
  *sentinel = L;
  lua_newtable(L);
  lua_pushcfunction(L, &forget_state);
  lua_setfield(L, -2, "__gc");
  lua_setmetatable(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
  std::lock_guard<std::mutex> hold(w.mutex);
  w.states.push_back({L, sentinel});
  w.states_changed();
  return sentinel;
}

// Forgets `object` in every listed state but `done` and `done_too` (and in
// `also`, when it is not listed), and drops the records' references to it.
// `find_type` runs under the watch's lock and gives the type name, or false
// when there is nothing to forget.
template <typename FindType>
void forget_everywhere(const void* object, lua_State* done, lua_State* done_too, lua_State* also,
                       FindType find_type) {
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
    if (!find_type(w, this_type)) return;
    these.clear();
    for (const Listed& listed : w.states) these.push_back(listed.L);
  }
  if (also && std::find(these.begin(), these.end(), also) == these.end()) these.push_back(also);
  struct Depth {
    Depth() { ++depth; }
    ~Depth() { --depth; }
  } nested;
  script_forget_references(object);
  for (lua_State* L : these) {
    if (L != done && L != done_too) forget_in_state(L, object, this_type.c_str());
  }
}

}  // namespace

void script_watch_object(lua_State* L, const void* object, const char* type) {
  if (!object) return;
  Watch& w = watch();
  std::unique_lock<std::mutex> hold(w.mutex);
  // A listed state needs nothing more, and the entry goes in under the same
  // hold.
  const void* sentinel = listed_sentinel(w, L);
  if (sentinel == nullptr) {
    hold.unlock();
    sentinel = watch_state(L);
    hold.lock();
  }
  auto found = w.objects.find(object);
  if (found != w.objects.end()) {
    found->second.type = type;
    if (found->second.watcher != sentinel) found->second.watcher = kShared;
    return;
  }
  insert_locked(w, object, type, sentinel);
}

void script_object_released(const void* object, lua_State* done, lua_State* done_too) {
  // An object lent for a call has no entry: the loan gives its state and type.
  ScriptLoan* loan = ScriptLoan::take_released(object);
  // A box lent for the call and in no box table is found by no lookup.
  ScriptLentBox::empty_unentered(object);
  forget_everywhere(object, done, done_too, loan ? loan->state() : nullptr,
                    [&](Watch& w, std::string& type) {
                      auto found = w.objects.find(object);
                      if (found == w.objects.end()) {
                        if (!loan) return false;
                        type = loan->type();
                        return true;
                      }
                      Watch::Objects::node_type entry = w.objects.extract(found);
                      type.swap(entry.mapped().type);
                      if (w.spare.size() < kMaxSpareEntries) w.spare.push_back(std::move(entry));
                      return true;
                    });
}

namespace {

// Out of line: most loans end in the only watched state with no record
// references, which needs none of this.
[[gnu::noinline]] void forget_in_other_states(const void* object, const char* type, lua_State* done,
                                              lua_State* done_too) {
  forget_everywhere(object, done, done_too, nullptr, [type](Watch&, std::string& name) {
    name = type;
    return true;
  });
}

}  // namespace

void script_forget_in_other_states(const void* object, const char* type, lua_State* done,
                                   lua_State* done_too) {
  lua_State* sole = sole_state.load(std::memory_order_acquire);
  if (!sole || sole == done || sole == done_too) {
    if (!ObjectReferenceBook::is_empty()) script_forget_references(object);
    return;
  }
  forget_in_other_states(object, type, done, done_too);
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
    // One notice per object, however often it is watched: the entry stays
    // while the event lasts.
    if (w.objects.contains(event)) return;
    insert_locked(w, event, "ProgressEvent", kShared);
  }
  event->add_destroy_notify_callback(event, &progress_event_destroyed);
}

size_t script_watched_object_count() {
  Watch& w = watch();
  std::lock_guard<std::mutex> hold(w.mutex);
  return w.objects.size();
}

void script_watch_timer(lua_State* L, TimerEventBase* timer) {
  static std::once_flag installed;
  std::call_once(installed, [] { TimerEventBase::set_destroy_hook(&timer_destroyed); });
  script_watch_object(L, timer, "TimerEventBase");
}
