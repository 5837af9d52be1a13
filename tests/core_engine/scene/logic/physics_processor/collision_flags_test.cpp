/*
 * Checks the flag word of a collision volume node: the low 14 bits hold switches and the bits from
 * 14 up hold groups. Group n sits at bit 14 + n, and a new node is in group 0, which is the 0x4000
 * seen throughout. Adding or removing a group must leave the switches alone, and the other way
 * round.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core_engine/scene/logic/physics_processor/collision_volume_node.h"
#include "core_engine/scene/logic/physics_processor/static_collision_volume_node.h"

namespace Scene {
namespace {

TEST(CollisionFlags, NewNodeAndGroups) {
  CollisionVolumeNode node;
  EXPECT_EQ(node.get_collision_flags(), 0x4000u);
  EXPECT_EQ(node.get_collision_groups(), std::vector<int32_t>{0});
  EXPECT_STREQ(node.get_name(), "Collision volume node");

  // Adding and removing a group gives the word back; the low bits stay.
  for (uint32_t low : {0x0u, 0x3fffu, 0x1505u}) {
    node.set_collision_flags(0x4000u | low);
    node.add_collision_group(3);
    // Group 3 is bit 14 + 3 = 17.
    EXPECT_EQ(node.get_collision_flags(), 0x4000u | low | (1u << 17));
    node.remove_collision_group(3);
    EXPECT_EQ(node.get_collision_flags(), 0x4000u | low);
  }
  // Types past 17 have no bit: nothing changes.
  node.set_collision_flags(0x4000u);
  // Group 17 takes bit 31, the top of the word, so 18 would already need a shift by 32.
  for (int32_t type : {-1, 18, 19, 40}) {
    node.add_collision_group(type);
    node.remove_collision_group(type);
    EXPECT_EQ(node.get_collision_flags(), 0x4000u);
  }

  node.set_collision_flags((1u << 14) | (1u << 31) | 0x3fffu);
  // Bits 14 and 31 read back as groups 0 and 17; the low bits, though all set, add no group.
  EXPECT_EQ(node.get_collision_groups(), (std::vector<int32_t>{0, 17}));
}

TEST(CollisionFlags, EachSetterItsBit) {
  struct Case {
    void (CollisionVolumeNode::*set)(bool);
    uint32_t bit;
  };
  const Case cases[] = {{&CollisionVolumeNode::set_can_be_collided, 0x100},
                        {&CollisionVolumeNode::set_can_slide, 0x400},
                        {&CollisionVolumeNode::set_can_slide_down, 0x1000},
                        {&CollisionVolumeNode::set_passable, 0x2000}};
  for (const Case& c : cases) {
    // A fresh node for each setter keeps the bits of earlier cases out of the comparison.
    CollisionVolumeNode node;
    (node.*c.set)(true);
    EXPECT_EQ(node.get_collision_flags(), 0x4000u | c.bit);
    (node.*c.set)(false);
    EXPECT_EQ(node.get_collision_flags(), 0x4000u);
  }
}

TEST(CollisionFlags, KindOneAnswersTypeOneStaticIsNotMovable) {
  CollisionVolumeNode node;
  EXPECT_EQ(node.get_type(), 0);
  node.set_kind(1);
  EXPECT_EQ(node.get_type(), 1);
  // Kind 2 answers type 0 again, so the type is not a copy of the kind.
  node.set_kind(2);
  EXPECT_EQ(node.get_type(), 0);
  StaticCollisionVolumeNode fixed;
  EXPECT_FALSE(fixed.is_movable());
  EXPECT_TRUE(CollisionVolumeNode().is_movable());
  EXPECT_EQ(fixed.get_collision_aabb().get_volume(), 0.0f);
}

}  // namespace
}  // namespace Scene
