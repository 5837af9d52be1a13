// A remote pixmap's picture drawn by the OpenGL back end; pixels read from
// the top left.
#include <GL/gl.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/graphics/readers/png_read.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/gui_extension/remote_pix_map.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kSize = 64;

std::string cache_folder;

// The hook is a plain function and can carry no state of its own, so the folder reaches it through
// cache_folder, which SetUp fills before it installs the hook.
bool cache_hook(std::string& value) {
  value = cache_folder;
  return true;
}

class RemotePixMapGLTest : public OpenRendererTest {
 protected:
  void SetUp() override {
    OpenRendererTest::SetUp();
    ASSERT_NE(open(kSize, kSize), nullptr);
    StateCacheGL* cache = renderer->get_state_cache();
    cache->use_program(0);
    cache->load_identity(GL_PROJECTION);
    cache->set_clear_color({0, 0, 0, 255});
    cache_folder = temp.path().string();
    RemoteFile::set_sdb_path_hook(&cache_hook);
    clock = std::make_unique<ManualClock>();
    timer = std::make_unique<CentralTimer>();
    // 37 × 23 of one colour.
    std::vector<uint8_t> pixels(37 * 23 * 3);
    // Three different channel values, so swapped channels in decoding or upload would show up in
    // the pixel checks.
    for (size_t i = 0; i < pixels.size(); i += 3) {
      pixels[i] = 200;
      pixels[i + 1] = 40;
      pixels[i + 2] = 90;
    }
    auto png = png_write_raw(pixels.data(), 37, 3, 23);
    body.assign(reinterpret_cast<const char*>(png->data), png->size);
    server = std::make_unique<LoopbackHttpServer>([this](const HttpRequest&) {
      HttpReply reply;
      reply.body = body;
      return reply;
    });
  }
  // The server goes first because its handler captures this fixture and reads body. As body is
  // declared after server, it would otherwise be destroyed while the handler still existed.
  void TearDown() override {
    server.reset();
    timer.reset();
    clock.reset();
    RemoteFile::set_sdb_path_hook(nullptr);
    OpenRendererTest::TearDown();
  }
  // OpenGL counts rows from the bottom and the GUI from the top, so the row is flipped: y 28 in a
  // 64 pixel window reads GL row 64 - 1 - 28 = 35.
  std::array<int, 3> gui_pixel(int x, int y) {
    std::array<uint8_t, 4> p{};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, kSize - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return {p[0], p[1], p[2]};
  }

  TempDir temp;
  std::unique_ptr<ManualClock> clock;
  std::unique_ptr<CentralTimer> timer;
  std::unique_ptr<LoopbackHttpServer> server;
  std::string body;
};

TEST_F(RemotePixMapGLTest, TheDownloadedPictureIsDrawn) {
  Screen::reset_previous_size_for_tests();
  Screen screen;
  screen.set_draw_area(new Drawable_GUIMesh());
  screen.set_size(kSize, kSize);
  RemotePixMap pix;
  ASSERT_FALSE(screen.add_child(&pix));
  pix.set_pos(8, 8);
  pix.set_size(40, 40);
  pix.configure("url", server->url("/picture.png"));
  // Frames until the transfer and the upload are done.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The id can be there before the pixels are, so the loop waits for three things: the end of the
  // transfer, a nonzero texture id and the end of the upload. The deadline uses real time because
  // the manual clock moves only when this loop advances it.
  while ((pix.is_waiting() || pix.get_texture_id() == 0 ||
          renderer->is_texture_pending(pix.get_texture_id())) &&
         std::chrono::steady_clock::now() < deadline) {
    clock->advance_milliseconds(16);
    timer->update();
    renderer->end_frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_NE(pix.get_texture_id(), 0u);
  ASSERT_FALSE(renderer->is_texture_pending(pix.get_texture_id()));
  EXPECT_EQ(pix.get_default_min_width(), 37);
  EXPECT_EQ(pix.get_default_min_height(), 23);
  glClear(GL_COLOR_BUFFER_BIT);
  screen.queue_redraw_childs();
  screen.draw_tree();
  // The widget covers 8 to 48 on both axes, so (28, 28) is its centre and (56, 56) lies outside,
  // where the black clear colour must remain.
  const std::array<int, 3> inside = gui_pixel(28, 28);
  EXPECT_NEAR(inside[0], 200, 3);
  EXPECT_NEAR(inside[1], 40, 3);
  EXPECT_NEAR(inside[2], 90, 3);
  const std::array<int, 3> outside = gui_pixel(56, 56);
  EXPECT_EQ(outside[0], 0);
  // The pixmap lives on the stack and is destroyed before the screen, so it is detached first and
  // the screen keeps no pointer to it.
  pix.unparent();
}

}  // namespace
