// TEXTURE resources served by the resource manager from the SDB files of a
// disk store in a temporary folder, as a requester sees them.
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/resource_system/manager/resource_manager.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system/retrievers/disk/disk_retriever.h"
#include "core_engine/resource_system_extension/types/2d/resource_texture.h"
#include "core_engine/resource_system_extension/types/2d/resource_types_2d.h"
#include "tests/core_engine/resource_system/manager/list_resource.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/core_engine/resource_system/manager/start_resource_manager.h"
#include "tests/core_engine/resource_system_extension/types/2d/texture_resource_forms.h"
#include "tests/core_engine/resource_system_extension/types/2d/texture_store.h"
#include "tests/support/run_frames_until.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace texture_forms;
using resource_test::Recorder;

// Ids of the two stored rows: kCloak holds a packed DXT5 texture that loads, kBroken a PNG cut in
// half that must fail.
constexpr int32_t kCloak = 31, kBroken = 32;

// Fixture that writes both rows to SDB files, opens a store on them, then starts the manager on
// that store. Two recorders stand in for separate requesters, so a test can have one load a
// resource and the other join later.
class TextureResourceLoadingThreads : public testing::Test {
 protected:
  void SetUp() override {
    // Two frames of 64 × 64 with levels of 32 and 16 below each, so the blocks take 4096, 1024 and
    // 256 bytes per frame.
    source = two_frame_dxt5(64, 2);
    std::unique_ptr<Resource> packed = ResourceTexture::pack(*source);
    ASSERT_TRUE(packed);
    PngForm broken;
    const Bytes good = png(4, 4, 1);
    // PngForm takes the size prefix from the cut frame, so the stored sizes agree and only the PNG
    // itself is incomplete.
    broken.frames = {Bytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2))};

    std::vector<StoredRow> rows;
    rows.push_back({kCloak, "TEXTURE", "cloak", "pc_armor_cloak.dds", std::move(packed)});
    rows.push_back({kBroken, "TEXTURE", "broken", "broken.png", raw_resource(broken.bytes(), "")});
    store = open_texture_store(folder.path().string(), rows);
    ASSERT_TRUE(store);
    manager = resource_test::start_resource_manager(world, *store, 20, register_2d_resource_types);
    ASSERT_NE(manager, nullptr);
    ASSERT_TRUE(manager->is_ready());
    first = world.add_recorder("texture_test", 0);
    second = world.add_recorder("texture_test", 1);
  }
  // The manager's thread uses the store: the entities go first.
  void TearDown() override { world.system.reset(); }

  bool run_until(const std::function<bool()>& done) {
    return run_frames_until(done, [this] { world.frame(20); });
  }

  // Returns the first message of this type about `id`, or null. The result points into `received`,
  // so read it before running more frames. Comparing through std::string compares the text, not
  // the pointers.
  static const Message* answer(const Recorder* who, const char* type, int32_t id) {
    for (const Message& m : who->received) {
      const DynamicDataStruct::Var* var = m.lookup("resource_id");
      if (type == std::string(m.get_type()) && var && var->to_int() == id) return &m;
    }
    return nullptr;
  }

  // Asks for `id` and waits for either answer.
  bool load(Recorder* who, int32_t id) {
    // True means only that some answer came, so tests check which one. Earlier answers stay in
    // `received` and would end the wait at once: ask for an id once per recorder.
    request_resource(who, id);
    return run_until([&] {
      return answer(who, "resource_loaded", id) || answer(who, "resource_load_failed", id);
    });
  }

  // The downcast is unchecked, so this suits only answers about TEXTURE rows.
  ResourceTexture* entity_of(const Message* loaded) {
    return static_cast<ResourceTexture*>(
        static_cast<Entity*>(loaded->get_pointer_var("resource_ptr")));
  }

  // Members are destroyed in reverse order: the world goes before the store, and the store before
  // the folder that holds its files.
  CSPTexture source;
  TempDir folder;
  std::unique_ptr<DiskRetriever> store;
  resource_test::World world;
  ResourceManager* manager = nullptr;
  Recorder* first = nullptr;
  Recorder* second = nullptr;
};

TEST_F(TextureResourceLoadingThreads, PackedTextureIsReadInPlaceFromTheResourcesStorage) {
  ASSERT_TRUE(load(first, kCloak));
  const Message* loaded = answer(first, "resource_loaded", kCloak);
  ASSERT_NE(loaded, nullptr);
  ResourceTexture* entity = entity_of(loaded);
  ASSERT_NE(entity, nullptr);
  ASSERT_NE(entity->get_resource(), nullptr);
  const DynamicBuffer& raw = entity->get_resource()->get_raw_buffer();
  // The buffer only borrows its bytes, so the texture below must point into the same storage.
  EXPECT_FALSE(raw.owns_data);
  CSPTexture texture = entity->get_texture();
  ASSERT_TRUE(texture);
  ASSERT_EQ(texture->get_frame_count(), 2u);
  // The first frame's block begins at the very start of the storage, while the pixels checked
  // below lie at or after the read position.
  EXPECT_EQ(texture->get_frames()[0].block, raw.data);
  for (uint32_t f = 0; f < 2; ++f) {
    EXPECT_GE(texture->get_frame_block(f), raw.data + raw.position);
    EXPECT_LT(texture->get_frame_block(f), raw.data + raw.size);
  }
  // As the build names and classes it.
  source->set_name("cloak");
  // Name and filename are the description and filename of the kCloak row.
  source->set_filename("pc_armor_cloak.dds");
  source->set_lod_class(Texture::LOD_PLAYER_CLOTHING);
  EXPECT_TRUE(texture->compare(*source, true));
  // Level 1 of the second frame is its smallest stored level, 256 bytes, so a wrong offset through
  // the earlier data would show here.
  EXPECT_EQ(std::memcmp(texture->get_mip_data(1, 1), source->get_mip_data(1, 1),
                        source->get_mip_size(1, 1)),
            0);
}

TEST_F(TextureResourceLoadingThreads, BrokenPngFailsAndLeavesTheErrorTexture) {
  ASSERT_TRUE(load(first, kBroken));
  // load() also returns true on success, so the absence of a loaded answer is checked apart.
  EXPECT_EQ(answer(first, "resource_loaded", kBroken), nullptr);
  const Message* failed = answer(first, "resource_load_failed", kBroken);
  ASSERT_NE(failed, nullptr);
  ResourceTexture* entity = entity_of(failed);
  ASSERT_NE(entity, nullptr);
  CSPTexture texture = entity->get_texture();
  ASSERT_TRUE(texture);
  // The stored form declares 4 × 4, so a size of 64 cannot have come from it.
  EXPECT_EQ(texture->get_width(), 64u);
  EXPECT_EQ(texture->get_height(), 64u);
  EXPECT_EQ(entity->get_description(), "error texture");
}

TEST_F(TextureResourceLoadingThreads, ParentJoiningAfterThePixelsWentGetsThemReadAgain) {
  ASSERT_TRUE(load(first, kCloak));
  ResourceTexture* entity = entity_of(answer(first, "resource_loaded", kCloak));
  ASSERT_NE(entity, nullptr);
  // The renderer took the pixels and let them go.
  entity->get_texture()->free_data();
  ASSERT_TRUE(entity->needs_reload());

  // The second recorder has no earlier answer for kCloak, so this waits for a new one; the first
  // would return at once.
  ASSERT_TRUE(load(second, kCloak));
  const Message* loaded = answer(second, "resource_loaded", kCloak);
  ASSERT_NE(loaded, nullptr);
  // Both requesters share one entity, so the pixels must come back into it rather than into a new
  // one.
  EXPECT_EQ(entity_of(loaded), entity);
  EXPECT_FALSE(entity->is_empty());
  CSPTexture texture = entity->get_texture();
  ASSERT_EQ(texture->get_frame_count(), 2u);
  // Level 0 is the first below the base, so -1 names the base image, here that of the second
  // frame.
  EXPECT_EQ(std::memcmp(texture->get_mip_data(-1, 1), source->get_mip_data(-1, 1),
                        source->get_mip_size(-1, 1)),
            0);
  EXPECT_EQ(texture->get_frames()[0].block, entity->get_resource()->get_raw_buffer().data);
}

}  // namespace
