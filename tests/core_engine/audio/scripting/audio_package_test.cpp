/*
 * Runs Lua chunks against the tolua++ audio bindings and checks both what a script sees and what
 * the C++ sound manager then does. LuaState::run turns a failing chunk into its error text, so a
 * test expects an empty string from it. The tests up to the fixture work on the class tables, the
 * argument checks and the settings without an output device. The fixture tests build an entity
 * world whose manager plays ramp streams, start or stop sounds from a script, and step frames
 * until a signal, a message or a stream count shows the effect. Handles that scripts keep must
 * turn empty once their C++ object is destroyed.
 */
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
#include "tests/support/run_frames_until.h"
#include "tests/support/voice_link_lock.h"

namespace {

// A Lua state with the standard libraries, the audio package and the test
// helpers.
class LuaState {
 public:
  // The libraries come first, since the helper chunk and the test chunks run on top of them. The
  // chunks below call eq and fails without defining them, so the helpers must be loaded before a
  // test runs its own chunk.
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
    // A failed load skips the call. Either failure leaves one value, the error, on the stack; a
    // chunk that ran leaves nothing, because zero results are asked for. The stack is thus level
    // again on both paths and run can be called repeatedly.
    if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
      // The text is copied before the pop, as Lua may free its own string once it is off the
      // stack.
      std::string error = lua_tostring(L, -1);
      lua_pop(L, 1);
      return error;
    }
    return "";
  }

  // Wraps the bare pointer without copying the object or taking ownership, so the object must live
  // as long as scripts use the global. The type has to be a name the package registered, because
  // the bindings check self and arguments against it.
  void set_global(const char* name, void* object, const char* type) {
    tolua_pushusertype(L, object, type);
    lua_setglobal(L, name);
  }

  // Public so that tests can push values and closures with the C API where run is not enough.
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

local registry = debug.getregistry()
for name, want in pairs(expected) do
  check_class_members(name, want)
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
  // No SoundManager exists in this test: the class tables and constants must come from opening the
  // package alone.
  LuaState lua;
  EXPECT_EQ(lua.run(kClassTables), "");
  // Opening it again registers the same entries again.
  EXPECT_EQ(tolua_audio_open(lua.L), 1);
  // The full check is repeated, so a second open that lost a member or changed a constant would
  // fail here.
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
  // Manager and source are declared before the Lua state, so the state that holds their pointers
  // is closed first.
  SoundManager manager;
  SoundSource source;
  LuaState lua;
  lua.set_global("sound_manager", &manager, "SoundManager");
  // Serves two kinds of rows: as a self of the wrong class for play_sound, and as the owner of the
  // signal variables that get nil, a number or a SoundSource assigned.
  lua.set_global("source", &source, "SoundSource");
  EXPECT_EQ(lua.run(kErrors), "");
}

// Whether the manager's channel is on, for the scripts.
int native_on(lua_State* L) {
  // The manager travels as the closure's first upvalue, a light userdata bound when the test
  // registers this function, so scripts pass only the channel name.
  auto* manager = static_cast<SoundManager*>(lua_touserdata(L, lua_upvalueindex(1)));
  const std::string which = luaL_checkstring(L, 1);
  // Only "music" selects the music channel; any other string asks about the sound channel.
  lua_pushboolean(L, which == "music" ? manager->is_music_on() : manager->is_sound_on());
  return 1;
}

TEST(AudioPackage, SignalVariablesAndSettingsWithoutADevice) {
  LuaState lua;
  // The Lua state is made before the manager here so that the singleton can be read as nil first.
  // The chunk below reads it again once a manager exists.
  EXPECT_EQ(lua.run("eq(SoundManager:get_singleton_instance(), nil)"), "");
  SoundManager manager;
  SoundSource source;
  lua.set_global("sound_manager", &manager, "SoundManager");
  lua.set_global("source", &source, "SoundSource");
  lua_pushlightuserdata(lua.L, &manager);
  // The closure takes the light userdata off the stack and keeps it as upvalue 1, which native_on
  // reads back.
  lua_pushcclosure(lua.L, &native_on, 1);
  lua_setglobal(lua.L, "native_on");
  int ended = 0;
  // Connected before the script assigns end_play to begin_play, so that the assigned signal
  // already carries this slot.
  source.end_play.connect([&](SoundStream*) { ++ended; });
  // The volume rows run in order on one manager. Music goes off at 0 and on at 64, the string "0"
  // is read as a number and turns it off, and 0.9 is cut to 0 and leaves it off; rounding up to 1
  // would switch it on. For sound, 3 is enough to turn the channel on.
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
  // The slot was connected to end_play only, so a count of 1 after emitting begin_play proves that
  // the script's assignment carried it over.
  source.begin_play.emit(nullptr);
  EXPECT_EQ(ended, 1);
}

// The sound manager with the test's ramp decoder for all data.
class RampSoundManager : public SoundManager {
 protected:
  // Only the size of the data is passed on; its contents are not decoded, which lets one block of
  // zero bytes stand for every sound.
  std::unique_ptr<SoundStream> new_decoder(SoundData* data, const SoundRequest& request) override {
    return std::make_unique<RampStream>(request, static_cast<int32_t>(data->get_size()));
  }
};

// The Lua chunks spell these ids as plain numbers, so a change here must be made in the scripts
// too.
constexpr int32_t kLong = 41, kOther = 43, kNamed = 44, kTheme = 51;

// A real entity system on a manual clock with the sound manager made by the
// entity manager, sounds in its bank that outlast every test (the ramp
// decoder plays them), output to the wave back end, and a Lua state that
// holds the manager as `sound_manager`.
class AudioScriptThreads : public testing::Test {
 protected:
  void SetUp() override {
    use_wave_output_config();
    // Passing true resets variables that already have a value to their defaults. The two volumes
    // must therefore be set after this call, or music would be back at 64 instead of 128.
    register_sound_variables(world.vars, true);
    // The factory makes the entity a RampSoundManager, which is what makes the static_cast of the
    // entity to SoundManager below valid.
    world.manager->register_entity_type("sound_manager",
                                        [] { return std::make_unique<RampSoundManager>(); });
    world.add_recorder("list_manager", 0);
    // Borrowing keeps a pointer to the vector's bytes instead of a copy, so the vector must
    // neither be resized nor go away while the sound is in use.
    sound.borrow(bytes.data(), bytes.size());
    world.vars.set_int_var("snd_sound_volume", 128);
    world.vars.set_int_var("snd_music_volume", 128);
    world.manager->initialize_entity("sound_manager", 0, "sound_manager", nullptr);
    m = static_cast<SoundManager*>(world.manager->get_entity("sound_manager", 0));
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->is_running());
    // All four ids share the one SoundData. Tests tell the streams apart by sound id, not by
    // content.
    for (int32_t id : {kLong, kOther, kNamed, kTheme}) m->get_sound_bank()->store(id, &sound);
    lua.set_global("sound_manager", m, "SoundManager");
  }
  // Runs before the fixture's members are destroyed, so the link is closed while voice_lock is
  // still held.
  void TearDown() override { close_voice_link(); }

  void frame() { world.frame(20); }

  // Frames until `done`, within a generous real-time deadline.
  bool run_until(const std::function<bool()>& done) {
    // Tests assert on the result, since false means that the deadline passed before the condition
    // held.
    return run_frames_until(done, [this] { frame(); });
  }

  // Held for the whole test: the manager opens the voice-chat link.
  VoiceLinkLock voice_lock;
  resource_test::World world;
  // 1 << 22 is 4,194,304 bytes, which still fits the int32_t length handed to RampStream.
  const std::vector<uint8_t> bytes = std::vector<uint8_t>(1 << 22);
  SoundData sound;
  // Owned by the world's entity manager; the fixture only looks it up.
  SoundManager* m = nullptr;
  // The last member is destroyed first, so the Lua state closes while the manager behind its
  // global still exists.
  LuaState lua;
};

TEST_F(AudioScriptThreads, PlaySoundStartsOneStreamFromTheScriptArguments) {
  // Read as a name, "41" would play another sound.
  m->get_sound_bank()->map_name("41", kOther);
  m->get_sound_bank()->map_name("rain", kNamed);
  SoundSource* ambient = m->get_ambient_source();
  std::atomic<int32_t> begun{0};
  // begin_play may be emitted on the sound thread, hence the atomic. The slot keeps the id instead
  // of the pointer, and the test looks the stream up again through the manager.
  ambient->begin_play.connect([&](SoundStream* s) { begun.store(s->get_stream_id()); });
  struct Row {
    const char* script;
    int32_t sound_id, loops, vol;
    float pitch;
    bool spatial;
  };
  // Arguments left out give 0 loops, volume 128, pitch 1.0 and spatial on, whereas an explicit nil
  // for spatial counts as false. Numbers are cut toward zero: 41.9 plays sound 41, -1.7 becomes -1
  // loops and 100.5 becomes volume 100. The number 41 and the string '41' must both reach kLong,
  // although a sound named "41" is mapped to kOther.
  const Row rows[] = {
      {"sound_manager:play_sound(41)", kLong, 0, 128, 1.0f, true},
      {"sound_manager:play_sound('41')", kLong, 0, 128, 1.0f, true},
      {"sound_manager:play_sound('rain')", kNamed, 0, 128, 1.0f, true},
      {"sound_manager:play_sound('rain', true, 2, 64, 0.5, nil)", kNamed, 2, 64, 0.5f, false},
      {"sound_manager:play_sound(41.9, nil, -1.7, 100.5)", kLong, -1, 100, 1.0f, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.script);
    // Zero means that no stream has begun. Without the reset, the wait below would end at once on
    // the id of the previous row.
    begun.store(0);
    ASSERT_EQ(lua.run(row.script), "");
    ASSERT_TRUE(run_until([&] { return begun.load() != 0; }));
    // The sound is already in the bank, so no request may be left waiting, even in the row that
    // passes true as the flag.
    EXPECT_EQ(m->get_pending_request_count(), 0u);
    EXPECT_EQ(m->get_active_stream_count(), 1u);
    SoundStream* stream = m->get_stream(begun.load());
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->get_source(), ambient);
    EXPECT_EQ(stream->get_sound_id(), row.sound_id);
    EXPECT_EQ(stream->get_loops(), row.loops);
    EXPECT_EQ(stream->get_volume(), row.vol);
    // Exact comparison is fine here, as 0.5 and 1.0 have exact float values.
    EXPECT_EQ(stream->get_pitch(), row.pitch);
    EXPECT_EQ(stream->is_spatial(), row.spatial);
    EXPECT_FALSE(stream->is_paused());
    m->stop_stream(ambient);
    // The stream must be gone before the next row, or that row would count two active streams
    // instead of one.
    ASSERT_TRUE(run_until([&] { return m->get_active_stream_count() == 0; }));
  }
}

TEST_F(AudioScriptThreads, PlayMusicLoopsWithoutEndAndIgnoresTheSameMusic) {
  SoundSource* music = m->get_music_source();
  std::atomic<int32_t> begun{0};
  music->begin_play.connect([&](SoundStream* s) { begun.store(s->get_stream_id()); });
  ASSERT_EQ(lua.run("eq(sound_manager:get_current_music(), -1); sound_manager:play_music(51)"), "");
  // Waits for the signal and for the manager's current music together, as the test relies on both
  // from here on.
  ASSERT_TRUE(run_until([&] { return begun.load() != 0 && m->get_current_music() == kTheme; }));
  SoundStream* stream = m->get_stream(begun.load());
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->get_source(), music);
  EXPECT_EQ(stream->get_loops(), SoundRequest::INFINITE_LOOP);
  EXPECT_EQ(stream->get_volume(), 128);
  EXPECT_FALSE(stream->is_spatial());

  // Asks for the same music with another loop count. The id alone decides, so the call is dropped
  // and the endless stream plays on.
  ASSERT_EQ(lua.run("sound_manager:play_music(51, PLAY_ONCE)"), "");
  // Checked before another frame runs, so a request that the call had queued would still show in
  // one of these counts.
  EXPECT_EQ(m->get_pending_request_count(), 0u);
  EXPECT_EQ(m->get_active_stream_count(), 1u);
  // The same pointer under the same id shows that the first stream was not replaced.
  EXPECT_EQ(m->get_stream(begun.load()), stream);

  // The current music reads -1 within the same chunk, while the stream itself goes away only over
  // the following frames.
  ASSERT_EQ(lua.run("sound_manager:stop_music(); eq(sound_manager:get_current_music(), -1)"), "");
  ASSERT_TRUE(run_until([&] { return m->get_active_stream_count() == 0; }));
}

TEST_F(AudioScriptThreads, BankMembersReachTheManager) {
  // Receives the load request that the script triggers at its end, so it has to be in the world
  // before the chunk runs.
  resource_test::Recorder* resources = world.add_recorder("resource_manager", 0);
  m->get_sound_bank()->map_name("rain", kNamed);
  // Ids are cut toward zero like other numbers: the string "41.5" finds sound 41, and the load of
  // 99.6 asks for 99. The unload comes after the loaded checks because it removes 41 from the
  // bank.
  ASSERT_EQ(lua.run(R"lua(
    eq(sound_manager:get_sound_id_by_name("rain"), 44, "id by name")
    -- The name is taken by value: it does not come back as a result.
    eq(select("#", sound_manager:get_sound_id_by_name("rain")), 1, "result count")
    eq(sound_manager:get_sound_id_by_name(nil), 0, "nil name")
    eq(sound_manager:is_sound_loaded(41), true, "loaded")
    eq(sound_manager:is_sound_loaded("41.5"), true, "loaded, numeric string")
    eq(sound_manager:is_sound_loaded(99), false, "not loaded")
    sound_manager:unload_sound(41)
    eq(sound_manager:is_sound_loaded(41), false, "unloaded")
    sound_manager:request_sound_load(99.6)
  )lua"),
            "");
  // The request travels as a message, so frames must run before the recorder has it.
  ASSERT_TRUE(run_until([&] { return resources->count("request_resource_load") > 0; }));
  EXPECT_EQ(resources->of_type("request_resource_load").front().get_int_array_var("id_list"),
            std::vector<int32_t>{99});
}

// Both volumes at 0 close the device, which destroys the named sources.
TEST_F(AudioScriptThreads, SourceHeldByAScriptIsEmptiedWhenTheDeviceCloses) {
  // A handle made on the C++ side for the same source, to compare with the one the script fetches.
  // The chunk sets it to nil afterwards, since the source is about to be destroyed.
  lua.set_global("native_ambient", m->get_ambient_source(), "SoundSource");
  ASSERT_EQ(lua.run(R"lua(
    source = sound_manager:get_sound_source("ambient")
    eq(source, native_ambient, "the ambient source")
    eq(source.begin_play ~= nil, true, "signal")
    native_ambient = nil
  )lua"),
            "");
  world.vars.set_int_var("snd_sound_volume", 0);
  world.vars.set_int_var("snd_music_volume", 0);
  // No frame runs between setting the variables and this check: the manager closes the device as
  // soon as the second volume reaches 0.
  ASSERT_FALSE(m->is_initialized());
  // Kept as a string because it runs twice, once after the close and once after the device is open
  // again. The assignment takes its signal from another source, so the value is valid and the
  // error can only come from the emptied self.
  const char* const stale = R"lua(
    fails(function() return source.begin_play end,
          "invalid 'self' in accessing variable 'begin_play'")
    fails(function() source.end_play = sound_manager:get_sound_source("other").end_play end,
          "invalid 'self' in accessing variable 'end_play'")
  )lua";
  EXPECT_EQ(lua.run(stale), "");

  // Sources made again are new objects; the old handle stays empty.
  world.vars.set_int_var("snd_sound_volume", 64);
  // One channel above 0 is enough to open the device: sound is at 64 while music stays at 0.
  ASSERT_TRUE(m->is_initialized());
  // rawequal compares the Lua values themselves without metamethods, so the new source must come
  // with a new handle and not a revived old one.
  EXPECT_EQ(lua.run(R"lua(
    local fresh = sound_manager:get_sound_source("ambient")
    eq(fresh.begin_play ~= nil, true, "fresh source")
    eq(rawequal(fresh, source), false, "a new value")
  )lua"),
            "");
  // Run again while a live source named "ambient" exists, to show that the old handle is not tied
  // to the new object by name.
  EXPECT_EQ(lua.run(stale), "");
}

// A stream handed to a script (as the signal bridge does), driven from it,
// then stopped: the manager deletes it on a frame.
TEST_F(AudioScriptThreads, StreamHeldByAScriptIsEmptiedWhenTheFrameDeletesIt) {
  SoundSource* ambient = m->get_ambient_source();
  std::atomic<int32_t> begun{0};
  // A plain bool is enough, unlike the atomic above: end_play is emitted on the main thread,
  // during the frames that run_until steps.
  bool ended = false;
  ambient->begin_play.connect([&](SoundStream* s) { begun.store(s->get_stream_id()); });
  ambient->end_play.connect([&](SoundStream*) { ended = true; });
  m->play_sound(kLong, false, SoundRequest::PLAY_ONCE, 128, 1.0f, true);
  ASSERT_TRUE(run_until([&] { return begun.load() != 0; }));
  SoundStream* stream = m->get_stream(begun.load());
  ASSERT_NE(stream, nullptr);
  lua.set_global("stream", stream, "SoundStream");
  // Pushing the pointer only creates the handle. This call makes the Lua state follow the stream's
  // life, so that the handle is emptied on deletion; it needs the same state and type name as the
  // push.
  script_watch_object(lua.L, stream, "SoundStream");

  ASSERT_EQ(lua.run(R"lua(
    eq(stream:is_playing(), true, "playing")
    stream:set_volume(90.7)
    stream:set_pitch(0.75)
    stream:pause()
  )lua"),
            "");
  // 90.7 is cut to 90, while the pitch keeps its fraction.
  EXPECT_EQ(stream->get_volume(), 90);
  EXPECT_EQ(stream->get_pitch(), 0.75f);
  EXPECT_TRUE(stream->is_paused());
  ASSERT_EQ(lua.run("eq(stream:play(), true, 'play'); stream:stop()"), "");
  // stop marks the stream finished at once but does not delete it, so the pointer is still valid
  // here. After the frames below it must not be used.
  EXPECT_TRUE(stream->is_finished());
  ASSERT_TRUE(run_until([&] { return ended; }));
  EXPECT_EQ(m->get_stream(begun.load()), nullptr);

  // Each member is called through the emptied handle with arguments that would otherwise be valid,
  // so the only error possible is the one about self. The member's name also labels the row.
  EXPECT_EQ(lua.run(R"lua(
    for _, row in ipairs({{"play"}, {"pause"}, {"stop"}, {"is_playing"}, {"set_volume", 1},
                          {"set_pitch", 1}}) do
      local name = row[1]
      fails(function() stream[name](stream, unpack(row, 2)) end,
            "invalid 'self' in function '" .. name .. "'", name)
    end
  )lua"),
            "");
}

}  // namespace
