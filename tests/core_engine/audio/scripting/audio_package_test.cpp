#include "core_engine/audio/scripting/audio_package.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/audio/sound_bank.h"
#include "core_engine/audio/sound_data.h"
#include "core_engine/audio/sound_manager.h"
#include "core_engine/audio/sound_request.h"
#include "core_engine/audio/sound_source.h"
#include "core_engine/audio/sound_stream.h"
#include "core_engine/audio/sound_variables.h"
#include "core_engine/misc/scripting/script_object_watch.h"
#include "tests/core_engine/audio/al_test_context.h"
#include "tests/core_engine/audio/ramp_stream.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/support/lua_test_helpers.h"
#include "tests/support/voice_link_lock.h"

namespace {

// A Lua state with the standard libraries, the audio package and the test
// helpers.
class LuaState {
 public:
  LuaState() : L(luaL_newstate()) {
    luaL_openlibs(L);
    tolua_audio_open(L);
    run(kLuaTestHelpers);
  }
  ~LuaState() { lua_close(L); }
  LuaState(const LuaState&) = delete;
  LuaState& operator=(const LuaState&) = delete;

  // Runs a chunk; "" when it ran, else its error text.
  std::string run(const std::string& chunk) {
    if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
      std::string error = lua_tostring(L, -1);
      lua_pop(L, 1);
      return error;
    }
    return "";
  }

  void set_global(const char* name, void* object, const char* type) {
    tolua_pushusertype(L, object, type);
    lua_setglobal(L, name);
  }

  lua_State* const L;
};

// Every class table against the list of its members, the constants with
// their values, the bases and the type names.
const char* const kClassTables = R"lua(
local expected = {
  SoundSource = {functions = {}, variables = {"begin_play", "end_play"}, constants = {},
                 base = "sigc::trackable"},
  SoundStream = {
    functions = {"play", "pause", "stop", "is_playing", "set_volume", "set_pitch"},
    variables = {},
    constants = {NOT_FADING = 0, FADE_IN = 1, FADE_OUT = 2, BUFFER_NOT_UPDATED = 0,
                 BUFFER_UPDATED = 1, BUFFER_FINISHED = 2},
  },
  SoundManager = {
    functions = {"get_sound_source", "get_singleton_instance", "set_sound_volume",
                 "set_music_volume", "get_sound_id_by_name", "is_sound_loaded",
                 "request_sound_load", "unload_sound", "play_sound", "play_music", "stop_music",
                 "get_current_music"},
    variables = {},
    constants = {},
    base = "Entity",
  },
}

local function sorted(list)
  local copy = {}
  for _, v in ipairs(list) do copy[#copy + 1] = v end
  table.sort(copy)
  return table.concat(copy, " ")
end

local registry = debug.getregistry()
for name, want in pairs(expected) do
  local class = _G[name]
  eq(type(class), "table", name)
  local functions, constants = {}, {}
  for k, v in pairs(class) do
    if type(k) == "string" and type(v) == "function" and not string.find(k, "^__") then
      functions[#functions + 1] = k
    elseif type(k) == "string" and type(v) == "number" then
      constants[k] = v
    end
  end
  eq(sorted(functions), sorted(want.functions), name .. " functions")
  local variables = {}
  for k in pairs(rawget(class, ".get") or {}) do variables[#variables + 1] = k end
  eq(sorted(variables), sorted(want.variables), name .. " variables")
  local count, want_count = 0, 0
  for k, v in pairs(constants) do
    count = count + 1
    eq(v, want.constants[k], name .. "." .. k)
  end
  for _ in pairs(want.constants) do want_count = want_count + 1 end
  eq(count, want_count, name .. " constant count")
  if want.base then eq(getmetatable(registry[name]), registry[want.base], name .. " base") end
end

eq(NO_CHANNEL, -1, "NO_CHANNEL")
eq(INFINITE_LOOP, -1, "INFINITE_LOOP")
eq(PLAY_ONCE, 0, "PLAY_ONCE")

for _, t in ipairs({"SoundStream", "SoundManager", "SoundSource",
                    "sigc::signal1<void,SoundStream*>", "sigc::trackable", "Entity"}) do
  eq(type(registry[t]), "table", t)
  eq(type(registry["const " .. t]), "table", "const " .. t)
end
-- The signal type only passes between the bridge and the sources.
eq(rawget(_G, "sigc::signal1<void,SoundStream*>"), nil, "signal class table")
-- Scripts never create or destroy these objects.
for _, name in ipairs({"SoundSource", "SoundStream", "SoundManager"}) do
  eq(rawget(_G[name], "new"), nil, name .. ".new")
  eq(rawget(_G[name], "delete"), nil, name .. ".delete")
  eq(rawget(_G[name], ".collector"), nil, name .. ".collector")
end
)lua";

TEST(AudioPackage, RegistersTheTypesClassTablesAndConstants) {
  LuaState lua;
  EXPECT_EQ(lua.run(kClassTables), "");
  // Opening it again registers the same entries again.
  EXPECT_EQ(tolua_audio_open(lua.L), 1);
  EXPECT_EQ(lua.run(kClassTables), "");
}

// Argument and self errors as tolua++ words them; none of them reaches the
// manager, which has no device here.
const char* const kErrors = R"lua(
local signal_type = "sigc::signal1<void,SoundStream*>"
local rows = {
  {function() sound_manager:play_sound({}) end, arg_error("play_sound", 2, "table", "string")},
  {function() sound_manager:play_sound() end,
   arg_error("play_sound", 2, "[no object]", "string")},
  -- The name form takes the number as a name and then fails at the flag.
  {function() sound_manager:play_sound(41, 2) end,
   arg_error("play_sound", 3, "number", "boolean")},
  {function() sound_manager:play_sound("a", false, 0, 128, 1.0, true, 7) end,
   arg_error("play_sound", 8, "number", "[no object]")},
  {function() sound_manager:play_sound("a", false, "many") end,
   arg_error("play_sound", 4, "string", "number")},
  {function() SoundManager.play_sound(nil, 41) end, "invalid 'self' in function 'play_sound'"},
  {function() SoundManager.play_sound(nil, "a") end, "invalid 'self' in function 'play_sound'"},
  {function() SoundManager.play_sound(source, 41) end,
   arg_error("play_sound", 1, "SoundSource", "SoundManager")},
  {function() sound_manager:set_music_volume("loud") end,
   arg_error("set_music_volume", 2, "string", "number")},
  {function() sound_manager:play_music() end, arg_error("play_music", 2, "[no object]", "number")},
  {function() SoundManager.stop_music(nil) end, "invalid 'self' in function 'stop_music'"},
  {function() SoundStream.is_playing(nil) end, "invalid 'self' in function 'is_playing'"},
  {function() source.begin_play = nil end, value_error("nil", "value")},
  {function() source.begin_play = 5 end, value_error("number", signal_type)},
  {function() source.end_play = source end, value_error("SoundSource", signal_type)},
}
for i, row in ipairs(rows) do fails(row[1], row[2], "error row " .. i) end
)lua";

TEST(AudioPackage, ArgumentAndSelfErrors) {
  SoundManager manager;
  SoundSource source;
  LuaState lua;
  lua.set_global("sound_manager", &manager, "SoundManager");
  lua.set_global("source", &source, "SoundSource");
  EXPECT_EQ(lua.run(kErrors), "");
}

// Whether the manager's channel is on, for the scripts.
int native_on(lua_State* L) {
  auto* manager = static_cast<SoundManager*>(lua_touserdata(L, lua_upvalueindex(1)));
  const std::string which = luaL_checkstring(L, 1);
  lua_pushboolean(L, which == "music" ? manager->is_music_on() : manager->is_sound_on());
  return 1;
}

TEST(AudioPackage, SignalVariablesAndSettingsWithoutADevice) {
  LuaState lua;
  EXPECT_EQ(lua.run("eq(SoundManager:get_singleton_instance(), nil)"), "");
  SoundManager manager;
  SoundSource source;
  lua.set_global("sound_manager", &manager, "SoundManager");
  lua.set_global("source", &source, "SoundSource");
  lua_pushlightuserdata(lua.L, &manager);
  lua_pushcclosure(lua.L, &native_on, 1);
  lua_setglobal(lua.L, "native_on");
  int ended = 0;
  source.end_play.connect([&](SoundStream*) { ++ended; });
  EXPECT_EQ(lua.run(R"lua(
    eq(SoundManager:get_singleton_instance(), sound_manager, "singleton")
    eq(sound_manager:get_current_music(), -1, "no music")
    -- Reading gives the source's own signal; assigning copies one into it.
    eq(source.end_play, source.end_play, "same signal")
    source.begin_play = source.end_play
    for _, row in ipairs({
      {"set_music_volume", 0, "music", false}, {"set_music_volume", 64, "music", true},
      {"set_music_volume", "0", "music", false}, {"set_music_volume", 0.9, "music", false},
      {"set_sound_volume", 0, "sound", false}, {"set_sound_volume", 3, "sound", true},
    }) do
      sound_manager[row[1]](sound_manager, row[2])
      eq(native_on(row[3]), row[4], row[1] .. "(" .. tostring(row[2]) .. ")")
    end
  )lua"),
            "");
  source.begin_play.emit(nullptr);
  EXPECT_EQ(ended, 1);
}

}  // namespace
