/*
 * Measures how much of each frame named sections take, charging time to the innermost open one.
 * Sections add to their probe's total while the switch is on, and new_frame() turns the totals
 * into shares and starts them again at 0. The registry's mutex guards the probes and the stack,
 * lifetime_mutex the registry itself; code that takes both takes lifetime_mutex first, an order to
 * keep against deadlock.
 */
#include "core_engine/misc/timers/cycle_debugger.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <unordered_map>

#include "core_engine/misc/timers/timer_settings.h"
#include "core_engine/platform/mutex.h"

namespace {

struct ProbeRegistry {
  std::unordered_map<std::string, CycleDebugger*> probes;
  Stopwatch frame_stopwatch{true};
  int64_t last_frame = 0;
  std::atomic<bool> enabled{false};
  Mutex mutex;
  // Probes measuring now, innermost last; one stack for all threads.
  std::vector<CycleDebugger*> stack;
  // Live probes.
  int32_t users = 0;
};

// Guards the registry's creation and destruction. Both are plain globals
// without destructors, so probes that are static objects may still use them
// at exit; the registry is counted by hand and freed with the last probe.
std::mutex lifetime_mutex;
ProbeRegistry* registry = nullptr;

// Stops a probe's stopwatch and adds what it measured.
void add_elapsed(Stopwatch& watch, int64_t& total) {
  watch.stop();
  total += watch.elapsed;
}

}  // namespace

CycleDebugger::CycleDebugger(const char* probe_name) : name(probe_name ? probe_name : "") {
  stopwatch.start();
  std::lock_guard<std::mutex> life(lifetime_mutex);
  if (!registry) registry = new ProbeRegistry();
  // Counted before the name check: a refused probe runs the same destructor, which takes its user
  // off again.
  ++registry->users;
  MutexLock lock(registry->mutex);
  if (registry->probes.count(name)) {
    std::printf("Cycle debugger %s already exists.\n", name.c_str());
    return;
  }
  registry->probes[name] = this;
  total = 0;
}

CycleDebugger::~CycleDebugger() {
  std::lock_guard<std::mutex> life(lifetime_mutex);
  if (!registry) return;
  {
    MutexLock lock(registry->mutex);
    // Only its own entry: a probe refused for its name leaves the first one
    // registered.
    auto it = registry->probes.find(name);
    if (it != registry->probes.end() && it->second == this) registry->probes.erase(it);
    auto& stack = registry->stack;
    // A probe may die with its section still open, and a later begin or end would then use a dead
    // pointer.
    stack.erase(std::remove(stack.begin(), stack.end(), this), stack.end());
  }
  // Outside the block above, because the lock must be released before the registry holding its
  // mutex is deleted.
  if (--registry->users == 0) {
    switched_on.store(false);
    delete registry;
    registry = nullptr;
  }
}

void CycleDebugger::begin_measured() {
  // Read without lifetime_mutex: this probe is itself a counted user, which keeps the registry
  // alive meanwhile.
  ProbeRegistry* r = registry;
  if (!r || !r->enabled.load()) return;
  MutexLock lock(r->mutex);
  // The outer probe is only paused: if it runs 30 us, the inner one 10 and the outer one 5 more,
  // the totals are 35 and 10.
  if (!r->stack.empty()) {
    CycleDebugger* outer = r->stack.back();
    add_elapsed(outer->stopwatch, outer->total);
  }
  stopwatch.start();
  r->stack.push_back(this);
}

void CycleDebugger::end_measured() {
  ProbeRegistry* r = registry;
  if (!r || !r->enabled.load()) return;
  MutexLock lock(r->mutex);
  add_elapsed(stopwatch, total);
  if (!r->stack.empty()) r->stack.pop_back();
  if (!r->stack.empty()) r->stack.back()->stopwatch.start();
}

void CycleDebugger::end_frame() {
  last_total = total;
  total = 0;
}

void CycleDebugger::new_frame() {
  std::lock_guard<std::mutex> life(lifetime_mutex);
  ProbeRegistry* r = registry;
  if (!r || !r->enabled.load()) return;
  MutexLock lock(r->mutex);
  r->frame_stopwatch.stop();
  int64_t frame = r->frame_stopwatch.elapsed;
  for (auto& [probe_name, probe] : r->probes) {
    // A total of 2000 in a frame of 16000 gives 12.5. Computed before end_frame(), which zeroes
    // the total.
    probe->share = frame > 0 ? static_cast<double>(probe->total) / frame * SHARE_SCALE : 0.0;
    probe->end_frame();
  }
  r->last_frame = frame;
  r->frame_stopwatch.start();
}

void CycleDebugger::set_enabled(bool on) {
  std::lock_guard<std::mutex> life(lifetime_mutex);
  // The switch lives in the registry, so a call made before the first probe exists has no effect.
  if (!registry) return;
  registry->enabled.store(on);
  switched_on.store(on);
}

void CycleDebugger::apply_enable_setting() {
  set_enabled(read_dbg_enable_cycle_debuggers() != 0);
}

int64_t CycleDebugger::get_last_frame() {
  std::lock_guard<std::mutex> life(lifetime_mutex);
  if (!registry) return 0;
  MutexLock lock(registry->mutex);
  return registry->last_frame;
}

CycleDebugger* CycleDebugger::find(const char* probe_name) {
  std::lock_guard<std::mutex> life(lifetime_mutex);
  // A null name stops here, since building the std::string key from it would be undefined.
  if (!registry || !probe_name) return nullptr;
  MutexLock lock(registry->mutex);
  auto it = registry->probes.find(probe_name);
  return it == registry->probes.end() ? nullptr : it->second;
}

std::vector<std::string> CycleDebugger::get_names() {
  std::vector<std::string> names;
  std::lock_guard<std::mutex> life(lifetime_mutex);
  if (!registry || !registry->enabled.load()) return names;
  MutexLock lock(registry->mutex);
  for (auto& [probe_name, probe] : registry->probes) names.push_back(probe_name);
  return names;
}
