#include "game_engine/common_entities/loading_screen.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "core_engine/resource_system/manager/resource_manager.h"
#include "core_engine/resource_system/retrievers/http/lighttpd_retriever.h"
#include "core_engine/resource_system_extension/bindings/script_manager/script_manager.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/lua_chunk.h"
#include "tests/support/memory_archive.h"

namespace {

// Records (name, transfer rate or -2) of every lua_interface call, and
// (name, ticks so far) in marks; counts the ticks.
const char* const kRecordingScript = R"lua(
calls = {}
marks = {}
ticks = 0
function lua_interface(self, msg, name)
  local field = -2
  if msg ~= nil and msg:is_var("transfer_rate") then field = msg:get_int_var("transfer_rate") end
  calls[#calls + 1] = name .. "=" .. field
  marks[#marks + 1] = name .. "@" .. ticks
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
  std::vector<std::string> calls(const char* table = "calls") {
    return lua_string_list(screen->get_main_state(), table);
  }
  int count_calls(const std::string& call) {
    int n = 0;
    for (const std::string& c : calls()) n += c == call ? 1 : 0;
    return n;
  }
  // The marks of one name: the ticks counted when it was called.
  std::vector<std::string> marks_of(const std::string& name) {
    std::vector<std::string> out;
    for (const std::string& m : calls("marks")) {
      if (m.rfind(name + "@", 0) == 0) out.push_back(m);
    }
    return out;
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
  EXPECT_EQ(count_calls("hide=-2"), 0);
  EXPECT_EQ(resource_manager->count("configure"), 0u);
  send("show");
  send("show");
  EXPECT_EQ(count_calls("show=-2"), 1);
  EXPECT_EQ(shown_signals, 1);
  EXPECT_EQ(resource_manager->count("process_update_list"), 1u);
  EXPECT_TRUE(screen->is_shown());

  send("hide");
  EXPECT_EQ(hidden_signals, 1);
  EXPECT_EQ(count_calls("hide=-2"), 1);
  const std::vector<Message> configure = resource_manager->of_type("configure");
  ASSERT_EQ(configure.size(), 1u);
  EXPECT_EQ(configure[0].get_int_var("yield_cpu"), 1);
  // Still counts as shown: the second show is ignored.
  send("show");
  EXPECT_EQ(shown_signals, 1);
  EXPECT_EQ(count_calls("show=-2"), 1);
  EXPECT_EQ(resource_manager->count("process_update_list"), 1u);

  // Still ticking until delayed_hide, which stops the ticks whatever the
  // flags: disabled here.
  for (int i = 0; i < 10; ++i) world.frame(30);
  const int before = ticks();
  EXPECT_GT(before, 0);
  send("disable");
  send("hide");  // disabled: blocked
  EXPECT_EQ(hidden_signals, 1);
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
  EXPECT_EQ(resource_manager->count("process_update_list"), 2u);
  // Enabled and shown, and again when not shown at all: still called.
  send("delayed_hide");
  send("delayed_hide");
  EXPECT_EQ(count_calls("delayed_hide=-2"), 3);
  EXPECT_FALSE(screen->is_shown());
  const int stopped = ticks();
  for (int i = 0; i < 10; ++i) world.frame(30);
  EXPECT_EQ(ticks(), stopped);
}

TEST_F(LoadingScreenTest, ConfigurationCanTurnItOff) {
  world.vars.set_int_var("cl_show_loading_screen", 0);
  create();
  send("show");
  EXPECT_EQ(shown_signals, 0);
  EXPECT_EQ(count_calls("show=-2"), 0);
  EXPECT_EQ(resource_manager->count("process_update_list"), 0u);
  EXPECT_FALSE(screen->is_shown());
  for (int i = 0; i < 10; ++i) world.frame(30);
  EXPECT_EQ(ticks(), 0);
}

TEST_F(LoadingScreenTest, TicksEveryTwentyMilliseconds) {
  struct Case {
    int64_t step_ms;
    int frames;
    // Frames from one lua_tick to the next.
    int min_gap;
    int max_gap;
  };
  // 5 ms frames: one tick in four or five; 100 ms frames: one a frame.
  bool first = true;
  for (const Case& c : {Case{5, 200, 4, 5}, Case{100, 30, 1, 1}}) {
    SCOPED_TRACE(c.step_ms);
    if (!first) {
      world.manager->kill_entity("loading_screen", 0);
      world.frames();
    }
    // The script source stays with the script manager.
    create(first ? kRecordingScript : nullptr);
    first = false;
    send("show");
    // The first tick after show only sets the time base.
    world.frame(c.step_ms);
    EXPECT_EQ(ticks(), 0);
    int last_tick_frame = 0;
    std::vector<int> gaps;
    for (int frame = 1; frame <= c.frames; ++frame) {
      const int before = ticks();
      world.frame(c.step_ms);
      ASSERT_LE(ticks(), before + 1) << "two ticks in one frame";
      if (ticks() == before) continue;
      if (last_tick_frame != 0) gaps.push_back(frame - last_tick_frame);
      last_tick_frame = frame;
    }
    ASSERT_FALSE(gaps.empty());
    for (int gap : gaps) {
      EXPECT_GE(gap, c.min_gap);
      EXPECT_LE(gap, c.max_gap);
    }
  }
}

// A transfer from a loopback server that drips its body, driven on the
// test's thread between the frames, as the resource manager's iterations
// would drive it.
class LoadingScreenTransferThreads : public LoadingScreenTest {
 protected:
  LoadingScreenTransferThreads()
      : server([](const HttpRequest&) {
          HttpReply reply;
          reply.action = HttpReply::DRIP;
          reply.drip_length = 16u << 20;
          reply.drip_bytes = 512;
          reply.drip_interval_ms = 1;
          return reply;
        }) {}

  void status(const std::vector<std::string>& names, const std::vector<int32_t>& working) {
    auto* msg = new Message;
    msg->set_string_array_var("retriever_names", &names);
    msg->set_int_array_var("retriever_list", &working);
    world.post("set_resource_load_status_list", "loading_screen", 0, msg, "resource_manager", 0);
    world.frames(1);
  }
  // 50 frames of 100 ms, the retriever updated between them; the count
  // the retriever held at each set_transfer_rate call.
  std::vector<uint32_t> second(LighttpdRetriever& http) {
    std::vector<uint32_t> held;
    for (int i = 0; i < 50; ++i) {
      const size_t before = marks_of("set_transfer_rate").size();
      const uint32_t count = http.get_bytes_last_second();
      world.frame(100);
      if (marks_of("set_transfer_rate").size() > before) held.push_back(count);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      http.update();
      http.poll(41);
    }
    return held;
  }

  LoopbackHttpServer server;
};

TEST_F(LoadingScreenTransferThreads, SecondAndTenSecondTicks) {
  create();
  send("show");
  world.frame(100);  // sets the time base
  // Without an "http retriever": no transfer rate, no tick_1s.
  for (int i = 0; i < 499; ++i) world.frame(100);
  EXPECT_EQ(ticks(), 499);
  EXPECT_TRUE(marks_of("tick_10s").empty());
  world.frame(100);
  EXPECT_EQ(ticks(), 500);
  EXPECT_EQ(marks_of("tick_10s"), std::vector<std::string>{"tick_10s@500"});
  EXPECT_TRUE(marks_of("tick_1s").empty());
  EXPECT_TRUE(marks_of("set_transfer_rate").empty());

  // With one: the rate, then tick_1s, on every 50th tick from a show.
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  world.vars.set_str_var("sv_retriever_host", host.c_str());
  LighttpdRetriever http;
  http.request(41, 1, 0, 0);
  ResourceManager manager;
  manager.add_retriever(&http);
  send("delayed_hide");
  send("show");
  world.frame(100);  // a new time base, the counters from zero
  const int base = ticks();
  std::vector<uint32_t> held = second(http);
  EXPECT_EQ(marks_of("set_transfer_rate").back(), "set_transfer_rate@" + std::to_string(base + 50));
  EXPECT_EQ(marks_of("tick_1s"), std::vector<std::string>{"tick_1s@" + std::to_string(base + 50)});
  // Not busy: -1.
  EXPECT_EQ(count_calls("set_transfer_rate=-1"), 1);

  // Busy: the count of the retriever's last second.
  status({"disk retriever", "http retriever"}, {0, 1});
  EXPECT_TRUE(screen->is_http_busy());
  EXPECT_EQ(count_calls("set_status=-2"), 1);
  held = second(http);
  ASSERT_EQ(held.size(), 1u);
  EXPECT_GT(held[0], 0u);
  EXPECT_EQ(calls().rbegin()[1], "set_transfer_rate=" + std::to_string(held[0]));
  EXPECT_EQ(marks_of("tick_1s").size(), 2u);

  // A list without the name keeps the flag; one without its index clears it.
  status({"disk retriever"}, {0});
  EXPECT_TRUE(screen->is_http_busy());
  status({"disk retriever", "http retriever"}, {0});
  EXPECT_FALSE(screen->is_http_busy());
  second(http);
  EXPECT_EQ(calls().rbegin()[1], "set_transfer_rate=-1");
  EXPECT_EQ(count_calls("set_transfer_rate=-1"), 2);
}

TEST_F(LoadingScreenTest, BrokenScriptAndNetworkSenders) {
  testing::internal::CaptureStdout();
  create(nullptr);
  EXPECT_NE(
      testing::internal::GetCapturedStdout().find("Error loading the 'loading screen' lua file!"),
      std::string::npos);
  EXPECT_TRUE(LoadingScreen::exists());
  // Every later call fails and says so at INFO, once.
  for (const char* type :
       {"set_text", "show", "set_bar_value", "hide", "update_list_status", "delayed_hide"}) {
    SCOPED_TRACE(type);
    world.logger.take();
    send(type);
    int failed = 0;
    for (const auto& call : world.logger.take()) {
      if (call.message.rfind("loading screen: lua_interface failed: ", 0) != 0) continue;
      ++failed;
      EXPECT_EQ(call.level, Logger::INFO);
      EXPECT_EQ(call.module, "LuaHelpers");
      EXPECT_EQ(call.source, "core_engine/misc/lua/lua_helpers");
    }
    EXPECT_EQ(failed, 1);
  }

  // Whatever runs script code is refused from the network, with a line.
  lua_State* L = screen->get_main_state();
  ASSERT_EQ(luaL_dostring(L, kRecordingScript), 0);
  const int shown_before = shown_signals;
  const int hidden_before = hidden_signals;
  const char* const refused[] = {"show",
                                 "hide",
                                 "delayed_hide",
                                 "set_text",
                                 "set_bottom_text",
                                 "set_extra_text",
                                 "set_bar_value",
                                 "set_image_texture",
                                 "set_title",
                                 "set_background",
                                 "set_realm",
                                 "set_resource_load_status_list",
                                 "update_list_status"};
  for (const char* type : refused) {
    SCOPED_TRACE(type);
    world.logger.take();
    send(type, true);
    EXPECT_TRUE(resource_test::World::contains(world.log_lines(Logger::WARNING),
                                               std::string("Refused ") + type));
  }
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(shown_signals, shown_before);
  EXPECT_EQ(hidden_signals, hidden_before);
  send("disable", true);  // stays open
  EXPECT_FALSE(screen->is_enabled());
  send("enable", true);
  EXPECT_TRUE(screen->is_enabled());
  send("set_title");
  EXPECT_EQ(calls(), std::vector<std::string>{"set_title=-2"});
  // Exists until its destruction notice, which reaches the script.
  world.manager->kill_entity("loading_screen", 0);
  world.frames();
  EXPECT_FALSE(LoadingScreen::exists());
}

}  // namespace
