// Pixmaps with the GUI resource manager and the texture manager in a real
// entity system on a manual clock, drawn into GUI meshes on the recording
// back end.
#include "core_engine/gui/widgets/pix_map.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/mesh/poly_array.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/widgets/skin.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/gui_extension/bindings/resource_system_extension/gui_resource_manager_entity.h"
#include "core_engine/resource_system_extension/bindings/texture_manager.h"
#include "tests/core_engine/gui_extension/bindings/engine3d/text_font_fixture.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/support/recording_renderizer.h"

namespace {

// Puts a 64 × 32 pixmap under a 640 × 480 root widget, with a texture manager and a GUI resource
// manager running as entities and a recorder in the resource manager's place. Handles that the
// pixmap takes come from the texture manager, so the tests ask that manager whether a handle is
// still held. Drawing goes through drawn(), which returns the mesh whose surfaces are then read
// one by one. Time moves only when a test calls world.frame() with a number of milliseconds.
class PixMapTest : public testing::Test {
 protected:
  void SetUp() override {
    RecordingRenderizer::install_factory();
    renderer.reset(Renderizer::create_renderer("opengl", 0, nullptr));
    ASSERT_TRUE(renderer);
    rec().current_mode.width = 640;
    rec().current_mode.height = 480;
    resources = world.add_recorder("resource_manager", 0);
    world.manager->register_entity_type("texture_manager", &TextureManager::create);
    world.manager->initialize_entity("texture_manager", 0, "texture_manager", nullptr);
    // Read only after the entity has been initialized, as that is what brings the singleton into
    // being.
    textures = TextureManager::get_singleton_instance();
    ASSERT_NE(textures, nullptr);
    world.manager->register_entity_type("gui_resource_manager", &GUIResourceManagerEntity::create);
    world.manager->initialize_entity("gui_resource_manager", 0, "gui_resource_manager", nullptr);
    ASSERT_NE(GUIResourceManager::get_instance(), nullptr);
    ASSERT_TRUE(FontManager::create());
    // The over text needs a font, and this test sets none on the pixmap.
    FontManager::get_singleton_instance()->set_default_font(make_grid_font("default_font"));
    root = std::make_unique<Widget>();
    root->set_draw_area(new Drawable_GUIMesh());
    root->set_size(640, 480);
    pix = std::make_unique<PixMap>();
    ASSERT_FALSE(root->add_child(pix.get()));
    pix->set_size(64, 32);
  }
  // The order matters. The pixmap is held by its own pointer although it is a child of root, so it
  // goes before its parent. Both widgets go before the world, because a dying pixmap gives its
  // handles back to the texture manager living there. The renderer goes last.
  void TearDown() override {
    pix.reset();
    root.reset();
    FontManager::destroy();
    world.system.reset();
    renderer.reset();
  }

  RecordingRenderizer& rec() { return static_cast<RecordingRenderizer&>(*renderer); }

  // A texture of that size without pixels, registered.
  uint32_t add_texture(uint32_t width, uint32_t height) {
    auto texture = CSPTexture::adopt(new Texture());
    texture->set_size(width, height);
    // The null frame data is enough here, since the tests use only the texture's size, from which
    // the tiling is worked out.
    texture->set_frame_data(7, 1, nullptr, 0, false);
    return renderer->add_texture(texture);
  }

  // Marks the pixmap for redrawing first, so that a change made just before the call is drawn. The
  // result is a reference into the pixmap's draw area, not a copy, so the tests finish reading it
  // before they draw again.
  const GUIMesh& drawn() {
    pix->queue_redraw();
    root->draw_tree();
    return *static_cast<Drawable_GUIMesh*>(pix->get_draw_area())->get_mesh();
  }
  static PolyArray& poly(const GUIMesh& mesh, uint32_t i) {
    return *mesh.get_surface(i)->get_polyarray(-1);
  }

  std::unique_ptr<Renderizer> renderer;
  resource_test::World world;
  resource_test::Recorder* resources = nullptr;
  TextureManager* textures = nullptr;
  std::unique_ptr<Widget> root;
  std::unique_ptr<PixMap> pix;
};

// Follows handles from set_resource() to their return. A handle goes back when another resource
// replaces it, when the resource is set to 0, when set_ID() takes over, and when the pixmap is
// destroyed.
TEST_F(PixMapTest, ResourceHandlesAreAskedForAndGivenBack) {
  pix->set_resource(7);
  const uint32_t first = pix->get_image_handle();
  ASSERT_NE(first, 0u);
  EXPECT_EQ(static_cast<uint32_t>(pix->get_ID()), first);
  EXPECT_EQ(textures->get_texture_resource_id(first), 7);
  // The load request is not immediate: four frames of 20 ms let it get from the texture manager to
  // the recorder.
  for (int i = 0; i < 4; ++i) world.frame(20);
  const auto asked = resources->of_type("request_resource_load");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].get_int_var("id"), 7);
  EXPECT_EQ(asked[0].get_int_var("priority"), 100);

  // The old handle is gone as soon as the resource changes, with no frame in between.
  pix->set_resource(8);
  EXPECT_FALSE(textures->has_texture(first));
  const uint32_t second = pix->get_image_handle();
  pix->set_over_resource(9);
  const uint32_t over = pix->get_over_image_handle();
  ASSERT_NE(over, 0u);
  // Resource 0 means no over image: the handle is returned and reads as 0.
  pix->set_over_resource(0);
  EXPECT_EQ(pix->get_over_image_handle(), 0u);
  EXPECT_FALSE(textures->has_texture(over));
  // Taken again so that the destruction below has two handles to give back, the image's and the
  // over image's.
  pix->set_over_resource(9);
  const uint32_t over_again = pix->get_over_image_handle();

  // An id set directly is not owned; the owned handle goes back.
  pix->set_ID(55);
  EXPECT_EQ(pix->get_ID(), 55);
  EXPECT_EQ(pix->get_image_handle(), 0u);
  EXPECT_FALSE(textures->has_texture(second));
  pix->set_resource(8);
  const uint32_t last = pix->get_image_handle();
  pix.reset();
  EXPECT_FALSE(textures->has_texture(last));
  EXPECT_FALSE(textures->has_texture(over_again));
}

TEST_F(PixMapTest, StretchedOrTiledAndRotated) {
  pix->set_ID(static_cast<int32_t>(add_texture(16, 16)));
  struct Case {
    bool tile;
    float u, v;
  };
  // Stretched, the texture covers the widget once and the last corner is at (1, 1). Tiled, a 16 ×
  // 16 texture fits 64 / 16 = 4 times across and 32 / 16 = 2 times down, so the last corner is at
  // (4, 2).
  for (const Case& c : {Case{false, 1, 1}, Case{true, 4, 2}}) {
    SCOPED_TRACE(c.tile);
    pix->set_tile(c.tile);
    const GUIMesh& mesh = drawn();
    ASSERT_EQ(mesh.get_surface_count(), 1u);
    auto uv = poly(mesh, 0).texcoords(0);
    const std::vector<Vector2D> coords(uv->begin(), uv->end());
    ASSERT_EQ(coords.size(), 4u);
    EXPECT_FLOAT_EQ(coords[3].x, c.u);
    EXPECT_FLOAT_EQ(coords[3].y, c.v);
  }

  pix->set_over_resource(9);
  pix->set_icon_alpha(100);
  // Seen from the centre (32, 16), the corner (0, 0) is at (-32, -16). A quarter turn takes (x, y)
  // to (-y, x), giving (16, -32), and adding the centre back gives (48, -16).
  pix->set_rotation(90);
  const GUIMesh& mesh = drawn();
  ASSERT_EQ(mesh.get_surface_count(), 2u);
  // The image and the over image are separate quads; both must turn and both must have the full
  // alpha of 255 that an icon alpha of 100 gives.
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(poly(mesh, i).color, RGBA_Color(255, 255, 255, 255)) << i;
    auto at = poly(mesh, i).positions();
    const std::vector<Vector3D> corners(at->begin(), at->end());
    ASSERT_EQ(corners.size(), 4u);
    // The top-left corner turned a quarter about (32, 16).
    EXPECT_FLOAT_EQ(corners[0].x, 48);
    EXPECT_FLOAT_EQ(corners[0].y, -16);
  }
}

TEST_F(PixMapTest, OverTextShadowedAndOverColour) {
  pix->set_over_text("ab");
  const GUIMesh& mesh = drawn();
  // No image is set, so all three surfaces are text: two black copies for the shadow, then the
  // white text on top.
  ASSERT_EQ(mesh.get_surface_count(), 3u);
  EXPECT_EQ(poly(mesh, 0).color, RGBA_Color(0, 0, 0, 255));
  EXPECT_EQ(poly(mesh, 1).color, RGBA_Color(0, 0, 0, 255));
  EXPECT_EQ(poly(mesh, 2).color, RGBA_Color(255, 255, 255, 255));
  // Compares the first vertex of each copy. If the first black copy starts at x, the white text
  // starts at x + 1 and the second black copy at x + 2, so the white lies midway between them. It
  // is also 1 lower than the first copy.
  auto first_x = [&](uint32_t i) { return (*poly(mesh, i).positions())[0].x; };
  auto first_y = [&](uint32_t i) { return (*poly(mesh, i).positions())[0].y; };
  EXPECT_FLOAT_EQ(first_x(1) - first_x(0), 2);
  EXPECT_FLOAT_EQ(first_x(2) - first_x(0), 1);
  EXPECT_FLOAT_EQ(first_y(2) - first_y(0), 1);

  pix->clear_over_text();
  // With neither image, text nor colour the pixmap adds no surface at all.
  EXPECT_EQ(drawn().get_surface_count(), 0u);
  pix->set_over_color(RGBA_Color(10, 20, 30, 40));
  const GUIMesh& washed = drawn();
  ASSERT_EQ(washed.get_surface_count(), 1u);
  EXPECT_EQ(poly(washed, 0).color, RGBA_Color(10, 20, 30, 40));
  pix->clear_over_color();
  EXPECT_EQ(drawn().get_surface_count(), 0u);
}

// The timer exists only while the speed is not 0. Changing the speed keeps the same timer, and
// setting 0 removes it but leaves the angle reached.
TEST_F(PixMapTest, AutoRotationRunsOnTheFrameTimer) {
  EXPECT_EQ(pix->get_rotation_timer(), nullptr);
  pix->set_auto_rotate(1);
  const FrameTimerEvent* timer = pix->get_rotation_timer();
  ASSERT_NE(timer, nullptr);
  // Timer events keep no name: the timer is told by its schedule.
  EXPECT_EQ(timer->get_wait_time(), 1u);
  EXPECT_EQ(timer->get_retrigger_interval(), 1u);
  EXPECT_TRUE(timer->is_started());
  pix->set_auto_rotate(2);
  EXPECT_EQ(pix->get_rotation_timer(), timer);
  // Three ticks of 2 × 3 = 6 degrees each bring the angle from 0 to 18.
  for (int i = 0; i < 3; ++i) world.frame(50);
  // 50 ms is three 60-Hz frames: 2 × 3 a tick.
  EXPECT_NEAR(pix->get_rotation(), 18.0f, 1e-3);
  // 500 ms would be 30 frames, but the cap of four makes it 2 × 4 = 8 degrees, and 18 + 8 = 26.
  world.frame(500);
  // At most four frames a tick.
  EXPECT_NEAR(pix->get_rotation(), 26.0f, 1e-3);
  pix->set_auto_rotate(0);
  EXPECT_EQ(pix->get_rotation_timer(), nullptr);
  // A further frame shows that nothing turns the pixmap any more.
  world.frame(50);
  EXPECT_NEAR(pix->get_rotation(), 26.0f, 1e-3);
}

TEST_F(PixMapTest, SkinAndAttributes) {
  pix->set_resource(7);
  const uint32_t owned = pix->get_image_handle();
  Skin item;
  item.set_int_var("texture_id", 12);
  std::vector<double> size = {20, 10};
  item.set_double_array_var("size", &size);
  // Applying a skin that names a texture id gives back the handle taken by set_resource(), as
  // set_ID() does. The two numbers in size become the default minimum width and height.
  pix->set_skin_internal(&item);
  EXPECT_FALSE(textures->has_texture(owned));
  EXPECT_EQ(pix->get_image_handle(), 0u);
  EXPECT_EQ(pix->get_default_min_width(), 20);
  EXPECT_EQ(pix->get_default_min_height(), 10);
  EXPECT_EQ(pix->get_min_width(), 20);
  // The minimum follows the draw area's scale.
  pix->set_scale(2.0f);
  // 20 × 2 = 40 and 10 × 2 = 20.
  EXPECT_EQ(pix->get_min_width(), 40);
  EXPECT_EQ(pix->get_min_height(), 20);

  // A number sign before the number names a resource, so this ends in the same place as
  // set_resource(7).
  EXPECT_TRUE(pix->configure("src", "#7"));
  EXPECT_EQ(textures->get_texture_resource_id(pix->get_image_handle()), 7);
  EXPECT_EQ(pix->get_type(), "PixMap");
  EXPECT_EQ(pix->get_class(), "pixmap");
}

}  // namespace
