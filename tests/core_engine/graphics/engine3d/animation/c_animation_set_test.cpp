/*
 * Checks how clips are grouped under a base name and how one of a group's variants is picked. A
 * name such as run_1 is reduced to run, and clips with the same reduced name land in one entry in
 * the order they were added. Selection goes through current_index, which belongs to the whole set,
 * so a change made for one entry shows in the others.
 */
#include "core_engine/graphics/engine3d/animation/c_animation_set.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

CountedPtr<Animation> named(const std::string& name) {
  auto a = CountedPtr<Animation>::adopt(new Animation());
  a->name = name;
  return a;
}

TEST(CAnimationSet, BaseNames) {
  // Where a name changes, it loses its first underscore and the one character after it: run_-3
  // loses "_-" and becomes run3, walk_00 becomes walk0. Numbers of two digits or more, and those
  // too large for an int, leave the name whole.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"attack_0", "attack"},
      {"attack_10", "attack_10"},
      {"attack_", "attack_"},
      {"big_attack_1", "big_attack_1"},
      {"_3", ""},
      {"walk_2_fast", "walk_fast"},
      {"walk_2a", "walka"},
      {"walk_00", "walk0"},
      {"walk", "walk"},
      {"walk_fast", "walk_fast"},
      {"attack_99999999999", "attack_99999999999"},
      {"attack_-99999999999", "attack_-99999999999"},
      {"run_-3", "run3"},
  };
  CAnimationSet set;
  for (const auto& [name, base] : cases) EXPECT_EQ(set.get_base_name(name), base) << name;
}

TEST(CAnimationSet, VariantsShareOneIndex) {
  CAnimationSet set;
  auto run1 = named("run_1"), run2 = named("run_2"), run = named("run");
  set.add_animation("run_1", run1);
  set.add_animation("run_2", run2);
  set.add_animation("run", run);
  set.add_animation("walk_1", named("walk_1"));
  set.add_animation("walk_2", named("walk_2"));
  ASSERT_EQ(set.get_entry_count(), 2u);
  const auto* entry = set.get_entry("run");
  ASSERT_NE(entry, nullptr);
  ASSERT_EQ(entry->variants.size(), 3u);
  EXPECT_EQ(entry->variants[0].get(), run1.get());
  EXPECT_EQ(entry->variants[2].get(), run.get());
  EXPECT_TRUE(set.has_animation("run_7"));
  EXPECT_FALSE(set.has_animation("jump"));
  EXPECT_EQ(set.get_animation("jump").get(), nullptr);
  EXPECT_EQ(set.get_variant_index("jump"), 0);

  // The index wraps around the three variants, also below zero: 4 gives position 1, -1 gives 2 and
  // -3 gives 0. INT32_MIN leaves remainder -2, which wraps to 1.
  const std::vector<std::pair<int32_t, Animation*>> picks = {
      {0, run1.get()}, {4, run2.get()}, {-1, run.get()}, {-3, run1.get()}, {INT32_MIN, run2.get()}};
  for (const auto& [index, expected] : picks) {
    set.current_index = index;
    EXPECT_EQ(set.get_animation("run").get(), expected) << index;
  }

  // Setting the variant of walk selects it for run as well.
  set.set_variant_index("walk", 1);
  EXPECT_EQ(set.get_variant_index("walk_2"), 1);
  // The index read back for run is still 0 although its clip now comes from position 1, so the two
  // getters do not follow the same value.
  EXPECT_EQ(set.get_variant_index("run"), 0);
  EXPECT_EQ(set.get_animation("run").get(), run2.get());
  set.set_variant_index("jump", 2);
  EXPECT_EQ(set.current_index, 1);

  // A null clip removes the whole run entry, not just one variant.
  set.add_animation("run_2", CountedPtr<Animation>());
  EXPECT_FALSE(set.has_animation("run"));
  set.remove_animation("walk_1");
  EXPECT_EQ(set.get_entry_count(), 0u);
}

TEST(CAnimationSet, RandomizeStaysAmongTheVariants) {
  CAnimationSet set;
  for (const char* n : {"idle_1", "idle_2", "idle_3"}) set.add_animation(n, named(n));
  bool changed_once = false;
  for (int i = 0; i < 200; ++i) {
    // A draw may repeat the old index, so the return value is compared with the real change, and a
    // change is required only once over the loop.
    const int32_t before = set.current_index;
    const bool changed = set.randomize_animation("idle");
    EXPECT_GE(set.current_index, 0);
    EXPECT_LT(set.current_index, 3);
    EXPECT_EQ(changed, before != set.current_index);
    changed_once = changed_once || changed;
  }
  EXPECT_TRUE(changed_once);
  set.current_index = 2;
  // An unknown name resets the index to 0, which counts as a change only the first time.
  EXPECT_TRUE(set.randomize_animation("jump"));
  EXPECT_EQ(set.current_index, 0);
  EXPECT_FALSE(set.randomize_animation("jump"));
  set.clear();
  EXPECT_FALSE(set.has_animation("idle"));
}

}  // namespace
