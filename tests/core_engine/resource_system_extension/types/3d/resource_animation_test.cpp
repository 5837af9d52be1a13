/*
 * Tests how animation clips are read, at two levels. The format tests hand a Resource straight to
 * ResourceAnimation::read_animation and compare the clip that comes back with the one the data was
 * written from. The entity tests put a Resource into a start message, let a World create the
 * entity and run its frames, and then look at which message reached the recorder set as parent.
 * Both levels build clips and blobs with the same animation_test helpers. In the entity tests the
 * frames have to run before the outcome is asked for.
 */
#include "core_engine/resource_system_extension/types/3d/resource_animation.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/entity_system/message.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system_extension/types/3d/resource_types_3d.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/core_engine/resource_system_extension/types/3d/animation_test_clips.h"
#include "tests/support/heap_watch.h"
#include "tests/support/recording_logger.h"

namespace {

using animation_test::blob_of;
using animation_test::blob_resource;
using animation_test::expect_clip;
using animation_test::expect_sample_events;
using animation_test::raw_bytes_of;
using animation_test::raw_resource;
using animation_test::sample_clip;
using animation_test::zlib;
using resource_test::Recorder;
using resource_test::World;

// The copy goes by explicit size, since packed data holds zero bytes that would end a C string
// early.
std::string raw_of(const Resource& r) {
  const DynamicBuffer& b = r.get_raw_buffer();
  return std::string(reinterpret_cast<const char*>(b.data), b.size);
}

// The target starts as a default Animation, so a field that the packed form leaves out shows what
// the reader or the constructor gave it. An exception from the reader passes through to the test.
CountedPtr<Animation> read(Resource& packed) {
  auto target = CountedPtr<Animation>::adopt(new Animation());
  ResourceAnimation::read_animation(packed, target);
  return target;
}

// Text, level and module must all match exactly, including the newline that ends the logged text.
// Reading takes the lines out of the logger, so a second call for the same action would not find
// them again.
bool logged(RecordingLogger& logger, const std::string& text, int level) {
  for (const auto& call : logger.take()) {
    if (call.message == text && call.level == level && call.module == "Resource Animation")
      return true;
  }
  return false;
}

TEST(ResourceAnimationFormat, PackedClipReadsBackWithLowerCaseNames) {
  CountedPtr<Animation> clip = sample_clip();
  std::unique_ptr<Resource> packed = ResourceAnimation::pack_animation(clip);
  ASSERT_TRUE(packed);
  EXPECT_EQ(packed->get_storage_type(), Resource::STORAGE_RAW);
  const std::string raw = raw_of(*packed);
  ASSERT_FALSE(raw.empty());
  // A small packed number sits above two low bits, so version 1 is stored as 1 << 2 = 0x04.
  EXPECT_EQ(static_cast<uint8_t>(raw[0]), 0x04);
  // Field for field the layout the tests write, names as the channels hold them.
  EXPECT_EQ(raw, raw_bytes_of(*clip, 1));

  // The blob carries no clip name; the reader takes it from the description of the resource.
  packed->set_description("walk");
  CountedPtr<Animation> back = read(*packed);
  EXPECT_EQ(back->name, "walk");
  // The last list holds one value per channel. Version 1 keeps them apart as 1 and 0, while the
  // same clip written as version 0 reads back as 1 and 1 in the next test.
  expect_clip(*back, *clip, {"hip", "spine"}, {1, 0});
  // Lookup is case sensitive: the channel was written as "Hip" but is now called "hip".
  EXPECT_EQ(back->get_channel("Hip"), nullptr);
  expect_sample_events(*back);
}

TEST(ResourceAnimationFormat, VersionZeroBlobsInTheRecordAreAllBlended) {
  CountedPtr<Animation> clip = sample_clip();
  const std::string blob = blob_of(*clip, 0);
  // A clip that differs in channel name and length. It fills the plain blob of the third case, so
  // a reader that preferred the plain blob would fail the comparison with the sample clip.
  auto other = clip_builder::clip({clip_builder::channel("Tail", {{0, {0, 0, 0, 1}, {}}})}, 5);
  struct Case {
    const char* name;
    std::string plain;
    std::string compressed;
  };
  const Case cases[] = {
      {"plain", blob, ""},
      {"compressed", "", zlib(blob)},
      {"both: the compressed one is read", blob_of(*other, 0), zlib(blob)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Resource packed = blob_resource(3, c.plain, c.compressed);
    CountedPtr<Animation> back = read(packed);
    expect_clip(*back, *clip, {"hip", "spine"}, {1, 1});
    expect_sample_events(*back);
  }
}

TEST(ResourceAnimationFormat, RecordFormKeepsKeysAndNamesAndDefaultsItsFields) {
  RecordingLogger logger;
  CountedPtr<Animation> clip = animation_test::uneven_clip();
  struct Case {
    const char* name;
    bool blend_time;
    bool channels;
    bool short_frames;
  };
  const Case cases[] = {
      {"whole", true, true, false},
      {"no blend time", false, true, false},
      {"no channel list", true, false, false},
      {"three names, two frames", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Resource packed = animation_test::animation_resource(4);
    animation_test::set_record(packed, *clip, c.blend_time, c.channels);
    // The stored frames are 300 and then 100, but the events come back as 100 and then 300, so
    // reading orders them by frame. The third name has no frame and yields no event.
    if (c.short_frames) {
      const std::vector<int32_t> two{300, 100};
      packed.set_int_array_var("event_frames", &two);
    }
    // Drops what was logged while the record was built, so that the take after the read holds only
    // the reader's own lines.
    logger.take();
    CountedPtr<Animation> back = read(packed);
    EXPECT_EQ(back->length, clip->length);
    EXPECT_EQ(back->height_adjustment, clip->height_adjustment);
    EXPECT_EQ(back->loops, clip->loops);
    // A missing blend time is not an error: the reader fills in 300 ms and logs a warning.
    EXPECT_EQ(back->blend_time, c.blend_time ? clip->blend_time : 300.0f);
    const auto lines = logger.take();
    bool warned = false, invalid = false;
    for (const auto& call : lines) {
      warned |= call.message == "Animation doesn't have blend time. Using default..(300ms)\n" &&
                call.level == Logger::WARNING;
      invalid |= call.message == "Invalid animation\n" && call.level == Logger::ERROR_MINOR;
    }
    EXPECT_EQ(warned, !c.blend_time);
    EXPECT_EQ(invalid, !c.channels);
    // Without a channel list the reader logs an error but does not throw. The single values
    // checked above are still filled in, while channels and events stay empty, so there is nothing
    // more to compare.
    if (!c.channels) {
      EXPECT_TRUE(back->channels.empty());
      EXPECT_TRUE(back->events.empty());
      continue;
    }
    // Three rotation and two position keys, exactly; names as stored.
    CountedPtr<Animation> want = animation_test::uneven_clip();
    // The blend time was checked above and may be the default, so it is copied to keep the clip
    // comparison about the keys and names.
    want->blend_time = back->blend_time;
    expect_clip(*back, *want, {"Hip", "Spine"}, {1, 1});
    EXPECT_EQ(back->channels[1]->rotation_keys.size(), 3u);
    EXPECT_EQ(back->channels[1]->position_keys.size(), 2u);
    if (c.short_frames) {
      ASSERT_EQ(back->events.size(), 2u);
      EXPECT_EQ(back->events[0].frame, 100);
      EXPECT_EQ(back->events[0].name, "start");
      EXPECT_EQ(back->events[1].frame, 300);
      EXPECT_EQ(back->events[1].name, "step");
    } else {
      expect_sample_events(*back);
    }
  }
}

TEST(ResourceAnimationFormat, EmptyClipIsValidInEveryForm) {
  auto empty = CountedPtr<Animation>::adopt(new Animation());
  // A length is the one value set, so each form shows that its single values are read even when
  // all the lists are empty.
  empty->length = 40;
  Resource record = animation_test::animation_resource(5);
  animation_test::set_record(record, *empty);
  // The array holds copies. The pointer returned by pack_animation is gone at the end of this
  // initializer, and the loop needs resources that outlive it.
  Resource forms[] = {
      *ResourceAnimation::pack_animation(empty),
      raw_resource(5, raw_bytes_of(*empty, 0)),
      blob_resource(5, blob_of(*empty, 0), ""),
      blob_resource(5, "", zlib(blob_of(*empty, 0))),
      record,
  };
  for (Resource& packed : forms) {
    CountedPtr<Animation> back = read(packed);
    EXPECT_EQ(back->length, 40);
    EXPECT_TRUE(back->channels.empty());
    EXPECT_TRUE(back->events.empty());
    EXPECT_TRUE(back->channel_map.empty());
  }
}

TEST(ResourceAnimationFormat, LyingCountAllocatesNothingBeyondTheBlob) {
  animation_test::BlobWriter w;
  // A version, three floats and a zero come first, so that the huge number is met where the reader
  // expects a count.
  w.pu(1);
  for (int i = 0; i < 3; ++i) w.f32(1);
  w.pu(0);
  w.pu(DynamicBuffer::MAX_PACKED_UINT);
  w.bytes.resize(20, '\0');
  Resource packed = raw_resource(6, w.bytes);
  Animation target;
  // The watch starts after the blob and the target exist, so only allocations made by the read are
  // measured. The limit is the size of the blob, 20 bytes.
  largest_allocation::start();
  EXPECT_THROW(ResourceAnimation::read_animation(packed, target), std::out_of_range);
  EXPECT_LE(largest_allocation::stop(), w.bytes.size());
  EXPECT_TRUE(target.channels.empty());
}

// Real ANIMATION resource entities, made as the resource manager makes them,
// with a recorder as their parent.
class ResourceAnimationEntities : public testing::Test {
 protected:
  // The types are registered before a test can ask for a "resource_ANIMATION" entity. The
  // recorder's name and instance 0 must match the parent that make() writes into the start
  // message.
  ResourceAnimationEntities() {
    register_resource_types_3d(*world.manager);
    parent = world.add_recorder("animation_test", 0);
    world.add_recorder("resource_manager", 0);
  }

  // Creates an entity from `packed`, or a dummy one when it is null. Callers hand over a Resource
  // made with new and do not touch it afterwards. The result is null if the manager holds no
  // ResourceAnimation under that id.
  ResourceAnimation* make(int32_t id, Resource* packed) {
    auto* init = new Message;
    std::vector<std::string> names{"animation_test"};
    std::vector<int32_t> instances{0};
    init->set_string_array_var("parent_names", &names);
    init->set_int_array_var("parent_instances", &instances);
    if (packed) {
      init->set_pointer_var("packed_data", packed);
    } else {
      init->set_int_var("dummy_resource", 1);
    }
    world.manager->initialize_entity("resource", id, "resource_ANIMATION", init);
    return dynamic_cast<ResourceAnimation*>(world.manager->get_entity("resource", id));
  }

  // "loaded", "failed" or "" after the entity's completion.
  std::string outcome(int32_t id) const {
    // Many entities report to the same parent, so messages without a resource id or with another
    // id are skipped. The first load message for this id decides.
    for (const Message& m : parent->received) {
      const DynamicDataStruct::Var* var = m.lookup("resource_id");
      if (!var || var->to_int() != id) continue;
      if (std::string(m.get_type()) == "resource_loaded") return "loaded";
      if (std::string(m.get_type()) == "resource_load_failed") return "failed";
    }
    return "";
  }

  World world;
  // Points at a recorder that was added to the world; it is not deleted here.
  Recorder* parent = nullptr;
};

TEST_F(ResourceAnimationEntities, ReadsItsClipAndLetsThePackedResourceGo) {
  ResourceAnimation* entity =
      make(20, new Resource(raw_resource(20, raw_bytes_of(*sample_clip(), 1))));
  ASSERT_NE(entity, nullptr);
  world.frames();
  EXPECT_EQ(outcome(20), "loaded");
  EXPECT_EQ(entity->get_resource(), nullptr);
  // The clip is fetched after the packed resource has gone, so what is compared below no longer
  // depends on it.
  CountedPtr<Animation> clip = entity->get_animation();
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->get_resource_id(), 20);
  EXPECT_EQ(clip->name, "clip 20");
  expect_clip(*clip, *sample_clip(), {"hip", "spine"}, {1, 0});
  // The resource's own clip is never announced: holders copy it.
  EXPECT_FALSE(clip->is_loaded());
}

TEST_F(ResourceAnimationEntities, VersionOneBlobCutAnywhereFailsTheResource) {
  const std::string raw = raw_of(*ResourceAnimation::pack_animation(sample_clip()));
  // The cuts run from zero bytes to one byte short of the whole. The ids 1000 + n tell the
  // entities apart, as every packed resource has id 0.
  for (size_t n = 0; n < raw.size(); ++n) {
    make(static_cast<int32_t>(1000 + n), new Resource(raw_resource(0, raw.substr(0, n))));
  }
  world.frames();
  for (size_t n = 0; n < raw.size(); ++n) {
    SCOPED_TRACE(n);
    const auto id = static_cast<int32_t>(1000 + n);
    EXPECT_EQ(outcome(id), "failed");
    auto* entity = dynamic_cast<ResourceAnimation*>(world.manager->get_entity("resource", id));
    ASSERT_NE(entity, nullptr);
    // A failed entity stays in the manager, but with no clip and with its packed resource
    // released.
    EXPECT_FALSE(entity->get_animation());
    EXPECT_EQ(entity->get_resource(), nullptr);
  }
}

TEST_F(ResourceAnimationEntities, LyingChannelCountFailsTheResource) {
  animation_test::BlobWriter w;
  w.pu(1);
  for (int i = 0; i < 3; ++i) w.f32(1);
  w.pu(0);
  w.pu(DynamicBuffer::MAX_PACKED_UINT);
  w.bytes.resize(20, '\0');
  // The packed resource is made before the watch starts, so its own memory does not count.
  auto* packed = new Resource(raw_resource(21, w.bytes));
  largest_allocation::start();
  ResourceAnimation* entity = make(21, packed);
  // The entity itself and its tables, nowhere near the gigabytes the count asks.
  EXPECT_LT(largest_allocation::stop(), size_t{64} << 10);
  world.frames();
  EXPECT_EQ(outcome(21), "failed");
  ASSERT_NE(entity, nullptr);
  EXPECT_FALSE(entity->get_animation());
}

TEST_F(ResourceAnimationEntities, OtherTypeIsRefusedWithALogLine) {
  world.logger.take();
  // The bytes are a valid animation; the type name "MESH" is the only thing wrong, so the refusal
  // must come from the name.
  auto* mesh = new Resource(raw_resource(22, raw_bytes_of(*sample_clip(), 1), "MESH"));
  ResourceAnimation* entity = make(22, mesh);
  world.frames();
  EXPECT_EQ(outcome(22), "failed");
  ASSERT_NE(entity, nullptr);
  EXPECT_FALSE(entity->get_animation());
  EXPECT_EQ(entity->get_resource(), nullptr);
  EXPECT_TRUE(logged(world.logger, "This resource isn't an animation\n", Logger::ERROR_MINOR));
}

// The missing channel list is logged as an error by the reader but throws nothing, so the parent
// is still told that the resource loaded.
TEST_F(ResourceAnimationEntities, RecordWithoutChannelsStillLoads) {
  Resource record = animation_test::animation_resource(23);
  animation_test::set_record(record, *sample_clip(), true, false);
  make(23, new Resource(record));
  world.frames();
  EXPECT_EQ(outcome(23), "loaded");
}

// A dummy has no packed data, yet it reports success and gives its holders a clip with an id and a
// name. They get an empty animation instead of a null pointer.
TEST_F(ResourceAnimationEntities, DummyHoldsAnEmptyErrorAnimation) {
  ResourceAnimation* entity = make(24, nullptr);
  ASSERT_NE(entity, nullptr);
  world.frames();
  EXPECT_EQ(outcome(24), "loaded");
  EXPECT_EQ(entity->get_type(), "ANIMATION");
  EXPECT_EQ(entity->get_version(), 0u);
  EXPECT_EQ(entity->get_description(), "error animation");
  CountedPtr<Animation> clip = entity->get_animation();
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->name, "error animation");
  EXPECT_EQ(clip->get_resource_id(), 24);
  EXPECT_TRUE(clip->channels.empty());
  EXPECT_TRUE(clip->events.empty());
}

TEST_F(ResourceAnimationEntities, InitialisingWithErrorsFailsWithItsText) {
  // The entity waits for nothing, so the failed-dependency call is made here.
  ResourceAnimation* entity =
      make(25, new Resource(raw_resource(25, raw_bytes_of(*sample_clip(), 1))));
  ASSERT_NE(entity, nullptr);
  world.logger.take();
  // Caught by hand because the text matters as well as the type. The exception text has no
  // newline, while the logged line ends with one.
  try {
    entity->initialize_resource(true);
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Initializing an animation with errors");
  }
  EXPECT_TRUE(
      logged(world.logger, "Initializing an animation with errors\n", Logger::ERROR_SEVERE));
  // The failing path must let go of the packed resource too.
  EXPECT_EQ(entity->get_resource(), nullptr);
}

}  // namespace
