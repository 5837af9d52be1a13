// The main menu as an application on llvmpipe (offscreen driver): its
// script's main and finalize, its end on "terminate", the renderer settings
// it holds while it lives and leaves behind, the globals of its Lua state,
// the character file and the message box; a running sound manager's global.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "core_engine/audio/al_loader.h"
#include "core_engine/audio/sound_manager.h"
#include "core_engine/audio/sound_variables.h"
#include "core_engine/entity_system/scripting/lua_entity.h"
#include "core_engine/graphics/engine3d/renderizer/color_correction.h"
#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/resource_system_extension/bindings/script_manager/script_manager.h"
#include "games/orvane_online/lib/client/main_menu_settings.h"
#include "games/orvane_online/lib/client/main_menu_v2.h"
#include "tests/core_engine/audio/al_test_context.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"
#include "tests/game_engine/common_entities/display_world.h"
#include "tests/support/lua_chunk.h"
#include "tests/support/memory_archive.h"
#include "tests/support/temp_dir.h"
#include "tests/support/working_folder_guard.h"

namespace {

// Runs the main menu entity in a small world with an offscreen renderer and checks it from
// creation to termination. The fixture gives the variables known values and makes a display,
// add_script supplies the menu's Lua file, and create_menu starts the entity together with a
// holder of its Lua state. Tests then act on the menu, step frames and read variables, widgets or
// Lua globals; after terminate() they can still read the state through the holder. The script has
// to be added before the menu is created. A derived fixture adds a running sound manager.
constexpr int kWidth = 320;
constexpr int kHeight = 240;

// Records what reaches it.
const char* const kMenuScript = R"lua(
calls = calls or {}
function main(self, msg)
  calls[#calls + 1] = "main " .. msg:get_str_var("username") .. " " ..
      msg:get_int_var("game_connection_instance") .. " " ..
      msg:get_int_var("player_connection_instance") .. " " ..
      msg:get_int_var("game_app_instance") .. " " ..
      tostring(msg:get_bool_var("load_characters")) .. " " ..
      tostring(msg:is_var("parent_widget"))
end
function finalize(self) calls[#calls + 1] = "finalize" end
)lua";

// The parameter list is left open, so the chunk does not compile and main is not defined.
const char* const kBrokenScript = "function main(self, msg\n";

// A Lua entity that shares the menu's state, so that the test reads it
// after the menu has gone.
class StateHolder : public LuaEntity {};

class MainMenuAppGLTest : public OpenRendererTest {
 protected:
  void SetUp() override {
    OpenRendererTest::SetUp();
    ASSERT_NE(open(kWidth, kHeight), nullptr);
    Screen::reset_previous_size_for_tests();
    // The settings test expects these starting values again after the menu's end: 1.0 for bloom,
    // 0.25 and 0.125 for the shadow maps.
    for (const char* name : MainMenuV2::bloom_vars()) {
      vars->set_float_var(name, 1.0f, GlobalVars::VAR);
      vars->set_float_var(name, 1.0f);
    }
    for (int i = 0; i < 4; ++i) {
      const std::string n = std::to_string(i);
      vars->set_float_var(("vg_shadowmaps_scale_" + n).c_str(), 0.25f, GlobalVars::VAR);
      vars->set_float_var(("vg_shadowmaps_depth_bias_" + n).c_str(), 0.125f, GlobalVars::VAR);
    }
    world = std::make_unique<DisplayWorld>(*vars);
    display = world->create_display();
    ASSERT_NE(display, nullptr);
  }
  void TearDown() override {
    // The world, and with it the entities, goes before the base fixture takes down what it set up.
    // display points into the world and is not valid after this.
    world.reset();
    Screen::reset_previous_size_for_tests();
    OpenRendererTest::TearDown();
  }

  // The archive is handed over with release(), so this fixture no longer frees it. A failed
  // assertion ends this helper and not the calling test.
  void add_script(const char* text) {
    auto source = std::make_unique<MemoryArchive>();
    source->add_file(MainMenuV2::kScriptPath, text, std::string(text).size());
    ASSERT_TRUE(scripts.add_script_source(source.release()));
  }
  // The launch's init message as the game application makes it.
  Message* init_message() {
    // These values come back in the script's record as "main hero 3 1 0 true true": the name,
    // three instances, load_characters, and whether parent_widget is set.
    auto* init = new Message;
    init->set_pointer_var("parent_widget", display->get_screen());
    init->set_str_var("username", "hero");
    init->set_int_var("game_connection_instance", 3);
    init->set_int_var("player_connection_instance", 1);
    init->set_int_var("game_app_instance", 0);
    init->set_bool_var("load_characters", true);
    return init;
  }
  // "main_menu":0 on the display's screen, with a holder of its state.
  MainMenuV2* create_menu() {
    // The unique_ptr keeps the menu until the manager has accepted it: a refused menu is freed
    // here, an accepted one is released to the manager, and menu stays a plain pointer to it.
    auto made = std::make_unique<MainMenuV2>();
    MainMenuV2* menu = made.get();
    menu->set_screen(display->get_screen());
    if (!world->manager->create_entity("main_menu", 0, made.get(), init_message())) return nullptr;
    made.release();
    world->frame();
    // The holder takes the menu's main state, so it is created a frame after the menu, and it gets
    // a frame of its own before a test can end the menu.
    auto* hold = new Message;
    hold->set_pointer_var("lua_state", menu->get_main_state());
    world->manager->create_entity("holder", 0, new StateHolder, hold);
    world->frame();
    state = menu->get_main_state();
    return menu;
  }
  // Posts the message that ends the menu and runs two frames, after which the tests expect the
  // entity to be gone. No Message object is passed, so nothing marks it as coming from the
  // network.
  void terminate() {
    world->system->post_message("terminate", "main_menu", 0, nullptr, "probe", 0);
    world->frame();
    world->frame();
  }

  std::unique_ptr<DisplayWorld> world;
  DisplayEntity* display = nullptr;
  ScriptManager scripts;
  // Not owned. Once the menu has ended it is the holder that keeps this state usable, so it must
  // not be read after the holder is killed.
  lua_State* state = nullptr;
};

TEST_F(MainMenuAppGLTest, MainGetsTheInitMessageAndTerminateEndsTheMenuOnce) {
  add_script(kMenuScript);
  MainMenuV2* menu = create_menu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(lua_string_list(state, "calls"),
            (std::vector<std::string>{"main hero 3 1 0 true true"}));
  terminate();
  EXPECT_EQ(world->manager->get_entity("main_menu", 0), nullptr);
  EXPECT_EQ(lua_string_list(state, "calls"),
            (std::vector<std::string>{"main hero 3 1 0 true true", "finalize"}));
  terminate();
  EXPECT_EQ(lua_string_list(state, "calls"),
            (std::vector<std::string>{"main hero 3 1 0 true true", "finalize"}));
  // The screen has its plain black style back.
  EXPECT_EQ(display->get_screen()->get_style().get_mode(), StyleBox::FLAT);
}

TEST_F(MainMenuAppGLTest, ABrokenScriptIsToldOfAndTheMenuWaitsForItsEnd) {
  add_script(kBrokenScript);
  testing::internal::CaptureStdout();
  MainMenuV2* menu = create_menu();
  const std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_NE(menu, nullptr);
  EXPECT_NE(printed.find("Error loading Main Menu App lua file!"), std::string::npos);
  bool reported = false;
  for (const auto& call : logger.take()) {
    reported = reported || call.message.find("The menu script has no main") != std::string::npos;
  }
  EXPECT_TRUE(reported);
  // A menu without a main stays until it is told to end, so it survives these frames and leaves
  // with terminate().
  for (int i = 0; i < 3; ++i) world->frame();
  EXPECT_EQ(world->manager->get_entity("main_menu", 0), menu);
  terminate();
  EXPECT_EQ(world->manager->get_entity("main_menu", 0), nullptr);
}

TEST_F(MainMenuAppGLTest, TerminateFromTheNetworkIsRefused) {
  add_script(kMenuScript);
  MainMenuV2* menu = create_menu();
  ASSERT_NE(menu, nullptr);
  auto* msg = new Message;
  // Same message name and frame count as terminate(), but marked as coming from the network and
  // sent as "player"; the same menu must still be there afterwards.
  msg->set_from_network(true);
  world->system->post_message("terminate", "main_menu", 0, msg, "player", 0);
  world->frame();
  world->frame();
  EXPECT_EQ(world->manager->get_entity("main_menu", 0), menu);
}

TEST_F(MainMenuAppGLTest, TheMenusSettingsLastAsLongAsTheMenu) {
  add_script(kMenuScript);
  vars->set_float_var("vg_post_process_bloom_power", 3.0f);
  const float default_scale = 0.25f;
  const float default_bias = 0.125f;
  MainMenuV2* menu = create_menu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(vars->get_float_var("vg_post_process_bloom_power"), 1.0f);
  for (int i = 0; i < 4; ++i) {
    const std::string n = std::to_string(i);
    EXPECT_EQ(vars->get_float_var(("vg_shadowmaps_scale_" + n).c_str()),
              main_menu_settings::kShadowmapScales[i]);
    EXPECT_EQ(vars->get_float_var(("vg_shadowmaps_depth_bias_" + n).c_str()),
              main_menu_settings::kShadowmapDepthBias);
  }
  // What the player changes meanwhile is put back too.
  vars->set_float_var("vg_post_process_bloom_intensity_factor", 7.0f);
  vars->set_float_var("vg_shadowmaps_scale_1", 9.0f);
  terminate();
  // 7.0 goes back to 1.0 and 9.0 back to 0.25: the values from before the menu, not those present
  // when it ended.
  EXPECT_EQ(vars->get_float_var("vg_post_process_bloom_intensity_factor"), 1.0f);
  EXPECT_EQ(vars->get_float_var("vg_shadowmaps_scale_1"), default_scale);
  EXPECT_EQ(vars->get_float_var("vg_shadowmaps_depth_bias_2"), default_bias);
  EXPECT_EQ(renderer->fog_color.red, 0);
  EXPECT_EQ(renderer->fog_color.alpha, 0xff);
  EXPECT_EQ(renderer->fog_start, 512.0f);
  EXPECT_EQ(renderer->fog_end, 510.0f);
}

TEST_F(MainMenuAppGLTest, TheStateHasItsGlobalsAndTheTeardownTakesThemAway) {
  add_script(kMenuScript);
  MainMenuV2* menu = create_menu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(eval_lua_expression(state, "screen ~= nil"), "true");
  EXPECT_EQ(eval_lua_expression(state, "gui_from_xml ~= nil"), "true");
  // Without a FontManager in the process the global is nil instead of userdata, so the expected
  // type depends on the singleton.
  EXPECT_EQ(eval_lua_expression(state, "type(font_manager)"),
            FontManager::get_singleton_instance() ? "userdata" : "nil");
  // Remembered before the teardown, so the last check holds with and without a sound manager: its
  // global is left as it was.
  const std::string sound = eval_lua_expression(state, "type(sound_manager)");
  terminate();
  EXPECT_EQ(eval_lua_expression(state, "font_manager == nil"), "true");
  EXPECT_EQ(eval_lua_expression(state, "screen == nil"), "true");
  EXPECT_EQ(eval_lua_expression(state, "gui_from_xml == nil"), "true");
  EXPECT_EQ(eval_lua_expression(state, "type(sound_manager)"), sound);
}

// With a running sound manager (OpenAL's wave output): its global is there
// while the menu lives and stays after the teardown.
class MainMenuSoundThreads : public MainMenuAppGLTest {
 protected:
  void SetUp() override {
    use_wave_output_config();
    MainMenuAppGLTest::SetUp();
    register_sound_variables(*vars, true);
    world->manager->register_entity_type("sound_manager",
                                         [] { return std::make_unique<SoundManager>(); });
    world->manager->initialize_entity("sound_manager", 0, "sound_manager", nullptr);
    world->frame();
  }
  void TearDown() override {
    MainMenuAppGLTest::TearDown();
    close_voice_link();
  }
};

TEST_F(MainMenuSoundThreads, TheSoundManagerGlobalOutlivesTheTeardown) {
  auto* sound = static_cast<SoundManager*>(world->manager->get_entity("sound_manager", 0));
  ASSERT_NE(sound, nullptr);
  ASSERT_EQ(SoundManager::get_singleton_instance(), sound);
  add_script(kMenuScript);
  ASSERT_NE(create_menu(), nullptr);
  EXPECT_EQ(eval_lua_expression(state, "type(sound_manager)"), "userdata");
  terminate();
  EXPECT_EQ(eval_lua_expression(state, "screen == nil"), "true");
  EXPECT_EQ(eval_lua_expression(state, "type(sound_manager)"), "userdata");
}

TEST_F(MainMenuAppGLTest, TheCharacterFileOpensUnlessTheStoreIsSqlite) {
  add_script(kMenuScript);
  // Locals are destroyed in reverse order: first the guard, then the folder it was given.
  TempDir folder;
  WorkingFolderGuard here(folder.path());
  // An empty file is enough for the menu to open. The temporary stream is closed at the end of
  // this statement, before a menu is created.
  std::ofstream(folder.file(MainMenuV2::kCharacterFileName)) << "";
  for (const char* store : {"sqlite", "sdb"}) {
    SCOPED_TRACE(store);
    vars->set_str_var("res_disk_retriever", store);
    MainMenuV2* menu = create_menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->has_character_file(), std::string(store) != "sqlite");
    terminate();
    // The next round creates "holder" 0 again, so the old one has to leave first, together with
    // its hold on the previous Lua state.
    world->manager->kill_entity("holder", 0);
    world->frame();
  }
}

TEST_F(MainMenuAppGLTest, AMessageBoxNeedsAText) {
  add_script(kMenuScript);
  MainMenuV2* menu = create_menu();
  ASSERT_NE(menu, nullptr);
  Screen* screen = display->get_screen();
  // Counted after the menu has started; an empty text must add no child to this number.
  const int32_t children = screen->get_child_count();
  menu->show_message_box("");
  EXPECT_EQ(screen->get_child_count(), children);
}

TEST_F(MainMenuAppGLTest, AColourCorrectionPresetTakesTheRenderersCorrection) {
  add_script(kMenuScript);
  MainMenuV2* menu = create_menu();
  ASSERT_NE(menu, nullptr);
  // Without one nothing happens.
  renderer->color_correction.reset();
  vars->set_float_var("vg_post_process_bloom_power", 6.0f);
  menu->set_color_correction_preset(3);
  EXPECT_EQ(vars->get_float_var("vg_post_process_bloom_power"), 6.0f);

  renderer->create_color_correction();
  ColorCorrection& correction = *renderer->color_correction;
  // Preset 3's bloom power travels from the renderer's correction into the variable, which changes
  // from 6.0 to 2.5.
  correction.get_bloom(3).power = 2.5f;
  menu->set_color_correction_preset(3);
  EXPECT_EQ(vars->get_float_var("vg_post_process_bloom_power"), 2.5f);
}

}  // namespace
