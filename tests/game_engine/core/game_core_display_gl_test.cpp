// The game core inside the display's screen on llvmpipe (offscreen driver):
// the renderer's figures reach the scripts and the view fills the screen.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/screen.h"
#include "core_engine/resource_system_extension/bindings/script_manager/script_manager.h"
#include "game_engine/core/game_core.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/game_engine/common_entities/display_world.h"
#include "tests/support/lua_chunk.h"
#include "tests/support/memory_archive.h"

namespace {

// Runs a real game core inside a display's screen and reads the outcome back from its Lua state.
// SetUp opens the renderer, builds the display on it, and then provides what the core needs at its
// start: a script source and a "game_app" that answers its request for stored data. The core is
// therefore created last, by the test. The script below only leaves a mark that it ran.
const char* const kDisplayCoreScript = "core_ran = true\n";

class GameCoreOnTheDisplay : public OpenRendererTest {
 protected:
  void SetUp() override {
    OpenRendererTest::SetUp();
    ASSERT_NE(open(320, 240), nullptr);
    Screen::reset_previous_size_for_tests();
    world = std::make_unique<DisplayWorld>(*vars);
    display = world->create_display();
    ASSERT_NE(display, nullptr);
    auto source = std::make_unique<MemoryArchive>();
    source->add_file(GameCore::kCoreScript, kDisplayCoreScript,
                     std::string(kDisplayCoreScript).size());
    ASSERT_TRUE(scripts.add_script_source(source.release()));
    auto app = std::make_unique<resource_test::Recorder>();
    // Answers the load request alone and ignores other messages. The reply carries a record with
    // visits set to 4, which the test looks for in the scripts.
    app->answer = [](resource_test::Recorder& self, const Message& msg) {
      if (std::string(msg.get_type()) != "load_game_core_data") return;
      DynamicDataStruct stored;
      stored.set_int_var("visits", 4);
      auto* reply = new Message;
      reply->set_dynamic_data_struct_var("game_core_data", &stored);
      self.send_message("game_core_data", "game_core", 0, reply);
    };
    ASSERT_TRUE(world->manager->create_entity("game_app", 0, app.release()));
    world->frame();
  }
  void TearDown() override {
    // The display uses the base's renderer, so the world is taken down first.
    world.reset();
    Screen::reset_previous_size_for_tests();
    OpenRendererTest::TearDown();
  }

  std::unique_ptr<DisplayWorld> world;
  DisplayEntity* display = nullptr;
  ScriptManager scripts;
};

TEST_F(GameCoreOnTheDisplay, TheRendererFiguresAndTheScreenReachTheGame) {
  Screen* screen = display->get_screen();
  ASSERT_NE(screen, nullptr);
  // Counted before the core adds its camera widget, to compare with after the core is gone.
  const int32_t children = screen->get_child_count();
  auto* init = new Message;
  init->set_pointer_var("destination_widget", screen);
  auto made = std::make_unique<GameCore>();
  GameCore* core = made.get();
  ASSERT_TRUE(world->manager->create_entity("game_core", 0, made.release(), init));
  // Gives the core time to start, ask for its stored data and receive the answer.
  for (int i = 0; i < 4; ++i) world->frame();
  ASSERT_TRUE(core->is_initialized());
  lua_State* L = core->get_main_state();
  ASSERT_NE(L, nullptr);
  EXPECT_EQ(eval_lua_expression(L, "core_ran"), "true");
  // The expected figures are read from the renderer, because they depend on the driver in use.
  EXPECT_EQ(eval_lua_expression(L, "shader_model"), std::to_string(renderer->shader_model));
  EXPECT_EQ(eval_lua_expression(L, "gpu_shader_model"),
            std::to_string(renderer->detected_shader_model));
  // The amount of memory varies by machine, so only the type is checked.
  EXPECT_EQ(eval_lua_expression(L, "type(SYSTEM.VRAM)"), "number");
  EXPECT_EQ(eval_lua_expression(L, "screen_widget ~= nil"), "true");
  EXPECT_EQ(eval_lua_expression(L, "session_data.visits"), "4");
  EXPECT_EQ(core->get_camera_widget().get_parent(), screen);
  EXPECT_EQ(core->get_camera_widget().get_width(), screen->get_width());
  EXPECT_EQ(core->get_camera_widget().get_height(), screen->get_height());
  // After this kill the core pointer is no longer usable, and only the screen is examined.
  world->manager->kill_entity("game_core", 0);
  for (int i = 0; i < 3; ++i) world->frame();
  EXPECT_EQ(screen->get_child_count(), children);
}

}  // namespace
