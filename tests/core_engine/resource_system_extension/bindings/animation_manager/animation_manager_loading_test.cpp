/*
 * Runs the animation manager against a real resource manager that serves a small disk store, and
 * checks what arrives, what is shared and what is given back. The fixture writes four resources
 * with one DiskRetriever, opens a second one on the same folder and starts the managers on that.
 * Loading goes on while frames run, so the tests ask for an animation first and then use run_until
 * to wait for a state they can observe.
 */
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system/manager/data_resource_entity.h"
#include "core_engine/resource_system/manager/resource_entity.h"
#include "core_engine/resource_system/manager/resource_manager.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system/retrievers/disk/disk_retriever.h"
#include "core_engine/resource_system_extension/bindings/animation_manager/animation_manager.h"
#include "core_engine/resource_system_extension/types/3d/resource_types_3d.h"
#include "tests/core_engine/resource_system/manager/list_resource.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/core_engine/resource_system/manager/start_resource_manager.h"
#include "tests/core_engine/resource_system_extension/types/3d/animation_test_clips.h"
#include "tests/support/run_frames_until.h"
#include "tests/support/temp_dir.h"

namespace {

using animation_test::raw_bytes_of;
using animation_test::raw_resource;
using animation_test::sample_clip;
using resource_test::Recorder;
using resource_test::World;

// The same clip stored whole, cut short and as a record, plus a MESH that the animation manager
// has to refuse.
constexpr int32_t kRaw = 70, kCut = 71, kMesh = 72, kRecord = 73;

// SDB files as the client keeps them, written by one store and served by
// another opened on them afterwards, behind a real resource manager.
class AnimationManagerThreads : public testing::Test {
 protected:
  void SetUp() override {
    std::vector<Resource> stored;
    stored.push_back(raw_resource(kRaw, raw_bytes_of(*sample_clip(), 1)));
    const std::string raw = raw_bytes_of(*sample_clip(), 1);
    // Three bytes short, so that reading the clip fails; FailedResourceLeavesAnEmptyPlaceholder
    // relies on it.
    stored.push_back(raw_resource(kCut, raw.substr(0, raw.size() - 3)));
    stored.push_back(raw_resource(kMesh, "", "MESH"));
    Resource record = animation_test::animation_resource(kRecord);
    animation_test::set_record(record, *sample_clip());
    stored.push_back(record);
    std::vector<resource_test::ListRow> rows;
    for (const Resource& r : stored) {
      rows.emplace_back(r.get_id(), r.get_description(), r.get_name(), "", 1, 10);
    }
    {
      // The inner block ends the writer before the folder is opened again, so the serving store
      // starts from what is on disk and not from the writer's memory.
      std::unique_ptr<DiskRetriever> writer = open_store();
      ASSERT_TRUE(writer->offer(resource_test::list_resource(rows)));
      for (const Resource& r : stored) ASSERT_TRUE(writer->offer(r));
    }
    store = open_store();

    resources = resource_test::start_resource_manager(world, *store, 50, [](EntityManager& m) {
      register_resource_types_3d(m);
      // A MESH needs an entity type of its own to arrive at all; a plain data entity is enough,
      // since no test here looks at its contents.
      m.register_entity_type("resource_MESH",
                             [] { return std::make_unique<DataResourceEntity>(); });
      m.register_entity_type("animation_manager", &AnimationManager::create);
    });
    ASSERT_NE(resources, nullptr);
    ASSERT_TRUE(resources->is_ready());
    world.manager->initialize_entity("animation_manager", 0, "animation_manager", nullptr);
    manager = AnimationManager::get_singleton_instance();
    ASSERT_NE(manager, nullptr);
    // A second possible parent, for the entity that the animation manager must copy without asking
    // for it.
    requester = world.add_recorder("holder", 0);
  }

  // Writer and serving store both come from here, so they agree on the folder and on the types,
  // which are added before the files are read.
  std::unique_ptr<DiskRetriever> open_store() {
    auto disk = std::make_unique<DiskRetriever>(temp.path().string(), "", "");
    disk->add_type("RESOURCE_LIST", 0);
    disk->add_type("ANIMATION", 1);
    disk->add_type("MESH", 1);
    disk->read_sdb_resources();
    return disk;
  }

  bool run_until(const std::function<bool()>& done) {
    return run_frames_until(done, [this] { world.frame(50); });
  }

  // Also true for an entity that has not been created yet, so wait for the load before waiting for
  // this.
  bool entity_gone(int32_t id) { return world.manager->get_entity("resource", id) == nullptr; }

  // The store outlives the world, whose end stops the manager's thread.
  TempDir temp;
  std::unique_ptr<DiskRetriever> store;
  World world;
  // Plain pointers to entities living in the world; the fixture does not delete them.
  ResourceManager* resources = nullptr;
  AnimationManager* manager = nullptr;
  Recorder* requester = nullptr;
};

TEST_F(AnimationManagerThreads, TwoCallsShareOneAnimationLoadedFromTheStore) {
  CountedPtr<Animation> first = manager->get_animation(kRaw);
  CountedPtr<Animation> second = manager->get_animation(kRaw);
  EXPECT_EQ(first.get(), second.get());
  // Counts the calls of get_animation, not the CountedPtr copies: an animation that arrives
  // without a call has 0.
  EXPECT_EQ(manager->entries.at(kRaw)->use_count, 2);
  int fired = 0;
  // Connected before the first frame runs, so the arrival cannot be missed.
  first->get_loaded_signal().connect([&](LoadableObject*) { ++fired; });
  ASSERT_TRUE(run_until([&] { return manager->is_really_loaded(kRaw); }));
  EXPECT_EQ(fired, 1);
  animation_test::expect_clip(*first, *sample_clip(), {"hip", "spine"}, {1, 0});
  animation_test::expect_sample_events(*first);
  // Given back at once: the resource manager lets the entity go.
  ASSERT_TRUE(run_until([&] { return entity_gone(kRaw); }));
  // This is the resource manager's own count; it drops to 0 although the animation manager's entry
  // still counts two uses.
  EXPECT_EQ(resources->get_use_count(kRaw), 0);
  // More frames after the entity has gone show that the copy keeps its channels and is not
  // announced a second time.
  world.frames();
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(first->channels.size(), 2u);
}

TEST_F(AnimationManagerThreads, EntityAnotherParentHoldsIsCopiedWithoutARequest) {
  request_resource(requester, kRecord);
  ASSERT_TRUE(run_until([&] { return requester->count("resource_loaded") == 1; }));
  auto* entity = dynamic_cast<ResourceEntity*>(world.manager->get_entity("resource", kRecord));
  ASSERT_NE(entity, nullptr);

  CountedPtr<Animation> copied = manager->get_animation(kRecord);
  // Checked before another frame runs: the copy is made inside get_animation, not by a later
  // message.
  EXPECT_TRUE(copied->is_loaded());
  // The record form keeps the names as stored.
  animation_test::expect_clip(*copied, *sample_clip(), {"Hip", "Spine"}, {1, 1});
  // Time for a request to be answered, had one been sent by mistake.
  for (int i = 0; i < 10; ++i) world.frame(50);
  // No request went out: the manager never became a parent.
  EXPECT_EQ(entity->get_parent_count(), 1u);
  // The one use is the holder's.
  EXPECT_EQ(resources->get_use_count(kRecord), 1);
}

TEST_F(AnimationManagerThreads, UnrequestedArrivalsAreKeptOrRefusedAndGivenBack) {
  world.logger.take();
  // Asked for in the manager's name but past get_animation, so there is no entry for either id
  // when the resource arrives.
  request_resource(manager, kRaw);
  request_resource(manager, kMesh);
  ASSERT_TRUE(run_until([&] { return manager->is_really_loaded(kRaw); }));
  EXPECT_EQ(manager->entries.at(kRaw)->use_count, 0);
  ASSERT_TRUE(run_until([&] { return entity_gone(kRaw) && entity_gone(kMesh); }));
  EXPECT_FALSE(manager->entries.count(kMesh));
  EXPECT_TRUE(world.contains(
      world.log_lines(Logger::ERROR_SEVERE),
      "resource_loaded: loaded resource (" + std::to_string(kMesh) + ")is not an animation!\n"));
}

TEST_F(AnimationManagerThreads, FailedResourceLeavesAnEmptyPlaceholder) {
  CountedPtr<Animation> failing = manager->get_animation(kCut);
  // A failed animation never counts as loaded, so the name the manager gives the entry is what
  // shows that the failure has arrived.
  ASSERT_TRUE(run_until([&] { return manager->entries.at(kCut)->name == "error animation"; }));
  for (int i = 0; i < 5; ++i) world.frame(50);
  EXPECT_FALSE(failing->is_loaded());
  EXPECT_FALSE(manager->is_really_loaded(kCut));
  EXPECT_TRUE(failing->channels.empty());
  EXPECT_EQ(failing->get_resource_id(), -1);
}

}  // namespace
