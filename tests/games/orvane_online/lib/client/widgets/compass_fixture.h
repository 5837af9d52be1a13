#pragma once

#include <GL/gl.h>
#include <SDL.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/graphics/api/opengl/texture_gl.h"
#include "core_engine/graphics/readers/image.h"
#include "core_engine/graphics/readers/jpg_read.h"
#include "core_engine/graphics/types/bitmap.h"
#include "core_engine/gui/input/platform_event_import.h"
#include "core_engine/gui/resources/gui_resource_manager.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "games/orvane_online/lib/client/widgets/compass_widget.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"

namespace compass_test {

using Pixel = std::array<int, 4>;

// A GUI resource manager over the renderer: a texture is a 16 x 16 dynamic
// texture of the colour given to its resource id (white when none), and an
// image is the one given to its id, unless it is held back.
class TestResources : public GUIResourceManager {
 public:
  uint32_t get_texture(int32_t resource_id, int32_t) override {
    Renderizer* renderer = Renderizer::get_instance();
    const uint32_t id = renderer->create_dynamic_texture(16, 16, false);
    const auto found = colours.find(resource_id);
    const RGBA_Color c = found == colours.end() ? RGBA_Color(255, 255, 255, 255) : found->second;
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 16 * 16; ++i)
      pixels.insert(pixels.end(), {c.blue, c.green, c.red, c.alpha});
    renderer->update_dynamic_texture(id, pixels.data());
    ++textures_given;
    return id;
  }
  uint32_t get_image(const char*, int32_t) override { return 0; }
  void release_texture(uint32_t& texture_id) override {
    if (texture_id == 0) return;
    Renderizer::get_instance()->delete_dynamic_texture(texture_id);
    texture_id = 0;
    ++textures_released;
  }
  void request_image(int32_t resource_id) override { ++requested[resource_id]; }
  void release_image(int32_t resource_id) override { ++released[resource_id]; }
  bool is_image_loaded(int32_t resource_id) override {
    return images.contains(resource_id) && !held.contains(resource_id);
  }
  CountedPtr<Image> get_image_texture(int32_t resource_id) override {
    const auto found = images.find(resource_id);
    return found == images.end() || held.contains(resource_id) ? CountedPtr<Image>()
                                                               : found->second;
  }

  std::map<int32_t, RGBA_Color> colours;
  std::map<int32_t, CountedPtr<Image>> images;
  std::set<int32_t> held;
  std::map<int32_t, int> requested;
  std::map<int32_t, int> released;
  int textures_given = 0;
  int textures_released = 0;
};

// A JPEG image of `side` x `side` pixels, each made by `colour (x, y)`.
template <typename Colour>
CountedPtr<Image> jpeg_tile(int32_t side, Colour colour) {
  BitMap bitmap;
  bitmap.create(BITMAP_RGB8, side, side);
  for (int32_t y = 0; y < side; ++y) {
    for (int32_t x = 0; x < side; ++x) bitmap.set_pixel(x, y, colour(x, y));
  }
  std::unique_ptr<DynamicBuffer> bytes = jpg_write_bitmap(bitmap, 95);
  EXPECT_TRUE(bytes);
  return CountedPtr<Image>::adopt(new Image(bytes->data, bytes->size));
}

inline CountedPtr<Image> plain_tile(int32_t side, const RGBA_Color& colour) {
  return jpeg_tile(side, [&](int32_t, int32_t) { return colour; });
}

// A 128 x 128 compass on a screen of its size, drawn by the OpenGL back end
// on Mesa's offscreen driver; SDL events reach it through the platform
// importer that the renderer pumps.
class CompassGLTest : public OpenRendererTest {
 protected:
  static constexpr int kSize = CompassWidget::COMPASS_SIZE;

  void SetUp() override {
    OpenRendererTest::SetUp();
    ASSERT_NE(open(kSize, kSize), nullptr);
    StateCacheGL* cache = renderer->get_state_cache();
    cache->use_program(0);
    cache->load_identity(GL_PROJECTION);
    cache->set_clear_color({0, 0, 0, 255});
    resources = std::make_unique<TestResources>();
    Screen::reset_previous_size_for_tests();
    dispatcher = std::make_unique<PlatformEventImport>();
    screen = std::make_unique<Screen>();
    screen->set_draw_area(new Drawable_GUIMesh());
    screen->set_size(kSize, kSize);
    dispatcher->set_toplevel_widget(screen.get());
    dispatcher->start_processing();
    make_compass();
  }
  void TearDown() override {
    compass.reset();
    screen.reset();
    dispatcher.reset();
    resources.reset();
    Screen::reset_previous_size_for_tests();
    OpenRendererTest::TearDown();
  }
  void make_compass() {
    compass = std::make_unique<CompassWidget>();
    ASSERT_FALSE(screen->add_child(compass.get()));
    compass->set_pos(0, 0);
    compass->set_size(kSize, kSize);
  }

  void redraw() {
    glClear(GL_COLOR_BUFFER_BIT);
    screen->queue_redraw();
    compass->queue_redraw();
    screen->draw_tree();
  }
  static Pixel pixel(int x, int y) {
    std::array<uint8_t, 4> p{};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, kSize - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return {p[0], p[1], p[2], p[3]};
  }
  static bool near(const Pixel& p, int r, int g, int b, int tolerance = 24) {
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance &&
           std::abs(p[2] - b) <= tolerance;
  }
  // The map texture as GL holds it: four bytes a pixel, R, G, B, A.
  std::vector<uint8_t> map_texture() {
    std::vector<uint8_t> out(256 * 256 * 4);
    TextureGL* record = renderer->get_texture_gl(compass->get_map_texture());
    EXPECT_NE(record, nullptr);
    if (!record || record->get_names().empty()) return out;
    glBindTexture(record->target, record->get_names()[0]);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(record->target, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    renderer->get_state_cache()->bind_texture(0, GL_TEXTURE_2D);
    return out;
  }
  // Writes a pattern into the map texture that no composition makes.
  void mark_map_texture() {
    std::vector<uint8_t> sentinel(256 * 256 * 4, 0);
    for (size_t i = 0; i < sentinel.size(); i += 4) sentinel[i + 1] = 200;
    renderer->update_dynamic_texture(compass->get_map_texture(), sentinel.data());
  }
  static bool is_marked(const std::vector<uint8_t>& texture) {
    return texture[0] == 0 && texture[1] == 200 && texture[2] == 0;
  }
  // A mouse motion at (x, y) through SDL and the platform importer.
  void move_mouse(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    // The importer drops motion that does not move.
    e.motion.xrel = x - last_mouse.x;
    e.motion.yrel = y - last_mouse.y;
    last_mouse = Point(x, y);
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    renderer->process_events();
  }

  Point last_mouse{-1, -1};
  std::unique_ptr<TestResources> resources;
  std::unique_ptr<PlatformEventImport> dispatcher;
  std::unique_ptr<Screen> screen;
  std::unique_ptr<CompassWidget> compass;
};

}  // namespace compass_test
