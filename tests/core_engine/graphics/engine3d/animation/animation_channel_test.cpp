/*
 * Checks that channel names are interned: equal text gives the same pointer, across channels and
 * across threads, so names can be compared by address.
 */
#include "core_engine/graphics/engine3d/animation/animation_channel.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(AnimationChannel, EqualNamesAreOnePointer) {
  AnimationChannel a, b, c;
  a.set_name("spine");
  // Joined at run time, so the equal address can't come from two identical literals sharing
  // storage. EXPECT_EQ on these pointers compares addresses, not text.
  b.set_name(std::string("spi") + "ne");
  c.set_name("Spine");
  EXPECT_EQ(a.get_name(), b.get_name());
  EXPECT_NE(a.get_name(), c.get_name());
  EXPECT_STREQ(c.get_name(), "Spine");
  EXPECT_STREQ(AnimationChannel().get_name(), "");
  EXPECT_EQ(a.enabled, 1);

  a.rotation_keys.push_back({0, 0, 0, 0, 1});
  a.position_keys.push_back({0, 1, 2, 3});
  a.enabled = 0;
  const AnimationChannel copy(a);
  EXPECT_EQ(copy.get_name(), a.get_name());
  EXPECT_EQ(copy.rotation_keys.size(), 1u);
  EXPECT_EQ(copy.position_keys[0].pos_z, 3);
  EXPECT_EQ(copy.enabled, 0);
}

// Clips are read on the resource thread while the main thread derives
// others; both intern names in the one table.
TEST(AnimationChannel, NamesInternedFromThreads) {
  constexpr int kThreads = 4;
  constexpr int kNames = 200;
  std::vector<std::vector<const char*>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &seen] {
      for (int i = 0; i < kNames; ++i) {
        AnimationChannel c;
        c.set_name("threaded_bone_" + std::to_string(i));
        // The pointer is kept after its channel is destroyed, so the name has to outlive the
        // channel. Each thread fills its own vector and needs no lock.
        seen[t].push_back(c.get_name());
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t], seen[0]);
  EXPECT_STREQ(seen[0][7], "threaded_bone_7");
}

}  // namespace
