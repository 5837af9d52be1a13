#pragma once

#include <cstddef>
#include <string>

#include <lua.hpp>

// The two compact blobs of the server's start record, turned into the Lua
// tables the game's scripts read: "quest_data" and "power_visuals".
namespace start_blobs {

// Server milliseconds to script seconds, for "cooldown", "global_cooldown"
// and "casting_time".
inline constexpr double kTimeScale = 0.001;
// Levels a power has; its modifiers are listed per level.
inline constexpr int kLevelCount = 5;

// Each decodes the blob into a new table that is published at once as its
// global; entries go in as they complete, so what was decoded before a
// failure stays published. False, with the reason in `error`, when the
// blob ends early or asks for more entries than it can hold.
//
// "quest_data" = { [quest id] = { [step] = {seven values} } }.
bool publish_quest_data(lua_State* L, const void* bytes, size_t size, std::string& error);
// "power_visuals" = { [power id] = { fields, "modifiers" = five level
// tables, "effects" = array } }.
bool publish_power_visuals(lua_State* L, const void* bytes, size_t size, std::string& error);

}  // namespace start_blobs
