// The Info applet on the real entity system and timers, its window on a
// screen of the recording back end with the offscreen SDL window, fed by
// messages as the player connection, the game core and the local player
// send them.
#include "tools/internal/applets/info_applet/info_applet.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/entity_system.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/network/network_core.h"
#include "core_engine/resource_system/manager/resource_manager.h"
#include "core_engine/resource_system/retrievers/http/lighttpd_retriever.h"
#include "tests/core_engine/gui/input/platform_input_fixture.h"
#include "tests/support/loopback_http_server.h"

namespace {

const RGBA_Color kOrange(255, 120, 0, 255);

// Holds an entity system with one InfoApplet in it. The applet pointer is borrowed and must not be
// used once TearDown has reset the system.
class InfoAppletTest : public PlatformInputTest {
 protected:
  void SetUp() override {
    PlatformInputTest::SetUp();
    system = std::make_unique<EntitySystem>();
    auto made = std::make_unique<InfoApplet>();
    applet = made.get();
    ASSERT_TRUE(system->get_entity_manager()->create_entity("Info", 0, made.get(), nullptr));
    // Ownership passes to the entity system only on success: a failed assertion returns before
    // this line, and made still deletes the applet.
    made.release();
    applet->set_screen(screen.get());
    ASSERT_NE(applet->get_window(), nullptr);
  }
  void TearDown() override {
    // The entity system goes before the base fixture's TearDown, so that the applet ends while the
    // things that fixture set up are still in place.
    system.reset();
    PlatformInputTest::TearDown();
  }

  InfoWindow& window() { return *applet->get_window(); }
  // A null msg stands for an empty message. When input_message answers false the message is
  // destroyed here, otherwise the applet has taken it over; either way the caller must not touch
  // msg afterwards.
  void deliver(const char* type, Message* msg = nullptr) {
    if (!msg) msg = new Message;
    msg->set_sender("tester", 0);
    if (!applet->input_message(type, msg)) Message::destroy(msg);
  }
  // Milliseconds of time in frames of 20 ms.
  void run_ms(int milliseconds) {
    // The time is rounded up to whole frames: 1000 gives 50 updates, while 30 gives two, so 40 ms.
    // The clock moves before each update, so the timers see the new time without any real waiting.
    for (int done = 0; done < milliseconds; done += 20) {
      clock->advance_milliseconds(20);
      timer->update();
    }
  }
  static std::vector<std::string> texts(const std::vector<std::unique_ptr<Label>>& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines) out.push_back(line->get_text());
    return out;
  }

  std::unique_ptr<EntitySystem> system;
  InfoApplet* applet = nullptr;
};

TEST_F(InfoAppletTest, BuildsTheElevenChildrenInOrderHiddenAndLettingInputThrough) {
  EXPECT_FALSE(window().is_visible());
  EXPECT_FALSE(applet->is_shown());
  EXPECT_EQ(window().get_parent(), screen.get());
  EXPECT_GE(window().get_priority(), 3);
  const std::vector<Box::Record>& records = window().get_main_box().get_records();
  // The children are compared by address, so this list fixes their order in the main box, not just
  // their presence.
  const std::vector<Widget*> order = {
      &window().get_fps_label(),          &window().get_cpu_label(),
      &window().get_vm_label(),           &window().get_server_cpu_label(),
      &window().get_online_users_label(), &window().get_zone_box(),
      &window().get_client_box(),         &window().get_polygon_label(),
      &window().get_position_label(),     &window().get_rotation_label(),
      &window().get_network_label()};
  // A wrong count stops the test here, before the loop could index past the end of the records.
  ASSERT_EQ(records.size(), order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(records[i].child, order[i]) << i;
    EXPECT_TRUE(records[i].expand) << i;
  }

  // The state a label has before any message arrives. The zone and client boxes are not labels, so
  // nine rows cover the eleven children.
  struct Row {
    Label* label;
    const char* text;
    RGBA_Color color;
    bool shadow;
    bool visible;
  };
  // The server CPU and online user lines are the two that start hidden; they wait for a server
  // status that carries their value.
  const std::vector<Row> rows = {
      {&window().get_fps_label(), "FPS: 0", kOrange, true, true},
      {&window().get_cpu_label(), "CPU: 0%", RGBA_Color(0, 255, 0, 255), true, true},
      {&window().get_vm_label(), "VM: 0.0 MB", RGBA_Color(100, 100, 255, 255), true, true},
      {&window().get_server_cpu_label(), "Server CPU: 0%", RGBA_Color(0, 255, 0, 255), true, false},
      {&window().get_online_users_label(), "Online users: 0", RGBA_Color(0, 255, 0, 255), true,
       false},
      {&window().get_polygon_label(), "Polys: 0", kOrange, false, true},
      {&window().get_position_label(), "Pos: unknown", kOrange, true, true},
      {&window().get_rotation_label(), "Rot: 0", kOrange, true, true},
      {&window().get_network_label(), "Net usage: 0 U, 0 D", kOrange, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(row.label->get_text(), row.text);
    EXPECT_EQ(row.label->get_color(), row.color);
    EXPECT_EQ(row.label->get_shadow(), row.shadow);
    // The window itself is still hidden at this point, so a label's is_visible answers for the
    // label's own flag and not for its parents.
    EXPECT_EQ(row.label->is_visible(), row.visible);
    EXPECT_EQ(row.label->get_justify(), 2);
    EXPECT_TRUE(row.label->get_skip_on_input());
  }
  const StyleBox& style = window().get_style_main();
  EXPECT_EQ(style.get_mode(), 1);
  EXPECT_EQ(style.get_flat_center_color(), RGBA_Color(0, 0, 0, 150));
  EXPECT_FALSE(window().get_close_button()->is_visible());
  EXPECT_FALSE(window().get_min_button()->is_visible());
  EXPECT_FALSE(window().get_max_med_button()->is_visible());
  EXPECT_FALSE(window().is_titlebar_visible());
  EXPECT_FALSE(window().is_resize_allowed());
  // There is no title bar and no visible button, yet the window can still be dragged, which is how
  // it can come to leave the screen.
  EXPECT_TRUE(window().is_drag_allowed());
  EXPECT_FALSE(window().get_dockable());
}

TEST_F(InfoAppletTest, ToggleShowsAtTheTopRightAndRunsTheFrameTimerOnlyWhileShown) {
  // The two timers differ: the frame stats timer runs from the start, shown or not, while the
  // render stats timer starts and stops with the window.
  EXPECT_TRUE(applet->get_frame_stats_timer().is_started());
  EXPECT_FALSE(applet->get_render_stats_timer().is_started());
  // These are set before the window is shown and differ from the initial zeros, so the texts below
  // reveal which refresh has already happened.
  renderer->fps = 42;
  renderer->last_frame_polygons = 1234;

  deliver("toggle_visibility");
  EXPECT_TRUE(applet->is_shown());
  EXPECT_TRUE(window().is_visible());
  // The right edges coincide: on a screen 800 wide, a window 200 wide would stand at x 600.
  EXPECT_EQ(window().get_pos_x(), screen->get_width() - window().get_width());
  EXPECT_EQ(window().get_pos_y(), 0);
  EXPECT_TRUE(applet->get_render_stats_timer().is_started());
  // The frame figures at once, the render figures at the fifth frame.
  EXPECT_EQ(window().get_fps_label().get_text(), "FPS: 42");
  EXPECT_EQ(window().get_polygon_label().get_text(), "Polys: 0");
  // Five updates with the clock standing still are enough, because this refresh counts frames and
  // not milliseconds.
  for (int i = 0; i < 5; ++i) timer->update();
  EXPECT_EQ(window().get_polygon_label().get_text(), "Polys: 1234");
  // With position 0, rfind can match only at the very start, so this is a prefix test. The rates
  // that follow are left open.
  EXPECT_EQ(window().get_network_label().get_text().rfind("Net: U: ", 0), 0u);

  deliver("toggle_visibility");
  EXPECT_FALSE(applet->is_shown());
  EXPECT_FALSE(window().is_visible());
  EXPECT_FALSE(applet->get_render_stats_timer().is_started());
  // New figures that must not reach the labels: the hidden window has to keep 42 and 1234.
  renderer->fps = 7;
  renderer->last_frame_polygons = 99;
  const uint32_t fired = applet->get_frame_stats_timer().get_execute_count();
  run_ms(3000);
  // Two more firings within three simulated seconds show that the timer is still running, so the
  // unchanged FPS text below means that a hidden applet skips the refresh, not that the timer
  // stopped.
  EXPECT_GE(applet->get_frame_stats_timer().get_execute_count(), fired + 2);
  EXPECT_EQ(window().get_fps_label().get_text(), "FPS: 42");
  EXPECT_EQ(window().get_polygon_label().get_text(), "Polys: 1234");
}

TEST_F(InfoAppletTest, FrameRateTakesTheColourOfItsBand) {
  struct Case {
    uint32_t fps;
    RGBA_Color color;
  };
  // Both ends of each band are probed: 0 to 9, 10 to 19, 20 to 29 and 30 to 59. The last band
  // starts at 60 and has no upper limit, so 500 stands for the rest.
  const std::vector<Case> cases = {
      {0, RGBA_Color(255, 0, 0, 255)},      {9, RGBA_Color(255, 0, 0, 255)},
      {10, RGBA_Color(255, 180, 90, 255)},  {19, RGBA_Color(255, 180, 90, 255)},
      {20, RGBA_Color(0, 200, 0, 255)},     {29, RGBA_Color(0, 200, 0, 255)},
      {30, RGBA_Color(0, 255, 0, 255)},     {59, RGBA_Color(0, 255, 0, 255)},
      {60, RGBA_Color(150, 150, 255, 255)}, {500, RGBA_Color(150, 150, 255, 255)},
  };
  deliver("toggle_visibility");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fps);
    renderer->fps = c.fps;
    // One simulated second lets the frame stats timer fire, and the label then picks up the new
    // rate.
    run_ms(1000);
    EXPECT_EQ(window().get_fps_label().get_text(), "FPS: " + std::to_string(c.fps));
    EXPECT_EQ(window().get_fps_label().get_color(), c.color);
  }
  EXPECT_EQ(window().get_cpu_label().get_text().rfind("CPU: ", 0), 0u);
  EXPECT_EQ(window().get_cpu_label().get_text().back(), '%');
  // The resident size in megabytes, in the stream's default notation.
  const std::string vm = window().get_vm_label().get_text();
  ASSERT_GT(vm.size(), 6u);
  EXPECT_EQ(vm.rfind("VM: ", 0), 0u);
  EXPECT_EQ(vm.substr(vm.size() - 2), "MB");
  // Four characters of prefix and two of suffix are cut off: "VM: 12.5 MB" has 11 characters, so 5
  // remain, "12.5 ", and stod ignores the trailing space. The size check above keeps the length
  // from wrapping below zero.
  const double megabytes = std::stod(vm.substr(4, vm.size() - 6));
  // The size of the test process varies from run to run, so only a plausible range is checked,
  // from 1 MB to 65536 MB.
  EXPECT_GT(megabytes, 1.0);
  EXPECT_LT(megabytes, 1024.0 * 64);
}

TEST_F(InfoAppletTest, ZoneServerLinesFollowTheServersRecord) {
  DynamicDataStruct servers;
  DynamicDataStruct starting;
  starting.set_bool_var("ready", false);
  starting.set_int_var("world_instance", 2);
  // The key is the server's number and world_instance the figure in brackets, so this record
  // becomes "ZS 4(2)". A server that is not ready needs no load or counts.
  servers.set_dynamic_data_struct_var(4, &starting);
  DynamicDataStruct ready;
  ready.set_bool_var("ready", true);
  ready.set_int_var("world_instance", 1);
  ready.set_int_var("load", 37);
  ready.set_int_var("players", 12);
  ready.set_int_var("active", 3);
  ready.set_int_var("dobs", 250);
  servers.set_dynamic_data_struct_var(7, &ready);
  // The copy adds the fps that ready lacks, so one record shows FPS 25 and the other falls back to
  // FPS 0.
  DynamicDataStruct named = ready;
  named.set_int_var("fps", 25);
  // A text key has no number to show, and its line reads "ZS 0".
  servers.set_dynamic_data_struct_var("east", &named);

  auto* msg = new Message;
  msg->set_dynamic_data_struct_var("zone_server_data", &servers);
  msg->set_int_var("server_cpu_load", 61);
  deliver("server_status", msg);
  std::vector<std::string> lines = texts(window().get_zone_lines());
  // Sorting keeps the test independent of the order in which the record lists its servers.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"ZS 0(1): 37%, FPS 25, P 12, A 3, DOBs 250",
                                             "ZS 4(2): starting\n",
                                             "ZS 7(1): 37%, FPS 0, P 12, A 3, DOBs 250"}));
  ASSERT_EQ(window().get_zone_box().get_records().size(), 3u);
  for (const auto& line : window().get_zone_lines()) {
    EXPECT_EQ(line->get_color(), kOrange);
    EXPECT_EQ(line->get_justify(), 2);
    EXPECT_TRUE(line->get_skip_on_input());
  }
  EXPECT_EQ(window().get_server_cpu_label().get_text(), "Server CPU: 61%");
  EXPECT_TRUE(window().get_server_cpu_label().is_visible());
  // This status carried no user count, so the line stays hidden until the next message brings one.
  EXPECT_FALSE(window().get_online_users_label().is_visible());

  // Only what a status carries changes: the lines stay without a record.
  msg = new Message;
  msg->set_int_var("online_user_count", 1500);
  deliver("server_status", msg);
  EXPECT_EQ(window().get_zone_lines().size(), 3u);
  EXPECT_EQ(window().get_online_users_label().get_text(), "Online users: 1500");
  EXPECT_TRUE(window().get_online_users_label().is_visible());

  // A new record replaces the whole list instead of merging into it: servers 7 and "east"
  // disappear, and the box shrinks from three entries to one.
  DynamicDataStruct one;
  one.set_dynamic_data_struct_var(4, &starting);
  msg = new Message;
  msg->set_dynamic_data_struct_var("zone_server_data", &one);
  deliver("server_status", msg);
  EXPECT_EQ(texts(window().get_zone_lines()), std::vector<std::string>{"ZS 4(2): starting\n"});
  EXPECT_EQ(window().get_zone_box().get_records().size(), 1u);
}

TEST_F(InfoAppletTest, ClientLinesCountTheObjectsAndClearWithoutARecord) {
  DynamicDataStruct counts;
  // The total adds the first four counts, 10 + 5 + 3 + 2 = 20. The 40 map objects are left out of
  // it and have their own line.
  counts.set_int_var("dobs", 10);
  counts.set_int_var("mobs", 5);
  counts.set_int_var("npcs", 3);
  counts.set_int_var("players", 2);
  counts.set_int_var("mapobjects", 40);
  counts.set_int_var("mo_loaded_meshes", 6);
  counts.set_int_var("mo_total_meshes", 9);
  auto* msg = new Message;
  msg->set_dynamic_data_struct_var("dob_count", &counts);
  deliver("client_status", msg);
  EXPECT_EQ(texts(window().get_client_lines()),
            (std::vector<std::string>{"10 dobs\n", "5 mobs\n", "3 NPCs\n", "2 players\n",
                                      "20 TOTAL\n", "40 mapobjects\n", "6 / 9 mo meshes\n"}));
  const auto& lines = window().get_client_lines();
  for (size_t i = 0; i < lines.size(); ++i) {
    // The first five lines, up to the total, are orange; the two about map objects and their
    // meshes are green.
    EXPECT_EQ(lines[i]->get_color(), i < 5 ? kOrange : RGBA_Color(120, 255, 0, 255)) << i;
  }
  EXPECT_EQ(window().get_client_box().get_records().size(), 7u);

  // Unlike a server status, which leaves the zone lines alone when it has no record, a client
  // status without dob_count empties the list and its box.
  deliver("client_status");
  EXPECT_TRUE(window().get_client_lines().empty());
  EXPECT_TRUE(window().get_client_box().get_records().empty());
}

TEST_F(InfoAppletTest, PositionAndRotationKeepTwoTruncatedDecimals) {
  struct Case {
    float x;
    float z;
    std::string text;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Digits are cut, not rounded: 12.345678 gives 12.34 and 100.999 gives 100.99, where rounding
  // would give 12.35 and 101.00. A small negative value keeps its sign as -0.00, and nan passes
  // through without decimals.
  const std::vector<Case> cases = {
      {12.345678f, 3.0f, "Pos: 12.34, 3.00"},
      {-0.004f, 100.999f, "Pos: -0.00, 100.99"},
      {nan, 0.0f, "Pos: nan, 0.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto* msg = new Message;
    msg->set_float_var("x", c.x);
    // The height is sent but appears in none of the expected texts; the line shows x and z.
    msg->set_float_var("y", 77.0f);
    msg->set_float_var("z", c.z);
    deliver("set_player_location", msg);
    EXPECT_EQ(window().get_position_label().get_text(), c.text);
  }
  auto* rotation = new Message;
  // The angle is shown as it arrives: a quarter turn in radians reads 1.57, not 90.
  rotation->set_float_var("y", 1.5708f);
  deliver("set_player_rotation", rotation);
  EXPECT_EQ(window().get_rotation_label().get_text(), "Rot: 1.57");
  EXPECT_EQ(InfoApplet::cut_decimals(std::nanf("")), "nan");
}

TEST_F(InfoAppletTest, AWindowLeavingTheScreenSnapsBackAtTheNextMotionOverIt) {
  deliver("toggle_visibility");
  // The positions below are derived from the window's size, so the layout is run first and the
  // size is checked to be more than zero.
  screen->resize_childs();
  ASSERT_GT(window().get_width(), 0);
  ASSERT_GT(window().get_height(), 0);
  const int32_t right = screen->get_width() - window().get_width();

  // Inside with room on every side: it stays.
  window().set_pos(100, 100);
  // The pointer is placed five pixels inside the window's corner, since the check runs on motion
  // over the window.
  run({motion(105, 105, 1, 1)});
  EXPECT_EQ(window().get_pos_x(), 100);
  EXPECT_EQ(window().get_pos_y(), 100);

  // The bottom edge below the screen: back to the top right.
  const int32_t low = screen->get_height() - window().get_height() / 2;
  window().set_pos(100, low);
  // Moving the window corrects nothing by itself; it stays half below the screen until a motion
  // arrives.
  EXPECT_EQ(window().get_pos_y(), low);
  // One pixel below the window's top edge the pointer is over the part that is still on the
  // screen.
  run({motion(105, low + 1, 1, 1)});
  EXPECT_EQ(window().get_pos_x(), right);
  EXPECT_EQ(window().get_pos_y(), 0);

  // Touching the bottom edge counts as leaving it.
  const int32_t touching = screen->get_height() - window().get_height();
  window().set_pos(100, touching);
  run({motion(105, touching + 1, 1, 1)});
  EXPECT_EQ(window().get_pos_y(), 0);
}

// A resource download from a loopback server through the HTTP retriever,
// whose rates the network line adds to the network core's.
class InfoAppletHttpThreads : public InfoAppletTest {
 protected:
  InfoAppletHttpThreads()
      : server([](const HttpRequest&) {
          HttpReply reply;
          reply.action = HttpReply::DRIP;
          // 16 MiB in steps of 512 bytes takes 32768 steps, about 33 seconds at one per
          // millisecond. That is longer than the test waits, so the download does not run out
          // while its rate is being measured.
          reply.drip_length = 16u << 20;
          reply.drip_bytes = 512;
          reply.drip_interval_ms = 1;
          return reply;
        }) {}

  LoopbackHttpServer server;
};

TEST_F(InfoAppletHttpThreads, TheNetworkLineAddsTheRetrieversRates) {
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  // The server's port is known only at run time, so the host setting is filled in here, before the
  // retriever is created.
  vars.set_str_var("sv_retriever_host", host.c_str());
  // Locals die in reverse order, so resources, which is handed a pointer to http below, goes
  // first.
  LighttpdRetriever http;
  ResourceManager resources;
  deliver("toggle_visibility");
  for (int i = 0; i < 5; ++i) timer->update();
  // The baseline, taken before a retriever is added, must equal the text for the network core
  // alone. Without a core, default statistics stand in for it.
  const std::string without = window().get_network_label().get_text();
  EXPECT_EQ(without, InfoApplet::net_usage_text(NetworkCore::get_instance()
                                                    ? NetworkCore::get_instance()->get_stats(0)
                                                    : TrafficStats(),
                                                nullptr));

  resources.add_retriever(&http);
  ASSERT_EQ(resources.find_retriever("http retriever"), &http);
  http.request(41, 1, 0, 0);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Two clocks are at work: each turn moves the simulated one by 100 ms, while the short real
  // sleep gives the loopback server time to send. The loop ends at the first non-zero rate or
  // after 30 real seconds, and the assertion after it turns a timeout into a failure.
  while (http.get_stats().down_rate == 0 && std::chrono::steady_clock::now() < give_up) {
    run_ms(100);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    http.update();
    http.poll(41);
  }
  // A copy taken before the frames below, so the label is compared with the rates that were
  // current when it was refreshed.
  const TrafficStats rates = http.get_stats();
  ASSERT_GT(rates.down_rate, 0u);
  // Five frames without time: the retriever's second stays the same.
  for (int i = 0; i < 5; ++i) timer->update();
  const TrafficStats core =
      NetworkCore::get_instance() ? NetworkCore::get_instance()->get_stats(0) : TrafficStats();
  EXPECT_EQ(window().get_network_label().get_text(),
            "Net: U: " + std::to_string(core.up_rate + rates.up_rate) +
                " B/s, D: " + std::to_string(core.down_rate + rates.down_rate) + " B/s");
}

TEST(InfoNetUsage, AddsTheHttpRetrieversRatesWhenThereIsOne) {
  TrafficStats core;
  core.up_rate = 120;
  core.down_rate = 4000;
  // The large total must leave no trace in the text, which is built from rates: 120 + 30 = 150 up
  // and 4000 + 60000 = 64000 down, in plain bytes per second without scaling.
  core.up_total = 999999;
  TrafficStats http;
  http.up_rate = 30;
  http.down_rate = 60000;
  EXPECT_EQ(InfoApplet::net_usage_text(core, nullptr), "Net: U: 120 B/s, D: 4000 B/s");
  EXPECT_EQ(InfoApplet::net_usage_text(core, &http), "Net: U: 150 B/s, D: 64000 B/s");
}

}  // namespace
