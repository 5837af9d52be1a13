// A skin script from a temporary scripts folder, loaded by the skin loader in
// its own Lua state and applied by a script with apply_skin, gives a
// scripted button its pressed face; drawn by the OpenGL back end into a
// 96 x 96 window with the press injected as SDL events, pixels read from
// the top left.
#include <GL/gl.h>

#include <SDL.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sigc++/sigc++.h>
#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/application_system/lua/lua_signal_handler_app_entity.h"
#include "core_engine/gui/input/platform_event_import.h"
#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/widgets/pix_panel.h"
#include "core_engine/gui/widgets/skin.h"
#include "core_engine/gui_extension/bindings/resource_system_extension/gui_helpers.h"
#include "core_engine/gui_extension/bindings/resource_system_extension/skin_loader.h"
#include "core_engine/misc/archives/directory_archive.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/desktop/platform_event_queue.h"
#include "core_engine/platform/manual_clock.h"
#include "core_engine/resource_system_extension/bindings/script_manager/script_manager.h"
#include "tests/core_engine/gui/scripting/gui_pixels_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kSize = 96;
// The resource number the skin names its pressed image by.
constexpr int32_t kPressedImage = 7;

class GuiSkinPixelsGLTest : public GuiInputPixelsGLTest {
 protected:
  GuiSkinPixelsGLTest() : GuiInputPixelsGLTest(kSize, kSize) {}
  void before_screen() override {
    GuiInputPixelsGLTest::before_screen();
    if (HasFatalFailure()) return;
    SkinLoader::close_state();
    scripts = std::make_unique<ScriptManager>();
    auto source = std::make_unique<DirectoryArchive>(temp.path().string(), 0);
    ASSERT_TRUE(scripts->add_script_source(source.get()));
    source.release();
  }
  // The helper functions (apply_skin among them) as the owners register
  // them.
  void open_packages() override { register_gui_helpers(L); }
  void TearDown() override {
    resolver.disconnect();
    GuiInputPixelsGLTest::TearDown();
  }
  void after_screen() override {
    SkinLoader::close_state();
    scripts.reset();
    GuiInputPixelsGLTest::after_screen();
  }
  void write(const std::string& name, const std::string& text) {
    const std::filesystem::path path = temp.path() / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  void draw() {
    glClear(GL_COLOR_BUFFER_BIT);
    screen->queue_redraw();
    screen->draw_tree();
  }
  // The face at rest and while the pointer holds the button down.
  std::array<std::array<int, 3>, 2> faces() {
    draw();
    const std::array<int, 3> rest = gui_pixel(48, 20);
    inject({mouse_button(true, 48, 20)});
    draw();
    const std::array<int, 3> pressed = gui_pixel(48, 20);
    inject({mouse_button(false, 48, 20)});
    return {rest, pressed};
  }

  TempDir temp;
  std::unique_ptr<ScriptManager> scripts;
  sigc::connection resolver;
};

TEST_F(GuiSkinPixelsGLTest, LoadedSkinGivesAScriptedButtonItsPressedFace) {
  write("scripts/gui/skins/pressed_red.lua", R"lua(
    ui_theme = {
      button = {
        border_margins = {0, 0, 0, 0},
        pressed_texture_id = )lua" + std::to_string(kPressedImage) +
                                                 R"lua(,
      },
    }
  )lua");
  // The red image, registered with the renderer by a pixmap in the corner.
  const std::string scene = R"lua(
    red = PixPanel:new("1 1 1 1\nr c #FF0000\nr")
    red:set_parent_deletes()
    screen:add_child(red)
    red:set_pos(0, 0)
    red:set_size(2, 2)
  )lua" + std::string(kCountingButton);
  ASSERT_EQ(run(scene.c_str()), "");
  lua_getglobal(L, "red");
  auto* red = static_cast<PixPanel*>(tolua_tousertype(L, -1, nullptr));
  lua_pop(L, 1);
  ASSERT_NE(red, nullptr);
  draw();
  ASSERT_NE(red->get_ID(), 0);

  // Unskinned: 200 grey at rest, 180 pressed.
  const auto plain = faces();
  EXPECT_NEAR(plain[0][0], 200, 3);
  EXPECT_NEAR(plain[1][0], 180, 3);
  EXPECT_NEAR(plain[1][1], 180, 3);

  Skin& skin = SkinLoader::load_skin("pressed_red");
  ASSERT_NE(&skin, &SkinLoader::get_empty_skin());
  // The loader's resolvers are connected by now; the last handler answers.
  const int32_t texture = red->get_ID();
  resolver = Skin::image_by_resource_number.connect(
      [texture](int32_t number) { return number == kPressedImage ? texture : 0; });
  tolua_pushusertype(L, &skin, "Skin");
  lua_setglobal(L, "skin");
  ASSERT_EQ(run("apply_skin({ok = b}, skin)"), "");

  const auto skinned = faces();
  EXPECT_NEAR(skinned[0][0], 200, 3);
  EXPECT_NEAR(skinned[0][1], 200, 3);
  const std::array<int, 3> want = {255, 0, 0};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(skinned[1][i], want[i], 8) << "channel " << i;
  EXPECT_EQ(run("eq(pushes, 2, 'both presses')"), "");

  // The skin state closes; the skinned button keeps its faces.
  SkinLoader::close_state();
  const auto after = faces();
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(after[1][i], want[i], 8) << "channel " << i;
}

}  // namespace
