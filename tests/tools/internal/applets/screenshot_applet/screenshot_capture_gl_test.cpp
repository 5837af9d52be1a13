// Screenshots of a real display on llvmpipe (offscreen driver): panels of
// known colours drawn, captured, saved by the saver thread and read back
// from the files with libpng and libjpeg.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/readers/jpg_read.h"
#include "core_engine/graphics/readers/png_read.h"
#include "core_engine/graphics/types/bitmap.h"
#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/gui/widgets/panel.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/platform/steamworks/steamworks_library.h"
#include "game_engine/common_entities/display_entity.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"
#include "tests/game_engine/common_entities/display_world.h"
#include "tests/support/temp_dir.h"
#include "tests/support/working_folder_guard.h"
#include "tools/internal/applets/screenshot_applet/screenshot_applet.h"

namespace {

constexpr int kWidth = 320;
// The halves are kHeight / 2 tall, so the height has to stay even: 240 gives rows 0 to 119 and 120
// to 239, with no undrawn row between or below them.
constexpr int kHeight = 240;

// Position and size in pixels from the top left of the screen. The same entry sets up a panel and
// later says which colour to expect and where its edges lie.
struct Block {
  int x, y, width, height;
  RGBA_Color color;
};
// The top half, the bottom half and a small square at the top left: a shot
// upside down or shifted shows at once.
const std::vector<Block> kBlocks{
    {0, 0, kWidth, kHeight / 2, RGBA_Color(200, 30, 60, 255)},
    {0, kHeight / 2, kWidth, kHeight / 2, RGBA_Color(20, 60, 200, 255)},
    {16, 16, 48, 32, RGBA_Color(30, 200, 40, 255)}};

class ScreenshotCaptureGL : public OpenRendererTest {
 protected:
  // The order matters: the renderer is opened before a widget exists, and the working folder is
  // switched before a shot is taken, because the test names its files relative to it.
  void SetUp() override {
    OpenRendererTest::SetUp();
    ASSERT_NE(open(kWidth, kHeight), nullptr);
    Screen::reset_previous_size_for_tests();
    SteamworksLibrary::get_instance().set_path_override(temp.file("libsteam_api.so"));
    folder = std::make_unique<WorkingFolderGuard>(temp.path());
    world = std::make_unique<DisplayWorld>(*vars);
    display = world->create_display();
    ASSERT_NE(display, nullptr);
    Screen* screen = display->get_screen();
    for (const Block& block : kBlocks) {
      auto panel = std::make_unique<Panel>();
      panel->set_background(block.color);
      // The screen gets a plain pointer. Ownership moves into panels below, which keeps the panel
      // alive after the loop.
      screen->add_child(panel.get());
      panel->set_pos(block.x, block.y);
      panel->set_size(block.width, block.height);
      // The square stands above the halves.
      if (&block == &kBlocks.back()) panel->change_priority(1);
      panels.push_back(std::move(panel));
    }
    vars->set_int_var("vg_screenshot_quality", 100);
    vars->set_str_var("vg_gui_skin", "");
    auto made = std::make_unique<ScreenshotApplet>();
    applet = made.get();
    auto* init = new Message;
    init->set_int_var("show_button", 0);
    // The applet is released after the entity manager has accepted it. If creation fails, the
    // assertion leaves SetUp while made still owns the applet.
    ASSERT_TRUE(world->manager->create_entity("screenshot", 0, made.get(), init));
    made.release();
    applet->set_screen(screen);
    // One frame is drawn here so that the blocks are in the frame buffer when the test reads it
    // first.
    display->draw_frame();
  }
  // This also runs when an assertion stopped SetUp halfway, hence the checks of world. The applet
  // is killed and given a frame before the panels go, and the renderer is closed last, after the
  // widgets.
  void TearDown() override {
    if (world) world->manager->kill_entity("screenshot", 0);
    if (world) world->frame();
    panels.clear();
    world.reset();
    folder.reset();
    SteamworksLibrary::get_instance().set_path_override("");
    Screen::reset_previous_size_for_tests();
    OpenRendererTest::TearDown();
  }

  void take(const char* name) {
    auto* msg = new Message;
    msg->set_int_var("save_now", 0);
    msg->set_str_var("filename", name);
    // A false return means the message was not taken over, so it is still this function's to
    // destroy.
    if (!applet->input_message("take_screenshot", msg)) Message::destroy(msg);
  }
  // Runs frames until the shot is finished, or gives up after 60 seconds of real time. A gallery
  // that does not exist yet counts as unfinished, so the loop cannot end before the request has
  // been picked up.
  bool settle() {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < give_up) {
      world->frame();
      display->draw_frame();
      ScreenshotWindow* gallery = applet->get_gallery();
      if (gallery && !gallery->is_saver_running() && gallery->get_queued_count() == 0 &&
          !gallery->get_progress_bar().is_visible()) {
        return true;
      }
    }
    return false;
  }
  // The screen as drawn, read back before the capture.
  BitMap screen_pixels() {
    BitMap shot;
    shot.create(BITMAP_RGB8, kWidth, kHeight);
    renderer->read_pixels(0, 0, shot);
    return shot;
  }

  TempDir temp;
  std::unique_ptr<WorkingFolderGuard> folder;
  std::unique_ptr<DisplayWorld> world;
  DisplayEntity* display = nullptr;
  std::vector<std::unique_ptr<Panel>> panels;
  ScreenshotApplet* applet = nullptr;
};

TEST_F(ScreenshotCaptureGL, SaveNowWritesThePixelsOfTheScreen) {
  // Read once, before the first shot. Each of the three files is compared with this same image.
  const BitMap expected = screen_pixels();
  struct Case {
    const char* setting;
    const char* file;
    int tolerance;
  };
  // The bmp setting is expected to produce a .png file as well. A tolerance of 0 therefore also
  // selects the PNG reader below, and a larger one the JPEG reader.
  for (const Case& c :
       {Case{"png", "screenshots/shot_png.png", 0}, Case{"bmp", "screenshots/shot_bmp.png", 0},
        Case{"jpg", "screenshots/shot_jpg.jpg", 12}}) {
    SCOPED_TRACE(c.setting);
    vars->set_str_var("vg_screenshot_format", c.setting);
    const std::string name = std::string("shot_") + c.setting;
    take(name.c_str());
    ASSERT_TRUE(settle());
    ASSERT_TRUE(std::filesystem::exists(c.file));
    CSPTexture decoded = c.tolerance == 0 ? png_read_file(c.file) : jpg_read_file(c.file);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->get_width(), static_cast<uint32_t>(kWidth));
    ASSERT_EQ(decoded->get_height(), static_cast<uint32_t>(kHeight));
    int worst = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const RGBA_Color want = expected.get_pixel(x, y);
        const Texture::Pixel got = decoded->get_pixel(x, y);
        // JPEG blurs hard edges: its check keeps clear of them.
        bool near_edge = false;
        for (const Block& block : kBlocks) {
          // A pixel is near an edge when it lies within 4 pixels of a block's border, on either
          // side. For the square at x 16 to 63, row 30 skips x 12 to 19 and 60 to 67. The halves
          // make the outermost 4 pixels of the screen skipped too.
          const bool inside_x = x >= block.x - 4 && x < block.x + block.width + 4;
          const bool inside_y = y >= block.y - 4 && y < block.y + block.height + 4;
          const bool far_x = x >= block.x + 4 && x < block.x + block.width - 4;
          const bool far_y = y >= block.y + 4 && y < block.y + block.height - 4;
          near_edge = near_edge || (inside_x && inside_y && !(far_x && far_y));
        }
        if (c.tolerance > 0 && near_edge) continue;
        // Keeps the largest difference of a single channel over the whole picture, so one wrong
        // pixel is enough to fail.
        worst = std::max({worst, std::abs(got[0] - want.red), std::abs(got[1] - want.green),
                          std::abs(got[2] - want.blue)});
      }
    }
    EXPECT_LE(worst, c.tolerance);
  }
  // The known colours themselves, upright.
  CSPTexture png = png_read_file("screenshots/shot_png.png");
  ASSERT_TRUE(png);
  const auto near = [](const Texture::Pixel& p, const RGBA_Color& c) {
    return std::abs(p[0] - c.red) + std::abs(p[1] - c.green) + std::abs(p[2] - c.blue) < 12;
  };
  // The comparison above would miss a flip shared by the screen read-back and the file; fixed
  // colours do not. Point (30, 30) is in the square, but upside down it would show row 209, which
  // is the blue of the bottom half.
  const Texture::Pixel square = png->get_pixel(30, 30);
  EXPECT_TRUE(near(square, kBlocks[2].color))
      << int(square[0]) << "," << int(square[1]) << "," << int(square[2]);
  EXPECT_TRUE(near(png->get_pixel(200, 60), kBlocks[0].color));
  EXPECT_TRUE(near(png->get_pixel(200, 200), kBlocks[1].color));
}

}  // namespace
