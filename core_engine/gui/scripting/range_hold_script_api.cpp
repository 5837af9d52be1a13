/*
 * Counts which holders use a range so that it outlives its script value while held. One map leads
 * from a holder to its range, the other from a range to its count and orphaned flag. Replacing a
 * range or destroying a holder ends a hold, and the last one to end deletes an orphaned range.
 */
#include "core_engine/gui/scripting/range_hold_script_api.h"

#include <unordered_map>

namespace {

struct Hold {
  int count = 0;
  // Lua let go of it: it goes with its last hold.
  bool orphaned = false;
};

// Main thread only, as the widgets are.
std::unordered_map<const Range*, Hold>& holds() {
  static std::unordered_map<const Range*, Hold> map;
  return map;
}

std::unordered_map<const sigc::trackable*, Range*>& holders() {
  static std::unordered_map<const sigc::trackable*, Range*> map;
  return map;
}

void release(Range* range) {
  auto it = holds().find(range);
  if (it == holds().end() || --it->second.count > 0) return;
  // Copied out because the erase below invalidates the iterator.
  const bool orphaned = it->second.orphaned;
  holds().erase(it);
  if (orphaned) delete range;
}

void* holder_gone(void* data) {
  auto it = holders().find(static_cast<const sigc::trackable*>(data));
  if (it == holders().end()) return nullptr;
  Range* range = it->second;
  // Removed so that a later holder at the same address starts without a range.
  holders().erase(it);
  release(range);
  return nullptr;
}

}  // namespace

void hold_range(sigc::trackable* holder, Range* range) {
  if (holder == nullptr || range == nullptr) return;
  auto it = holders().find(holder);
  if (it == holders().end()) {
    holders().emplace(holder, range);
    // Registered once per holder; a later change of range only rewrites the map entry, which the
    // callback reads when it runs.
    holder->add_destroy_notify_callback(holder, &holder_gone);
    ++holds()[range].count;
    return;
  }
  // Handing over the same range again must not count twice, as the holder ends only one hold.
  if (it->second == range) return;
  Range* old = it->second;
  it->second = range;
  ++holds()[range].count;
  release(old);
}

int range_hold_count(const Range* range) {
  auto it = holds().find(range);
  return it == holds().end() ? 0 : it->second.count;
}

void script_delete(lua_State* L, Range* p) {
  if (p == nullptr) return;
  const bool owned = script_is_owned(L, p);
  const bool noted = script_forget_allocation(L, p);
  if (!owned && !noted) script_refuse_delete(L);
  script_drop_ownership(L, p);
  script_clear_box(L, 1, p);
  script_release_members(L, p);
  script_forget_references(p);
  auto it = holds().find(p);
  if (it != holds().end()) {
    it->second.orphaned = true;
    return;
  }
  delete p;
}
