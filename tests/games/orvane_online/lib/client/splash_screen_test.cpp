/*
 * Tests the splash screen entity in a test world, with its Lua script replaced by small ones that
 * note their calls in a global list. One fixture serves menu texts through the resource and text
 * managers and steps a manual clock, to see when the entity's text timer calls the script and when
 * it stops. The other sets a recording renderer and a working folder under the entity and calls
 * its image and render path functions from Lua chunks. Both add the script zip before the entity
 * is created, and end the entity system before the other fixture members go.
 */
#include "games/orvane_online/lib/client/splash_screen.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/entity_system/message.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/graphics/readers/png_read.h"
#include "core_engine/misc/archives/zip_archive.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system/manager/resource_manager.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system/retrievers/memory_retriever.h"
#include "core_engine/resource_system_extension/bindings/script_manager/script_manager.h"
#include "core_engine/resource_system_extension/bindings/text_manager/text_manager.h"
#include "core_engine/resource_system_extension/shader_system/shader_manager.h"
#include "core_engine/resource_system_extension/types/base/base_resource_types.h"
#include "tests/core_engine/resource_system/manager/list_resource.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/core_engine/resource_system/manager/start_resource_manager.h"
#include "tests/core_engine/resource_system_extension/bindings/script_test_files.h"
#include "tests/games/orvane_online/lib/client/menu_text_resource.h"
#include "tests/support/lua_chunk.h"
#include "tests/support/recording_renderizer.h"
#include "tests/support/run_frames_until.h"
#include "tests/support/temp_dir.h"
#include "tests/support/working_folder_guard.h"

namespace {

// The entry in the zip has no leading "./" while the launch message asks with one, so the tests
// need both spellings to lead to the same script.
constexpr const char* kScriptName = "scripts/interface/splash_screen.lua";
constexpr const char* kScriptPath = "./scripts/interface/splash_screen.lua";
// Each id ties a row of the resource list to the text resource offered under the same id and name.
constexpr int32_t kEngMenu = 301, kSpaMenu = 302;

// Records what reaches it; set_gui_text reads a text of the current
// language, so a call before the texts are in shows.
const char* const kSplashScript = R"lua(
calls = {}
function creation_notify(self, msg)
  calls[#calls + 1] = "creation_notify " .. msg:get_str_var("username") .. " " ..
                      tostring(msg:get_int_var("game_connection_instance"))
end
function set_gui_text(self)
  calls[#calls + 1] = "set_gui_text " .. tostring(TT.menu.title) .. " " .. tostring(self == player)
end
)lua";

// Still notes creation_notify, so a test can tell a script that ran without a text call from one
// that never ran.
const char* const kScriptWithoutTextCall = R"lua(
calls = {}
function creation_notify(self, msg) calls[#calls + 1] = "creation_notify" end
)lua";

// A set_gui_text that fails after its first line.
const char* const kFailingTextCall = R"lua(
calls = {}
function creation_notify(self, msg) calls[#calls + 1] = "creation_notify" end
function set_gui_text(self)
  calls[#calls + 1] = "set_gui_text"
  error("no widgets for the texts")
end
)lua";

// The splash's script in a zip of the script sources, written as an
// archiving tool writes it.
void add_script_zip(ScriptManager& scripts, const TempDir& folder, const char* script) {
  const std::string path = folder.file("scripts.zip");
  ASSERT_TRUE(script_test::write_zip(path, {{kScriptName, script, 0}}));
  auto zip = std::make_unique<ZipArchive>(path, 0);
  ASSERT_TRUE(zip->is_open());
  ASSERT_TRUE(scripts.add_script_source(zip.get()));
  // Reached only when the script manager has taken the archive. An ASSERT that returns earlier
  // leaves the unique_ptr to free it; from here on it must not.
  zip.release();
}

// The launch message start-up sends, with its nested init message.
Message* launch_message() {
  // The user name and instance sit one level down, in init_msg, and the script's creation_notify
  // gets them back as its msg: with kSplashScript these values give the line "creation_notify
  // tester 3".
  auto* init = new Message;
  init->set_str_var("script_filename", kScriptPath);
  DynamicDataStruct details;
  details.set_str_var("username", "tester");
  details.set_int_var("game_connection_instance", 3);
  init->set_dynamic_data_struct_var("init_msg", &details);
  return init;
}

std::vector<std::string> lua_calls(lua_State* L) {
  return lua_string_list(L, "calls");
}

// Searching backwards from position 0 can match only at the front, so "set_gui_text Titulo true"
// counts for "set_gui_text" whatever title and flag follow.
int count_starting(const std::vector<std::string>& calls, const std::string& prefix) {
  int n = 0;
  for (const std::string& c : calls) n += c.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

// The splash screen on the real entity system, its script in a zip of the
// script sources, English and Spanish menu texts served from a memory store
// by a real resource manager and list manager, time on a manual clock.
class SplashScreenThreads : public testing::Test {
 protected:
  // Reads `script` now rather than at construction, so a derived fixture can pick another in its
  // constructor. The store holds the list and both texts before the resource manager starts on it.
  // For the text manager only the type is registered: the entity itself is left for the splash, or
  // the test, to create.
  void SetUp() override {
    add_script_zip(scripts, folder, script);
    world.vars.set_int_var("res_cache_enabled", 1);
    store = std::make_unique<MemoryRetriever>("memory retriever");
    store->offer(
        resource_test::list_resource({resource_test::ListRow(kEngMenu, "eng_menu", "TEXT"),
                                      resource_test::ListRow(kSpaMenu, "spa_menu", "TEXT")}));
    store->offer(menu_text_resource(kEngMenu, "eng_menu", "Title"));
    store->offer(menu_text_resource(kSpaMenu, "spa_menu", "Titulo"));
    resource_test::start_list_manager(world);
    resources =
        resource_test::start_resource_manager(world, *store, 20, register_base_resource_types);
    ASSERT_NE(resources, nullptr);
    ASSERT_TRUE(resources->is_ready());
    world.manager->register_entity_type("text_manager", &TextManager::create);
  }
  // Ends the entities while the scripts, the store and the folder, which go only with the fixture
  // itself, still exist.
  void TearDown() override { world.system.reset(); }

  // Builds the entity with the descriptor's factory. The manager keeps the raw pointer it is given
  // and the unique_ptr lets go right after, or the entity would be deleted twice. Failures are
  // EXPECTs because an ASSERT cannot return from a function with a result; callers check for null
  // instead. Settings such as cl_language must be in place before this call.
  SplashScreen* create() {
    std::unique_ptr<Entity> made = splash_screen_application_info()->factory();
    EXPECT_TRUE(world.manager->create_entity("splash", 0, made.get(), launch_message()));
    made.release();
    auto* splash = static_cast<SplashScreen*>(world.manager->get_entity("splash", 0));
    world.frames(1);
    return splash;
  }
  // Looks the entity up afresh on each call, so a replaced text manager would show as a different
  // pointer.
  TextManager* texts() {
    return dynamic_cast<TextManager*>(world.manager->get_entity("text_manager", 0));
  }

  // Must point to text that lives until SetUp has packed it; the scripts here are constants.
  const char* script = kSplashScript;
  TempDir folder;
  ScriptManager scripts;
  // The store outlives the world, whose end stops the manager's thread.
  std::unique_ptr<MemoryRetriever> store;
  // Declared after the folder, the scripts and the store, so it is destroyed before them.
  resource_test::World world;
  // Not owned: the fixture only checks that the manager came up.
  ResourceManager* resources = nullptr;
};

// Frames of 10 ms after a first of 60, which lets the text timer tick once
// before any message of the creation has been handled: every tick before
// the texts are in passes without a call, the first one after them calls
// "set_gui_text" (when the script has it) and stops the timer.
void run_text_ticks(resource_test::World& world, SplashScreen* splash,
                    const std::function<TextManager*()>& texts, bool expect_call) {
  // `splash` and its text manager must exist by now: the state and the timer are used through the
  // whole run, and texts() is dereferenced without a check.
  lua_State* L = splash->get_main_state();
  const TimerEvent& timer = splash->get_text_timer();
  ASSERT_TRUE(timer.is_started());
  EXPECT_EQ(timer.get_wait_time(), 50u);
  EXPECT_EQ(timer.get_retrigger_interval(), 50u);
  int ticks_while_loading = 0;
  int ticks_once_loaded = 0;
  // At most 400 frames, 60 + 399 * 10 = 4050 ms on the manual clock, so texts that never arrive
  // end in a failed check below instead of a hang.
  for (int frame = 0; frame < 400 && ticks_once_loaded < 3; ++frame) {
    // All three are sampled before the frame, since the frame may change each of them. The verdict
    // depends on what the timer could see when the frame began: texts that arrive during a frame
    // count only from the next one.
    const bool ready_before = texts()->is_ready();
    const uint32_t ticks_before = timer.get_execute_count();
    const bool started_before = timer.is_started();
    world.frame(frame == 0 ? 60 : 10);
    // A stopped timer cannot tick, so both its state before the frame and a grown count are asked
    // for.
    const bool ticked = started_before && timer.get_execute_count() > ticks_before;
    const int called = count_starting(lua_calls(L), "set_gui_text");
    // Covers the frame in which the texts arrive too: even then no call may have been made, and a
    // tick in it must leave the timer running.
    if (!ready_before) {
      EXPECT_EQ(called, 0) << "a call while the texts load";
      if (ticked) {
        ++ticks_while_loading;
        EXPECT_TRUE(timer.is_started());
      }
    } else if (ticked) {
      // The first tick with the texts in is the last one.
      EXPECT_FALSE(timer.is_started());
      EXPECT_EQ(called, expect_call ? 1 : 0);
    }
    // Counts frames rather than ticks: those that began with the texts in and ended with the timer
    // stopped. The frame of the last tick is the first of the three, so two more run after it and
    // would reveal a late call.
    if (ready_before && !timer.is_started()) ++ticks_once_loaded;
  }
  // Guards the test itself: had no tick fallen into the loading time, the checks for an early call
  // would have proved nothing.
  EXPECT_GE(ticks_while_loading, 1);
  ASSERT_TRUE(texts()->is_ready());
  EXPECT_FALSE(timer.is_started());
  const uint32_t executed = timer.get_execute_count();
  // Another 200 ms, four times the 50 ms interval, in which a timer still running would have
  // raised the count.
  for (int i = 0; i < 20; ++i) world.frame(10);
  EXPECT_EQ(timer.get_execute_count(), executed);
  EXPECT_EQ(count_starting(lua_calls(L), "set_gui_text"), expect_call ? 1 : 0);
}

TEST_F(SplashScreenThreads, SetsTheTextsOnceAtTheFirstTickAfterTheyAreIn) {
  world.vars.set_str_var("cl_language", "spa");
  SplashScreen* splash = create();
  ASSERT_NE(splash, nullptr);
  lua_State* L = splash->get_main_state();
  // The whole list is compared, so a text call made during creation would show here as a second
  // entry.
  EXPECT_EQ(lua_calls(L), std::vector<std::string>{"creation_notify tester 3"});
  ASSERT_NE(texts(), nullptr);
  EXPECT_STREQ(texts()->get_base_language(), "eng");
  EXPECT_STREQ(texts()->get_language(), "spa");
  // The script compares its argument with the entity as Lua sees it.
  splash->push_self_to(L);
  // Set before the first tick, because set_gui_text compares its self with this global; left
  // unset, the line would end in "false".
  lua_setglobal(L, "player");
  run_text_ticks(
      world, splash, [this] { return texts(); }, true);
  EXPECT_EQ(lua_calls(L),
            (std::vector<std::string>{"creation_notify tester 3", "set_gui_text Titulo true"}));
}

// Scripts without "set_gui_text" and with one that fails: the timer stops
// at the same tick either way.
struct TextCallCase {
  const char* what;
  const char* script;
  // Whether set_gui_text leaves its entry in `calls`. The failing script adds the entry before it
  // raises the error, so it counts as called.
  bool called;
  // A line the call leaves in the log; null for none.
  const char* logged;
};

// Found by googletest through the argument's namespace; without it a failure would print the case
// as raw bytes.
void PrintTo(const TextCallCase& c, std::ostream* out) {
  *out << c.what;
}

class SplashScreenTextCallThreads : public SplashScreenThreads,
                                    public testing::WithParamInterface<TextCallCase> {
 protected:
  // The base has already set its default script; this replaces it in time, as googletest runs
  // SetUp after the constructors.
  SplashScreenTextCallThreads() { script = GetParam().script; }
};

TEST_P(SplashScreenTextCallThreads, StopsTheTimerAtTheFirstTickWithTheTexts) {
  world.vars.set_str_var("cl_language", "eng");
  SplashScreen* splash = create();
  ASSERT_NE(splash, nullptr);
  EXPECT_EQ(lua_calls(splash->get_main_state()), std::vector<std::string>{"creation_notify"});
  // Takes out the lines logged during creation, leaving the log to what the ticks write.
  world.logger.take();
  run_text_ticks(
      world, splash, [this] { return texts(); }, GetParam().called);
  if (GetParam().logged) {
    EXPECT_TRUE(resource_test::World::contains(world.log_lines(), GetParam().logged));
  }
  // An error in the script must not cost the entity its place in the manager.
  EXPECT_EQ(world.manager->get_entity("splash", 0), splash);
}

// `what` becomes the end of the test's name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Scripts, SplashScreenTextCallThreads,
    testing::Values(TextCallCase{"without", kScriptWithoutTextCall, false, nullptr},
                    TextCallCase{"failing", kFailingTextCall, true, "no widgets for the texts"}),
    [](const testing::TestParamInfo<TextCallCase>& info) { return std::string(info.param.what); });

// The splash still creates the text manager but leaves its languages alone: the base stays ""
// where the other tests see "eng". The ten frames of 50 ms give the timer 500 ms in which it must
// neither stop nor call.
TEST_F(SplashScreenThreads, WithoutTheLanguageSettingTheTextManagerKeepsItsLanguages) {
  SplashScreen* splash = create();
  ASSERT_NE(splash, nullptr);
  ASSERT_NE(texts(), nullptr);
  EXPECT_STREQ(texts()->get_base_language(), "");
  EXPECT_STREQ(texts()->get_language(), "none");
  // No language, no texts asked for: the timer keeps waiting.
  for (int i = 0; i < 10; ++i) world.frame(50);
  EXPECT_FALSE(texts()->is_ready());
  EXPECT_TRUE(splash->get_text_timer().is_started());
  EXPECT_EQ(count_starting(lua_calls(splash->get_main_state()), "set_gui_text"), 0);
}

TEST_F(SplashScreenThreads, AnExistingTextManagerIsKeptAndGetsTheLanguages) {
  // Takes the name and instance the splash will ask for, so the splash's own attempt is refused
  // with a warning. The same pointer afterwards shows that the languages went to this manager and
  // not to a new one.
  world.manager->initialize_entity("text_manager", 0, "text_manager", nullptr);
  TextManager* first = texts();
  ASSERT_NE(first, nullptr);
  world.frames(1);
  world.vars.set_str_var("cl_language", "spa");
  world.logger.take();
  SplashScreen* splash = create();
  ASSERT_NE(splash, nullptr);
  bool refused = false;
  for (const auto& call : world.logger.take()) {
    refused |= call.module == "Entity Manager" && call.level == Logger::WARNING;
  }
  EXPECT_TRUE(refused);
  EXPECT_EQ(texts(), first);
  EXPECT_STREQ(first->get_base_language(), "eng");
  EXPECT_STREQ(first->get_language(), "spa");
  // `player` is not set here, so the script notes "set_gui_text Titulo false"; the prefix count
  // accepts that.
  run_text_ticks(
      world, splash, [this] { return texts(); }, true);
}

TEST_F(SplashScreenThreads, TheStateHasEveryGlobalOfTheSetUp) {
  SplashScreen* splash = create();
  ASSERT_NE(splash, nullptr);
  lua_State* L = splash->get_main_state();
  const char* const globals[] = {
      // The GUI helpers, the texture package, the text table, the font
      // package and the XML GUI.
      "show_widget", "gui", "TextureManager", "TT", "TextManager", "FontManager", "gui_from_xml",
      // The client's functions.
      "get_resource_type", "get_texture_info", "unpack_rgba_color", "get_resolution_list",
      "get_current_resolution", "get_current_video_mode", "change_resolution",
      "change_game_resolution", "center_window", "set_window_title", "color", "set_grayscale",
      "set_color_filter", "quit_requested", "create_progress_event", "launch_web_browser",
      "set_flat_camera_parameters", "restart_client", "get_client_build", "get_video_device",
      "get_last_frame_texture", "capture_last_frame_texture", "release_last_frame_texture",
      // The splash's own.
      "load_image", "unload_image", "load_render_paths"};
  for (const char* global : globals) {
    // Looks only for a value that is not nil; each one is popped again so the stack stays level.
    lua_getglobal(L, global);
    EXPECT_FALSE(lua_isnil(L, -1)) << global;
    lua_pop(L, 1);
  }
  // The entity is a Lua application to its script.
  splash->push_self_to(L);
  tolua_Error error;
  EXPECT_NE(tolua_isusertype(L, lua_gettop(L), "LuaAppEntity", 0, &error), 0);
  lua_pop(L, 1);
}

TEST(SplashScreenDescriptor, NamesTheSplashScreen) {
  std::unique_ptr<ApplicationInfo> info = splash_screen_application_info();
  EXPECT_EQ(info->name, "Splash Screen");
  EXPECT_EQ(info->description, "Splash Screen");
  EXPECT_EQ(info->category, "");
  EXPECT_EQ(info->width, 100);
  EXPECT_EQ(info->height, 100);
  EXPECT_EQ(info->icon, nullptr);
  // This entity is never handed to a manager, so the unique_ptr deletes it.
  std::unique_ptr<Entity> made = info->factory();
  EXPECT_NE(dynamic_cast<SplashScreen*>(made.get()), nullptr);
}

// The splash's Lua functions in its own state, on the recording back end,
// with a temporary folder as the working folder.
class SplashScreenImages : public testing::Test {
 protected:
  // The recording factory goes in before the renderer is created, which is what makes the cast to
  // RecordingRenderizer valid. The list manager is only a recorder and no resource manager runs,
  // so these tests do without menu texts.
  void SetUp() override {
    RecordingRenderizer::install_factory();
    renderer.reset(Renderizer::create_renderer("opengl", 0, nullptr));
    ASSERT_TRUE(renderer);
    recording = static_cast<RecordingRenderizer*>(renderer.get());
    add_script_zip(scripts, folder, kScriptWithoutTextCall);
    std::filesystem::create_directories(work() / "images");
    guard = std::make_unique<WorkingFolderGuard>(work());
    world.add_recorder("list_manager", 0);
    world.manager->register_entity_type("text_manager", &TextManager::create);
    world.manager->create_entity("splash", 0, make_splash_screen().release(), launch_message());
    splash = static_cast<SplashScreen*>(world.manager->get_entity("splash", 0));
    ASSERT_NE(splash, nullptr);
    world.frames(1);
    L = splash->get_main_state();
    ASSERT_NE(L, nullptr);
  }
  // The entity and its Lua state go while the renderer still exists, then the renderer, and the
  // guard last, before the folder member is destroyed.
  void TearDown() override {
    world.system.reset();
    renderer.reset();
    guard.reset();
  }

  // Runs a chunk in the splash's state; "" or the error text.
  std::string run(const std::string& chunk) { return script_test::run_lua(L, chunk); }
  std::string global(const char* name) { return script_test::global_text(L, name); }

  // The working folder, inside the temporary one.
  std::filesystem::path work() const { return folder.path() / "work"; }

  // `name` below the working folder.
  void write_png(const std::string& name, uint32_t width, uint32_t height) {
    // Widened to size_t first, so the product is not computed in 32 bits: 8 x 4 pixels give 128
    // bytes.
    std::vector<uint8_t> pixels(size_t{width} * height * 4, 0x7f);
    std::unique_ptr<DynamicBuffer> png = png_write_raw(pixels.data(), width, height, 4);
    ASSERT_TRUE(png);
    script_test::write_file((work() / name).string(),
                            std::string(reinterpret_cast<const char*>(png->data), png->size));
  }

  TempDir folder;
  std::unique_ptr<WorkingFolderGuard> guard;
  std::unique_ptr<Renderizer> renderer;
  RecordingRenderizer* recording = nullptr;
  ScriptManager scripts;
  resource_test::World world;
  SplashScreen* splash = nullptr;
  lua_State* L = nullptr;
};

TEST_F(SplashScreenImages, LoadImageGivesATextureTheRendererKnows) {
  // Width and height differ, so a swap of the two would show.
  write_png("images/logo.png", 8, 4);
  ASSERT_EQ(run("id = load_image('images/logo.png')"), "");
  ASSERT_EQ(run("kind = type(id)"), "");
  ASSERT_EQ(global("kind"), "number");
  lua_getglobal(L, "id");
  const auto id = static_cast<uint32_t>(lua_tonumber(L, -1));
  lua_pop(L, 1);
  CSPTexture texture = renderer->get_texture(id);
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->get_width(), 8u);
  EXPECT_EQ(texture->get_height(), 4u);
}

TEST_F(SplashScreenImages, LoadImageGivesNothingForWhatItCannotOrMayNotRead) {
  write_png("images/logo.png", 4, 4);
  // A PNG beside the working folder, to be reached only by leaving it.
  write_png("../outside.png", 4, 4);
  script_test::write_file((work() / "images/broken.png").string(), "not a png");
  const std::string absolute = (work() / "images/logo.png").string();
  // Several of these lead to the good picture by a refused route: through "..", by an absolute
  // path, or with a zero byte after the name, where a C string would end at "images/logo.png".
  const std::string chunks[] = {
      "return load_image('images/missing.png')",
      "return load_image(12)",
      "return load_image(nil)",
      "return load_image({})",
      "return load_image()",
      "return load_image('images/broken.png')",
      "return load_image('images')",
      "return load_image('../outside.png')",
      "return load_image('images/../images/logo.png')",
      "return load_image('" + absolute + "')",
      "return load_image('images/logo.png\\0.txt')",
  };
  const uint32_t textures = renderer->get_texture_count();
  world.logger.take();
  for (const std::string& chunk : chunks) {
    SCOPED_TRACE(chunk);
    const int top = lua_gettop(L);
    ASSERT_EQ(luaL_loadstring(L, chunk.c_str()), 0);
    // With LUA_MULTRET every result stays on the stack, so an unchanged top means no result at
    // all; an explicit nil would raise it by one.
    ASSERT_EQ(lua_pcall(L, 0, LUA_MULTRET, 0), 0) << lua_tostring(L, -1);
    EXPECT_EQ(lua_gettop(L), top) << "a result";
    lua_settop(L, top);
  }
  // A texture created for a refused path but not returned would raise this count.
  EXPECT_EQ(renderer->get_texture_count(), textures);
  // Only the broken picture is worth a line: a missing file logs nothing.
  for (const auto& call : world.logger.take()) {
    EXPECT_EQ(call.message.find("missing"), std::string::npos) << call.message;
  }
}

TEST_F(SplashScreenImages, UnloadImagePassesTheIdOnUnchanged) {
  recording->clear_calls();
  // 4242 was never loaded and is still passed on, 7.9 is cut to 7, and a text or a missing
  // argument deletes nothing. The deletions are queued, so they reach the recording only with the
  // release that follows.
  ASSERT_EQ(run("unload_image(4242) unload_image(7.9) unload_image('x') unload_image()"), "");
  renderer->release_queued_textures();
  std::vector<int64_t> deleted;
  for (const RecordingRenderizer::Call& call : recording->calls()) {
    if (call.name == "delete_texture") deleted.push_back(call.args.at(0));
  }
  EXPECT_EQ(deleted, (std::vector<int64_t>{4242, 7}));
}

TEST_F(SplashScreenImages, RenderPathsThatCannotLoadAreWarnedOfAndTheScriptGoesOn) {
  world.manager->register_entity_type("shader_manager", &ShaderManager::create);
  struct Case {
    const char* what;
    bool with_manager;
  };
  // The order matters: a shader manager created for the second case stays, so the case without one
  // has to come first.
  for (const Case& c : {Case{"no shader manager", false}, Case{"no render path file", true}}) {
    SCOPED_TRACE(c.what);
    if (c.with_manager) {
      world.manager->initialize_entity("shader_manager", 0, "shader_manager", nullptr);
      world.frames(1);
      ASSERT_NE(ShaderManager::get_instance(), nullptr);
    }
    world.logger.take();
    // `after` is set back to 0 because both cases share one state, where the first has left it at
    // 1.
    ASSERT_EQ(run("after = 0 load_render_paths() after = 1"), "");
    EXPECT_EQ(global("after"), "1");
    int warnings = 0;
    for (const auto& call : world.logger.take()) {
      warnings += call.message == "Can't load render_paths!" && call.module == "GameClient" &&
                          call.level == Logger::WARNING
                      ? 1
                      : 0;
    }
    EXPECT_EQ(warnings, 1);
  }
}

}  // namespace
