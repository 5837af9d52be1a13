// The texture manager on the OpenGL back end (Mesa's llvmpipe, offscreen)
// with the resource manager serving a PNG texture from a disk store: the
// pixels reach GL, idle textures lose their GL copy, and a fetch of the
// handle brings them back.
#include <GL/gl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/renderizer/texture_handle.h"
#include "core_engine/graphics/readers/png_read.h"
#include "core_engine/resource_system/manager/resource_manager.h"
#include "core_engine/resource_system/retrievers/disk/disk_retriever.h"
#include "core_engine/resource_system_extension/bindings/texture_manager.h"
#include "core_engine/resource_system_extension/types/2d/resource_types_2d.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/core_engine/resource_system/manager/start_resource_manager.h"
#include "tests/core_engine/resource_system_extension/types/2d/texture_resource_forms.h"
#include "tests/core_engine/resource_system_extension/types/2d/texture_store.h"
#include "tests/support/run_frames_until.h"

namespace {

using namespace texture_forms;

constexpr int32_t kGrass = 12;

class TextureManagerGLThreads : public OpenRendererTest {
 protected:
  void SetUp() override {
    OpenRendererTest::SetUp();
    ASSERT_NE(open(64, 64), nullptr);
    // After the renderer's registry: one GlobalVars is the instance.
    world = std::make_unique<resource_test::World>();
    PngForm grass;
    // Kept in the fixture so the test can decode the same bytes itself and compare the result with
    // what GL returns.
    grass_png = png(4, 4, 7);
    grass.frames = {grass_png};
    std::vector<StoredRow> rows;
    rows.push_back({kGrass, "TEXTURE", "grass", "grass.png", raw_resource(grass.bytes(), "")});
    store = open_texture_store(store_folder.path().string(), rows);
    ASSERT_TRUE(store);
    resources =
        resource_test::start_resource_manager(*world, *store, 20, register_2d_resource_types);
    ASSERT_NE(resources, nullptr);
    world->manager->register_entity_type("texture_manager", &TextureManager::create);
    world->manager->initialize_entity("texture_manager", 0, "texture_manager", nullptr);
    manager = TextureManager::get_singleton_instance();
    ASSERT_NE(manager, nullptr);
    // The resource list reaches the manager while frames run, so the tests start once grass is
    // known as a texture.
    ASSERT_TRUE(run_until([&] { return manager->is_texture_resource(kGrass); }));
  }
  void TearDown() override {
    // gtest calls TearDown even after a failed ASSERT in SetUp, so the world may not exist yet.
    // Its entities go before the base class takes down its own part.
    if (world) world->system.reset();
    world.reset();
    OpenRendererTest::TearDown();
  }

  void frame(int64_t step_ms = 20) { world->frame(step_ms); }
  bool run_until(const std::function<bool()>& done) {
    return run_frames_until(done, [this] { frame(); });
  }

  // Returns an empty vector when the texture has no GL copy, so a comparison fails instead of
  // reading a missing name. It reads the first name, which is enough for the single-frame grass.
  std::vector<uint8_t> gl_pixels(uint32_t id) {
    TextureGL* record = renderer->get_texture_gl(id);
    if (!record || record->get_names().empty()) return {};
    return texture_pixels(record->get_names()[0], GL_TEXTURE_2D);
  }

  std::vector<uint8_t> grass_png;
  // Declared before the store and the world, so it is destroyed after both of them.
  TempDir store_folder;
  std::unique_ptr<DiskRetriever> store;
  std::unique_ptr<resource_test::World> world;
  ResourceManager* resources = nullptr;
  TextureManager* manager = nullptr;
};

// Follows one texture through upload, idle unload and a second load, with a registered texture
// beside it that must survive both unloads.
TEST_F(TextureManagerGLThreads, PixelsReachGlLeaveWhenIdleAndComeBack) {
  const CSPTexture want = png_read_memory(grass_png.data(), grass_png.size());
  ASSERT_TRUE(want);
  const std::vector<uint8_t> want_pixels(want->get_mip_data(-1),
                                         want->get_mip_data(-1) + want->get_mip_size(-1));
  const uint32_t id = manager->get_texture(kGrass, 0);
  ASSERT_TRUE(run_until([&] { return manager->is_really_loaded(id); }));
  // Rows come back bottom first: a 4 × 4 picture read as it was stored.
  EXPECT_EQ(gl_pixels(id), want_pixels);
  // Taken while the copy exists, so that glIsTexture can later show that this very name was
  // deleted.
  const GLuint name = renderer->get_texture_gl(id)->get_names()[0];
  const uint32_t kept = manager->register_texture(dds_test::pixel_texture(TF_RGBA, 1, 2, 2));

  manager->set_unload_timer_enabled(true);
  renderer->bind_texture_by_id(id, 0);
  renderer->bind_texture_by_id(kept, 0);
  // The steps add up to 30003 ms after the binds. The test on the recording back end keeps a
  // texture at 20000 ms and drops it at 30001 ms, so this is long enough.
  for (int tick = 0; tick < 3; ++tick) frame(10001);
  CSPTextureHandle handle = manager->get_record(id)->handle;
  ASSERT_TRUE(handle);
  EXPECT_EQ(handle->get_state(), TextureHandle::NOT_LOADED);
  EXPECT_FALSE(manager->is_really_loaded(id));
  EXPECT_FALSE(glIsTexture(name));
  // A registered texture has no resource it could be loaded from again, so the timer leaves it
  // alone.
  EXPECT_TRUE(manager->is_really_loaded(kept));
  EXPECT_TRUE(glIsTexture(renderer->get_texture_gl(kept)->get_names()[0]));

  // The back end's fetch of the handle asks for the texture again.
  const uint64_t asked = manager->get_last_request_id();
  handle.reset();
  renderer->get_texture_handle(id);
  // The number moves inside the call, before a frame runs: the fetch itself takes exactly one new
  // request id.
  EXPECT_EQ(manager->get_last_request_id(), asked + 1);
  ASSERT_TRUE(run_until([&] { return manager->is_really_loaded(id); }));
  EXPECT_EQ(gl_pixels(id), want_pixels);

  manager->unload_all_textures();
  EXPECT_FALSE(manager->is_really_loaded(id));
  EXPECT_TRUE(manager->is_really_loaded(kept));
}

}  // namespace
