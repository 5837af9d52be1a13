/*
 * Drives Skeleton through building, posing and updating, and checks the matrices that come out.
 * The helpers make matrices and named bones, and build adds all bones before it links parents by
 * index. Tests then set pose matrices, call update and compare model, skinning and skin matrices
 * with values worked out by hand or with a second skeleton. Others cover name lookup, the levels
 * that choose which bones are updated, reordering, and parent links that form a cycle.
 */
#include "core_engine/graphics/engine3d/mesh/skeleton.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/math/volumes/box_volume.h"
#include "tests/support/matrix_checks.h"
#include "tests/support/recording_logger.h"

namespace {

// The rotation is loaded first and the translation set afterwards, so the result turns a point and
// then moves it by t itself, not by a turned t.
Matrix4D turn_then_move(float angle, const Vector3D& t) {
  Matrix4D m;
  m.load_rotate_y(angle);
  m.set_translation(t);
  return m;
}

Matrix4D moved(const Vector3D& t) {
  Matrix4D m = IDENTITY;
  m.set_translation(t);
  return m;
}

std::unique_ptr<Bone> record(const std::string& name, const Matrix4D& local = IDENTITY) {
  auto b = std::make_unique<Bone>();
  b->set_name(name);
  b->set_local_matrix(local);
  return b;
}

// Bones added in order; parents[i] is bone i's parent index or -1.
void build(Skeleton& s, const std::vector<std::string>& names, const std::vector<int>& parents) {
  // Each bone sits one unit in y above its parent, so heights can be counted: without poses, a
  // bone two links below the root is at y = 3.
  for (const auto& n : names) s.add_bone(record(n, moved({0, 1, 0})));
  // Linking waits until all bones exist, so a parent may have a higher index than its child, as in
  // the cycle test with parents {1, 0}.
  for (size_t i = 0; i < parents.size(); ++i) {
    if (parents[i] >= 0) {
      s.get_bone(static_cast<uint32_t>(i))
          ->set_parent(s.get_bone(static_cast<uint32_t>(parents[i])));
    }
  }
}

// Reserves room for 4 bones but adds 40, so the storage has to grow while the skeleton is being
// filled. Indices, parent pointers and the matrix list must still agree afterwards.
TEST(Skeleton, ChainGrownPastItsReserveKeepsLinksAndMatrices) {
  constexpr uint32_t kBones = 40;
  Skeleton s(4);
  for (uint32_t i = 0; i < kBones; ++i) {
    s.add_bone(record("b" + std::to_string(i),
                      turn_then_move(0.05f * static_cast<float>(i + 1), {0.5f, 1, 0})));
  }
  for (uint32_t i = 1; i < kBones; ++i) s.get_bone(i)->set_parent(s.get_bone(i - 1));
  // Parents link after all bones, as the mesh reader does; bind matrices
  // follow in update order.
  s.update_bone_transforms();
  // Only every third bone gets a pose, so the chain mixes bones that differ from their bind
  // position with bones that merely follow their parent.
  for (uint32_t i = 0; i < kBones; i += 3) {
    s.get_bone(i)->set_pose_matrix(turn_then_move(0.2f, {0, 0, 0.1f}));
  }
  s.update();

  ASSERT_EQ(s.get_bone_count(), kBones);
  ASSERT_EQ(s.get_skin_matrix_list().size(), kBones);
  const Vector3D probe(0.3f, -1, 2);
  for (uint32_t i = 0; i < kBones; ++i) {
    SCOPED_TRACE(i);
    const Bone& b = *s.get_bone(i);
    EXPECT_EQ(b.index, static_cast<int32_t>(i));
    EXPECT_EQ(b.get_parent(), i ? s.get_bone(i - 1) : nullptr);
    // The model matrix moves a point by the bone's posed local matrix,
    // then by each ancestor's, up to the root.
    Vector3D expected = probe;
    // At each level the pose is applied before the local matrix. The matrices turn as well as
    // move, so swapping the two would give a different point.
    for (const Bone* up = &b; up; up = up->get_parent()) {
      up->pose_matrix.transform(expected);
      up->local_matrix.transform(expected);
    }
    expect_near(b.model_matrix.transform(probe), expected, 1e-4f);
    expect_near(b.skinning_model_matrix, b.model_matrix, 1e-5f);
    // Multiplying by the inverse bind matrix cancels the bind position, which leaves only the
    // movement away from it. The list stores this product transposed, so it must be transposed
    // here before the comparison.
    const Matrix4D skin = b.skinning_model_matrix * b.inverse_bind_matrix;
    expect_near(s.get_skin_matrix_list()[i], skin.transposed(), 1e-5f);
  }
  AlignedVector<Matrix4D> out;
  s.get_skin_matrices(out);
  ASSERT_EQ(out.size(), kBones);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(out.data()) % 16, 0u);
  EXPECT_EQ(s.get_root_bone(), s.get_bone(0));
}

// Names match without regard to case. A failed search leaves the caller's index alone, which is
// why it still reads 2 after the search for "tail".
TEST(Skeleton, NameLookups) {
  Skeleton s(3);
  build(s, {"Bip01", "spine", "SPINE"}, {-1, 0, 0});
  int32_t index = 99;
  EXPECT_EQ(s.get_bone_by_name("BIP01"), s.get_bone(0));
  EXPECT_EQ(s.get_bone_by_name("bip01"), s.get_bone(0));
  // Two bones named alike: the later wins.
  EXPECT_EQ(s.get_bone_by_name("Spine"), s.get_bone(2));
  EXPECT_TRUE(s.find_bone_index("spine", index));
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(s.find_bone_index("tail", index));
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(s.has_bone("tail"));
  EXPECT_EQ(s.get_bone_by_name("tail"), nullptr);
  EXPECT_EQ(s.get_bone(3), nullptr);
  // Converted to unsigned, -1 becomes the largest 32-bit value, so it is out of range like any
  // other index past the end and gives null.
  EXPECT_EQ(s.get_bone(static_cast<uint32_t>(-1)), nullptr);

  s.clear();
  EXPECT_EQ(s.get_bone_map(), nullptr);
  EXPECT_FALSE(s.has_bone("spine"));
  EXPECT_EQ(s.get_bone_by_name("spine"), nullptr);
  // A cleared skeleton takes bones again with a map of its own.
  s.add_bone(record("tail"));
  EXPECT_EQ(s.get_bone_by_name("TAIL"), s.get_bone(0));
}

// An empty skeleton has no root and no bounds, and update must get through it with nothing to do.
// With update_enabled at 0, update leaves the matrices at identity although the arm already has a
// pose.
TEST(Skeleton, EmptyAndDisabled) {
  Skeleton empty(0);
  BoxVolume box;
  EXPECT_EQ(empty.get_root_bone(), nullptr);
  EXPECT_FALSE(empty.compute_bounds(box));
  empty.update();
  EXPECT_TRUE(empty.get_skin_matrix_list().empty());
  EXPECT_TRUE(empty.get_depth_order().empty());

  Skeleton s(2);
  build(s, {"root", "arm"}, {-1, 0});
  s.get_bone(1)->set_pose_matrix(moved({5, 0, 0}));
  s.update_enabled = 0;
  s.update();
  EXPECT_TRUE(s.get_skin_matrix_list().empty());
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(s.get_bone(i)->model_matrix.cmp(IDENTITY));
    EXPECT_TRUE(s.get_bone(i)->skin_matrix.cmp(IDENTITY));
  }
  s.update_enabled = 1;
  s.update();
  ASSERT_TRUE(s.compute_bounds(box));
  // The box spans the bone positions: the root is at (0, 1, 0) and the arm, one unit higher and
  // posed by 5 in x, at (5, 2, 0).
  EXPECT_FLOAT_EQ(box.get_min_y(), 1);
  EXPECT_FLOAT_EQ(box.get_max_y(), 2);
  EXPECT_FLOAT_EQ(box.get_max_x(), 5);
}

// bip_scale multiplies the y of the pose of "bip01" for the length of an update: pose height 2
// with scale 2 must give the same matrices as height 4 with scale 1, also for the bones below it.
TEST(Skeleton, BipScaleScalesTheRootPoseHeightForOneUpdate) {
  auto make = [](const Vector3D& pose, float scale) {
    auto s = std::make_unique<Skeleton>(3);
    build(*s, {"bip01", "spine", "head"}, {-1, 0, 1});
    s->get_bone(0)->set_pose_matrix(moved(pose));
    s->get_bone(2)->set_pose_matrix(turn_then_move(0.4f, {0, 0, 1}));
    s->bip_scale = scale;
    s->update();
    return s;
  };
  auto scaled = make({1, 2, 3}, 2.0f);
  auto reference = make({1, 4, 3}, 1.0f);
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    expect_near(scaled->get_bone(i)->model_matrix, reference->get_bone(i)->model_matrix, 1e-5f);
    expect_near(scaled->get_skin_matrix_list()[i], reference->get_skin_matrix_list()[i], 1e-5f);
  }
  EXPECT_TRUE(scaled->get_bone(0)->pose_matrix.cmp(moved({1, 2, 3})));
  // A second update scales the stored height again from its unscaled value.
  scaled->update();
  // If the first update had left 4 in the pose matrix, this one would work with 8 and no longer
  // match the reference.
  expect_near(scaled->get_bone(2)->model_matrix, reference->get_bone(2)->model_matrix, 1e-5f);
}

// With identity poses each model matrix equals its bind matrix again, and multiplied by the
// inverse bind matrix it gives identity in the skin list.
TEST(Skeleton, ResetPoseReturnsToTheBindPose) {
  Skeleton s(2);
  build(s, {"root", "arm"}, {-1, 0});
  s.update_bone_transforms();
  s.get_bone(1)->set_pose_matrix(turn_then_move(1.0f, {3, 0, 0}));
  s.reset_pose();
  s.update();
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(s.get_bone(i)->pose_matrix.cmp(IDENTITY));
    expect_near(s.get_bone(i)->model_matrix, s.get_bone(i)->bind_model_matrix, 1e-6f);
    expect_near(s.get_skin_matrix_list()[i], IDENTITY, 1e-6f);
  }
}

// Refreshing the root alone moves its model matrix to x = 5 but leaves its skinning matrix at 0.
// Because used is 0, the next update skips the root, and the arm takes each of its two matrices
// from the matching one of its parent. Element 12 is the x translation.
TEST(Skeleton, AParentRefreshedAloneKeepsItsSkinningMatrix) {
  Skeleton s(2);
  build(s, {"root", "arm"}, {-1, 0});
  s.update();
  Bone& root = *s.get_bone(0);
  root.set_pose_matrix(moved({5, 0, 0}));
  root.update_world_matrix();
  root.used = 0;
  s.update();
  const Bone& arm = *s.get_bone(1);
  EXPECT_FLOAT_EQ(arm.model_matrix.m[12], 5);
  EXPECT_FLOAT_EQ(arm.skinning_model_matrix.m[12], 0);
  expect_near(arm.skin_matrix, IDENTITY, 1e-6f);
}

// root - spine - arm_l - hand_l
//           \- arm_r - grip_right
// root - leg - foot
class SkeletonLevels : public testing::Test {
 protected:
  void SetUp() override {
    build(s, {"root", "spine", "arm_l", "hand_l", "arm_r", "grip_right", "leg", "foot"},
          {-1, 0, 1, 2, 1, 4, 0, 6});
    s.set_lod_bones(0, {"root", "spine", "arm_l", "hand_l", "arm_r", "grip_right", "leg", "foot"});
    // Level 1 lists a single bone, so whatever else is updated at that level was added by the
    // skeleton itself.
    s.set_lod_bones(1, {"hand_l"});
  }
  void pose_all(float x) {
    for (uint32_t i = 0; i < s.get_bone_count(); ++i)
      s.get_bone(i)->set_pose_matrix(moved({x, 0, 0}));
  }
  Skeleton s{8};
};

// Levels 0 and 1 are the ones set up by the fixture. Selecting the current level again also
// returns false, so false does not have to mean a bad number.
TEST_F(SkeletonLevels, RefusedLevels) {
  EXPECT_FALSE(s.set_lod_level(-1));
  EXPECT_FALSE(s.set_lod_level(2));
  EXPECT_TRUE(s.set_lod_level(1));
  EXPECT_FALSE(s.set_lod_level(1));
  EXPECT_EQ(s.get_lod_level(), 1);
}

// Level 1 names only hand_l. Its ancestors arm_l, spine and root have to be updated because its
// model matrix is built from theirs; the attach point grip_right stays active too and brings in
// arm_r. leg and foot get used = 0 and keep the matrices from level 0.
TEST_F(SkeletonLevels, ANewLevelUpdatesItsBonesTheirAncestorsAndAttachPoints) {
  ASSERT_TRUE(s.set_lod_level(0));
  pose_all(1);
  s.update();
  std::vector<Matrix4D> before;
  for (uint32_t i = 0; i < s.get_bone_count(); ++i) before.push_back(s.get_bone(i)->model_matrix);
  ASSERT_TRUE(s.set_lod_level(1));
  pose_all(2);
  s.update();
  const std::vector<bool> updated = {true, true, true, true, true, true, false, false};
  for (uint32_t i = 0; i < s.get_bone_count(); ++i) {
    SCOPED_TRACE(s.get_bone(i)->get_name());
    EXPECT_EQ(s.get_bone(i)->used, updated[i] ? 1 : 0);
    // The pose moved from x = 1 to x = 2, so a bone's model matrix differs from the earlier one
    // exactly when the bone was updated.
    EXPECT_EQ(!s.get_bone(i)->model_matrix.cmp(before[i]), updated[i]);
  }
}

// The new list replaces the old one for level 1. The unknown name leaves no gap or placeholder:
// the list has one entry, 7, the index of foot.
TEST_F(SkeletonLevels, UnknownNamesAreLoggedAndSkipped) {
  RecordingLogger logger;
  s.set_lod_bones(1, {"xyz", "foot"});
  auto calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, "bone xyz not found, while setting lod level 1");
  EXPECT_EQ(calls[0].module, "");
  EXPECT_EQ(calls[0].level, Logger::WARNING);
  ASSERT_EQ(s.get_lod_bone_lists()[1].size(), 1u);
  EXPECT_EQ(s.get_lod_bone_lists()[1][0], 7);
}

TEST_F(SkeletonLevels, DumpBones) {
  RecordingLogger logger;
  s.dump_bones();
  auto calls = logger.take();
  ASSERT_EQ(calls.size(), 8u);
  EXPECT_EQ(calls[0].message, "Bone index: 0 - name: rootfound in bone map");
  EXPECT_EQ(calls[0].module, "Bones");
  EXPECT_EQ(calls[0].level, Logger::WARNING);
}

// Entry i of the mapping is the new index of bone i, so {2, 0, 1} moves root to 2, bip01 to 0 and
// spine to 1. The scaled bone is the one named "bip01", not the one without a parent, and it has
// to be found again after the move.
TEST(Skeleton, CopyReorderThenUpdateKeepsTheBipedRoot) {
  Skeleton source(3);
  build(source, {"root", "bip01", "spine"}, {-1, 0, 1});
  source.get_bone(1)->set_pose_matrix(moved({0, 2, 0}));
  source.bip_scale = 3;
  Skeleton copy(source);
  // The copy's update found "bip01"; the reorder moves it elsewhere.
  ASSERT_TRUE(copy.reorder_bones({2, 0, 1}));
  EXPECT_EQ(copy.get_bone_by_name("bip01"), copy.get_bone(0));
  EXPECT_EQ(copy.get_bone(1)->get_parent(), copy.get_bone(0));
  EXPECT_EQ(copy.get_bone(0)->get_parent(), copy.get_bone(2));
  // The source keeps its own map.
  EXPECT_EQ(source.get_bone_by_name("bip01"), source.get_bone(1));
  copy.update();
  // Heights: root 1, bip01 1 + 2 * 3, spine 1.
  EXPECT_NEAR(copy.get_bone(1)->model_matrix.m[13], 9.0f, 1e-5f);
  EXPECT_FLOAT_EQ(copy.get_bone(0)->pose_matrix.m[13], 2.0f);
}

TEST(Skeleton, RefusedReorderingsAndUpdateOrderEntries) {
  Skeleton s(3);
  build(s, {"a", "b", "c"}, {-1, 0, 1});
  RecordingLogger logger;
  // A mapping must name each new index exactly once. These are too short, have a duplicate, go
  // past the end and go below zero; each is refused with one message.
  for (const auto& mapping :
       std::vector<std::vector<int32_t>>{{0, 1}, {0, 0, 1}, {0, 1, 3}, {-1, 0, 1}}) {
    EXPECT_FALSE(s.reorder_bones(mapping));
  }
  EXPECT_EQ(logger.take().size(), 4u);
  // The first argument is a position in the update order, the second a bone index. Position 5 and
  // bone 3 are both out of range for three bones, and the order stays as it was.
  EXPECT_FALSE(s.set_update_order_entry(5, 0));
  EXPECT_FALSE(s.set_update_order_entry(0, 3));
  auto calls = logger.take();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].message, "Invalid update order entry 5 0\n");
  EXPECT_EQ(calls[0].module, "Bones");
  EXPECT_EQ(calls[0].level, Logger::WARNING);
  EXPECT_EQ(s.get_update_order(), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_TRUE(s.set_update_order_entry(0, 2));
  // The root bone is whichever comes first in the update order, even if it has a parent, as bone 2
  // does here.
  EXPECT_EQ(s.get_root_bone(), s.get_bone(2));
}

// A loop in the parent links would keep a walk towards the root running forever. Each walk must
// notice it and stop; update also logs one line for each bone on the loop, two in the first case
// and one in the second.
TEST(Skeleton, ParentCyclesEndEveryWalk) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    std::vector<int> parents;
    std::vector<std::string> cycle_lines;
  };
  const std::vector<Case> cases = {
      {"two bones",
       {"grip_right", "b"},
       {1, 0},
       {"Bone parent cycle at bone 0", "Bone parent cycle at bone 1"}},
      {"own parent", {"shield", "c"}, {0, -1}, {"Bone parent cycle at bone 0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Skeleton s(2);
    build(s, c.names, c.parents);
    // Gives the skeleton a level 0, without which set_lod_level(0) below would be refused, and
    // makes its walk start at a bone on the loop.
    s.set_lod_bones(0, {c.names[0]});
    RecordingLogger logger;
    s.update();
    auto calls = logger.take();
    ASSERT_EQ(calls.size(), c.cycle_lines.size());
    for (size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].message, c.cycle_lines[i]);
      EXPECT_EQ(calls[i].module, "Bones");
      EXPECT_EQ(calls[i].level, Logger::WARNING);
    }
    EXPECT_TRUE(s.set_lod_level(0));
    s.mark_attach_bones();
    EXPECT_EQ(s.get_bone(0)->used, 1);
    s.update();
  }
}

}  // namespace
