/*
 * Exercises the OpenGL renderer's helpers from outside: turning textures into cursor images,
 * saving textures and render passes as JPEG files, pumping SDL events and changing small pieces of
 * state. make_texture builds two-coloured sources whose left and right halves can be told apart
 * after conversion. The conversion tests call a free function and need no window, while the
 * fixture tests call open() first, since the renderer and the GL calls depend on it. The cursor
 * cache is driven twice: offscreen, where it must stay quiet, and on an X display, where SDL's
 * current cursor can be compared.
 */
#include <GL/gl.h>
#include <SDL.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/cursor_from_texture.h"
#include "core_engine/graphics/api/opengl/render_pass_gl.h"
#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/engine3d/renderizer/i_input_manager.h"
#include "core_engine/graphics/types/texture.h"
#include "core_engine/graphics/types/texture_format.h"
#include "core_engine/platform/desktop/platform_event_queue.h"
#include "tests/core_engine/graphics/api/opengl/decoded_jpeg.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"
#include "tests/support/working_folder_guard.h"

namespace {

// Within JPEG's loss of a plain colour.
bool near(const uint8_t* pixel, std::array<int, 3> want) {
  // Both sides are compared as int, so a difference may be negative before abs. The limit is
  // inclusive: for a wanted 255 the lowest accepted value is 231, for a wanted 0 the highest is
  // 24.
  for (int i = 0; i < 3; ++i) {
    if (std::abs(pixel[i] - want[i]) > 24) return false;
  }
  return true;
}

// The vector must hold at least 2 * bytes values, because the copy reads that far without
// checking. The malloc'ed block is handed to set_frame_data and is not freed here.
CSPTexture make_texture(uint32_t format, uint32_t side, int bytes,
                        const std::vector<uint8_t>& pixel_of_column_half) {
  // Left half: the first `bytes` values, right half: the next ones.
  auto texture = CSPTexture::adopt(new Texture());
  texture->set_size(side, side, 1);
  // A 64-pixel side at 4 bytes per pixel gives 64 * 64 * 4 = 16384 bytes.
  const uint32_t size = side * side * static_cast<uint32_t>(bytes);
  auto* data = static_cast<uint8_t*>(std::malloc(size));
  for (uint32_t y = 0; y < side; ++y) {
    for (uint32_t x = 0; x < side; ++x) {
      // With side 32 and 3 bytes, columns 0 to 15 copy values 0 to 2, and columns 16 to 31 copy
      // values 3 to 5.
      const size_t half = x < side / 2 ? 0 : static_cast<size_t>(bytes);
      std::memcpy(data + (y * side + x) * static_cast<uint32_t>(bytes),
                  pixel_of_column_half.data() + half, static_cast<size_t>(bytes));
    }
  }
  texture->set_frame_data(format, 1, data, size, true, 0);
  return texture;
}

// Runs each source layout through the conversion and compares whole RGBA pixels, so channel order,
// alpha and scaling are checked together.
TEST(CursorFromTextureTest, ConvertsToOpaqueOrTransparent32x32Rgba) {
  struct Case {
    const char* name;
    uint32_t format;
    uint32_t side;
    int bytes;
    bool monochrome;
    std::vector<uint8_t> halves;         // source pixel of the left, then right half
    std::array<uint8_t, 4> left, right;  // cursor pixels
  };
  // Cursor alpha is all or nothing: a source alpha of 128 becomes 255, while alpha 0 clears the
  // colour too, giving 0, 0, 0, 0. In the monochrome case the green value is copied into all three
  // channels, so 10, 20, 30 becomes 20, 20, 20. The 64-pixel case also covers shrinking: its seam
  // at column 32 must land at cursor column 16.
  const Case cases[] = {
      {"rgba 64, alpha 0 stays clear",
       TF_RGBA,
       64,
       4,
       false,
       {10, 20, 30, 0, 200, 100, 50, 128},
       {0, 0, 0, 0},
       {200, 100, 50, 255}},
      {"rgb is opaque",
       TF_RGB,
       32,
       3,
       false,
       {10, 20, 30, 40, 50, 60},
       {10, 20, 30, 255},
       {40, 50, 60, 255}},
      {"bgr swaps red and blue",
       TF_BGR,
       32,
       3,
       false,
       {10, 20, 30, 40, 50, 60},
       {30, 20, 10, 255},
       {60, 50, 40, 255}},
      {"bgra swaps red and blue",
       TF_BGRA,
       32,
       4,
       false,
       {10, 20, 30, 255, 40, 50, 60, 0},
       {30, 20, 10, 255},
       {0, 0, 0, 0}},
      {"monochrome takes green",
       TF_RGBA,
       32,
       4,
       true,
       {10, 20, 30, 9, 40, 50, 60, 255},
       {20, 20, 20, 255},
       {50, 50, 50, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSPTexture texture = make_texture(c.format, c.side, c.bytes, c.halves);
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(cursor_from_texture(*texture, c.monochrome, rgba));
    // Checked with ASSERT because the pointer arithmetic below relies on this size.
    ASSERT_EQ(rgba.size(), 32u * 32u * 4u);
    for (uint32_t y = 0; y < 32; ++y) {
      // The outer columns and the two beside the seam are enough to notice a shifted or mirrored
      // half.
      for (uint32_t x : {0u, 15u, 16u, 31u}) {
        const uint8_t* p = rgba.data() + (y * 32 + x) * 4;
        // The array needs its own parentheses, otherwise the macro would split its arguments at
        // the commas inside the braces.
        ASSERT_EQ((std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]}), x < 16 ? c.left : c.right)
            << x << "," << y;
      }
    }
  }
}

// A two-byte format must be refused with a false result and one log entry, whose text, module and
// level are all fixed here.
TEST(CursorFromTextureTest, UnsupportedFormatIsLogged) {
  RecordingLogger logger;
  CSPTexture texture = make_texture(8, 32, 2, {1, 2, 3, 4});
  std::vector<uint8_t> rgba;
  EXPECT_FALSE(cursor_from_texture(*texture, false, rgba));
  std::vector<RecordingLogger::Call> calls = logger.take();
  // Stops here on a wrong count, so calls[0] is not read from an empty vector.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, "Could not create cursor from texture: unsupported format\n");
  EXPECT_EQ(calls[0].module, "CursorManager");
  EXPECT_EQ(calls[0].level, Logger::ERROR_MINOR);
}

class RenderizerGLUtilTest : public OpenRendererTest {};

// JPEG stores the top row first while GL's row 0 is the bottom one, so saving has to turn the
// image over.
TEST_F(RenderizerGLUtilTest, SavedTextureIsAJpegWithGlsFirstRowAtTheBottom) {
  ASSERT_NE(open(16, 16), nullptr);
  // GL rows 0 to 63 red, 64 to 127 blue.
  std::vector<uint8_t> pixels(256 * 128 * 4);
  for (int y = 0; y < 128; ++y) {
    for (int x = 0; x < 256; ++x) {
      uint8_t* p = pixels.data() + (y * 256 + x) * 4;
      const bool low = y < 64;
      p[0] = low ? 255 : 0;
      p[1] = 0;
      p[2] = low ? 0 : 255;
      p[3] = 255;
    }
  }
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 128, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  const std::string path = temp.file("saved.jpg");
  ASSERT_TRUE(renderer->save_texture_buffer(name, path, GL_TEXTURE_2D));
  glDeleteTextures(1, &name);
  const DecodedJpeg jpeg = decode_jpeg(path);
  EXPECT_EQ(jpeg.width, 256);
  EXPECT_EQ(jpeg.height, 128);
  // The offsets below assume three bytes per pixel, hence ASSERT.
  ASSERT_EQ(jpeg.components, 3);
  // JPEG row 10 is GL row 127 - 10 = 117, which is blue; JPEG row 120 is GL row 7, which is red.
  // Both lie well away from the colour edge, where compression blurs most.
  EXPECT_TRUE(near(jpeg.pixels.data() + (10 * 256 + 10) * 3, {0, 0, 255}));
  EXPECT_TRUE(near(jpeg.pixels.data() + (120 * 256 + 10) * 3, {255, 0, 0}));
}

// Pass names can contain path separators, so the test checks both the file name derived from them
// and the folder the dump really lands in.
TEST_F(RenderizerGLUtilTest, RenderPassDumpsStayInTheWorkingFolder) {
  ASSERT_NE(open(16, 16), nullptr);
  const std::filesystem::path folder = temp.file("dumps");
  std::filesystem::create_directory(folder);
  WorkingFolderGuard guard(folder);
  struct Case {
    const char* pass_name;
    const char* file;
  };
  // Slashes and backslashes are dropped and dots are kept, so "../x" turns into the plain file
  // name "render_..x.jpg".
  const Case cases[] = {
      {"shadow", "render_shadow.jpg"},
      {"../x", "render_..x.jpg"},
      {"/tmp/a\\b", "render_tmpab.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pass_name);
    EXPECT_EQ(RenderizerGL::render_pass_dump_name(c.pass_name), c.file);
    RenderPassDescription description;
    description.name = c.pass_name;
    CSPRenderPass made = renderer->new_render_pass();
    auto* pass = dynamic_cast<RenderPassGL*>(made.get());
    ASSERT_NE(pass, nullptr);
    ASSERT_TRUE(pass->init(description, nullptr, -1));
    renderer->dump_render_pass(*pass);
    EXPECT_TRUE(std::filesystem::exists(folder / c.file));
  }
  std::vector<std::string> outside;
  // The parent folder is where a name that kept its "../" could end up. rfind with position 0
  // works as a prefix test.
  for (const auto& entry : std::filesystem::directory_iterator(folder.parent_path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("render_", 0) == 0 || name == "x.jpg") outside.push_back(name);
  }
  EXPECT_TRUE(outside.empty());
}

// Notes how long the platform queue is at the moment of the call, which lets a test tell whether
// pumping came first.
class CountingInputManager : public Engine3D::IInputManager {
 public:
  void process_events() override {
    ++calls;
    queued_when_called = platform_event_queue().size();
  }
  int calls = 0;
  size_t queued_when_called = 0;
};

TEST_F(RenderizerGLUtilTest, ProcessEventsPumpsTheQueueThenCallsTheInputManager) {
  ASSERT_NE(open(16, 16), nullptr);
  // Starts from an empty queue, so whatever the input manager sees was put there by
  // process_events.
  platform_event_queue().clear();
  CountingInputManager input;
  renderer->set_input_manager(&input);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&quit), 1);
  renderer->process_events();
  // The input manager lives on this test's stack, so the renderer must drop the pointer before the
  // test returns.
  renderer->set_input_manager(nullptr);
  EXPECT_EQ(input.calls, 1);
  // At least one rather than exactly one, as SDL may have other events pending besides the pushed
  // quit.
  EXPECT_GE(input.queued_when_called, 1u);
  // Keeps the quit event from staying behind in the shared queue.
  platform_event_queue().clear();
}

TEST_F(RenderizerGLUtilTest, SmallOperationsAnswerTheirFixedValues) {
  ASSERT_NE(open(16, 16), nullptr);
  EXPECT_FALSE(renderer->ignores_resize());
  EXPECT_TRUE(renderer->is_input_active());
  const Engine3D::Fog fog = renderer->get_default_fog();
  // A default-constructed fog supplies the expected values, so the test holds no copy of them.
  const Engine3D::Fog fresh;
  EXPECT_EQ(fog.get_mode(), fresh.get_mode());
  EXPECT_EQ(fog.get_end(), fresh.get_end());
  renderer->set_cursor_visible(false);
  EXPECT_FALSE(renderer->is_cursor_visible());
  renderer->set_cursor_visible(true);
  EXPECT_TRUE(renderer->is_cursor_visible());
  // Unknown ids do nothing.
  const int32_t shaders = renderer->get_shader_count();
  renderer->release_shader(12345);
  renderer->release_handle(-1);
  EXPECT_EQ(renderer->get_shader_count(), shaders);
  const int32_t id = renderer->register_shader(renderer->new_shader());
  renderer->release_shader(id);
  EXPECT_EQ(renderer->get_shader_count(), shaders);
  // Objects kept for release go with the next present-material reload.
  CountedPtr<IManagedObject> kept = CountedPtr<IManagedObject>::adopt(new BitMap());
  renderer->keep_for_release(kept);
  // One reference belongs to this test, the second to the renderer.
  EXPECT_EQ(kept->ref_count, 2);
  renderer->reload_present_material();
  EXPECT_EQ(kept->ref_count, 1);
}

// A 64 x 64 RGBA texture of the renderer.
uint32_t cursor_texture(RenderizerGL& renderer) {
  // The left half is opaque red and the right half blue with alpha 0.
  CSPTexture texture = make_texture(TF_RGBA, 64, 4, {255, 0, 0, 255, 0, 0, 255, 0});
  // Cursors are made from the pixels the texture keeps after upload.
  texture->set_persistent(false);
  return renderer.add_texture(texture);
}

// The second set_cursor call finds the entry the first one cached, and neither may log although no
// image can be shown.
TEST_F(RenderizerGLUtilTest, OffscreenCursorsAreMadeQuietlyWithoutAnImage) {
  ASSERT_NE(open(16, 16), nullptr);
  const uint32_t id = cursor_texture(*renderer);
  renderer->set_cursor(id, 0, 0);
  renderer->set_cursor(id, 0, 0);
  ASSERT_TRUE(renderer->has_cached_cursor(id));
  EXPECT_TRUE(logger.take().empty());
}

// Run by CTest under Xvfb ("core_graphics_api_opengl.x11"); skipped
// without an X display.
class RenderizerGLX11Test : public OpenRendererTest {
 protected:
  // GTEST_SKIP returns from SetUp, so the base SetUp is not run. GoogleTest still calls TearDown
  // after a skip, which must therefore cope with a fixture that was not set up.
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    // An empty DISPLAY counts as no display.
    if (!display || !*display) GTEST_SKIP() << "no X display";
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    // An unset driver is accepted; a set one has to be x11.
    if (driver && std::strcmp(driver, "x11") != 0) GTEST_SKIP() << "video driver is " << driver;
    OpenRendererTest::SetUp();
  }
};

TEST_F(RenderizerGLX11Test, CursorIsMadeThenShownAndRebuiltForAnotherHotSpot) {
  ASSERT_NE(open(64, 48), nullptr);
  const uint32_t id = cursor_texture(*renderer);
  RenderizerGL::CursorOptions options;
  options.hot_x = 3;
  renderer->set_cursor_from_texture(id, options, 4);
  const PlatformCursor* made = renderer->get_cached_cursor(id);
  ASSERT_NE(made, nullptr);
  ASSERT_TRUE(made->has_image()) << SDL_GetError();
  SDL_Cursor* first = made->get();
  // The first request makes the cursor without showing it. Repeating it with the same options
  // shows the cached one.
  EXPECT_NE(SDL_GetCursor(), first);
  renderer->set_cursor_from_texture(id, options, 4);
  EXPECT_EQ(SDL_GetCursor(), first);
  // The packed form of the slot: hot spot x in the high half.
  renderer->set_cursor(id, uint64_t{5} << 32, 4);
  // Hot spot x is now 5 instead of 3, so the entry is rebuilt. The pointer is fetched again
  // because the old one may no longer be valid.
  const PlatformCursor* rebuilt = renderer->get_cached_cursor(id);
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_TRUE(rebuilt->has_image());
  renderer->set_cursor(id, uint64_t{5} << 32, 4);
  EXPECT_EQ(SDL_GetCursor(), rebuilt->get());
}

}  // namespace

namespace {

// What GUI code calls through the front end reaches this back end.
TEST_F(RenderizerGLUtilTest, FrontEndOperationsReachTheBackEnd) {
  ASSERT_NE(open(32, 32), nullptr);
  // Calls go through the base class reference, while the checks read the state of the GL renderer
  // behind it.
  Renderizer& front = *renderer;
  front.set_scissor(1, 2, 3, 4);
  EXPECT_EQ(renderer->get_scissors().size(), 1u);
  front.disable_scissor();
  EXPECT_TRUE(renderer->get_scissors().empty());
  front.set_wireframe(true);
  EXPECT_TRUE(renderer->get_settings().wireframe);
  front.set_wireframe(false);
  front.set_cursor_visible(false);
  EXPECT_FALSE(renderer->is_cursor_visible());
  const size_t viewports = renderer->get_viewports().size();
  front.push_viewport_top_left(0, 4, 8, 8, false, false, false);
  GLint box[4] = {};
  glGetIntegerv(GL_VIEWPORT, box);
  // The viewport was given from the top left: y 4 plus height 8 ends 12 rows below the top. GL
  // counts from the bottom, so y becomes 32 - 12 = 20.
  EXPECT_EQ(box[1], 32 - 12);
  front.pop_viewport_and_matrix();
  EXPECT_EQ(renderer->get_viewports().size(), viewports);
  front.set_draw_state(3);
  EXPECT_EQ(renderer->get_state_cache()->get_draw_state(), 3);
  // Catches a GL error left behind by the calls above.
  EXPECT_EQ(renderer->check_gl_error(__FILE__, __LINE__), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
