// The texture manager with the resource manager's thread: TEXTURE resources
// packed as the tools pack them, served from the SDB files of a disk store
// in a temporary folder, uploaded to the recording back end.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/graphics/readers/png_read.h"
#include "core_engine/resource_system/manager/resource_manager.h"
#include "core_engine/resource_system/retrievers/disk/disk_retriever.h"
#include "core_engine/resource_system_extension/bindings/texture_manager.h"
#include "core_engine/resource_system_extension/types/2d/resource_texture.h"
#include "core_engine/resource_system_extension/types/2d/resource_types_2d.h"
#include "tests/core_engine/resource_system/manager/frame_loop.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/core_engine/resource_system/manager/start_resource_manager.h"
#include "tests/core_engine/resource_system_extension/types/2d/texture_resource_forms.h"
#include "tests/core_engine/resource_system_extension/types/2d/texture_store.h"
#include "tests/support/recording_renderizer.h"
#include "tests/support/run_frames_until.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace texture_forms;

// The damaged rows take ids 2000 to 2199, clear of the four single ids.
constexpr int32_t kGrass = 12, kRock = 13, kBroken = 14, kMesh = 20, kDamaged = 2000,
                  kDamagedCount = 200;

class TextureManagerThreads : public testing::Test {
 protected:
  void SetUp() override {
    RecordingRenderizer::install_factory();
    renderer.reset(Renderizer::create_renderer("opengl", 0, nullptr));
    ASSERT_TRUE(renderer);

    PngForm grass;
    grass_png = png(4, 4, 7);
    grass.frames = {grass_png};
    PngForm broken;
    // Forty bytes hold the 8-byte signature, the 25-byte IHDR chunk and 7 bytes of the next
    // chunk's header. The size can be read, but no pixel data follows.
    broken.frames = {Bytes(grass_png.begin(), grass_png.begin() + 40)};
    std::vector<StoredRow> rows;
    rows.push_back({kGrass, "TEXTURE", "grass", "grass.png", raw_resource(grass.bytes(), "")});
    rows.push_back(
        {kRock, "TEXTURE", "rock", "rock.dds", ResourceTexture::pack(*two_frame_dxt5(16, 1))});
    rows.push_back({kBroken, "TEXTURE", "broken", "broken.png", raw_resource(broken.bytes(), "")});
    // Listed without a packed resource, so the list also holds a row of another type.
    rows.push_back({kMesh, "MESH", "hut", "hut.msh", nullptr});
    // The grass cut off at every length from its signature on.
    for (int k = 0; k < kDamagedCount; ++k) {
      PngForm damaged;
      // Multiplying before dividing spreads the lengths evenly from 8 bytes to at most one byte
      // short of the file. With 109 bytes, k = 0 gives 8, k = 100 gives 8 + 10000 / 200 = 58 and k
      // = 199 gives 8 + 99 = 107. In a file that small, neighbouring k can share a length.
      const size_t length = 8 + size_t(k) * (grass_png.size() - 9) / kDamagedCount;
      damaged.frames = {Bytes(grass_png.begin(), grass_png.begin() + std::ptrdiff_t(length))};
      rows.push_back(
          {kDamaged + k, "TEXTURE", "damaged", "damaged.png", raw_resource(damaged.bytes(), "")});
    }
    store = open_texture_store(folder.path().string(), rows);
    ASSERT_TRUE(store);
    resources =
        resource_test::start_resource_manager(world, *store, 20, register_2d_resource_types);
    ASSERT_NE(resources, nullptr);
    world.manager->register_entity_type("texture_manager", &TextureManager::create);
    world.manager->initialize_entity("texture_manager", 0, "texture_manager", nullptr);
    manager = TextureManager::get_singleton_instance();
    ASSERT_NE(manager, nullptr);
    // The list is in once a listed MESH is refused.
    ASSERT_TRUE(run_until([&] { return manager->is_texture_resource(kGrass); }));
  }
  // The manager's thread uses the store: the entities go first.
  void TearDown() override {
    world.system.reset();
    // By now the entities are gone, so nothing in the world still uses the renderer.
    renderer.reset();
  }

  void frame() {
    world.frame(20);
    renderer->end_frame();
  }
  // Checks the condition between frames, since the resource thread's answers take effect while
  // frames run.
  bool run_until(const std::function<bool()>& done) {
    return run_frames_until(done, [this] { frame(); });
  }

  std::unique_ptr<Renderizer> renderer;
  Bytes grass_png;
  TempDir folder;
  std::unique_ptr<DiskRetriever> store;
  resource_test::World world;
  resource_test::FrameLoop loop{world, 20};
  ResourceManager* resources = nullptr;
  TextureManager* manager = nullptr;
};

TEST_F(TextureManagerThreads, StoredTexturesArriveUploadedAndTheirResourcesGo) {
  const uint32_t grass = manager->get_texture(kGrass, 0);
  const uint32_t rock = manager->get_texture(kRock, 0);
  int fired = 0;
  // Connected before a frame has run, so the signal cannot fire unseen.
  manager->get_loaded_signal(grass)->connect([&](uint32_t, int32_t) { ++fired; });
  // Clears only when both requests are finished, which is why one wait serves grass and rock.
  ASSERT_TRUE(run_until([&] { return !manager->busy(); }));
  EXPECT_EQ(fired, 1);
  EXPECT_TRUE(manager->is_really_loaded(grass));
  EXPECT_TRUE(manager->is_really_loaded(rock));
  EXPECT_EQ(manager->get_texture_count(), 2);

  const CSPTexture want = png_read_memory(grass_png.data(), grass_png.size());
  const CSPTexture shown = renderer->get_texture(grass);
  ASSERT_TRUE(shown);
  ASSERT_EQ(shown->get_mip_size(-1), want->get_mip_size(-1));
  EXPECT_EQ(std::memcmp(shown->get_mip_data(-1), want->get_mip_data(-1), want->get_mip_size(-1)),
            0);
  // Both frames of the packed DXT5 texture must survive packing, storing and loading.
  EXPECT_EQ(renderer->get_texture(rock)->get_frame_count(), 2u);
  // Built and given back: the manager was their only parent.
  EXPECT_TRUE(run_until([&] {
    return !world.manager->get_entity("resource", kGrass) &&
           !world.manager->get_entity("resource", kRock);
  }));
}

TEST_F(TextureManagerThreads, FailedResourceEndsWithErrors) {
  // Empties the log first, so the line found below belongs to this load.
  world.logger.take();
  const uint32_t id = manager->get_texture(kBroken, 0);
  ASSERT_TRUE(run_until([&] { return !manager->busy(); }));
  // A failed load also counts as loaded, because it has ended; has_errors tells it from a good
  // one.
  EXPECT_TRUE(manager->is_really_loaded(id));
  EXPECT_TRUE(manager->has_errors(id));
  EXPECT_TRUE(resource_test::World::contains(world.log_lines(Logger::INFO),
                                             "Texture resource 14 failed (error in resource)"));
}

TEST_F(TextureManagerThreads, DamagedTexturesEndWithErrorsAndTheirResourcesGo) {
  std::vector<uint32_t> ids;
  for (int k = 0; k < kDamagedCount; ++k) ids.push_back(manager->get_texture(kDamaged + k, 0));
  ASSERT_TRUE(run_until([&] { return !manager->busy(); }));
  int failed = 0;
  for (uint32_t id : ids) {
    EXPECT_TRUE(manager->is_really_loaded(id));
    failed += manager->has_errors(id);
  }
  // A cut near the end may lose only trailing bytes and still decode, so the test asks for more
  // than 100 failures out of 200, not for all of them.
  EXPECT_GT(failed, kDamagedCount / 2);
  // Still held, yet their resources went: failed or built, each was given back.
  auto alive = [&] {
    int n = 0;
    for (int k = 0; k < kDamagedCount; ++k) {
      n += world.manager->get_entity("resource", kDamaged + k) != nullptr;
    }
    return n;
  };
  // gtest evaluates the streamed part only on failure, so alive() is then counted afresh.
  EXPECT_TRUE(run_until([&] { return alive() == 0; })) << alive() << " still alive";
  // Gives back the one use taken for each id above.
  for (int k = 0; k < kDamagedCount; ++k) manager->release_texture(kDamaged + k);
}

TEST_F(TextureManagerThreads, ImmediateTextureIsUploadedAtOnce) {
  const uint32_t id = manager->get_texture_inmediate(kGrass);
  ASSERT_NE(id, 0u);
  // No frame has run since the call: the load and the upload both happened inside it.
  EXPECT_TRUE(manager->is_really_loaded(id));
  EXPECT_FALSE(manager->get_record(id)->handle);
  ASSERT_TRUE(renderer->get_texture(id));
  EXPECT_EQ(renderer->get_texture(id)->get_width(), 4u);
  // A repeated call must hand out the same id, and resource id 0 gives no texture.
  EXPECT_EQ(manager->get_texture_inmediate(kGrass), id);
  EXPECT_EQ(manager->get_texture_inmediate(0), 0u);
  // Given back at once: the resource entity goes.
  EXPECT_TRUE(run_until([&] { return !world.manager->get_entity("resource", kGrass); }));
}

TEST_F(TextureManagerThreads, RequestFromAnotherThreadStartsTheTimerOnTheMainThread) {
  // Nothing queued: the request timer has stopped.
  for (int i = 0; i < 4; ++i) frame();
  uint32_t id = 0;
  std::thread asker([&] { id = manager->get_texture(kGrass, 0); });
  // After the join the id can be read without a lock, and the request was complete before the main
  // thread runs its next frame.
  asker.join();
  ASSERT_NE(id, 0u);
  EXPECT_TRUE(run_until([&] { return manager->is_really_loaded(id); }));
}

// Counts the TEXTURE entities made and gone; they are made on the resource
// manager's thread.
std::atomic<int> textures_made{0};
std::atomic<int> textures_gone{0};
class CountedTexture : public ResourceTexture {
 public:
  CountedTexture() { ++textures_made; }
  ~CountedTexture() override { ++textures_gone; }
};

TEST_F(TextureManagerThreads, LateArrivalAfterAFullReleaseIsGivenBack) {
  // Replaces the type before grass is requested, so the entity made for it is a counted one.
  world.manager->register_entity_type("resource_TEXTURE",
                                      [] { return std::make_unique<CountedTexture>(); });
  // The counters are shared by the whole process, so they start from 0 here.
  textures_made = 0;
  textures_gone = 0;
  manager->get_texture(kGrass, 0);
  // Released before the batch: the request goes out all the same.
  manager->release_texture(kGrass);
  // A missing entity alone would prove nothing, since it is also missing before it is made. One
  // made and one gone shows that it arrived and was given back.
  ASSERT_TRUE(run_until([&] { return textures_made.load() == 1 && textures_gone.load() == 1; }));
  EXPECT_FALSE(manager->busy());
  EXPECT_EQ(manager->get_record_by_resource(kGrass), nullptr);
  EXPECT_EQ(manager->get_texture_count(), 0);
}

TEST_F(TextureManagerThreads, ThreadsRequestingAndReleasingWhileBatchesRun) {
  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  // Each round takes one use and gives it back, so a thread leaves no use behind whenever it
  // stops. The two calls between them read the manager's state while the main thread runs batches.
  auto work = [&](int32_t resource_id) {
    while (!stop.load()) {
      const uint32_t id = manager->get_texture(resource_id, 0);
      manager->is_really_loaded(id);
      manager->busy();
      manager->release_texture(resource_id);
      ++rounds;
    }
  };
  std::thread a(work, kGrass);
  std::thread b(work, kRock);
  const bool progressed = run_frames_until([&] { return rounds.load() > 200; }, [&] { frame(); });
  stop = true;
  a.join();
  b.join();
  // Kept until after the joins, since destroying a std::thread that is still joinable ends the
  // process.
  EXPECT_TRUE(progressed);
  EXPECT_TRUE(run_until([&] { return !manager->busy(); }));
  // Balanced uses end at 0, and with no handle held elsewhere the record is erased.
  EXPECT_EQ(manager->get_record_by_resource(kGrass), nullptr);
  EXPECT_EQ(manager->get_record_by_resource(kRock), nullptr);
}

}  // namespace
