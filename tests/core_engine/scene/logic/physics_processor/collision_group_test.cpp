#include <gtest/gtest.h>

#include <vector>

#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/scene/logic/physics_processor/collision_group.h"
#include "core_engine/scene/logic/physics_processor/collision_volume_node.h"

namespace Scene {
namespace {

TEST(CollisionGroup, KeepsEachNodeOnceInOrder) {
  CollisionVolumeNode a, b;
  auto group = CountedPtr<CollisionGroup>::adopt(new CollisionGroup);
  group->add(&a);
  group->add(&b);
  group->add(&a);
  group->add(nullptr);
  EXPECT_EQ(group->get_nodes(), (std::vector<CollisionVolumeNode*>{&a, &b}));
  EXPECT_TRUE(group->remove(&a));
  EXPECT_FALSE(group->remove(&a));
  EXPECT_EQ(group->get_nodes(), std::vector<CollisionVolumeNode*>{&b});
  EXPECT_FALSE(group->contains(&a));
  // A node taken out and put back is watched again.
  group->add(&a);
  EXPECT_EQ(group->size(), 2u);
}

TEST(CollisionGroup, DestroyedNodeLeavesTheGroup) {
  auto group = CountedPtr<CollisionGroup>::adopt(new CollisionGroup);
  CollisionVolumeNode kept;
  auto* gone = new CollisionVolumeNode;
  group->add(gone);
  group->add(&kept);
  counted_release(gone);
  EXPECT_EQ(group->get_nodes(), std::vector<CollisionVolumeNode*>{&kept});

  // A removed node no longer calls into the group when it goes.
  auto* removed = new CollisionVolumeNode;
  group->add(removed);
  group->remove(removed);
  counted_release(removed);
  EXPECT_EQ(group->size(), 1u);
}

TEST(CollisionGroup, NodesOutliveTheGroup) {
  CollisionVolumeNode node;
  {
    auto group = CountedPtr<CollisionGroup>::adopt(new CollisionGroup);
    group->add(&node);
  }
  // The node's destructor must find no slot into the freed group (ASan).
  EXPECT_TRUE(node.destroyed.empty());
}

}  // namespace
}  // namespace Scene
