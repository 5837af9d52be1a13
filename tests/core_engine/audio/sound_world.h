#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/audio/al_loader.h"
#include "core_engine/audio/sound_manager.h"
#include "core_engine/audio/sound_variables.h"
#include "core_engine/resource_system/manager/resource_manager.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system/retrievers/disk/disk_retriever.h"
#include "tests/core_engine/audio/al_test_context.h"
#include "tests/core_engine/audio/start_resource_manager.h"
#include "tests/core_engine/resource_system/manager/list_resource.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/support/run_frames_until.h"
#include "tests/support/temp_dir.h"
#include "tests/support/voice_link_lock.h"

// The sound manager running with the resource system: SOUND and MUSIC
// resources in the SDB files of a disk store in a temporary folder, the
// resource manager with its real list manager, and OpenAL Soft's wave back
// end writing the mix to a file.
namespace sound_world {

struct Row {
  int32_t id;
  const char* type;
  const char* filename;
  std::vector<uint8_t> file;
};

// The store's writing half is protected: the test fills the files first.
class FilledStore : public DiskRetriever {
 public:
  using DiskRetriever::DiskRetriever;
  using DiskRetriever::store;
};

inline void add_types(DiskRetriever& store) {
  store.add_type("RESOURCE_LIST", 0);
  store.add_type("SOUND", 1);
  store.add_type("MUSIC", 1);
}

inline Resource sound_file(const Row& row) {
  Resource r;
  r.set_id(row.id);
  r.set_version(1);
  r.set_name(row.type);
  r.set_description(std::string("sound ") + row.filename);
  r.set_str_var("filename", row.filename);
  r.set_data_var("file_in_buffer", row.file.data(), static_cast<int32_t>(row.file.size()));
  return r;
}

inline Resource list_of(const std::vector<Row>& rows) {
  std::vector<resource_test::ListRow> listed;
  for (const Row& row : rows) {
    listed.emplace_back(row.id, std::string("sound ") + row.filename, row.type, row.filename, 1,
                        static_cast<int32_t>(row.file.size()));
  }
  return resource_test::list_resource(listed);
}

// The running manager over a store of `rows`. The test holds the voice
// link's lock while the manager runs.
class SoundWorld {
 public:
  // Call with ASSERT_NO_FATAL_FAILURE.
  void start(const std::vector<Row>& rows) {
    use_wave_output_config();
    {
      FilledStore writer(folder.path().string(), "", "");
      add_types(writer);
      writer.read_sdb_resources();
      ASSERT_TRUE(writer.store(list_of(rows)));
      for (const Row& row : rows) ASSERT_TRUE(writer.store(sound_file(row)));
    }

    register_sound_variables(world.vars, true);
    world.vars.set_int_var("snd_sound_volume", 128);
    world.vars.set_int_var("snd_music_volume", 128);
    EntityManager* entities = world.manager;
    entities->register_entity_type("sound_manager",
                                   [] { return std::make_unique<SoundManager>(); });

    store = std::make_unique<DiskRetriever>(folder.path().string(), "", "");
    add_types(*store);
    store->read_sdb_resources();
    resources = start_resource_manager(world, *store, 20);
    ASSERT_NE(resources, nullptr);
    ASSERT_TRUE(resources->is_ready());

    auto* sound_init = new Message;
    sound_init->set_str_var("mumble_game_name", "Orvane Saga");
    entities->initialize_entity("sound_manager", 0, "sound_manager", sound_init);
    manager = static_cast<SoundManager*>(entities->get_entity("sound_manager", 0));
    ASSERT_NE(manager, nullptr);
    ASSERT_TRUE(manager->is_running());
  }

  // The manager's thread uses the store: the entities go first.
  void stop() {
    world.system.reset();
    manager = nullptr;
    close_voice_link();
  }

  void frame() { world.frame(20); }

  // Frames until `done`, within a generous real-time deadline.
  bool run_until(const std::function<bool()>& done) {
    return run_frames_until(done, [this] { frame(); });
  }

  VoiceLinkLock voice_lock;
  TempDir folder;
  std::unique_ptr<DiskRetriever> store;
  resource_test::World world;
  ResourceManager* resources = nullptr;
  SoundManager* manager = nullptr;
};

}  // namespace sound_world
