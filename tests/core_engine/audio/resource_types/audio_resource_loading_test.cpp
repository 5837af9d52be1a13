/*
 * Loads sounds and music through a running resource manager and checks the message that comes
 * back, the state of the loaded entity and the log. The fixture packs four resources into a memory
 * store, starts the manager on it, and then each test requests one id and runs frames until an
 * answer arrives. Two of the files are broken on purpose at different depths: one fails when the
 * stream is opened in full, the other only while it is being decoded. The answers collect in the
 * requester, where the tests look them up by message type and id.
 */
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/audio/resource_types/resource_music.h"
#include "core_engine/audio/resource_types/resource_sound.h"
#include "core_engine/resource_system/manager/resource_manager.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system/retrievers/memory_retriever.h"
#include "tests/core_engine/audio/start_resource_manager.h"
#include "tests/core_engine/resource_system/manager/list_resource.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/support/ogg_vorbis_encoder.h"
#include "tests/support/run_frames_until.h"

namespace {

using resource_test::Recorder;
using resource_test::World;

// These ids tie the parts together: the list entry, the packed resource and the answer for one
// sound all carry the same number.
constexpr int32_t kGood = 11, kBadLink = 12, kDamaged = 13, kMusic = 14;

// Packs `file` the way the loaders expect it: the bytes under "file_in_buffer", the name under
// "filename", and the resource type as the name.
Resource sound_resource(int32_t id, const char* type, const std::vector<uint8_t>& file) {
  Resource r;
  r.set_id(id);
  r.set_version(1);
  r.set_name(type);
  r.set_description("sound " + std::to_string(id));
  r.set_str_var("filename", "file.ogg");
  r.set_data_var("file_in_buffer", file.data(), static_cast<int32_t>(file.size()));
  return r;
}

Resource resource_list(const std::vector<std::pair<int32_t, const char*>>& entries) {
  std::vector<resource_test::ListRow> rows;
  for (const auto& [id, type] : entries) {
    rows.emplace_back(id, "sound " + std::to_string(id), type, "file" + std::to_string(id), 1, 10);
  }
  return resource_test::list_resource(rows);
}

// A valid link, then a chained link whose headers are not Vorbis: the test
// open reads only the first link, the full open walks them all.
std::vector<uint8_t> ogg_with_broken_link() {
  // The good link comes first and the bad one is appended directly behind it, so a reader that
  // stops after the first link finds nothing wrong.
  std::vector<uint8_t> file = ogg_vorbis_encoder::encode(1, 22050, 22050, 1);
  const std::vector<uint8_t> bad = ogg_vorbis_encoder::broken_header_link(2);
  file.insert(file.end(), bad.begin(), bad.end());
  return file;
}

// A page in the middle whose last byte is flipped: its checksum fails, the
// page is dropped and decoding meets a hole.
std::vector<uint8_t> ogg_with_damaged_page() {
  // Twenty seconds of sound (20 * 22050 frames) spread the stream over many pages, which leaves
  // audio pages well away from the headers at the start.
  std::vector<uint8_t> file = ogg_vorbis_encoder::encode(1, 22050, 20 * 22050, 1, 0.6f);
  const std::vector<size_t> starts = ogg_vorbis_encoder::page_starts(file);
  // Too few pages give an empty result, which SetUp rejects. From five pages on the index below
  // stays in range: with 5, `middle` is 2 and starts[3] - 1 is the last byte of page 2.
  if (starts.size() < 5) return {};
  const size_t middle = starts.size() / 2;
  // XOR with 0xFF inverts all eight bits, so the byte changes whatever its value was.
  file[starts[middle + 1] - 1] ^= 0xFF;
  return file;
}

class AudioResourceThreads : public testing::Test {
 protected:
  void SetUp() override {
    // The memory store is the memory cache: asked only while it is on.
    world.vars.set_int_var("res_cache_enabled", 1);
    store = std::make_unique<MemoryRetriever>("memory retriever");
    requester = world.add_recorder("sound_test", 0);

    // The store gets its list and all four files before the manager starts, because the manager is
    // expected to be ready as soon as the start returns.
    store->offer(resource_list(
        {{kGood, "SOUND"}, {kBadLink, "SOUND"}, {kDamaged, "SOUND"}, {kMusic, "MUSIC"}}));
    good_ogg = ogg_vorbis_encoder::encode(1, 22050, 33075);
    damaged_ogg = ogg_with_damaged_page();
    ASSERT_FALSE(damaged_ogg.empty());
    store->offer(sound_resource(kGood, "SOUND", good_ogg));
    store->offer(sound_resource(kBadLink, "SOUND", ogg_with_broken_link()));
    store->offer(sound_resource(kDamaged, "SOUND", damaged_ogg));
    store->offer(sound_resource(kMusic, "MUSIC", good_ogg));

    manager = start_resource_manager(world, *store, 50);
    ASSERT_NE(manager, nullptr);
    ASSERT_TRUE(manager->is_ready());
  }

  void frame() { world.frame(50); }

  // Frames until `done`, within a generous real-time deadline.
  bool run_until(const std::function<bool()>& done) {
    return run_frames_until(done, [this] { frame(); });
  }

  // Finds the first message of this type for this id, or null. The pointer leads into the
  // requester's list, so it should be used before more frames run and add messages.
  const Message* answer(const char* type, int32_t id) const {
    for (const Message& m : requester->received) {
      const DynamicDataStruct::Var* var = m.lookup("resource_id");
      if (type == std::string(m.get_type()) && var && var->to_int() == id) return &m;
    }
    return nullptr;
  }

  // Asks for `id` and waits for the answer of either kind.
  void load(int32_t id) {
    // Waiting for either answer lets a wrong outcome end the wait at once instead of using up the
    // deadline. The assertion leaves only this helper, so the tests still check which answer came.
    request_resource(requester, id);
    ASSERT_TRUE(run_until(
        [&] { return answer("resource_loaded", id) || answer("resource_load_failed", id); }));
  }

  // The store outlives the world, whose end stops the manager's thread.
  std::unique_ptr<MemoryRetriever> store;
  World world;
  Recorder* requester = nullptr;
  ResourceManager* manager = nullptr;
  std::vector<uint8_t> good_ogg;
  std::vector<uint8_t> damaged_ogg;
};

TEST_F(AudioResourceThreads, SoundAnswersLoadedAndHandsOverItsWave) {
  load(kGood);
  const Message* loaded = answer("resource_loaded", kGood);
  ASSERT_NE(loaded, nullptr);
  auto* sound = static_cast<ResourceSound*>(loaded->get_pointer_var("resource_ptr"));
  ASSERT_NE(sound, nullptr);
  // The pointer in the message is the very entity registered under this id, not a second object.
  EXPECT_EQ(sound, world.manager->get_entity("resource", kGood));
  const SoundData* data = sound->get_sound_data();
  // A 44-byte header plus 33075 mono frames of 2 bytes each: 66150 bytes of samples.
  ASSERT_EQ(data->get_size(), 44u + 66150u);
  EXPECT_TRUE(data->is_owned());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->get_bytes()), 4), "RIFF");
  // Decoded: the packed resource is let go.
  EXPECT_EQ(sound->get_resource(), nullptr);
}

TEST_F(AudioResourceThreads, MusicAnswersLoadedWithItsOwnCopyOfTheFile) {
  load(kMusic);
  const Message* loaded = answer("resource_loaded", kMusic);
  ASSERT_NE(loaded, nullptr);
  auto* music = static_cast<ResourceMusic*>(loaded->get_pointer_var("resource_ptr"));
  ASSERT_NE(music, nullptr);
  // The compressed file is copied: the packed resource is let go.
  EXPECT_EQ(music->get_resource(), nullptr);
  const SoundData* data = music->get_sound_data();
  EXPECT_TRUE(data->is_owned());
  ASSERT_EQ(data->get_size(), good_ogg.size());
  EXPECT_EQ(std::vector<uint8_t>(data->get_bytes(), data->get_bytes() + data->get_size()),
            good_ogg);
}

TEST_F(AudioResourceThreads, OggThatCannotBeOpenedFailsWithALogLine) {
  // Drops the lines logged during start-up, so a match below comes from this load.
  world.logger.take();
  load(kBadLink);
  EXPECT_EQ(answer("resource_loaded", kBadLink), nullptr);
  EXPECT_NE(answer("resource_load_failed", kBadLink), nullptr);
  bool logged = false;
  for (const auto& call : world.logger.take()) {
    // Text, module and severity have to match on one and the same line; `|=` keeps an earlier hit
    // when later lines differ.
    logged |= call.message == "Error opening audio stream\n" && call.module == "Sound Manager" &&
              call.level == Logger::ERROR_SEVERE;
  }
  EXPECT_TRUE(logged);
}

// Here the stream opens, so the log must not hold the opening error; the failure comes from the
// hole met while decoding. The entity stays registered and still holds the compressed file,
// flipped byte included.
TEST_F(AudioResourceThreads, DamagedPageFailsTheDecodingAndKeepsTheOgg) {
  world.logger.take();
  load(kDamaged);
  EXPECT_EQ(answer("resource_loaded", kDamaged), nullptr);
  EXPECT_NE(answer("resource_load_failed", kDamaged), nullptr);
  for (const auto& call : world.logger.take())
    EXPECT_EQ(call.message.find("Error opening audio stream"), std::string::npos);
  auto* sound = dynamic_cast<ResourceSound*>(world.manager->get_entity("resource", kDamaged));
  ASSERT_NE(sound, nullptr);
  const SoundData* data = sound->get_sound_data();
  ASSERT_EQ(data->get_size(), damaged_ogg.size());
  EXPECT_EQ(std::vector<uint8_t>(data->get_bytes(), data->get_bytes() + data->get_size()),
            damaged_ogg);
}

}  // namespace
