// The client's Lua globals in a real state, with the display on the
// recording back end: colours, video modes the back end refuses, progress
// events on a manual clock, the program's restart, textures, resource
// types and web pages through a recording opener and the fake Steam
// library.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/types/texture.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/desktop/system_services.h"
#include "core_engine/platform/steamworks/steamworks_abi.h"
#include "core_engine/platform/steamworks/steamworks_library.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/game_engine/common_entities/display_world.h"
#include "tests/games/orvane_online/lib/client/scripting/client_lua_state.h"
#include "tests/support/fake_steamworks/fake_steamworks.h"
#include "tests/support/fake_steamworks/fake_steamworks_paths.h"
#include "tests/support/recording_renderer_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

// Runs the client's Lua globals on a renderer that records its calls, so a test can check both
// what a script gets back and what reached the back end. Most checks are written in Lua with eq
// and fails, and lua->run is expected to return empty text. Time stands still until a test
// advances world->clock and runs a frame. WebPageTest adds an opener script and a Steam library
// path, both of which it puts back afterwards. The resource type test needs no renderer and builds
// its own world.
class ClientLuaTest : public RecordingRendererFixture<> {
 protected:
  void SetUp() override {
    RecordingRendererFixture<>::SetUp();
    // Lets mode changes succeed by default; a test that sets refuse_display_mode gets a refusal
    // all the same.
    rec()->accept_display_mode = true;
    world = std::make_unique<DisplayWorld>(vars);
    ASSERT_NE(world->create_display(), nullptr);
    // The recording back end opens no window: the mode it would have.
    renderer->current_mode = VideoMode{320, 240, 32, 0};
    lua = std::make_unique<ClientLuaState>();
  }
  // The reverse of SetUp: the Lua state goes before the world its functions act on, and the world
  // before the fixture's renderer.
  void TearDown() override {
    lua.reset();
    world.reset();
    RecordingRendererFixture<>::TearDown();
  }
  // The cast is unchecked and relies on the base fixture having made a RecordingRenderizer.
  RecordingRenderizer* rec() { return static_cast<RecordingRenderizer*>(renderer.get()); }
  // The frame clock moves on by ms, then one frame.
  void step(int64_t ms) {
    // The clock moves first so that this frame already sees the new time.
    world->clock.advance_milliseconds(ms);
    world->frame();
  }

  std::unique_ptr<DisplayWorld> world;
  std::unique_ptr<ClientLuaState> lua;
};

// Each row holds a label, the arguments, their number and the expected channels. The number is
// passed to unpack because a table's length is unreliable with nils in it: "three nils" must pass
// three arguments, which gives white, while no arguments give opaque black.
TEST_F(ClientLuaTest, ColorAndUnpackTable) {
  // Channels are cut to whole numbers and wrapped to a byte: 300 becomes 44, -1 becomes 255 and
  // 2.9 becomes 2. Channels missing from a table are 255, but a missing blue argument is 0. The
  // alpha argument counts only in a call with exactly four. color(0x11223344) takes red from the
  // highest byte, 0x11, whereas unpack_rgba_color takes it from the lowest, 0x44.
  EXPECT_EQ(lua->run(R"lua(
    local function check(c, want, what)
      eq(c.red, want[1], what .. " red")
      eq(c.green, want[2], what .. " green")
      eq(c.blue, want[3], what .. " blue")
      eq(c.alpha, want[4], what .. " alpha")
    end
    local rows = {
      {"0x11223344", {0x11223344}, 1, {0x11, 0x22, 0x33, 0x44}},
      {"none", {}, 0, {0, 0, 0, 255}},
      {"three nils", {nil, nil, nil}, 3, {255, 255, 255, 255}},
      {"{1, 2}", {{1, 2}}, 1, {1, 2, 255, 255}},
      {"four", {1, 2, 3, 4}, 4, {1, 2, 3, 4}},
      {"five", {1, 2, 3, 4, 5}, 5, {1, 2, 3, 255}},
      {"four with a nil alpha", {1, 2, 3, nil}, 4, {1, 2, 3, 255}},
      {"two", {7, 8}, 2, {7, 8, 0, 255}},
      {"text", {"#FF000080"}, 1, {255, 0, 0, 0x80}},
      {"text without alpha", {"#00FF00"}, 1, {0, 255, 0, 255}},
      {"boolean", {true}, 1, {0, 0, 0, 255}},
      {"300 and -1", {300, -1, 2.9}, 3, {44, 255, 2, 255}},
      {"table of 300", {{300, nil, 3.7, 256}}, 1, {44, 255, 3, 0}},
    }
    for _, row in ipairs(rows) do
      local c = color(unpack(row[2], 1, row[3]))
      eq(tolua.type(c), "RGBA_Color", row[1])
      check(c, row[4], row[1])
    end
    local u = unpack_rgba_color(0x11223344)
    eq(u.red, 0x44, "unpack red"); eq(u.green, 0x33, "unpack green")
    eq(u.blue, 0x22, "unpack blue"); eq(u.alpha, 0x11, "unpack alpha")
    u = unpack_rgba_color(-1)
    eq(u.red, 255, "unpack -1 red"); eq(u.alpha, 255, "unpack -1 alpha")
    u = unpack_rgba_color()
    eq(u.red + u.green + u.blue + u.alpha, 0, "unpack nothing")
    -- Lua owns every colour: the collector frees them (LSan checks).
    for i = 1, 200 do color(i) end
    collectgarbage("collect")
  )lua"),
            "");
}

TEST_F(ClientLuaTest, ResolutionsOnTheRecordingBackEnd) {
  rec()->video_mode_list = {{1024, 768, 32, 1}, {800, 600, 32, 1}};
  // Two kinds of failure are kept apart here: a missing or non-numeric height returns no results,
  // while a size out of range returns false, -1 and "invalid size".
  EXPECT_EQ(lua->run(R"lua(
    local list = get_resolution_list()
    eq(#list, 2, "modes"); eq(list[1], "1024x768", "first"); eq(list[2], "800x600", "second")
    eq(get_current_resolution(), "320x240", "current")
    eq(select("#", change_resolution(640)), 0, "one argument")
    eq(select("#", change_resolution("640", {})), 0, "a table height")
    eq(get_current_resolution(), "320x240", "unchanged")
    local ok, code, text = change_resolution(0, 480)
    eq(ok, false, "width 0"); eq(code, -1, "width 0 code"); eq(text, "invalid size", "width 0 text")
    ok, code, text = change_resolution(640, 16385)
    eq(ok, false, "height 16385"); eq(code, -1, "height code")
    ok, code, text = change_game_resolution(-5)
    eq(ok, false, "game width -5"); eq(text, "invalid size", "game text")
  )lua"),
            "");
  // The back end's own code and text must reach the script unchanged.
  rec()->refuse_display_mode = Renderizer::VideoError{3, "refused for the test"};
  EXPECT_EQ(lua->run(R"lua(
    local ok, code, text = change_resolution(640, 480)
    eq(ok, false, "refused"); eq(code, 3, "code"); eq(text, "refused for the test", "text")
  )lua"),
            "");
  // The renderer's error was taken.
  EXPECT_EQ(renderer->take_video_error().code, 0);
  rec()->refuse_display_mode.reset();
  // Collecting the results in a table shows that success returns a single true, with no code or
  // text. The third argument turns full screen on, and leaving it out in the next call keeps the
  // current setting.
  EXPECT_EQ(lua->run(R"lua(
    local results = {change_resolution(640, 480, 1)}
    eq(#results, 1, "one result"); eq(results[1], true, "taken")
    local mode = get_current_video_mode()
    eq(mode.width, 640, "width"); eq(mode.height, 480, "height"); eq(mode.fullscreen, true, "full")
    change_resolution(800, 600)
    eq(get_current_video_mode().fullscreen, true, "full screen kept")
  )lua"),
            "");
  // Only the drawing buffers change size, at the current depth.
  rec()->clear_calls();
  // The height left out is filled from the current mode, 800x600 since the script above, hence
  // 1000 and 600 below.
  EXPECT_EQ(lua->run("change_game_resolution(1000)"), "");
  const auto calls = rec()->calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, "apply_display_size");
  EXPECT_EQ(calls[0].args, (std::vector<int64_t>{1000, 600}));
  rec()->clear_calls();
  EXPECT_EQ(lua->run("center_window() set_window_title('t') set_window_title({})"), "");
  // The window is hidden, centred and shown again, in that order. The title appears once because
  // the call with a table is ignored.
  EXPECT_EQ(rec()->call_names({"set_window_shown", "center_window", "set_window_title:t"}),
            (std::vector<std::string>{"set_window_shown", "center_window", "set_window_shown",
                                      "set_window_title:t"}));
  std::vector<int64_t> shown;
  for (const auto& call : rec()->calls()) {
    if (call.name == "set_window_shown") shown.push_back(call.args.at(0));
  }
  // 0 hides the window before centring and 1 shows it afterwards.
  EXPECT_EQ(shown, (std::vector<int64_t>{0, 1}));
}

TEST_F(ClientLuaTest, ProgressEventsStepOnTheTimerAndFreeThemselves) {
  const size_t events_before = world->timer.count_linked_events();
  // The tables are Lua globals so that the later scripts in this test can read them. Both events
  // count from 0 to 3 in steps of 1 every 100 ms; the second passes its extra argument on to the
  // callback after the value.
  ASSERT_EQ(lua->run(R"lua(
    seen, with_extra = {}, {}
    local e = create_progress_event(0, 3, 1, 100, function(v) seen[#seen + 1] = v end)
    eq(tolua.type(e), "ProgressEvent", "type")
    create_progress_event(0, 3, 1, 100, function(v, x) with_extra[#with_extra + 1] = v .. x end, "x")
  )lua"),
            "");
  std::vector<std::string> steps;
  for (int i = 0; i < 5; ++i) {
    // The value 0 is due on the first frame without any wait. The values 1 to 3 follow at 100, 200
    // and 300 ms, and the fifth frame must add nothing.
    if (i > 0) world->clock.advance_milliseconds(100);
    world->frame();
    lua->run("now = table.concat(seen, ',') .. '|' .. table.concat(with_extra, ',')");
    lua_getglobal(lua->L, "now");
    // The text is copied into a std::string before the pop, since Lua may free its own string once
    // it is off the stack.
    steps.emplace_back(lua_tostring(lua->L, -1));
    lua_pop(lua->L, 1);
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"0|0x", "0,1|0x,1x", "0,1,2|0x,1x,2x",
                                             "0,1,2,3|0x,1x,2x,3x", "0,1,2,3|0x,1x,2x,3x"}));
  // Both events have unlinked themselves after their last value; nothing here removes them.
  EXPECT_EQ(world->timer.count_linked_events(), events_before);
  // Defaults: 0 to 1 a second apart; a missing callback is no error.
  ASSERT_EQ(lua->run("n = 0 create_progress_event(nil, nil, nil, nil, function() n = n + 1 end)"),
            "");
  // This frame delivers 0 and the next second delivers 1. The second step then finds the event
  // finished, so n stays at 2.
  world->frame();
  step(1000);
  step(1000);
  EXPECT_EQ(lua->run(R"lua(
    eq(n, 2, "default steps")
    fails(function() create_progress_event(0, 1) end,
          "create_progress_event: a callback function expected", "no callback")
    fails(function() create_progress_event(0, 1, 1, 1, {}) end, nil, "a table callback")
  )lua"),
            "");
  // Three more seconds of frames, after which the failed calls must have left no event linked.
  for (int i = 0; i < 3; ++i) step(1000);
  EXPECT_EQ(world->timer.count_linked_events(), events_before);
}

// get_last_frame_texture returns one number even before a capture, namely 0, so a script can
// compare it without a nil check.
TEST_F(ClientLuaTest, RestartQuitBuildDeviceAndTheLastFrame) {
  EXPECT_EQ(lua->run(R"lua(
    eq(quit_requested(), false, "quit before")
    restart_client()
    eq(get_client_build(), 40531, "build")
    eq(type(get_video_device()), "string", "device")
    eq(select("#", get_last_frame_texture()), 1, "one number")
    eq(get_last_frame_texture(), 0, "none before a capture")
    capture_last_frame_texture()
    release_last_frame_texture()
    eq(select("#", set_flat_camera_parameters(1, "a", {})), 0, "flat camera")
  )lua"),
            "");
  // The quit that comes with a restart is looked for after a frame has run, and the restart flag
  // is checked next to it.
  world->frame();
  EXPECT_EQ(lua->run("eq(quit_requested(), true, 'quit after')"), "");
  EXPECT_TRUE(world->program()->is_restart_requested());
  EXPECT_EQ(rec()->call_names({"capture_last_frame_texture", "release_last_frame_texture"}),
            (std::vector<std::string>{"capture_last_frame_texture", "release_last_frame_texture"}));
}

TEST_F(ClientLuaTest, TextureInfo) {
  CSPTexture texture = CSPTexture::adopt(new Texture);
  texture->set_name("probe");
  texture->set_filename("probe.dds");
  texture->set_size(8, 4);
  texture->set_mipmaps_mode(2);
  // 8 x 4 pixels of 4 bytes each make 128 bytes, zeroed. The test does not free them after handing
  // them to set_frame_data.
  auto* pixels = static_cast<uint8_t*>(std::calloc(8 * 4 * 4, 1));
  texture->set_frame_data(0, 4, pixels, 8 * 4 * 4, true);
  const uint32_t id = renderer->add_texture(texture);
  // 0 has to stay free as "no texture": the script below expects no results for it.
  ASSERT_NE(id, 0u);
  // Counting the fields with pairs makes this test fail when a field is added or dropped, so the
  // checks and the count of 10 must change together.
  EXPECT_EQ(lua->run("info = get_texture_info(" + std::to_string(id) + ")" + R"lua(
    eq(info.name, "probe", "name"); eq(info.filename, "probe.dds", "filename")
    eq(info.width, 8, "width"); eq(info.height, 4, "height"); eq(info.depth, 1, "depth")
    eq(info.frame_count, 1, "frames"); eq(info.mipmaps, 0, "mipmaps")
    eq(info.mipmaps_mode, 2, "mipmaps mode"); eq(type(info.compression), "number", "compression")
    eq(info.dds_size, 128, "size")
    local count = 0
    for _ in pairs(info) do count = count + 1 end
    eq(count, 10, "fields")
    eq(select("#", get_texture_info(0)), 0, "id 0")
    eq(select("#", get_texture_info()), 0, "no id")
    eq(select("#", get_texture_info(99999)), 0, "unknown id")
  )lua"),
            "");
}

TEST_F(ClientLuaTest, FadesNeedTheColorFilterAndATestedColour) {
  const size_t events_before = world->timer.count_linked_events();
  EXPECT_EQ(lua->run("set_grayscale(true) set_color_filter(true) set_color_filter(false, color())"),
            "");
  // The recording back end has no "ColorFilter": nothing started.
  EXPECT_EQ(world->timer.count_linked_events(), events_before);
  // The type of the second argument is checked even though there is no filter to fade: a text or
  // another bound type raises an error, while nil passes as no colour. set_grayscale takes a text
  // without complaint.
  EXPECT_EQ(lua->run(R"lua(
    fails(function() set_color_filter(true, "not a colour") end,
          arg_error("set_color_filter", 2, "string", "const RGBA_Color"), "a text")
    fails(function() set_color_filter(false, create_progress_event(0, 0, 1, 1, print)) end,
          arg_error("set_color_filter", 2, "ProgressEvent", "const RGBA_Color"), "an event")
    set_color_filter(true, nil)
    set_grayscale("yes")
  )lua"),
            "");
}

// Web pages: the opener script appends its arguments, one line a call.
class WebPageTest : public ClientLuaTest {
 protected:
  void SetUp() override {
    ClientLuaTest::SetUp();
    out = temp.file("opened");
    const std::string script = temp.file("opener");
    {
      // The inner block closes the stream before the script is run. Otherwise its text might not
      // be written out yet, and Linux refuses to execute a file that is open for writing.
      std::ofstream s(script);
      // The script writes to a ".part" file and then renames it, so the file that opened() waits
      // for appears only when complete. "$#" records the number of arguments, which shows that the
      // address arrived as a single one.
      s << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" << out << ".part'\nmv '" << out
        << ".part' '" << out << "'\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    set_url_opener(script);
  }
  void TearDown() override {
    // The opener and the library path are shared by the whole process and would carry over into
    // later tests, with the opener pointing into a deleted directory.
    set_url_opener("xdg-open");
    SteamworksLibrary::get_instance().set_path_override("");
    ClientLuaTest::TearDown();
  }
  // What the opener wrote, once it has; "" after 20 s.
  std::string opened() {
    // The opener runs as a separate process and may finish after the Lua call has returned, hence
    // the wait.
    for (int i = 0; i < 2000 && !std::filesystem::exists(out); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Every address a script might hand over that is no web address.
  static constexpr const char* kRefused =
      R"lua(launch_web_browser("file:///etc/passwd") launch_web_browser("javascript:x")
            launch_web_browser("https://a\nb") launch_web_browser("https://a\0b")
            launch_web_browser(nil) launch_web_browser({}) launch_web_browser(""))lua";

  TempDir temp;
  std::string out;
};

TEST_F(WebPageTest, OnlyWebAddressesReachTheOpener) {
  // Without the Steam library.
  SteamworksLibrary::get_instance().set_path_override(temp.file("libsteam_api.so"));
  rec()->clear_calls();
  ASSERT_EQ(lua->run(kRefused), "");
  // Seven calls give four warnings, which matches the four non-empty texts; nil, the table and the
  // empty text are dropped silently.
  EXPECT_EQ(logger.take_messages("Client", Logger::WARNING).size(), 4u);
  ASSERT_EQ(lua->run("launch_web_browser('https://example.org/x')"), "");
  // "1|" means that the opener got exactly one argument.
  EXPECT_EQ(opened(), "1|https://example.org/x\n");
  // Windowed: no mode change.
  EXPECT_TRUE(rec()->call_names({"set_display_mode"}).empty());
}

TEST_F(WebPageTest, FullScreenGoesWindowedFirst) {
  SteamworksLibrary::get_instance().set_path_override(temp.file("libsteam_api.so"));
  ASSERT_EQ(lua->run("eq(change_resolution(640, 480, 1), true, 'full screen')"), "");
  // Cleared after going full screen, so that the single call expected below is the one made by the
  // browser launch.
  rec()->clear_calls();
  ASSERT_EQ(lua->run("launch_web_browser('http://example.org/y')"), "");
  EXPECT_EQ(opened(), "1|http://example.org/y\n");
  EXPECT_EQ(renderer->current_mode.fullscreen, 0);
  const auto calls = rec()->calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, "set_display_mode");
  // Leaving full screen is a mode change with all four arguments 0.
  EXPECT_EQ(calls[0].args, (std::vector<int64_t>{0, 0, 0, 0}));
}

// With the fake library loaded, a good address goes to the overlay and not to the opener script.
// The refused ones must leave the overlay's page empty, so the address check holds on this path
// too.
TEST_F(WebPageTest, TheSteamOverlayTakesWebAddressesOnly) {
  FakeSteamworks fake(fake_steamworks_path());
  ASSERT_TRUE(fake.is_loaded());
  // The friends interface is put in place before init() is called.
  fake.set_interface(kSteamFriendsVersion, true);
  SteamworksLibrary::get_instance().set_path_override(fake_steamworks_path());
  ASSERT_TRUE(SteamworksLibrary::get_instance().init());
  ASSERT_EQ(lua->run(kRefused), "");
  EXPECT_EQ(fake.web_page(), "");
  ASSERT_EQ(lua->run("launch_web_browser('https://example.org/shop')"), "");
  EXPECT_EQ(fake.web_page(), "https://example.org/shop");
  // The library instance is shared between tests, so it is shut down here while the fake is still
  // in scope.
  SteamworksLibrary::get_instance().shutdown();
  EXPECT_FALSE(std::filesystem::exists(out));
}

// An entry listed with an empty type gives nil just like an unlisted id, so a script cannot tell
// the two apart. The world is declared before the Lua state and so outlives it.
TEST(ClientLuaResourceType, ListedAndUnlistedIds) {
  resource_test::World world;
  resource_test::start_list_manager(world);
  resource_test::post_list(world, {{7, "Seven", "MESH"}, {8, "Eight", ""}});
  ClientLuaState lua;
  EXPECT_EQ(lua.run(R"lua(
    eq(get_resource_type(7), "MESH", "listed")
    eq(get_resource_type(8), nil, "empty type")
    eq(get_resource_type(9), nil, "unlisted")
    eq(get_resource_type("x"), nil, "not a number")
  )lua"),
            "");
}

}  // namespace
