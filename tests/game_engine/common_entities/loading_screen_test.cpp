#include "game_engine/common_entities/loading_screen.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "core_engine/resource_system/manager/resource_manager.h"
#include "core_engine/resource_system/retrievers/http/lighttpd_retriever.h"
#include "core_engine/resource_system_extension/bindings/script_manager/script_manager.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/support/memory_archive.h"

namespace {

// Records (name, transfer rate or -2) of every lua_interface call, counts
// the ticks.
const char* const kRecordingScript = R"lua(
calls = {}
ticks = 0
function lua_interface(self, msg, name)
  local field = -2
  if msg ~= nil and msg:is_var("transfer_rate") then field = msg:get_int_var("transfer_rate") end
  calls[#calls + 1] = name .. "=" .. field
end
function lua_tick() ticks = ticks + 1 end
)lua";

// A loading screen on the real entity system and a manual clock, with its
// script in a script source and a recorder as "resource_manager".
class LoadingScreenTest : public testing::Test {
 protected:
  void SetUp() override { resource_manager = world.add_recorder("resource_manager", 0); }
  void TearDown() override { world.system.reset(); }

  LoadingScreen* create(const char* script = kRecordingScript) {
    if (script) {
      auto source = std::make_unique<MemoryArchive>();
      source->add_file(LoadingScreen::kScriptPath, script, std::string(script).size());
      EXPECT_TRUE(scripts.add_script_source(source.get()));
      source.release();
    }
    world.manager->create_entity("loading_screen", 0, make_loading_screen().release(), nullptr);
    screen = static_cast<LoadingScreen*>(world.manager->get_entity("loading_screen", 0));
    screen->shown_signal.connect([this] { ++shown_signals; });
    screen->hidden_signal.connect([this] { ++hidden_signals; });
    world.frames();
    return screen;
  }
  void send(const char* type, bool from_network = false) {
    auto* msg = new Message;
    msg->set_from_network(from_network);
    world.post(type, "loading_screen", 0, msg, "game_app", 0);
    // One frame for the message, one for what it sends on.
    world.frames(2);
  }
  std::vector<std::string> calls() {
    lua_State* L = screen->get_main_state();
    std::vector<std::string> out;
    lua_getglobal(L, "calls");
    for (int i = 1; lua_istable(L, -1); ++i) {
      lua_rawgeti(L, -1, i);
      if (!lua_isstring(L, -1)) {
        lua_pop(L, 1);
        break;
      }
      out.push_back(lua_tostring(L, -1));
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return out;
  }
  int count_calls(const std::string& call) {
    int n = 0;
    for (const std::string& c : calls()) n += c == call ? 1 : 0;
    return n;
  }
  int ticks() {
    lua_State* L = screen->get_main_state();
    lua_getglobal(L, "ticks");
    const int n = static_cast<int>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    return n;
  }

  resource_test::World world;
  ScriptManager scripts;
  resource_test::Recorder* resource_manager = nullptr;
  LoadingScreen* screen = nullptr;
  int shown_signals = 0;
  int hidden_signals = 0;
};

TEST_F(LoadingScreenTest, CreationRunsTheScriptAndRegisters) {
  EXPECT_FALSE(LoadingScreen::exists());
  ASSERT_NE(create(), nullptr);
  EXPECT_TRUE(LoadingScreen::exists());
  EXPECT_EQ(calls(), std::vector<std::string>{"create=-2"});
  EXPECT_EQ(resource_manager->count("register_for_resource_load_status_updates"), 1u);
  lua_State* L = screen->get_main_state();
  for (const char* global : {"player_instance", "gui_from_xml", "dofile", "script_exists"}) {
    lua_getglobal(L, global);
    EXPECT_FALSE(lua_isnil(L, -1)) << global;
    lua_pop(L, 1);
  }
  world.manager->kill_entity("loading_screen", 0);
  world.frames();
  EXPECT_FALSE(LoadingScreen::exists());
}

TEST_F(LoadingScreenTest, ShowHideAndDelayedHide) {
  create();
  send("hide");  // before show: nothing
  EXPECT_EQ(hidden_signals, 0);
  send("show");
  send("show");
  EXPECT_EQ(count_calls("show=-2"), 1);
  EXPECT_EQ(shown_signals, 1);
  EXPECT_EQ(resource_manager->count("process_update_list"), 1u);
  EXPECT_TRUE(screen->is_shown());

  send("hide");
  EXPECT_EQ(hidden_signals, 1);
  const std::vector<Message> configure = resource_manager->of_type("configure");
  ASSERT_EQ(configure.size(), 1u);
  EXPECT_EQ(configure[0].get_int_var("yield_cpu"), 1);
  send("show");  // still counts as shown
  EXPECT_EQ(shown_signals, 1);

  // Still ticking until delayed_hide, which stops the ticks.
  for (int i = 0; i < 10; ++i) world.frame(30);
  const int before = ticks();
  EXPECT_GT(before, 0);
  send("disable");
  send("delayed_hide");
  EXPECT_FALSE(screen->is_shown());
  EXPECT_EQ(count_calls("delayed_hide=-2"), 1);
  for (int i = 0; i < 10; ++i) world.frame(30);
  EXPECT_EQ(ticks(), before);
  // Disabled: show is blocked.
  send("show");
  EXPECT_EQ(shown_signals, 1);
  send("enable");
  send("show");
  EXPECT_EQ(shown_signals, 2);
}

TEST_F(LoadingScreenTest, ConfigurationCanTurnItOff) {
  world.vars.set_int_var("cl_show_loading_screen", 0);
  create();
  send("show");
  EXPECT_EQ(shown_signals, 0);
  EXPECT_EQ(count_calls("show=-2"), 0);
  EXPECT_EQ(resource_manager->count("process_update_list"), 0u);
}

TEST_F(LoadingScreenTest, TicksEveryTwentyMilliseconds) {
  struct Case {
    int64_t step_ms;
    int frames;
    int min_ticks;
    int max_ticks;
  };
  // 5 ms frames: one tick in four or five; 100 ms frames: one a frame.
  bool first = true;
  for (const Case& c : {Case{5, 200, 40, 50}, Case{100, 30, 29, 29}}) {
    SCOPED_TRACE(c.step_ms);
    if (!first) {
      world.manager->kill_entity("loading_screen", 0);
      world.frames();
    }
    // The script source stays with the script manager.
    create(first ? kRecordingScript : nullptr);
    first = false;
    send("show");
    for (int i = 0; i < c.frames; ++i) world.frame(c.step_ms);
    EXPECT_GE(ticks(), c.min_ticks);
    EXPECT_LE(ticks(), c.max_ticks);
  }
}

TEST_F(LoadingScreenTest, SecondAndTenSecondTicks) {
  create();
  send("show");
  world.frame(100);  // sets the time base
  // Without an "http retriever": no transfer rate, no tick_1s.
  for (int i = 0; i < 499; ++i) world.frame(100);
  EXPECT_EQ(ticks(), 499);
  EXPECT_EQ(count_calls("tick_10s=-2"), 0);
  world.frame(100);
  EXPECT_EQ(ticks(), 500);
  EXPECT_EQ(count_calls("tick_10s=-2"), 1);
  EXPECT_EQ(count_calls("tick_1s=-2"), 0);
  for (const std::string& c : calls()) EXPECT_EQ(c.find("set_transfer_rate"), std::string::npos);

  // With one: -1 while not busy, its last second's count while busy.
  world.vars.set_str_var("sv_retriever_host", "");
  LighttpdRetriever http;
  ResourceManager manager;
  manager.add_retriever(&http);
  for (int i = 0; i < 50; ++i) world.frame(100);
  EXPECT_EQ(count_calls("set_transfer_rate=-1"), 1);
  EXPECT_EQ(count_calls("tick_1s=-2"), 1);
  auto* status = new Message;
  const std::vector<std::string> names = {"disk retriever", "http retriever"};
  const std::vector<int32_t> working = {1};
  status->set_string_array_var("retriever_names", &names);
  status->set_int_array_var("retriever_list", &working);
  world.post("set_resource_load_status_list", "loading_screen", 0, status, "resource_manager", 0);
  world.frames(1);
  EXPECT_TRUE(screen->is_http_busy());
  EXPECT_EQ(count_calls("set_status=-2"), 1);
  for (int i = 0; i < 50; ++i) world.frame(100);
  EXPECT_EQ(count_calls("set_transfer_rate=" + std::to_string(http.get_bytes_last_second())), 1);
}

TEST_F(LoadingScreenTest, BrokenScriptAndNetworkSenders) {
  testing::internal::CaptureStdout();
  create(nullptr);
  EXPECT_NE(
      testing::internal::GetCapturedStdout().find("Error loading the 'loading screen' lua file!"),
      std::string::npos);
  EXPECT_TRUE(LoadingScreen::exists());
  world.logger.take();
  send("set_text");
  EXPECT_TRUE(
      resource_test::World::contains(world.log_lines(), "loading screen: lua_interface failed: "));

  lua_State* L = screen->get_main_state();
  ASSERT_EQ(luaL_dostring(L, kRecordingScript), 0);
  for (const char* type : {"show", "set_text", "set_realm", "update_list_status", "delayed_hide"}) {
    send(type, true);
  }
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(shown_signals, 0);
  send("disable", true);  // stays open
  EXPECT_FALSE(screen->is_enabled());
  send("set_title");
  EXPECT_EQ(calls(), std::vector<std::string>{"set_title=-2"});
}

}  // namespace
