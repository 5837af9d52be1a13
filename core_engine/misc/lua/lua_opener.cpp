/*
 * Walks setup steps over a Lua state, with one probe shared by all runs.
 */
#include "core_engine/misc/lua/lua_opener.h"

namespace {

LuaOpener::Probe probe = nullptr;

}  // namespace

void LuaOpener::run_all(lua_State* L, std::span<const LuaOpener> openers) {
  for (const LuaOpener& step : openers) {
    // Reread per step, so a probe set by one step hears the next.
    if (probe) probe(L, step.name);
    step.open(L);
  }
}

void LuaOpener::set_probe(Probe p) {
  probe = p;
}
