// Pixmaps built by scripts from XPM texts and drawn by the OpenGL back end
// into a 64 x 64 window; pixels read from the top left.
#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/gui/scripting/gui_package.h"
#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/gui/widgets/pix_panel.h"
#include "core_engine/gui/widgets/pixmap_switcher.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/misc/scripting/misc_package.h"
#include "tests/core_engine/gui/scripting/gui_pixels_fixture.h"
#include "tests/support/lua_test_helpers.h"

namespace {

using Pixel = std::array<int, 3>;

// Scripts build the widgets and leave them in globals; the tests then fetch the C++ object behind
// a global, draw, and compare single pixels or texels with the colours of the XPM text.
class GuiPixmapsPixelsGLTest : public GuiPixelsGLTest {
 protected:
  void SetUp() override {
    GuiPixelsGLTest::SetUp();
    // An ASSERT that fails in the base SetUp returns from that function only, and L may still be
    // null then.
    if (HasFatalFailure()) return;
    // The XPM header reads width 2, height 2, 2 colours, 1 character per pixel. The rows "rb" and
    // "br" make a checkerboard, so a flipped or mirrored image would show.
    lua_pushstring(L, "2 2 2 1\nr c #FF0000\nb c #0000FF\nrb\nbr");
    lua_setglobal(L, "red_blue");
  }
  template <typename T>
  T* global(const std::string& name) {
    luaL_dostring(L, ("return " + name).c_str());
    // The cast from void* is unchecked, so T must be the type the box was made for. Popping the
    // value doesn't end the object's life, as the global still holds its box.
    T* object = static_cast<T*>(tolua_tousertype(L, -1, nullptr));
    lua_pop(L, 1);
    return object;
  }
  // With the default tolerance a wanted 255 accepts 247 and up, and a wanted 0 accepts up to 8.
  void expect_near(Pixel got, Pixel want, int tolerance = 8) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "channel " << i;
  }
};

TEST_F(GuiPixmapsPixelsGLTest, RedBlueImageUploadsAndStretches) {
  ASSERT_EQ(run(R"lua(
    panel = PixPanel:new(red_blue)
    panel:set_parent_deletes()
    screen:add_child(panel)
    panel:set_pos(0, 0)
    panel:set_size(64, 64)
  )lua"),
            "");
  auto* panel = global<PixPanel>("panel");
  ASSERT_NE(panel, nullptr);
  draw();
  ASSERT_NE(panel->get_ID(), 0);
  TextureGL* texture = renderer->get_texture_gl(static_cast<uint32_t>(panel->get_ID()));
  ASSERT_NE(texture, nullptr);
  ASSERT_FALSE(texture->get_names().empty());
  glBindTexture(GL_TEXTURE_2D, texture->get_names()[0]);
  // Room for 2 x 2 texels of 4 bytes each.
  std::vector<uint8_t> texels(16);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  // Row "rb" then row "br", each texel with full alpha although the XPM text names none.
  const std::vector<uint8_t> want = {255, 0, 0,   255, 0,   0, 255, 255,
                                     0,   0, 255, 255, 255, 0, 0,   255};
  EXPECT_EQ(texels, want);
  // At the texel centres of the stretched image.
  expect_near(gui_pixel(16, 16), {255, 0, 0});
  // Each texel covers 64 / 2 = 32 pixels, so the centres lie at 16 and 48, where linear filtering
  // would mix in no neighbour. (48, 16) is column 1 of row 0, the "b" of "rb".
  expect_near(gui_pixel(48, 16), {0, 0, 255});
  expect_near(gui_pixel(16, 48), {0, 0, 255});
  expect_near(gui_pixel(48, 48), {255, 0, 0});
}

TEST_F(GuiPixmapsPixelsGLTest, PanelWithoutImageLogsWhenShown) {
  // Drops what SetUp logged, so that only messages from the chunk below are searched. No draw()
  // follows: the message must come without one.
  logger.take();
  ASSERT_EQ(run(R"lua(
    empty = PixPanel:new()
    empty:set_parent_deletes()
    screen:add_child(empty)
  )lua"),
            "");
  bool logged = false;
  for (const auto& call : logger.take()) {
    logged |= call.message ==
              "Can't register texture, data is NULL. Did you forget to call "
              "PixPanel::set_pix_data(char**)?\n";
  }
  EXPECT_TRUE(logged);
}

TEST_F(GuiPixmapsPixelsGLTest, SwitcherShowsTheChosenImage) {
  ASSERT_EQ(run(R"lua(
    switcher = PixmapSwitcher:new()
    switcher:set_parent_deletes()
    screen:add_child(switcher)
    switcher:set_pos(0, 0)
    switcher:set_size(64, 64)
    switcher:add_pix("1 1 1 1\nr c #FF0000\nr")
    switcher:add_pix("1 1 1 1\ng c #00FF00\ng")
  )lua"),
            "");
  // A panel places its children where they are: each image covers it.
  auto* switcher = global<PixmapSwitcher>("switcher");
  ASSERT_NE(switcher, nullptr);
  // Fatal, because the loop below dereferences both images.
  ASSERT_EQ(switcher->get_pix_count(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    switcher->get_pix(i)->set_pos(0, 0);
    switcher->get_pix(i)->set_size(64, 64);
  }
  struct Case {
    const char* chunk;
    Pixel centre;
  };
  // The cases share one switcher, so each starts from the state the last one left. Index 2 is past
  // the two images and must leave the green one showing; the final switch to 0 shows that the
  // switcher still works after it.
  for (const Case& c :
       {Case{"switcher:switch_to(0)", {255, 0, 0}}, Case{"switcher:switch_to(1)", {0, 255, 0}},
        Case{"switcher:switch_to(2)", {0, 255, 0}}, Case{"switcher:switch_to(0)", {255, 0, 0}}}) {
    SCOPED_TRACE(c.chunk);
    ASSERT_EQ(run(c.chunk), "");
    screen->resize_childs();
    draw();
    // Each image is a single colour over the whole window, so one pixel tells which is shown.
    const Pixel p = gui_pixel(32, 32);
    expect_near(p, c.centre);
  }
}

}  // namespace
