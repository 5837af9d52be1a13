// Scripted buttons and labels drawn by the OpenGL back end into a 96 x 96
// window, with input injected as SDL events through the desktop importer;
// pixels read from the top left.
#include <GL/gl.h>

#include <SDL.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/application_system/lua/lua_signal_handler_app_entity.h"
#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/graphics/types/scripting/rgba_color_package.h"
#include "core_engine/gui/input/platform_event_import.h"
#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/scripting/gui_package.h"
#include "core_engine/gui/scripting/widget_script_api.h"
#include "core_engine/gui/widgets/label.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/gui_extension/bindings/engine3d/font_scalable.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/misc/scripting/misc_package.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/desktop/platform_event_queue.h"
#include "core_engine/platform/manual_clock.h"
#include "tests/core_engine/gui/scripting/gui_pixels_fixture.h"
#include "tests/support/lua_test_helpers.h"
#include "tests/support/test_paths.h"

namespace {

// Width and height of the square window, and also the row length that ink() uses to index the
// read-back buffer.
constexpr int kSize = 96;

class GuiButtonsLabelsPixelsGLTest : public GuiInputPixelsGLTest {
 protected:
  GuiButtonsLabelsPixelsGLTest() : GuiInputPixelsGLTest(kSize, kSize) {}
  void open_packages() override { ASSERT_EQ(tolua_rgba_color_open(L), 1); }
  // Returns an empty string on success, otherwise the Lua error text. The message is copied before
  // the pop, because Lua may free the string once it is off the stack.
  std::string run(const std::string& chunk) {
    if (luaL_dostring(L, chunk.c_str()) == 0) return "";
    std::string error = lua_tostring(L, -1);
    lua_pop(L, 1);
    return error;
  }
  // Queues the redraw on the cleared buffer before drawing the tree, so that the pixels read next
  // come from this call and not from an earlier frame.
  void draw() {
    glClear(GL_COLOR_BUFFER_BIT);
    screen->queue_redraw();
    screen->draw_tree();
  }
  // Takes y from the top, while OpenGL counts rows from the bottom: y = 20 reads row 96 - 1 - 20 =
  // 75. Alpha is dropped.
  static std::array<int, 3> pixel(int x, int y) {
    std::array<uint8_t, 4> p{};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, kSize - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return {p[0], p[1], p[2]};
  }
  // Which pixels of the rows [top, top + height) hold ink.
  static std::vector<bool> ink(int top, int height) {
    std::vector<uint8_t> p(static_cast<size_t>(kSize) * kSize * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    std::vector<bool> out;
    for (int y = top; y < top + height; ++y) {
      for (int x = 0; x < kSize; ++x) {
        // The buffer starts with the bottom row, so the window's top left pixel sits at (95 * 96 +
        // 0) * 4 = 36480.
        const size_t i = (static_cast<size_t>(kSize - 1 - y) * kSize + x) * 4;
        // One channel above 60 is enough. Entries run row by row from the top, so two results for
        // the same band compare pixel by pixel.
        out.push_back(p[i] > 60 || p[i + 1] > 60 || p[i + 2] > 60);
      }
    }
    return out;
  }
  // False means that no font path is configured, which lets the caller skip its test instead of
  // failing it.
  bool load_font() {
    if (std::string(ORV_DEJAVU_SANS_PATH).empty()) return false;
    std::ifstream in(ORV_DEJAVU_SANS_PATH, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
    DynamicBuffer buffer;
    buffer.append_bytes(bytes.data(), bytes.size());
    FontManager::get_singleton_instance()->set_default_font(
        CSPFont::adopt(new FontScalable(buffer)));
    return true;
  }
};

// The face is 200 grey at rest and 180 while pressed; the release over the
// button pushes it once.
TEST_F(GuiButtonsLabelsPixelsGLTest, InjectedClickPressesAScriptedButton) {
  ASSERT_EQ(run(kCountingButton), "");
  draw();
  // The tolerance keeps the two states apart: 197 to 203 at rest, 177 to 183 while pressed.
  EXPECT_NEAR(pixel(48, 20)[0], 200, 3);
  inject({mouse_button(true, 48, 20)});
  draw();
  EXPECT_NEAR(pixel(48, 20)[0], 180, 3);
  // Checked between press and release, to show that the press alone does not count as a push.
  EXPECT_EQ(run("eq(pushes, 0, 'held')"), "");
  inject({mouse_button(false, 48, 20)});
  draw();
  EXPECT_NEAR(pixel(48, 20)[0], 200, 3);
  EXPECT_EQ(run("eq(pushes, 1, 'released')"), "");
}

// A format handler that upper-cases: the label draws the ink of "ABC" while
// set_text gives the script back "abc".
TEST_F(GuiButtonsLabelsPixelsGLTest, FormattedLabelShowsTheHandlersText) {
  if (!load_font()) {
    GTEST_SKIP() << "DejaVuSans.ttf not found: tools/install-deps.sh installs fonts-dejavu-core";
  }
  Label label;
  ASSERT_FALSE(screen->add_child(&label));
  FontRef font;
  font.style.size = 14;
  label.set_font(font);
  label.set_color(RGBA_Color(255, 255, 255, 255));
  label.set_pos(0, 0);
  label.set_size(kSize, 24);
  auto drawn = [&](const std::string& text) {
    label.set_text(text);
    draw();
    return ink(0, 24);
  };
  const std::vector<bool> upper = drawn("ABC");
  const std::vector<bool> lower = drawn("abc");
  // If both texts drew the same ink, the final comparison with `upper` could not tell whether the
  // handler had run.
  ASSERT_NE(upper, lower);
  // Replaces the measured text, so that the last drawing depends on what the script sets.
  label.set_text("x");
  script_push_gui<Label>(L, &label, "Label");
  lua_setglobal(L, "l");
  ASSERT_EQ(run(R"lua(
    connect_signal(l.format, function(t) return string.upper(t) end)
    eq(l:set_text("abc"), "abc", "set_text's result")
  )lua"),
            "");
  draw();
  EXPECT_EQ(ink(0, 24), upper);
  // The label is a local of this test, so the screen has to let go of it before it is destroyed.
  screen->remove_child(&label);
}

}  // namespace
