/*
 * Checks how an AnimationInfo keeps clips under names, plays them and derives new ones from them.
 * Small hand-built clips go in through set_animation; play and enqueue pass them to the animation
 * system, while mix_animations and set_end_animation build further clips from them. A mix whose
 * sources are absent or still loading waits in the info until they are in. Derived clips of an
 * info with a model id also go into a static table, keyed by model and name, that other infos of
 * that model read. As that table outlives the infos, the fixture empties it after each test.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <memory>

#include "core_engine/graphics/engine3d/animation/animation_constants.h"
#include "core_engine/graphics/engine3d/mesh/skeleton.h"
#include "game_engine/objects/visual/animation_info.h"
#include "tests/core_engine/graphics/engine3d/animation/clip_builder.h"

namespace {

using clip_builder::channel;
using clip_builder::clip;

// Two bones: a walk moves both, a wave only the arm.
CountedPtr<Animation> make_walk() {
  // The last keys, (2, 0, 0) for the root and (0, 3, 0) for the arm, differ from the earlier ones,
  // so a test can tell which frame was taken.
  return clip({channel("root", {{0, Quaternion(), Vector3D(0, 0, 0)},
                                {10, Quaternion(), Vector3D(1, 0, 0)},
                                {20, Quaternion(), Vector3D(2, 0, 0)}}),
               channel("arm", {{0, Quaternion(), Vector3D(0, 1, 0)},
                               {10, Quaternion(), Vector3D(0, 2, 0)},
                               {20, Quaternion(), Vector3D(0, 3, 0)}})},
              20);
}
CountedPtr<Animation> make_wave() {
  return clip({channel("arm", {{0, Quaternion(), Vector3D(0, 0, 5)},
                               {20, Quaternion(), Vector3D(0, 0, 6)}})},
              20);
}
// The builder's clips do not count as loaded until this flag is set. A test that needs a source
// still on its way uses make_wave without this wrapper.
CountedPtr<Animation> loaded(CountedPtr<Animation> animation) {
  animation->set_loaded(true);
  return animation;
}

class AnimationInfoTest : public ::testing::Test {
 protected:
  // Without this, a mix stored under a model id by one test could be found by a later test in the
  // same process.
  void TearDown() override { AnimationInfo::clear_shared_animations(); }
};

TEST_F(AnimationInfoTest, ANewInfoHoldsAnEmptySetAndModelZero) {
  AnimationInfo info;
  ASSERT_NE(info.get_animation_set(), nullptr);
  EXPECT_EQ(info.get_animation_set()->get_entry_count(), 0u);
  EXPECT_EQ(info.get_character_model_id(), 0);
  EXPECT_FALSE(info.have_animation("walk"));
  EXPECT_FALSE(info.get_animation("walk"));
  // A name that is not in the set makes play and enqueue answer false, in the form that takes a
  // skeleton too, even when that skeleton is null.
  EXPECT_FALSE(info.play(0, "walk", "walk", PLAY_DEFAULT_FLAGS, 50));
  EXPECT_FALSE(info.enqueue(nullptr, 1, "walk", "walk", PLAY_DEFAULT_FLAGS, 50));

  const CountedPtr<Animation> walk = loaded(make_walk());
  info.set_animation("walk", walk);
  EXPECT_EQ(info.get_animation("walk").get(), walk.get());
  EXPECT_TRUE(info.have_animation("walk"));
  // A model id keeps the set; 0 empties it.
  info.set_character_model_id(4);
  EXPECT_TRUE(info.have_animation("walk"));
  info.set_character_model_id(0);
  EXPECT_FALSE(info.have_animation("walk"));
  info.set_animation("walk", walk);
  // Kept for its address alone. Clearing puts a different set object in place, so a pointer from
  // get_animation_set must be fetched again afterwards.
  CAnimationSet* before = info.get_animation_set();
  info.clear_animations();
  EXPECT_NE(info.get_animation_set(), before);
  EXPECT_FALSE(info.have_animation("walk"));
}

TEST_F(AnimationInfoTest, PlayAndEnqueueHandTheClipToTheAnimationSystem) {
  AnimationInfo info;
  const CountedPtr<Animation> walk = loaded(make_walk());
  info.set_animation("walk", walk);
  CAnimationSystem* system = info.get_animation_system();
  info.set_animation("run", loaded(make_walk()));
  ASSERT_TRUE(info.play(0, "walk", "move", PLAY_LOOP, 60));
  // Both the name and the flags reach the system unchanged when the clip is played directly.
  EXPECT_EQ(system->get_current_animation(0), "walk");
  EXPECT_EQ(system->current_flags[0], PLAY_LOOP);
  // Enqueued, the next base clip waits with the enqueue flag.
  ASSERT_TRUE(info.enqueue(0, "run", "move", PLAY_LOOP, 60));
  EXPECT_EQ(system->get_current_animation(0), "walk");
  EXPECT_EQ(system->requests[0].name, "run");
  EXPECT_EQ(system->requests[0].flags, PLAY_LOOP | PLAY_ENQUEUE);

  // The skeleton form binds the skeleton first; the clip then poses it.
  Skeleton skeleton(0);
  // Bones get their index in the order they are added, so the root is 0 and the arm is 1. The
  // names must equal the channel names of the clip, as that is how a channel finds its bone.
  for (const char* name : {"root", "arm"}) {
    auto bone = std::make_unique<Bone>();
    bone->set_name(name);
    skeleton.add_bone(std::move(bone));
  }
  // The parent is linked once both bones are in the skeleton, and update follows so that it works
  // on the finished hierarchy.
  skeleton.get_bone(1)->set_parent(skeleton.get_bone(0));
  skeleton.update();
  // The clip is looked up before anything is bound: a failed play leaves the system without a
  // skeleton instead of half set up.
  EXPECT_FALSE(info.play(&skeleton, 0, "missing", "move", PLAY_LOOP, 90));
  EXPECT_EQ(system->skeleton, nullptr);
  ASSERT_TRUE(info.play(&skeleton, 0, "walk", "move", PLAY_LOOP, 90));
  EXPECT_EQ(system->skeleton, &skeleton);
  EXPECT_TRUE(system->update(5));
  // Without arguments, stop and play do not touch the clip; they set and clear the system's paused
  // flag.
  info.stop();
  EXPECT_EQ(system->paused, 1);
  info.play();
  EXPECT_EQ(system->paused, 0);
}

TEST_F(AnimationInfoTest, MixesRunWhenTheirSourcesAreInAndShareUnderTheModel) {
  struct Case {
    const char* what;
    bool walk_first, wave_first;
    bool mixed_at_once;
  };
  // The flags say which sources are in place before the mix is asked for. The remaining one is
  // added afterwards, and its arrival has to finish the mix.
  const Case cases[] = {
      {"both loaded", true, true, true},
      {"second missing", true, false, false},
      {"first missing", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AnimationInfo info;
    const CountedPtr<Animation> walk = loaded(make_walk());
    const CountedPtr<Animation> wave = loaded(make_wave());
    if (c.walk_first) info.set_animation("walk", walk);
    if (c.wave_first) info.set_animation("wave", wave);
    info.mix_animations("walk_wave", "walk", "wave");
    EXPECT_EQ(info.have_animation("walk_wave"), c.mixed_at_once);
    // A mix is either finished or pending, never both: the request leaves the pending list as soon
    // as the clip exists.
    EXPECT_EQ(info.get_pending_mixes().size(), c.mixed_at_once ? 0u : 1u);
    if (!c.walk_first) info.set_animation("walk", walk);
    if (!c.wave_first) info.set_animation("wave", wave);
    EXPECT_TRUE(info.get_pending_mixes().empty());
    const CountedPtr<Animation> mixed = info.get_animation("walk_wave");
    ASSERT_TRUE(mixed);
    // The walk's root with the wave's arm.
    EXPECT_EQ(mixed->get_channel("root"), walk->get_channel("root"));
    // These compare pointers, so the mix refers to the sources' own channels and does not copy
    // their keys. Both sources have an arm channel, and the second one named wins.
    EXPECT_EQ(mixed->get_channel("arm"), wave->get_channel("arm"));
    EXPECT_EQ(mixed->name, "walk_wave");
    // Without a model nothing is shared.
    EXPECT_EQ(AnimationInfo::get_shared_animation_count(), 0u);
  }
}

TEST_F(AnimationInfoTest, AMixWaitsForASourceThatIsStillLoading) {
  AnimationInfo info;
  const CountedPtr<Animation> walk = loaded(make_walk());
  // Present in the set but not loaded, which must hold the mix back just as a missing source does.
  const CountedPtr<Animation> wave = make_wave();
  info.set_animation("walk", walk);
  info.set_animation("wave", wave);
  info.mix_animations("walk_wave", "walk", "wave");
  EXPECT_FALSE(info.have_animation("walk_wave"));
  // Called by hand in place of the loader. The mix is completed inside this call, without another
  // request to the info.
  wave->on_resource_loaded(wave.get());
  EXPECT_TRUE(info.have_animation("walk_wave"));
  EXPECT_TRUE(info.get_pending_mixes().empty());

  // An info that goes before the load is not called.
  const CountedPtr<Animation> late = make_wave();
  {
    // This info is destroyed with its mix still pending, while the clip lives on outside the
    // block. The notification that follows must therefore no longer reach it, or it would use a
    // destroyed object.
    AnimationInfo gone;
    gone.set_animation("walk", walk);
    gone.set_animation("wave", late);
    gone.mix_animations("walk_wave", "walk", "wave");
  }
  late->on_resource_loaded(late.get());
}

TEST_F(AnimationInfoTest, ObjectsOfOneModelShareTheStoredMixUntilTheGameEnds) {
  AnimationInfo first;
  // The model id is set before the mix is made, since it is part of the key under which the result
  // is stored.
  first.set_character_model_id(12);
  first.set_animation("walk", loaded(make_walk()));
  first.set_animation("wave", loaded(make_wave()));
  first.mix_animations("walk_wave", "walk", "wave");
  const CountedPtr<Animation> stored = AnimationInfo::get_shared_animation(12, "walk_wave");
  ASSERT_TRUE(stored);
  EXPECT_EQ(first.get_animation("walk_wave").get(), stored.get());

  // Another object of the model, without the sources: the stored mix as
  // it was stored. One of another model waits.
  AnimationInfo second;
  second.set_character_model_id(12);
  // The source names match nothing on purpose. The stored clip is found by model 12 and the name
  // "walk_wave", so the sources are not needed at all.
  second.mix_animations("walk_wave", "other", "sources");
  EXPECT_EQ(second.get_animation("walk_wave").get(), stored.get());
  AnimationInfo other_model;
  other_model.set_character_model_id(13);
  other_model.mix_animations("walk_wave", "walk", "wave");
  EXPECT_FALSE(other_model.have_animation("walk_wave"));

  // With the table empty, model 12 is treated like any new model: the third info lacks the
  // sources, so its mix has to wait.
  AnimationInfo::clear_shared_animations();
  EXPECT_EQ(AnimationInfo::get_shared_animation_count(), 0u);
  AnimationInfo third;
  third.set_character_model_id(12);
  third.mix_animations("walk_wave", "walk", "wave");
  EXPECT_FALSE(third.have_animation("walk_wave"));
}

TEST_F(AnimationInfoTest, TheEndAnimationIsTheSourcesLastFrame) {
  AnimationInfo info;
  const CountedPtr<Animation> walk = loaded(make_walk());
  info.set_animation("walk", walk);
  info.set_end_animation("walk_end", "walk");
  const CountedPtr<Animation> end = info.get_animation("walk_end");
  ASSERT_TRUE(end);
  ASSERT_EQ(end->get_frame_count(), 1);
  for (const char* bone : {"root", "arm"}) {
    SCOPED_TRACE(bone);
    const AnimationChannel* cut = end->get_channel(bone);
    const AnimationChannel* source = walk->get_channel(bone);
    ASSERT_NE(cut, nullptr);
    ASSERT_EQ(cut->position_keys.size(), 1u);
    const PositionKey& last = source->position_keys.back();
    EXPECT_EQ(cut->position_keys[0].pos_x, last.pos_x);
    EXPECT_EQ(cut->position_keys[0].pos_y, last.pos_y);
    EXPECT_EQ(cut->position_keys[0].pos_z, last.pos_z);
    // The last key sits at 20 in the source but moves to 0 in the cut, as a clip of one frame has
    // to start at its beginning.
    EXPECT_EQ(cut->position_keys[0].offset, 0);
  }
  // The source keeps its frames.
  EXPECT_EQ(walk->get_frame_count(), 3);

  // Nothing when the source is absent or the name is taken.
  info.set_end_animation("wave_end", "wave");
  EXPECT_FALSE(info.have_animation("wave_end"));
  info.set_end_animation("walk_end", "walk");
  // The same pointer shows that the second request kept the existing clip and did not build an
  // equal one. The next request names the source itself as the target, and the name being taken
  // protects it from being cut to one frame.
  EXPECT_EQ(info.get_animation("walk_end").get(), end.get());
  info.set_end_animation("walk", "walk");
  EXPECT_EQ(info.get_animation("walk").get(), walk.get());
}

TEST_F(AnimationInfoTest, AnEndAnimationWithAModelIsShared) {
  AnimationInfo info;
  info.set_character_model_id(3);
  info.set_animation("walk", loaded(make_walk()));
  info.set_end_animation("walk_end", "walk");
  const CountedPtr<Animation> stored = AnimationInfo::get_shared_animation(3, "walk_end");
  ASSERT_TRUE(stored);
  AnimationInfo other;
  other.set_character_model_id(3);
  // This info has no "walk" of its own, so the clip can only have come from the shared table.
  other.set_end_animation("walk_end", "walk");
  EXPECT_EQ(other.get_animation("walk_end").get(), stored.get());
}

}  // namespace
