/*
 * Drives the sound manager through its public calls, entity messages and configuration variables,
 * and judges it by log lines, recorded messages, OpenAL state and the streams it reports. A shared
 * fixture runs a world on a manual clock; derived fixtures add a real resource manager, a fake
 * ramp decoder, or the real decoders over generated sounds. Requests queued here are decided on
 * the manager's sound thread, so tests run frames until a condition holds instead of checking at
 * once. Because requests are taken in order, an invalid one queued last serves as a marker that
 * the earlier ones were decided. Two plain tests at the end cover a process without an audio back
 * end and a single sound source.
 */
#include "core_engine/audio/sound_manager.h"

#include <AL/al.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/audio/al_entry_points.h"
#include "core_engine/audio/al_loader.h"
#include "core_engine/audio/ogg_stream.h"
#include "core_engine/audio/sound_bank.h"
#include "core_engine/audio/sound_data.h"
#include "core_engine/audio/sound_request.h"
#include "core_engine/audio/sound_source.h"
#include "core_engine/audio/sound_stream.h"
#include "core_engine/audio/sound_variables.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/resource_system/manager/resource_manager.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system/retrievers/memory_retriever.h"
#include "tests/core_engine/audio/al_test_context.h"
#include "tests/core_engine/audio/ramp_stream.h"
#include "tests/core_engine/audio/start_resource_manager.h"
#include "tests/core_engine/audio/wave_file.h"
#include "tests/core_engine/resource_system/manager/list_resource.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/support/ogg_vorbis_encoder.h"
#include "tests/support/run_frames_until.h"
#include "tests/support/voice_link_lock.h"

namespace {

// Stream ids run on across the tests of the binary: the helpers that look
// streams up by id scan this many.
constexpr int32_t kStreamIdsScanned = 1024;

using resource_test::Recorder;
using resource_test::World;

// Searches for an exact match on the whole message, so a trailing newline in the expected text
// matters. A null module or a negative level leaves that part unchecked.
bool logged(const std::vector<RecordingLogger::Call>& calls, const std::string& message,
            const char* module = nullptr, int level = -1) {
  for (const auto& call : calls) {
    if (call.message == message && (!module || call.module == module) &&
        (level < 0 || call.level == level)) {
      return true;
    }
  }
  return false;
}

// Gives the message to the entity on this thread; frees it unless a
// handler took it over.
void deliver(Entity* entity, const char* type, Message* msg) {
  // The unique_ptr covers the case in which no handler wants the message. A true result means the
  // handler now owns it, so release() must follow, or the message would be deleted twice.
  std::unique_ptr<Message> held(msg);
  if (entity->input_message(type, held.get())) held.release();
}

// The voice-chat program's block, made by the test.
class PublishedBlock {
 public:
  // Creates the shared memory object under a name that ends in the user id, for instance
  // "/MumbleLink.1000" for user 1000. Any step that fails leaves bytes_ null, which ready()
  // reports, so a test must check ready() before it reads the block.
  PublishedBlock() {
    char name[64];
    std::snprintf(name, sizeof name, "/MumbleLink.%d", static_cast<int>(getuid()));
    name_ = name;
    // An object left behind by an earlier run would make the exclusive creation below fail, so the
    // name is removed first. The result is ignored because usually there is nothing to remove.
    shm_unlink(name_.c_str());
    const int fd = shm_open(name_.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    if (fd < 0) return;
    // A new shared memory object has length zero. It has to be given its size before it is used,
    // since touching mapped pages beyond its end raises a bus error.
    if (ftruncate(fd, kVoiceLinkSize) == 0) {
      void* view = mmap(nullptr, kVoiceLinkSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (view != MAP_FAILED) bytes_ = static_cast<uint8_t*>(view);
    }
    // The mapping stays valid after its descriptor is closed, so the descriptor is not kept.
    close(fd);
  }
  // The name is removed even when the mapping failed, so that no object outlives the test and is
  // picked up by the next one.
  ~PublishedBlock() {
    if (bytes_) munmap(bytes_, kVoiceLinkSize);
    shm_unlink(name_.c_str());
  }
  // A copy would hold the same mapping, and the two destructors would unmap it twice.
  PublishedBlock(const PublishedBlock&) = delete;
  PublishedBlock& operator=(const PublishedBlock&) = delete;

  bool ready() const { return bytes_ != nullptr; }
  // The avatar's position.
  Vector3D avatar() const {
    // Reads three consecutive floats from bytes 8 to 19 of the block. Going through memcpy avoids
    // reading the byte buffer through a float pointer. The mapping must exist, because nothing
    // here checks for null.
    float f[3];
    std::memcpy(f, bytes_ + 8, sizeof f);
    return Vector3D(f[0], f[1], f[2]);
  }

 private:
  std::string name_;
  uint8_t* bytes_ = nullptr;
};

// A real entity system on a manual clock with the snd_ variables, a
// recorder at "list_manager", and the sound manager made by the entity
// manager on demand. Output goes to the wave back end.
class SoundManagerThreads : public testing::Test {
 protected:
  // The order counts: the output configuration has to be in place before a manager can open the
  // device, and the variables have to be registered before create() sets them. Registering the
  // entity type makes no manager yet; that is left to create().
  void SetUp() override {
    use_wave_output_config();
    register_sound_variables(world.vars, true);
    world.manager->register_entity_type("sound_manager",
                                        [] { return std::make_unique<SoundManager>(); });
    list_manager = world.add_recorder("list_manager", 0);
  }
  // Runs before the fixture's members are destroyed, so the link is closed while voice_lock is
  // still held.
  void TearDown() override { close_voice_link(); }

  // Sets both volumes before the entity is initialized, because the manager decides from them at
  // creation whether to open the device. The cast also holds in fixtures that register a subclass
  // of SoundManager under the same type name.
  SoundManager* create(int sound_volume, int music_volume) {
    world.vars.set_int_var("snd_sound_volume", sound_volume);
    world.vars.set_int_var("snd_music_volume", music_volume);
    auto* init = new Message;
    init->set_str_var("mumble_game_name", "Orvane Saga");
    world.manager->initialize_entity("sound_manager", 0, "sound_manager", init);
    return static_cast<SoundManager*>(world.manager->get_entity("sound_manager", 0));
  }

  void frame() { world.frame(20); }

  // Frames until `done`, within a generous real-time deadline.
  bool run_until(const std::function<bool()>& done) {
    return run_frames_until(done, [this] { frame(); });
  }

  // Frames until the logger has seen `message`; every call seen is kept.
  bool wait_for_log(const std::string& message) {
    // Moves each logged call into seen, so that a test can check the module and level of a message
    // after waiting for it. The search covers everything collected so far: a message that is
    // already in seen ends the wait at once, and a test that waits for the same text twice has to
    // clear seen in between.
    return run_until([&] {
      for (auto& call : world.logger.take()) seen.push_back(call);
      return logged(seen, message);
    });
  }

  // Streams of the source, and how many of them are paused.
  std::pair<size_t, size_t> streams_on(SoundManager* m, SoundSource* source) {
    // Probes each stream id from 1 up to the scan limit and skips ids without a stream. The pair
    // is the total first and the paused part second, so {2, 1} means two streams on the source,
    // one of them paused.
    size_t count = 0, paused = 0;
    for (int32_t id = 1; id <= kStreamIdsScanned; ++id) {
      SoundStream* stream = m->get_stream(id);
      if (!stream || stream->get_source() != source) continue;
      ++count;
      paused += stream->is_paused();
    }
    return {count, paused};
  }

  // Held for the whole test: the manager opens the voice-chat link.
  VoiceLinkLock voice_lock;
  // Resource stores outlive the world, whose end stops the resource
  // manager's thread.
  std::unique_ptr<MemoryRetriever> store;
  World world;
  Recorder* list_manager = nullptr;
  std::vector<RecordingLogger::Call> seen;
};

// Separates the two ways to change a volume. Writing a configuration variable may open or close
// the device, while calling a setter on the manager only changes its flags and volumes.
TEST_F(SoundManagerThreads, OpensTheDeviceOnlyThroughTheConfiguration) {
  SoundManager* m = create(0, 0);
  ASSERT_NE(m, nullptr);
  EXPECT_FALSE(m->is_initialized());
  EXPECT_FALSE(m->is_running());
  EXPECT_EQ(m->get_ambient_source(), nullptr);

  // The setters change the flags and never the device.
  m->set_sound_volume(100);
  EXPECT_TRUE(m->is_sound_on());
  EXPECT_FALSE(m->is_initialized());
  m->set_sound_volume(0);
  EXPECT_FALSE(m->is_sound_on());

  world.vars.set_int_var("snd_music_volume", 64);
  ASSERT_TRUE(m->is_initialized());
  EXPECT_TRUE(m->is_running());
  EXPECT_TRUE(m->is_music_on());
  ASSERT_NE(m->get_ambient_source(), nullptr);
  ASSERT_NE(m->get_music_source(), nullptr);
  EXPECT_EQ(m->get_sound_source("ambient"), m->get_ambient_source());
  EXPECT_EQ(m->get_sound_source("music"), m->get_music_source());
  // The manager's questions travel as messages, so frames have to run before the recorder has
  // them.
  world.frames();
  std::vector<std::string> types;
  for (const Message& ask : list_manager->of_type("get_list_by_type")) {
    types.push_back(ask.get_str_var("type"));
  }
  // Opening the device asks for the resource lists once per type, sounds before music. The
  // comparison covers the whole vector, so a repeated or reordered question fails too.
  EXPECT_EQ(types, (std::vector<std::string>{"sound", "music"}));

  m->set_music_volume(0);
  EXPECT_TRUE(m->is_initialized());
  m->set_music_volume(64);

  // A negative volume through the configuration is off.
  world.vars.set_int_var("snd_sound_volume", -5);
  EXPECT_FALSE(m->is_sound_on());
  // With sound at -5, which counts as off here, turning music off leaves neither channel on, and
  // that closes the device. The two sources go with it.
  world.vars.set_int_var("snd_music_volume", 0);
  EXPECT_FALSE(m->is_initialized());
  EXPECT_FALSE(m->is_running());
  EXPECT_EQ(m->get_ambient_source(), nullptr);
  EXPECT_EQ(m->get_music_source(), nullptr);

  // The "setup" message opens it again.
  auto* setup = new Message;
  setup->set_int_var("sound_volume", 90);
  deliver(m, "setup", setup);
  EXPECT_TRUE(m->is_initialized());
  EXPECT_EQ(m->get_sound_volume(), 90);
}

// Differs from the configuration path for negative values: a sound volume of -5 at creation opens
// the device, while the same value written to the variable later turns sound off.
TEST_F(SoundManagerThreads, CreationVolumesDecideTheDevice) {
  struct Case {
    int sound, music;
    bool open;
  };
  for (const Case c : {Case{0, 0, false}, Case{-5, 0, true}, Case{0, 64, true}}) {
    SCOPED_TRACE(std::to_string(c.sound) + "/" + std::to_string(c.music));
    SoundManager* m = create(c.sound, c.music);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->is_initialized(), c.open);
    EXPECT_EQ(m->is_running(), c.open);
    // The manager is a singleton, so the old one has to be gone before the next case creates its
    // own. Frames run after the kill to let the removal take effect, and the assertion below
    // confirms it.
    world.manager->kill_entity("sound_manager", 0);
    world.frames();
    ASSERT_EQ(SoundManager::get_singleton_instance(), nullptr);
  }
}

// The server may not stop the sound thread nor have the manager removed.
TEST_F(SoundManagerThreads, ShutdownEntityFromTheNetworkIsRefused) {
  SoundManager* m = create(128, 0);
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(m->is_running());
  auto* msg = new Message;
  msg->set_from_network(true);
  world.post("shutdown_entity", "sound_manager", 0, msg, "entity_manager", 0);
  ASSERT_TRUE(run_until([&] {
    for (auto& call : world.logger.take()) {
      // Comparing the position with 0 asks for a message that begins with this text, so whatever
      // follows the prefix does not matter.
      if (call.message.find("(sound_manager:0) Refused shutdown_entity from the network") == 0) {
        return true;
      }
    }
    return false;
  }));
  // A shutdown that had been accepted in spite of the log line would need time to show. These
  // extra frames give it that chance before the manager is checked.
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(world.manager->get_entity("sound_manager", 0), m);
  EXPECT_TRUE(m->is_running());
}

TEST_F(SoundManagerThreads, SecondInstanceIsRefused) {
  SoundManager* first = create(0, 64);
  // Empties the log, so that the error found below must come from constructing the second
  // instance.
  world.logger.take();
  {
    // The inner scope makes the second instance die before the checks that follow. Its destructor
    // must neither clear the singleton pointer nor stop the first manager's thread.
    SoundManager second;
    EXPECT_TRUE(logged(world.logger.take(), "instance already initialized\n", "Sound Manager",
                       Logger::ERROR_SEVERE));
  }
  EXPECT_EQ(SoundManager::get_singleton_instance(), first);
  EXPECT_TRUE(first->is_running());
}

TEST_F(SoundManagerThreads, RejectedSoundsAreLogged) {
  SoundManager* m = create(128, 64);
  ASSERT_TRUE(m->is_running());
  struct Case {
    const char* name;
    std::function<void()> play;
    std::vector<std::string> lines;
  };
  // A name without a mapping is looked up as id 0, and the request goes on with that id. This is
  // why the second case logs two lines, first the failed lookup and then the same rejection as in
  // the first case.
  const Case cases[] = {
      {"sound id 0",
       [&] { m->play_sound(0, false, 0, 128, 1.0f, true); },
       {"Resource ID 0 is an invalid sound.\n"}},
      {"unmapped name",
       [&] { m->play_sound(std::string("Door Creak"), true, 0, 128, 1.0f, true); },
       {"Sound Door Creak not found!\n", "Resource ID 0 is an invalid sound.\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases expect the line about resource ID 0. Without this, the second case would find the
    // first one's copy and pass without waiting.
    seen.clear();
    c.play();
    for (const std::string& line : c.lines) {
      EXPECT_TRUE(wait_for_log(line)) << line;
      EXPECT_TRUE(logged(seen, line, "SoundManager", Logger::ERROR_SEVERE)) << line;
    }
  }
}

TEST_F(SoundManagerThreads, UnloadedSoundIsAskedForAtItsPriority) {
  // A recorder stands where the resource manager would be, so the load request is kept for
  // inspection and no answer comes back.
  Recorder* resources = world.add_recorder("resource_manager", 0);
  SoundManager* m = create(128, 64);
  ASSERT_TRUE(m->is_running());
  SoundSource* ambient = m->get_ambient_source();
  struct Case {
    bool play_delayed;
    int32_t id;
  };
  for (const Case c : {Case{true, 77}, Case{false, 78}}) {
    SCOPED_TRACE(c.play_delayed);
    // The previous case's request would otherwise satisfy the wait below before the new one was
    // sent.
    resources->received.clear();
    m->play_sound_on_source(c.id, ambient, c.play_delayed, 3, 100, 1.5f, false, 10, 20);
    ASSERT_TRUE(run_until([&] { return resources->count("request_resource_load") > 0; }));
    const Message ask = resources->of_type("request_resource_load").front();
    EXPECT_EQ(ask.get_int_var("priority"), -100);
    // A sound that is not to be played late needs nothing back, so it is asked for through an id
    // list and carries no record. A delayed one is asked for by its single id, with the whole
    // request in the metadata, so that the answer can start it.
    if (!c.play_delayed) {
      EXPECT_EQ(ask.get_int_array_var("id_list"), std::vector<int32_t>{c.id});
      EXPECT_FALSE(ask.metadata.is_var("data"));
      continue;
    }
    EXPECT_EQ(ask.get_int_var("id"), c.id);
    EXPECT_EQ(ask.metadata.get_int_var("source_id"), ambient->get_id());
    // The fields hold values that differ from one another, such as 3 loops, volume 100 and fades
    // of 10 and 20. A field that is lost or swapped on the way through the message therefore
    // breaks the comparison.
    SoundRequest expected;
    expected.sound_id = c.id;
    expected.source_id = ambient->get_id();
    expected.play_delayed = true;
    expected.loops = 3;
    expected.vol = 100;
    expected.pitch = 1.5f;
    expected.spatial = false;
    expected.fadein_time = 10;
    expected.fadeout_time = 20;
    SoundRequest carried;
    carried.from_dds(ask.metadata.get_dynamic_data_struct_var("data"));
    EXPECT_EQ(carried, expected);
  }
}

// An entry counts only if its index exists in the filename, description and id lists alike. With
// three files, two descriptions and three ids, "wind.wav" at index 2 stays unmapped and looks up
// as 0; "Calm" has a description but neither file nor id, and gives 0 as well. Lookups ignore
// case. Sounds are found by filename or description, music by description alone, and a list of
// another type maps nothing.
TEST_F(SoundManagerThreads, ListRepliesMapOnlyCompleteEntries) {
  SoundManager* m = create(0, 0);
  struct Case {
    const char* type;
    std::vector<std::string> filenames, descriptions;
    std::vector<int32_t> ids;
    std::vector<std::pair<std::string, int32_t>> expected;
  };
  const Case cases[] = {
      {"sound",
       {"door.wav", "bell.wav", "wind.wav"},
       {"Door", "Bell"},
       {1, 2, 3},
       {{"door.wav", 1}, {"DOOR", 1}, {"Bell.WAV", 2}, {"bell", 2}, {"wind.wav", 0}}},
      {"music",
       {"theme.ogg", "battle.ogg"},
       {"Theme", "Battle", "Calm"},
       {10, 11},
       {{"theme", 10}, {"BATTLE", 11}, {"theme.ogg", 0}, {"Calm", 0}}},
      {"texture", {"sky.dds"}, {"Sky"}, {20}, {{"Sky", 0}, {"sky.dds", 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    auto* reply = new Message;
    reply->set_str_var("type", c.type);
    std::vector<std::string> filenames = c.filenames, descriptions = c.descriptions;
    std::vector<int32_t> ids = c.ids;
    reply->set_string_array_var("filename_list", &filenames);
    reply->set_string_array_var("description_list", &descriptions);
    reply->set_int_array_var("id_list", &ids);
    deliver(m, "resource_list_by_type", reply);
    for (const auto& [name, id] : c.expected) {
      EXPECT_EQ(m->get_sound_id_by_name(name), id) << name;
    }
  }
}

TEST_F(SoundManagerThreads, ListenerFollowsThePlayerAndTheVoiceLink) {
  // The block is published before the manager is created, so it already exists when the manager
  // opens its voice-chat link.
  PublishedBlock block;
  ASSERT_TRUE(block.ready());
  SoundManager* m = create(128, 64);
  ASSERT_TRUE(m->is_initialized());
  struct Case {
    int swap;
    float heading;
  };
  for (const Case c : {Case{0, 0.0f}, Case{0, 1.2f}, Case{1, 0.0f}, Case{1, 1.2f}}) {
    SCOPED_TRACE(std::to_string(c.swap) + " " + std::to_string(c.heading));
    world.vars.set_int_var("snd_swap_stereo", c.swap);
    // The x coordinate moves with the heading, 3.0 for heading 0 and 4.2 for 1.2, so a listener
    // that stayed where an earlier case left it is noticed.
    const Vector3D position(3.0f + c.heading, -2.0f, 7.5f);
    m->update_listener(position, Vector3D(5.0f, 1.0f, 7.5f), c.heading);

    ALfloat at[3];
    al_entry_points.alGetListenerfv(AL_POSITION, at);
    EXPECT_FLOAT_EQ(at[0], position.x);
    EXPECT_FLOAT_EQ(at[1], position.y);
    EXPECT_FLOAT_EQ(at[2], position.z);
    ALfloat orientation[6];
    al_entry_points.alGetListenerfv(AL_ORIENTATION, orientation);
    Matrix4D turn;
    turn.load_rotate_y(c.heading);
    // The expected forward direction is the negative z axis turned about y by the heading, and
    // swapping stereo reverses it. At heading 0 that gives (0, 0, -1), or (0, 0, 1) when swapped.
    // Since the up vector stays (0, 1, 0), facing the other way exchanges left and right.
    const Vector3D forward = turn.transform(Vector3D(0.0f, 0.0f, -1.0f)) * (c.swap ? -1.0f : 1.0f);
    // The direction comes out of a rotation, so it is compared with a small tolerance.
    EXPECT_NEAR(orientation[0], forward.x, 1e-5f);
    EXPECT_NEAR(orientation[1], forward.y, 1e-5f);
    EXPECT_NEAR(orientation[2], forward.z, 1e-5f);
    EXPECT_FLOAT_EQ(orientation[3], 0.0f);
    EXPECT_FLOAT_EQ(orientation[4], 1.0f);
    EXPECT_FLOAT_EQ(orientation[5], 0.0f);

    // The ambient and music sources have to move along with the listener.
    for (SoundSource* source : {m->get_ambient_source(), m->get_music_source()}) {
      const Vector3D p = source->get_position();
      EXPECT_FLOAT_EQ(p.x, position.x);
      EXPECT_FLOAT_EQ(p.z, position.z);
    }
    // The same position must also arrive in the shared block, read back here through the test's
    // own mapping.
    EXPECT_FLOAT_EQ(block.avatar().x, position.x);
    EXPECT_FLOAT_EQ(block.avatar().y, position.y);
  }
}

constexpr int32_t kWave = 31, kBroken = 32;

// Builds a resource the way the store hands it out: the file's bytes go into "file_in_buffer" and
// the filename is kept beside them. The description has to agree with the one that resource_list()
// gives for the same id.
Resource sound_resource(int32_t id, const char* filename, const std::vector<uint8_t>& file) {
  Resource r;
  r.set_id(id);
  r.set_version(1);
  r.set_name("SOUND");
  r.set_description("sound " + std::to_string(id));
  r.set_str_var("filename", filename);
  r.set_data_var("file_in_buffer", file.data(), static_cast<int32_t>(file.size()));
  return r;
}

// Makes one row for each id, all of the type "SOUND", and packs them into a single list resource.
// An id that is offered to the store should also appear here.
Resource resource_list(const std::vector<int32_t>& sound_ids) {
  std::vector<resource_test::ListRow> rows;
  for (int32_t id : sound_ids) {
    rows.emplace_back(id, "sound " + std::to_string(id), "SOUND", "file" + std::to_string(id), 1,
                      10);
  }
  return resource_test::list_resource(rows);
}

// The resource manager of the resource system with a memory store holding
// a WAVE sound and an Ogg sound that cannot be opened.
class SoundManagerResourceThreads : public SoundManagerThreads {
 protected:
  // The store is filled completely before the resource manager starts reading from it. A failed
  // assertion here ends the set-up, and googletest then skips the test body, so tests may use
  // resources without checking it.
  void SetUp() override {
    SoundManagerThreads::SetUp();
    world.vars.set_int_var("res_cache_enabled", 1);
    store = std::make_unique<MemoryRetriever>("memory retriever");
    store->offer(resource_list({kWave, kBroken}));
    const std::string riff = "RIFF\x24\0\0\0WAVEfmt ";
    store->offer(sound_resource(kWave, "door.wav", std::vector<uint8_t>(riff.begin(), riff.end())));
    // One well-formed Ogg link is followed by a link with broken headers. The data thus begins
    // like a playable file, and still opening it as a whole fails.
    std::vector<uint8_t> broken = ogg_vorbis_encoder::encode(1, 22050, 22050, 1);
    const std::vector<uint8_t> bad_link = ogg_vorbis_encoder::broken_header_link(2);
    broken.insert(broken.end(), bad_link.begin(), bad_link.end());
    store->offer(sound_resource(kBroken, "bell.ogg", broken));

    resources = start_resource_manager(world, *store, 20);
    ASSERT_NE(resources, nullptr);
    ASSERT_TRUE(resources->is_ready());
  }

  ResourceManager* resources = nullptr;
};

// Loading and decoding are separate steps. The first sound reaches the bank and is turned down
// only afterwards by the decoders, so it counts as loaded although no stream starts. The second
// fails while loading, so it is reported at INFO level and stays out of the bank.
TEST_F(SoundManagerResourceThreads, PlayDelayedSoundsEnterTheBankOrReportTheFailure) {
  SoundManager* m = create(128, 64);
  ASSERT_TRUE(m->is_running());
  m->play_sound_on_source(kWave, m->get_ambient_source(), true, 0, 128, 1.0f, true, 0, 0);
  ASSERT_TRUE(run_until([&] { return m->is_sound_loaded(kWave); }));
  // The request comes back with the resource and reaches the decoders.
  EXPECT_TRUE(wait_for_log("Sound buffer format not recognized.\n"));
  EXPECT_TRUE(
      logged(seen, "Sound buffer format not recognized.\n", "SoundManager", Logger::ERROR_SEVERE));
  EXPECT_EQ(m->get_active_stream_count(), 0u);

  m->play_sound_on_source(kBroken, m->get_ambient_source(), true, 0, 128, 1.0f, true, 0, 0);
  // This line ends without a newline, and the search compares whole messages, so the text has to
  // be built exactly like this.
  const std::string failed = "Sound resource " + std::to_string(kBroken) + " failed to load";
  EXPECT_TRUE(wait_for_log(failed));
  EXPECT_TRUE(logged(seen, failed, "SoundManager", Logger::INFO));
  EXPECT_FALSE(m->is_sound_loaded(kBroken));
}

// Hands answers straight to the manager that look right except for one property: they claim to
// come from the network, or they lack the resource. Each must leave one log line and change
// neither the bank nor the pending requests.
TEST_F(SoundManagerResourceThreads, AnswersFromTheNetworkOrWithoutAResourceChangeNothing) {
  SoundManager* m = create(128, 0);
  ASSERT_TRUE(m->is_running());
  m->play_sound_on_source(kWave, m->get_ambient_source(), true, 0, 128, 1.0f, true, 0, 0);
  ASSERT_TRUE(run_until([&] { return m->is_sound_loaded(kWave); }));
  // The request that came back with the resource is decided first; it
  // would otherwise still be pending, or log, during the cases.
  ASSERT_TRUE(wait_for_log("Sound buffer format not recognized.\n"));
  // The resource entity of the earlier load still exists, and the cases use it as a genuine
  // resource pointer.
  Entity* sound = world.manager->get_entity("resource", kWave);
  ASSERT_NE(sound, nullptr);
  // The sound was stored by the load above. It has to leave the bank, or the later check that
  // nothing was stored could not tell an accepted answer from a refused one.
  m->get_sound_bank()->remove(kWave);

  struct Case {
    const char* name;
    const char* type;
    bool from_network;
    bool with_resource;
    const char* line;
  };
  const Case cases[] = {
      {"loaded, from the network", "resource_loaded", true, true,
       "Refused resource_loaded from the network"},
      {"failed, from the network", "resource_load_failed", true, true,
       "Refused resource_load_failed from the network"},
      {"loaded without a resource", "resource_loaded", false, false,
       "Ignored resource_loaded without a resource\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops older output, so that the single call counted below belongs to this message.
    world.logger.take();
    auto* msg = new Message;
    msg->set_int_var("resource_id", kWave);
    msg->set_pointer_var("resource_ptr", c.with_resource ? sound : nullptr);
    // Attaches a complete request record like the one a real answer carries. A refusal can then
    // not be put down to a missing or malformed record.
    SoundRequest request;
    request.sound_id = kWave;
    request.source_id = m->get_ambient_source()->get_id();
    request.play_delayed = true;
    const DynamicDataStruct record = request.to_dds();
    msg->metadata.set_dynamic_data_struct_var("data", &record);
    msg->metadata.set_int_var("source_id", request.source_id);
    msg->set_from_network(c.from_network);
    // The handler runs on this thread before deliver() returns, so the log can be read right after
    // it without running frames.
    deliver(m, c.type, msg);
    const std::vector<RecordingLogger::Call> calls = world.logger.take();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].message.find(c.line), 0u) << calls[0].message;
    EXPECT_FALSE(m->is_sound_loaded(kWave));
    EXPECT_EQ(m->get_pending_request_count(), 0u);
  }
}

// The sound manager with the test's ramp decoder for all data: the ramp
// is as long as the data.
class RampSoundManager : public SoundManager {
 protected:
  // Takes over the choice of decoder, so the bytes need not be in any audio format. Only the size
  // of the data matters: it becomes the length of the ramp, and so decides how long the stream
  // lasts.
  std::unique_ptr<SoundStream> new_decoder(SoundData* data, const SoundRequest& request) override {
    return std::make_unique<RampStream>(request, static_cast<int32_t>(data->get_size()));
  }
};

constexpr int32_t kLong = 41, kShort = 42, kThemeA = 51, kThemeB = 52, kThemeC = 53;

// Sounds in the bank that the ramp decoder plays: long ones outlast every
// test, the short one ends by itself.
class SoundManagerStreamThreads : public SoundManagerThreads {
 protected:
  // Registers the entity type again after the base set-up, so that create() builds the manager
  // with the ramp decoder. The two sounds borrow from one buffer: the long one spans all of it,
  // the short one just two chunks.
  void SetUp() override {
    SoundManagerThreads::SetUp();
    world.manager->register_entity_type("sound_manager",
                                        [] { return std::make_unique<RampSoundManager>(); });
    long_sound.borrow(bytes.data(), bytes.size());
    short_sound.borrow(bytes.data(), 2 * RampStream::kChunk);
  }

  // Gives null if the manager is missing or its thread does not run, so tests assert on the
  // result. The long ids share one SoundData; the manager tells them apart by id alone.
  SoundManager* open(int sound_volume = 128) {
    SoundManager* m = create(sound_volume, 128);
    if (!m || !m->is_running()) return nullptr;
    for (int32_t id : {kLong, kThemeA, kThemeB, kThemeC})
      m->get_sound_bank()->store(id, &long_sound);
    m->get_sound_bank()->store(kShort, &short_sound);
    return m;
  }

  // Lists the volumes in the order of stream ids. Comparing the whole vector therefore checks the
  // number of streams on the source as well as their volumes.
  std::vector<int32_t> volumes_on(SoundManager* m, SoundSource* source) {
    std::vector<int32_t> volumes;
    for (int32_t id = 1; id <= kStreamIdsScanned; ++id) {
      SoundStream* stream = m->get_stream(id);
      if (stream && stream->get_source() == source) volumes.push_back(stream->get_volume());
    }
    return volumes;
  }

  // 1 << 22 gives 4194304 zero bytes, which still fits the int32_t that the ramp decoder takes as
  // its length.
  const std::vector<uint8_t> bytes = std::vector<uint8_t>(1 << 22);
  SoundData long_sound;
  SoundData short_sound;
};

// A request is taken as long as the active count is not above the maximum. With a maximum of 2,
// requests arriving at 0, 1 and 2 active streams start, and the last two find 3 and are refused.
TEST_F(SoundManagerStreamThreads, ChannelLimitLetsOneStreamPastTheMaximum) {
  world.vars.set_int_var("snd_max_channels", 2);
  SoundManager* m = open();
  ASSERT_NE(m, nullptr);
  for (int i = 0; i < 5; ++i) {
    // Endless loops keep the count from dropping while the later requests are decided.
    m->play_sound(kLong, false, SoundRequest::INFINITE_LOOP, 128, 1.0f, true);
  }
  // Requests are taken in order: once the invalid one behind them is
  // logged, the five were decided.
  m->play_sound(0, false, 0, 128, 1.0f, true);
  ASSERT_TRUE(wait_for_log("Resource ID 0 is an invalid sound.\n"));
  EXPECT_EQ(m->get_active_stream_count(), 3u);
}

TEST_F(SoundManagerStreamThreads, EndedStreamsAreAnnouncedOnTheMainThreadAndDeleted) {
  SoundManager* m = open();
  ASSERT_NE(m, nullptr);
  SoundSource* ambient = m->get_ambient_source();
  std::vector<int32_t> began, ended;
  const std::thread::id main_thread = std::this_thread::get_id();
  bool ended_on_main = true;
  // For a queued play this handler runs on the sound thread. The test therefore looks at began
  // only after the stream's end has been seen.
  ambient->begin_play.connect([&](SoundStream* s) { began.push_back(s->get_sound_id()); });
  ambient->end_play.connect([&](SoundStream* s) {
    // Recording the thread inside the handler is what proves where end_play is signalled. No lock
    // is needed for ended as long as that is the main thread.
    ended.push_back(s->get_sound_id());
    ended_on_main = ended_on_main && std::this_thread::get_id() == main_thread;
  });
  m->play_sound(kShort, false, SoundRequest::PLAY_ONCE, 128, 1.0f, true);
  ASSERT_TRUE(run_until([&] { return ended.size() == 1; }));
  EXPECT_TRUE(ended_on_main);
  EXPECT_EQ(ended, std::vector<int32_t>{kShort});
  EXPECT_EQ(m->get_active_stream_count(), 0u);
  EXPECT_EQ(began, std::vector<int32_t>{kShort});
  // The scan asks for each stream by its id, so a count of zero shows that the manager no longer
  // hands out the ended stream.
  EXPECT_EQ(streams_on(m, ambient).first, 0u);
}

// The loop count decides the role: music that loops for ever is background, and music played once
// is passing. Passing music is put on top of the background and pauses it, while a new background
// replaces whatever was playing.
TEST_F(SoundManagerStreamThreads, PassingMusicPausesTheBackgroundUntilItEnds) {
  SoundManager* m = open();
  ASSERT_NE(m, nullptr);
  SoundSource* music = m->get_music_source();

  // The queue takes a music before its stream joins the active ones.
  m->play_music(kThemeA, SoundRequest::INFINITE_LOOP, 0, 0);
  ASSERT_TRUE(run_until(
      [&] { return m->get_current_music() == kThemeA && m->get_active_stream_count() == 1; }));
  m->play_music(kThemeB, SoundRequest::PLAY_ONCE, 0, 0);
  ASSERT_TRUE(run_until(
      [&] { return m->get_current_music() == kThemeB && m->get_active_stream_count() == 2; }));
  EXPECT_EQ(streams_on(m, music), std::make_pair(size_t{2}, size_t{1}));

  // The same music again is dropped.
  m->play_music(kThemeB, SoundRequest::PLAY_ONCE, 0, 0);
  // Checked without running a frame, because the repeated request is dropped inside play_music()
  // and does not reach the queue.
  EXPECT_EQ(m->get_pending_request_count(), 0u);

  // The passing music ends: the background comes back.
  m->stop_sound(kThemeB, music);
  ASSERT_TRUE(run_until([&] { return m->get_current_music() == kThemeA; }));
  EXPECT_EQ(streams_on(m, music), std::make_pair(size_t{1}, size_t{0}));

  // A new background music stops every other.
  m->play_music(kThemeC, SoundRequest::INFINITE_LOOP, 0, 0);
  // The new music can become current while old streams are still being stopped, so the wait also
  // requires that a single stream is left.
  ASSERT_TRUE(run_until([&] {
    return m->get_current_music() == kThemeC && streams_on(m, music).first == 1 &&
           m->get_active_stream_count() == 1;
  }));

  // The current music is forgotten within the call, which is why -1 is expected at once. The
  // stream itself goes away over the following frames.
  m->stop_music(nullptr);
  EXPECT_EQ(m->get_current_music(), -1);
  ASSERT_TRUE(run_until([&] { return streams_on(m, music).first == 0; }));
}

TEST_F(SoundManagerStreamThreads, VolumeChangesReachThePlayingStreamsOfTheirChannel) {
  SoundManager* m = open();
  ASSERT_NE(m, nullptr);
  m->play_sound(kLong, false, SoundRequest::INFINITE_LOOP, 64, 1.0f, true);
  m->play_music(kThemeA, SoundRequest::INFINITE_LOOP, 0, 0);
  ASSERT_TRUE(run_until([&] { return m->get_active_stream_count() == 2; }));
  SoundSource* ambient = m->get_ambient_source();
  SoundSource* music = m->get_music_source();
  // Scaled by the channel volume at the start: 128 x 64 / 128 and 128.
  EXPECT_EQ(volumes_on(m, ambient), std::vector<int32_t>{64});
  EXPECT_EQ(volumes_on(m, music), std::vector<int32_t>{128});
  // A later change replaces the stream's volume and does not scale it again: the sound started at
  // 64 goes to 30, not to 30 x 64 / 128 = 15. The playing streams are updated inside the setter,
  // so no frame is needed before the checks.
  m->set_sound_volume(30);
  m->set_music_volume(90);
  EXPECT_EQ(volumes_on(m, ambient), std::vector<int32_t>{30});
  EXPECT_EQ(volumes_on(m, music), std::vector<int32_t>{90});
}

TEST_F(SoundManagerStreamThreads, NegativeVolumeAtCreationPlaysAtTheLargestVolume) {
  // Read unsigned, -5 is far past full volume; the scaled volume stops at
  // the largest integer.
  SoundManager* m = open(-5);
  ASSERT_NE(m, nullptr);
  m->play_sound(kLong, false, SoundRequest::INFINITE_LOOP, 128, 1.0f, true);
  ASSERT_TRUE(run_until([&] { return m->get_active_stream_count() == 1; }));
  // As an unsigned 32-bit number, -5 is 4294967291. Scaled by 128 / 128 it stays the same, which
  // is above 2147483647, so the stream gets that limit.
  EXPECT_EQ(volumes_on(m, m->get_ambient_source()), std::vector<int32_t>{INT32_MAX});
}

// The fade-out time of 500 is given when the sound starts and takes effect when it is stopped. The
// stream has to stay until the world's clock has moved that far.
TEST_F(SoundManagerStreamThreads, StopWithFadeOutEndsOnTheFrameTimeSeenByTheSoundThread) {
  SoundManager* m = open();
  ASSERT_NE(m, nullptr);
  SoundSource* ambient = m->get_ambient_source();
  m->play_sound_on_source(kLong, ambient, false, SoundRequest::INFINITE_LOOP, 128, 1.0f, true, 0,
                          500);
  ASSERT_TRUE(run_until([&] { return m->get_active_stream_count() == 1; }));
  bool ended = false;
  ambient->end_play.connect([&](SoundStream*) { ended = true; });
  // Read before the stop, so the difference taken at the end covers the whole fade. The clock
  // advances only with the frames the test runs, which makes the lower bound independent of real
  // time.
  const uint64_t stopped_at = world.timer.current_time.load();
  m->stop_stream(ambient);
  ASSERT_TRUE(run_until([&] { return ended; }));
  EXPECT_GE(world.timer.current_time.load() - stopped_at, 500u);
  EXPECT_EQ(m->get_active_stream_count(), 0u);
}

// play_sound_stream() bypasses the request queue: it starts the stream on the calling thread and
// returns its id. This is why begin_play has already been counted and the stream is active before
// a single frame has run.
TEST_F(SoundManagerStreamThreads, StreamPlayedAtOnceJoinsTheActiveStreams) {
  SoundManager* m = open();
  ASSERT_NE(m, nullptr);
  SoundSource* ambient = m->get_ambient_source();
  int begun = 0;
  ambient->begin_play.connect([&](SoundStream*) { ++begun; });
  const int32_t id = m->play_sound_stream(&long_sound, ambient, SoundRequest::INFINITE_LOOP, 100,
                                          true, 1.5f, 22050, 1);
  ASSERT_NE(id, 0);
  EXPECT_EQ(begun, 1);
  SoundStream* stream = m->get_stream(id);
  ASSERT_NE(stream, nullptr);
  // The stream was started from data and not from a resource, so it has no sound id and reports 0.
  EXPECT_EQ(stream->get_sound_id(), 0);
  // The true passed as the fifth argument gives a stream that is not spatial, the reverse of how
  // the spatial field of a request reads.
  EXPECT_FALSE(stream->is_spatial());
  EXPECT_EQ(stream->get_volume(), 100);
  EXPECT_EQ(m->get_active_stream_count(), 1u);
  // The pitch reaches the OpenAL source at the sound thread's next update.
  stream->set_pitch(0.5f);
  ASSERT_TRUE(run_until([&] {
    ALfloat pitch = 0.0f;
    al_entry_points.alGetSourcef(stream->get_al_source(), AL_PITCH, &pitch);
    // 0.5 is exact in binary, so it can be compared directly.
    return pitch == 0.5f;
  }));
  // Without a source nothing starts and the result is 0, which is therefore not usable as a stream
  // id.
  EXPECT_EQ(m->play_sound_stream(&long_sound, nullptr, 0, 100, true, 1.0f, 22050, 1), 0);
}

// A handler of begin_play that asks the manager about the stream finds it
// active, on both the sound thread (queued plays) and the caller's thread
// (a stream played at once).
TEST_F(SoundManagerStreamThreads, StartedPlayingIsSignalledOnceTheStreamIsActive) {
  // The test ends with 25 endless streams, more than the default limit of 16 would let through.
  world.vars.set_int_var("snd_max_channels", 64);
  SoundManager* m = open();
  ASSERT_NE(m, nullptr);
  SoundSource* ambient = m->get_ambient_source();
  std::mutex mutex;
  std::vector<std::pair<size_t, bool>> seen_at_signal;
  ambient->begin_play.connect([&](SoundStream* s) {
    // The manager is asked before the mutex is taken, so the test's lock is not held during calls
    // into the manager. The lock protects only the vector, which is filled from two threads.
    const size_t active = m->get_active_stream_count();
    const bool registered = m->get_stream(s->get_stream_id()) == s;
    std::lock_guard<std::mutex> hold(mutex);
    seen_at_signal.emplace_back(active, registered);
  });
  const auto signals = [&] {
    std::lock_guard<std::mutex> hold(mutex);
    return seen_at_signal.size();
  };
  constexpr size_t kQueued = 20;
  for (size_t i = 1; i <= kQueued; ++i) {
    m->play_sound(kLong, false, SoundRequest::INFINITE_LOOP, 128, 1.0f, true);
    // Waiting for each signal before sending the next request keeps just one start under way, so
    // the expected count is exact.
    ASSERT_TRUE(run_until([&] { return signals() == i; }));
  }
  for (size_t i = 1; i <= 5; ++i) {
    ASSERT_NE(m->play_sound_stream(&long_sound, ambient, SoundRequest::INFINITE_LOOP, 100, true,
                                   1.0f, 22050, 1),
              0);
  }
  std::lock_guard<std::mutex> hold(mutex);
  ASSERT_EQ(seen_at_signal.size(), kQueued + 5);
  // The streams loop for ever: the k-th signal sees k active streams.
  for (size_t k = 0; k < seen_at_signal.size(); ++k) {
    SCOPED_TRACE(k);
    // The index starts at 0, so the first queued play sees 1 active stream, the last queued one
    // 20, and the last stream played at once 25.
    EXPECT_EQ(seen_at_signal[k].first, k + 1);
    EXPECT_TRUE(seen_at_signal[k].second);
  }
}

// Each id stands for one role. The background music ids reuse the looping sounds, kBackground the
// Ogg one and kOtherBackground the WAVE one.
constexpr int32_t kWaveLoop = 61, kOggLoop = 62, kBackground = 71, kPassing = 72,
                  kOtherBackground = 73;

// The sound manager with its own decoders over WAVE and Ogg Vorbis sounds in
// the bank: a second of each to loop, and a fifth of a second of Ogg music
// that ends by itself.
class SoundManagerDecoderThreads : public SoundManagerThreads {
 protected:
  void SetUp() override {
    SoundManagerThreads::SetUp();
    wave_loop.borrow(wave_bytes.data(), wave_bytes.size());
    ogg_loop.borrow(ogg_long.data(), ogg_long.size());
    passing.borrow(ogg_short.data(), ogg_short.size());
  }
  // The sound thread reads the sounds: it ends before they go.
  void TearDown() override {
    // This fixture's byte buffers are destroyed before the world, which belongs to the base class.
    // Without ending the system here, the sound thread could still read buffers that are already
    // freed.
    world.system.reset();
    SoundManagerThreads::TearDown();
  }

  // With a music volume of 0 the manager still runs, because sound stays on at 128. Gives null if
  // it does not run.
  SoundManager* open(int music_volume = 128) {
    SoundManager* m = create(128, music_volume);
    if (!m || !m->is_running()) return nullptr;
    SoundBank* bank = m->get_sound_bank();
    bank->store(kWaveLoop, &wave_loop);
    bank->store(kOggLoop, &ogg_loop);
    bank->store(kBackground, &ogg_loop);
    bank->store(kPassing, &passing);
    bank->store(kOtherBackground, &wave_loop);
    return m;
  }

  // Requests are taken in order: once an invalid one queued behind them is
  // logged, those before it were decided.
  bool decided(SoundManager* m) {
    // The same marker line is used on each call, so an older copy in seen would end the wait
    // before the new requests were decided.
    seen.clear();
    m->play_sound(0, false, 0, 128, 1.0f, true);
    return wait_for_log("Resource ID 0 is an invalid sound.\n");
  }

  // Finds the stream with the lowest id that plays this sound, or null if there is none, which
  // tests also use to show that a sound did not start.
  SoundStream* stream_of(SoundManager* m, int32_t sound_id) {
    for (int32_t id = 1; id <= kStreamIdsScanned; ++id) {
      SoundStream* stream = m->get_stream(id);
      if (stream && stream->get_sound_id() == sound_id) return stream;
    }
    return nullptr;
  }

  const std::vector<uint8_t> wave_bytes = wave_file::pcm(1, 44100);
  const std::vector<uint8_t> ogg_long = ogg_vorbis_encoder::encode(2, 22050, 22050);
  // 4410 frames at 22050 per second last 0.2 seconds, short enough for a test to wait for the
  // natural end.
  const std::vector<uint8_t> ogg_short = ogg_vorbis_encoder::encode(2, 22050, 4410);
  SoundData wave_loop;
  SoundData ogg_loop;
  SoundData passing;
};

TEST_F(SoundManagerDecoderThreads, SixteenActiveStreamsTakeOneMoreSoundAndMusicAlways) {
  SoundManager* m = open();
  ASSERT_NE(m, nullptr);
  // The steps below are built on this default, so a changed default fails here and not further
  // down.
  ASSERT_EQ(m->get_max_channels(), 16);
  for (int i = 0; i < 16; ++i) {
    m->play_sound(i % 2 ? kWaveLoop : kOggLoop, false, SoundRequest::INFINITE_LOOP, 128, 1.0f,
                  true);
  }
  ASSERT_TRUE(decided(m));
  ASSERT_EQ(m->get_active_stream_count(), 16u);
  const struct {
    const char* name;
    size_t active;
  } steps[] = {{"with 16 active, accepted", 17}, {"with 17 active, refused", 17}};
  // At 16 active streams the count is not above the maximum, so one more starts. At 17 it is, and
  // the next request is dropped, leaving 17.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    m->play_sound(kOggLoop, false, SoundRequest::INFINITE_LOOP, 128, 1.0f, true);
    ASSERT_TRUE(decided(m));
    EXPECT_EQ(m->get_active_stream_count(), step.active);
  }
  // Music is not held to the limit: it starts although 17 streams are active, and brings the count
  // to 18.
  m->play_music(kBackground, SoundRequest::INFINITE_LOOP, 0, 0);
  EXPECT_TRUE(run_until(
      [&] { return m->get_current_music() == kBackground && m->get_active_stream_count() == 18; }));
}

// Follows the same music rules as the ramp test, but here real Ogg data runs out by itself instead
// of being stopped.
TEST_F(SoundManagerDecoderThreads, PassingMusicPausesTheBackgroundWhichComesBackAtItsEnd) {
  SoundManager* m = open();
  ASSERT_NE(m, nullptr);
  SoundSource* music = m->get_music_source();
  EXPECT_EQ(m->get_current_music(), -1);
  std::vector<int32_t> ended;
  music->end_play.connect([&](SoundStream* s) { ended.push_back(s->get_sound_id()); });

  m->play_music(kBackground, SoundRequest::INFINITE_LOOP, 0, 0);
  ASSERT_TRUE(run_until([&] {
    return m->get_current_music() == kBackground &&
           streams_on(m, music) == std::make_pair(size_t{1}, size_t{0});
  }));
  m->play_music(kPassing, SoundRequest::PLAY_ONCE, 0, 0);
  ASSERT_TRUE(run_until([&] {
    return m->get_current_music() == kPassing &&
           streams_on(m, music) == std::make_pair(size_t{2}, size_t{1});
  }));
  // The top of the queue, which is the current music, is not asked for
  // again.
  m->play_music(kPassing, SoundRequest::PLAY_ONCE, 0, 0);
  EXPECT_EQ(m->get_pending_request_count(), 0u);

  // The passing music plays to its end; the background resumes as the
  // current music.
  ASSERT_TRUE(run_until([&] { return !ended.empty(); }));
  EXPECT_EQ(ended, std::vector<int32_t>{kPassing});
  EXPECT_EQ(m->get_current_music(), kBackground);
  EXPECT_EQ(streams_on(m, music), std::make_pair(size_t{1}, size_t{0}));
  SoundStream* background = stream_of(m, kBackground);
  ASSERT_NE(background, nullptr);
  EXPECT_FALSE(background->is_paused());

  // Asked for again, the passing music starts over.
  m->play_music(kPassing, SoundRequest::PLAY_ONCE, 0, 0);
  // Both conditions are needed: the music becoming current does not yet show that its stream has
  // started and the background is paused again.
  ASSERT_TRUE(run_until([&] {
    return m->get_current_music() == kPassing &&
           streams_on(m, music) == std::make_pair(size_t{2}, size_t{1});
  }));

  // A background music stops every stream of the music source.
  m->play_music(kOtherBackground, SoundRequest::INFINITE_LOOP, 0, 0);
  ASSERT_TRUE(run_until([&] {
    return m->get_current_music() == kOtherBackground &&
           streams_on(m, music) == std::make_pair(size_t{1}, size_t{0}) &&
           m->get_active_stream_count() == 1;
  }));
}

TEST_F(SoundManagerDecoderThreads, OggFillsOffTheSoundThreadUseTheirOwnScratch) {
  // Small buffers: the sound thread refills all the time.
  world.vars.set_int_var("snd_buffer_size", 4096);
  SoundManager* m = open();
  ASSERT_NE(m, nullptr);
  SoundSource* ambient = m->get_ambient_source();
  // Streams begin where their first buffers were filled: on the sound
  // thread, whose fills share the manager's scratch, or on this one.
  std::mutex mutex;
  std::vector<bool> began_on_sound_thread;
  ambient->begin_play.connect([&](SoundStream*) {
    std::lock_guard<std::mutex> hold(mutex);
    began_on_sound_thread.push_back(SoundManager::is_sound_thread());
  });
  // These four are queued and filled on the sound thread. They have to be running before the
  // direct streams start, so that refills on both threads overlap.
  for (int i = 0; i < 4; ++i) {
    m->play_sound(kOggLoop, false, SoundRequest::INFINITE_LOOP, 128, 1.0f, true);
  }
  ASSERT_TRUE(run_until([&] { return m->get_active_stream_count() == 4; }));
  std::vector<int32_t> ids;
  for (int i = 0; i < 4; ++i) {
    // Each call fills the first buffers of its stream on this thread while the sound thread keeps
    // decoding the others. If both used the same scratch memory, they would overwrite each other's
    // samples.
    ids.push_back(m->play_sound_stream(&ogg_loop, ambient, SoundRequest::INFINITE_LOOP, 128, false,
                                       1.0f, 22050, 2));
    frame();
  }
  EXPECT_FALSE(SoundManager::is_sound_thread());
  {
    std::lock_guard<std::mutex> hold(mutex);
    EXPECT_EQ(began_on_sound_thread,
              std::vector<bool>({true, true, true, true, false, false, false, false}));
  }
  for (int32_t id : ids) {
    SoundStream* stream = m->get_stream(id);
    ASSERT_NE(stream, nullptr);
    // Shows that the Ogg decoder was chosen from the data itself, since no sound id or filename
    // was given.
    EXPECT_NE(dynamic_cast<OggStream*>(stream), nullptr);
    EXPECT_TRUE(stream->is_valid());
  }
  // Four queued and four direct streams are expected, so none may have failed or ended early.
  EXPECT_EQ(m->get_active_stream_count(), 8u);
}

TEST_F(SoundManagerDecoderThreads, MusicOffKeepsOnlyTheLastRequestUntilTurnedOn) {
  SoundManager* m = open(0);
  ASSERT_NE(m, nullptr);
  SoundSource* music = m->get_music_source();
  m->play_music(kBackground, SoundRequest::INFINITE_LOOP, 0, 0);
  m->play_music(kOtherBackground, SoundRequest::INFINITE_LOOP, 0, 0);
  // Waits until both music requests were looked at, so the zero count below means that they were
  // held back and not merely still queued.
  ASSERT_TRUE(decided(m));
  EXPECT_EQ(m->get_current_music(), -1);
  EXPECT_EQ(m->get_active_stream_count(), 0u);

  m->set_music_volume(128);
  ASSERT_TRUE(run_until([&] { return m->get_current_music() == kOtherBackground; }));
  // Gives a leftover request for the first music the chance to be handled before the test checks
  // that it did not start.
  ASSERT_TRUE(decided(m));
  EXPECT_EQ(streams_on(m, music), std::make_pair(size_t{1}, size_t{0}));
  EXPECT_EQ(stream_of(m, kBackground), nullptr);
}

// A process whose driver list names no usable back end: OpenAL reads the
// list once, so the check runs in a fresh child process.
TEST(SoundManagerDevice, NoUsableBackEndTurnsSoundAndMusicOff) {
  // In this style the child runs the test binary anew instead of continuing from a fork, so OpenAL
  // has not yet read its driver list when the variable is set.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child reports through its exit status: each check that goes wrong adds to failures, and 0
  // means none did. std::exit() does not destroy local objects, so the inner scopes end first and
  // take down the manager, then the link, then the lock.
  EXPECT_EXIT(
      {
        int failures = 0;
        {
          setenv("ALSOFT_DRIVERS", "no-such-back-end", 1);
          VoiceLinkLock voice_lock;
          RecordingLogger logger;
          ManualClock clock;
          CentralTimer timer;
          GlobalVars vars;
          register_sound_variables(vars, true);
          {
            SoundManager m;
            m.on_created(nullptr);
            failures += m.is_initialized() || m.is_running() || m.is_sound_on() || m.is_music_on();
            failures +=
                !logged(logger.take(), "Can't open sound device, sound and music disabled.\n",
                        "Sound Manager", Logger::WARNING);
            m.on_destroy();
          }
          close_voice_link();
        }
        std::exit(failures);
      },
      testing::ExitedWithCode(0), "");
}

// Position and velocity are set on the source before an OpenAL source exists, and have to be
// copied to it when create_al_source() makes one. The other three values come in as arguments.
TEST(SoundSource, MadeOpenALSourcesCarryItsStateAndForeignNamesAreIgnored) {
  ALTestContext al;
  ASSERT_TRUE(al.ready());
  SoundSource source;
  source.set_position(Vector3D(1.0f, 2.0f, 3.0f));
  source.set_velocity(Vector3D(4.0f, 5.0f, 6.0f));
  const ALuint name = source.create_al_source(0.5f, 1.25f, 0.75f);
  ASSERT_TRUE(al_entry_points.alIsSource(name));
  struct Case {
    ALenum what;
    std::vector<float> value;
  };
  // The values differ from one another and are exact in binary, so a mixed-up property shows and
  // the floats can be compared for equality.
  const Case cases[] = {{AL_ROLLOFF_FACTOR, {0.5f}},
                        {AL_PITCH, {1.25f}},
                        {AL_GAIN, {0.75f}},
                        {AL_POSITION, {1.0f, 2.0f, 3.0f}},
                        {AL_VELOCITY, {4.0f, 5.0f, 6.0f}}};
  for (const Case& c : cases) {
    // alGetSourcefv() writes one float or three depending on the property, so the buffer takes its
    // size from the expected value.
    std::vector<float> got(c.value.size());
    al_entry_points.alGetSourcefv(name, c.what, got.data());
    EXPECT_EQ(got, c.value) << c.what;
  }
  // A name that this source did not make must be left alone: the count stays at 1 and the real
  // OpenAL source remains. Releasing the right name then removes both.
  source.release_al_source(name + 1000);
  EXPECT_EQ(source.get_al_source_count(), 1u);
  EXPECT_TRUE(al_entry_points.alIsSource(name));
  source.release_al_source(name);
  EXPECT_EQ(source.get_al_source_count(), 0u);
  EXPECT_FALSE(al_entry_points.alIsSource(name));
}

}  // namespace
