// The please-wait indicator's icon from the GUI resource manager and the
// texture manager in a real entity system on a manual clock, drawn into a
// GUI mesh on the recording back end.
#include "core_engine/gui/widgets/please_wait.h"

#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/mesh/poly_array.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/gui_extension/bindings/resource_system_extension/gui_resource_manager_entity.h"
#include "core_engine/resource_system_extension/bindings/texture_manager.h"
#include "tests/core_engine/gui_extension/bindings/engine3d/text_font_fixture.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/support/recording_renderizer.h"

namespace {

// Runs the same managers as entities, with a recorder for the resource manager, but without a
// widget: the test makes its own PleaseWait, so that it can destroy it while the texture manager
// is still there to ask. Requests appear at the recorder once frames have run.
class PleaseWaitIconTest : public testing::Test {
 protected:
  void SetUp() override {
    RecordingRenderizer::install_factory();
    renderer.reset(Renderizer::create_renderer("opengl", 0, nullptr));
    ASSERT_TRUE(renderer);
    resources = world.add_recorder("resource_manager", 0);
    world.manager->register_entity_type("texture_manager", &TextureManager::create);
    world.manager->initialize_entity("texture_manager", 0, "texture_manager", nullptr);
    textures = TextureManager::get_singleton_instance();
    ASSERT_NE(textures, nullptr);
    world.manager->register_entity_type("gui_resource_manager", &GUIResourceManagerEntity::create);
    world.manager->initialize_entity("gui_resource_manager", 0, "gui_resource_manager", nullptr);
    ASSERT_NE(GUIResourceManager::get_instance(), nullptr);
    ASSERT_TRUE(FontManager::create());
    FontManager::get_singleton_instance()->set_default_font(make_grid_font("default_font"));
  }
  // The indicator is local to the test and already gone here. The entities go before the renderer.
  void TearDown() override {
    FontManager::destroy();
    world.system.reset();
    renderer.reset();
  }

  std::unique_ptr<Renderizer> renderer;
  resource_test::World world;
  resource_test::Recorder* resources = nullptr;
  TextureManager* textures = nullptr;
};

TEST_F(PleaseWaitIconTest, IconsComeAtPriority100AndTheOldOneIsHandedBack) {
  // Lives outside the block so that the last handle can be looked up after the indicator is
  // destroyed.
  uint32_t last = 0;
  {
    PleaseWait wait;
    // The indicator has no parent widget here, so it is given a draw area of its own.
    wait.set_draw_area(new Drawable_GUIMesh());
    wait.set_size(200, 100);
    // set_icon() returns the handle it replaces, and 0 when there was none.
    EXPECT_EQ(wait.set_icon(7), 0u);
    const uint32_t first = wait.get_icon();
    ASSERT_NE(first, 0u);
    EXPECT_EQ(textures->get_texture_resource_id(first), 7);
    for (int i = 0; i < 4; ++i) world.frame(20);
    const auto asked = resources->of_type("request_resource_load");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].get_int_var("priority"), 100);

    // The previous handle is the caller's now.
    EXPECT_EQ(wait.set_icon(8), first);
    EXPECT_TRUE(textures->has_texture(first));
    // release_texture() sets the variable it is given to 0, so a copy is passed and first stays
    // usable for the check after it.
    uint32_t handed_back = first;
    GUIResourceManager::get_instance()->release_texture(handed_back);
    EXPECT_FALSE(textures->has_texture(first));
    last = wait.get_icon();
    ASSERT_NE(last, 0u);

    // Past 300 ms the icon is drawn as one textured quad.
    for (int i = 0; i < 20; ++i) world.frame(20);
    // The 20 frames of 20 ms make 400 ms, past the 300 ms even without the frames run earlier.
    wait.queue_redraw();
    wait.draw_tree();
    const GUIMesh& mesh = *static_cast<Drawable_GUIMesh*>(wait.get_draw_area())->get_mesh();
    // The indicator may draw other surfaces too, so the loop looks for one triangle strip with
    // four positions and four texture coordinates instead of relying on an index.
    bool quad = false;
    for (uint32_t i = 0; i < mesh.get_surface_count(); ++i) {
      PolyArray* p = mesh.get_surface(i)->get_polyarray(-1);
      if (p != nullptr && p->primitive_type == PolyArray::PRIM_TRIANGLE_STRIP &&
          p->positions()->size() == 4 && p->texcoords(0)->size() == 4) {
        quad = true;
      }
    }
    EXPECT_TRUE(quad);
  }
  // The icon in use goes back with the indicator.
  EXPECT_FALSE(textures->has_texture(last));
}

}  // namespace
