/*
 * Checks how clips are cleared, copied, mixed, cropped and rescaled, using small clips whose key
 * values reveal where each key came from. Copies share their channel objects with the source, so a
 * change to a copy's keys must first give it channels of its own; the crop and scale tests
 * therefore look at the source again afterwards. The lookup maps for channels and events have to
 * agree with the lists after each of these operations.
 */
#include "core_engine/graphics/engine3d/animation/animation.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A channel for `bone` with `positions` position keys and `rotations`
// rotation keys at times 0, 1, 2...; key values carry `tag`.
CountedPtr<AnimationChannel> channel(const std::string& bone, int positions, int rotations,
                                     float tag = 0) {
  auto c = CountedPtr<AnimationChannel>::adopt(new AnimationChannel());
  c->set_name(bone);
  for (int i = 0; i < positions; ++i) {
    const auto t = static_cast<float>(i);
    // The time is stored a second time in pos_y, so a key can still be recognised after its offset
    // has been changed. pos_x holds the tag, which tells the clips of a mix apart.
    c->position_keys.push_back({t, tag, t, 0});
  }
  for (int i = 0; i < rotations; ++i) {
    const auto t = static_cast<float>(i);
    c->rotation_keys.push_back({t, 0, 0, tag, 1});
  }
  return c;
}

CountedPtr<Animation> clip(const std::vector<CountedPtr<AnimationChannel>>& channels,
                           float length) {
  auto a = CountedPtr<Animation>::adopt(new Animation(5));
  a->name = "walk";
  a->length = length;
  a->blend_time = 300;
  a->height_adjustment = 0.5f;
  a->loops = 1;
  a->channels = channels;
  // The channels were assigned directly, so the map has to be rebuilt before they can be found by
  // name.
  a->rebuild_channel_map();
  return a;
}

TEST(Animation, ClearedState) {
  auto a = clip({channel("spine", 2, 2)}, 10);
  a->add_event(3, "step");
  a->clear();
  EXPECT_EQ(a->length, 0);
  EXPECT_EQ(a->height_adjustment, 0);
  // Of the numbers checked here, this is the one that does not go back to 0.
  EXPECT_EQ(a->blend_time, 1.0f);
  EXPECT_EQ(a->loops, 0);
  EXPECT_TRUE(a->channels.empty());
  EXPECT_TRUE(a->channel_map.empty());
  EXPECT_TRUE(a->events.empty());
  EXPECT_TRUE(a->event_map.empty());
  EXPECT_TRUE(a->name.empty());
  EXPECT_EQ(a->get_frame_count(), 0);
  EXPECT_EQ(Animation().channel_map.get_initial_bucket_count(), 25u);
  EXPECT_EQ(Animation().event_map.get_initial_bucket_count(), 25u);
}

// A copy of a clip that is not loaded yet becomes loaded together with it, while assigning from a
// loaded clip gives a loaded one at once. The resource id comes along in both cases.
TEST(Animation, CopySharesChannelsAndFollowsTheLoadState) {
  auto source = clip({channel("spine", 3, 3), channel("head", 3, 3)}, 10);
  source->add_event(4, "step");
  Animation copy(*source);
  EXPECT_EQ(copy.get_resource_id(), 5);
  EXPECT_FALSE(copy.is_loaded());
  ASSERT_EQ(copy.channels.size(), 2u);
  // The addresses are compared: the channel is shared, not duplicated.
  EXPECT_EQ(copy.channels[0].get(), source->channels[0].get());
  EXPECT_EQ(copy.get_channel("head"), source->channels[1].get());
  EXPECT_EQ(copy.length, 10);
  EXPECT_EQ(copy.blend_time, 300);
  EXPECT_EQ(copy.loops, 1);
  EXPECT_EQ(copy.name, "walk");
  ASSERT_NE(copy.event_map.find("step"), nullptr);
  EXPECT_EQ(copy.event_map.find("step")->value, 4);
  // Frames are counted by keys, 3 for each channel, not by the length of 10.
  EXPECT_EQ(copy.get_frame_count(), 3);
  // The copy waited for the source and is loaded with it.
  source->on_resource_loaded(source.get());
  EXPECT_TRUE(copy.is_loaded());

  Animation later(7);
  later = *source;
  EXPECT_TRUE(later.is_loaded());
  EXPECT_EQ(later.get_resource_id(), 5);
}

// The base decides which channels there are: its "arm" is replaced by the overlay's, and "tail",
// which the base lacks, is left out. Name and length also stay those of the base.
TEST(Animation, MixTakesTheOverlaysChannelsAndBothEvents) {
  auto base =
      clip({channel("spine", 2, 2, 1), channel("arm", 2, 2, 1), channel("leg", 2, 2, 1)}, 20);
  base->add_event(10, "step");
  base->add_event(2, "start");
  auto overlay = clip({channel("arm", 4, 4, 2), channel("tail", 4, 4, 2)}, 8);
  overlay->name = "wave";
  overlay->add_event(5, "wave");
  overlay->add_event(12, "step");

  Animation mix(*base, *overlay);
  EXPECT_EQ(mix.get_resource_id(), -1);
  EXPECT_TRUE(mix.is_loaded());
  EXPECT_EQ(mix.name, "walk");
  EXPECT_EQ(mix.length, 20);
  ASSERT_EQ(mix.channels.size(), 3u);
  EXPECT_EQ(mix.channels[0].get(), base->channels[0].get());
  EXPECT_EQ(mix.channels[1].get(), overlay->channels[0].get());
  EXPECT_EQ(mix.channels[2].get(), base->channels[2].get());
  EXPECT_EQ(mix.get_channel("arm")->position_keys[0].pos_x, 2);
  EXPECT_EQ(mix.get_channel("tail"), nullptr);
  // The events of both clips are merged by frame, whatever order they were added in. Both "step"
  // events stay in the list, though the map can hold one frame for that name.
  std::vector<int32_t> frames;
  for (const auto& e : mix.events) frames.push_back(e.frame);
  EXPECT_EQ(frames, (std::vector<int32_t>{2, 5, 10, 12}));
  // The later "step" wins.
  EXPECT_EQ(mix.event_map.find("step")->value, 12);

  // Loaded once at construction: later loads of the sources do not reach it.
  int announced = 0;
  mix.get_loaded_signal().connect([&announced](LoadableObject*) { ++announced; });
  base->on_resource_loaded(base.get());
  overlay->on_resource_loaded(overlay.get());
  EXPECT_EQ(announced, 0);
}

// In both rows the remaining key ends up at its old time less the clip length: 29 - 29 = 0 and 29
// - 20 = 9.
TEST(Animation, CropLeavesTheLastKeyOfEachChannel) {
  struct Case {
    const char* what;
    float length;
    float last_time;
  };
  // The 30 keys run from time 0 to 29.
  const std::vector<Case> cases = {
      {"last key within the length", 29, 0},
      {"last key past the length", 20, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto source = clip({channel("spine", 30, 30), channel("head", 30, 30)}, c.length);
    source->add_event(3, "step");
    Animation end(*source);
    // Removes 29 of the 30 frames, counted from the first.
    end.crop_frames(0, end.get_frame_count() - 1);
    ASSERT_EQ(end.channels.size(), 2u);
    for (const auto& ch : end.channels) {
      ASSERT_EQ(ch->position_keys.size(), 1u);
      ASSERT_EQ(ch->rotation_keys.size(), 1u);
      EXPECT_EQ(ch->position_keys[0].offset, c.last_time);
      EXPECT_EQ(ch->rotation_keys[0].offset, c.last_time);
      // The untouched copy of the time shows that the key left over is the one from 29.
      EXPECT_EQ(ch->position_keys[0].pos_y, 29);
    }
    EXPECT_EQ(end.get_channel("head"), end.channels[1].get());
    EXPECT_TRUE(end.events.empty());
    EXPECT_TRUE(end.event_map.empty());
    EXPECT_EQ(end.length, c.length);
    // The source's channels were shared and stay whole.
    EXPECT_NE(end.channels[0].get(), source->channels[0].get());
    EXPECT_EQ(source->channels[0]->position_keys.size(), 30u);
    EXPECT_EQ(source->channels[0]->position_keys[29].offset, 29);
    EXPECT_EQ(source->events.size(), 1u);
  }
}

TEST(Animation, CropWithKeyArraysOfDifferentLengths) {
  struct Case {
    const char* what;
    int positions, rotations, first, count;
    size_t positions_left, rotations_left;
  };
  // A range is cut down to the keys an array has: 29 frames from 0 leave 1 of 30 position keys and
  // none of 10 rotation keys, and frames 2 to 4 take just 2 of 4 rotation keys. A negative count,
  // or one larger than the clip's 5 frames, removes nothing at all.
  const std::vector<Case> cases = {
      {"fewer rotation keys", 30, 10, 0, 29, 1, 0}, {"more rotation keys", 10, 30, 0, 9, 1, 21},
      {"count past the keys", 5, 5, 0, 6, 5, 5},    {"inner range", 10, 4, 2, 3, 7, 2},
      {"negative count", 5, 5, 0, -1, 5, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto a = clip({channel("spine", c.positions, c.rotations)}, 100);
    a->crop_frames(c.first, c.count);
    EXPECT_EQ(a->channels[0]->position_keys.size(), c.positions_left);
    EXPECT_EQ(a->channels[0]->rotation_keys.size(), c.rotations_left);
  }
}

TEST(Animation, ScaleTime) {
  auto source = clip({channel("spine", 3, 3)}, 10);
  source->add_event(7, "step");
  source->add_event(3, "start");
  Animation fast(*source);
  // Length, blend time, key times and event frames are all multiplied, so 10 becomes 20, 300
  // becomes 600 and the event at 7 moves to 14.
  fast.scale_time(2);
  EXPECT_EQ(fast.length, 20);
  EXPECT_EQ(fast.blend_time, 600);
  EXPECT_EQ(fast.channels[0]->position_keys[2].offset, 4);
  EXPECT_EQ(fast.channels[0]->rotation_keys[1].offset, 2);
  EXPECT_EQ(fast.event_map.find("step")->value, 14);
  // This is "start", added second: 3 * 2. The list is in the order of adding here, not by frame.
  EXPECT_EQ(fast.events[1].frame, 6);
  // The map must lead to the rescaled channel, not to the one still held by the source.
  EXPECT_EQ(fast.get_channel("spine"), fast.channels[0].get());
  // The source's time line stays as it was.
  EXPECT_EQ(source->channels[0]->position_keys[2].offset, 2);

  // Frames out of the int range, or not a number, saturate or give 0.
  Animation odd(*source);
  odd.scale_time(1e30f);
  // 7e30 doesn't fit an int32_t, and converting such a float directly would be undefined in C++.
  EXPECT_EQ(odd.event_map.find("step")->value, INT32_MAX);
  Animation none(*source);
  none.scale_time(std::nanf(""));
  EXPECT_EQ(none.event_map.find("step")->value, 0);
}

}  // namespace
