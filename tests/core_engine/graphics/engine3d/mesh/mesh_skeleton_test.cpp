/*
 * Builds small meshes with hand-made skeletons and checks how a mesh owns, copies, compares and
 * poses them. The helpers at the top fill in bones and skin weights, then read the bone index of
 * every vertex back as a plain list, so a remapped copy can be compared with the expected numbers.
 * Constructing a mesh from another duplicates the skeleton, whereas copy_from into a mesh that
 * already has one rewrites the vertex indices to fit the target's bones. Comparison is checked
 * through its result and its log output, posing through the matrices and flags it leaves behind.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/renderizer/render_list.h"
#include "core_engine/graphics/engine3d/renderizer/render_operation.h"
#include "tests/support/recording_logger.h"

namespace {

// Bones named `names`, parents[i] the parent index of bone i or -1, each
// one unit above its parent.
Skeleton* give_skeleton(Mesh& mesh, const std::vector<std::string>& names,
                        const std::vector<int>& parents) {
  Skeleton* s = mesh.create_skeleton(static_cast<uint32_t>(names.size()));
  for (const auto& n : names) {
    auto b = std::make_unique<Bone>();
    b->set_name(n);
    Matrix4D up = IDENTITY;
    up.set_translation({0, 1, 0});
    b->set_local_matrix(up);
    s->add_bone(std::move(b));
  }
  // Parents are linked only after every bone exists, because a parent may have a higher index than
  // its child: {1, 0, 2} gives bone 0 the parent 1. An empty `parents` leaves all bones unlinked.
  for (size_t i = 0; i < parents.size(); ++i) {
    if (parents[i] >= 0) {
      s->get_bone(static_cast<uint32_t>(i))
          ->set_parent(s->get_bone(static_cast<uint32_t>(parents[i])));
    }
  }
  return s;
}

// One surface whose vertices each take a single influence of `bones[i]`.
void add_skinned_surface(Mesh& mesh, const std::vector<uint32_t>& bones) {
  PolyArray* level = mesh.add_surface_with_polyarray();
  auto positions = level->positions();
  auto skin = level->skin_weights();
  for (uint32_t b : bones) {
    positions->push_back({0, 0, 0});
    skin->push_back({{b, 0, 0, 0}, {1, 0, 0}, 1});
  }
}

// Bone index in the first influence slot of each vertex, in vertex order; this is the slot
// add_skinned_surface fills.
std::vector<uint32_t> first_bones(Mesh& mesh, uint32_t surface) {
  std::vector<uint32_t> out;
  for (const SkinWeights& w : *mesh.get_surface(surface)->get_polyarray()->get_skin_slot()) {
    out.push_back(w.bone[0]);
  }
  return out;
}

TEST(MeshSkeleton, CreateDeleteAndSurfaceAccess) {
  Mesh mesh;
  // Added before the skeleton exists, so the later checks show that a surface sees its mesh's
  // current skeleton and not one noted at creation.
  Surface* s = mesh.add_surface();
  EXPECT_FALSE(mesh.has_skeleton());
  EXPECT_FALSE(s->has_skeleton());
  Skeleton* made = mesh.create_skeleton(4);
  ASSERT_NE(made, nullptr);
  // A second call returns the existing skeleton and ignores the new count, which stays 4.
  EXPECT_EQ(mesh.create_skeleton(9), made);
  EXPECT_EQ(made->used_bone_count, 4);
  EXPECT_TRUE(s->has_skeleton());
  EXPECT_EQ(s->get_skeleton(), made);
  mesh.delete_skeleton();
  EXPECT_FALSE(mesh.has_skeleton());
  EXPECT_EQ(s->get_skeleton(), nullptr);
  mesh.create_skeleton(1);
  mesh.clear();
  EXPECT_FALSE(mesh.has_skeleton());
}

TEST(MeshSkeleton, CopyStructureCopiesTheSkeletonAndSharesItsNames) {
  Mesh source;
  give_skeleton(source, {"root", "arm"}, {-1, 0});
  add_skinned_surface(source, {0, 1});
  auto list = CountedPtr<RenderList>::adopt(new RenderList());
  auto op = CountedPtr<RenderOperation>::adopt(new RenderOperation("s", 1, 3, 0, 3, 0));
  // Both pointers lead into the source mesh. The copy has to redirect them, or its operation would
  // depend on a skeleton it doesn't own.
  op->surface = source.get_surface(0);
  op->skeleton = source.get_skeleton();
  list->set_operations({op});
  source.renderables.push_back(list);

  Mesh copy(&source);
  ASSERT_TRUE(copy.has_skeleton());
  Skeleton* mine = copy.get_skeleton();
  EXPECT_NE(mine, source.get_skeleton());
  EXPECT_EQ(mine->get_bone_map(), source.get_skeleton()->get_bone_map());
  ASSERT_EQ(mine->get_bone_count(), 2u);
  // The parent link must lead to the copy's own bone 0, not back into the source's hierarchy.
  EXPECT_EQ(mine->get_bone(1)->get_parent(), mine->get_bone(0));
  EXPECT_TRUE(copy.equals(source));
  ASSERT_NE(copy.get_renderable(0), nullptr);
  EXPECT_EQ(copy.get_renderable(0)->operations[0]->skeleton, mine);
}

TEST(MeshSkeleton, CopyFromRebindsBoneIndicesByName) {
  Mesh source;
  // hand_l and its parent arm_l; finger's parent is hand_l; toe's chain
  // leads to nothing the target knows.
  give_skeleton(source, {"root", "arm_l", "hand_l", "finger", "toe"}, {-1, 0, 1, 2, -1});
  // Index 9 lies past the five source bones, so it has no name to look up.
  add_skinned_surface(source, {2, 3, 4, 9});
  Mesh target;
  // The upper case name shows that the lookup ignores case: source bone 2, hand_l, has to find
  // target bone 0.
  give_skeleton(target, {"HAND_L", "spine", "root"}, {-1, 0, 1});
  target.copy_from(source);
  ASSERT_EQ(target.get_surface_count(), 1u);
  // hand_l -> 0; finger -> its parent's name hand_l -> 0; toe and a bone
  // the source lacks keep their index.
  EXPECT_EQ(first_bones(target, 0), (std::vector<uint32_t>{0, 0, 4, 9}));
  // The source's weights are its own.
  EXPECT_EQ(first_bones(source, 0), (std::vector<uint32_t>{2, 3, 4, 9}));

  // With a bone for the unknown ones, toe and the missing bone land on it.
  Mesh joined;
  give_skeleton(joined, {"HAND_L", "spine", "root"}, {-1, 0, 1});
  // The second argument is the target index for bones that can't be resolved, so 4 and 9 both
  // become 2, while 2 and 3 still resolve to 0 by name.
  joined.copy_from(source, 2);
  EXPECT_EQ(first_bones(joined, 0), (std::vector<uint32_t>{0, 0, 2, 2}));
}

TEST(MeshSkeleton, CopyFromThroughAParentCycleKeepsTheIndex) {
  Mesh source;
  // Bones a and b are each other's parent and c is its own. The target knows none of the names, so
  // the climb through the parents has to notice the loop and stop instead of running forever.
  give_skeleton(source, {"a", "b", "c"}, {1, 0, 2});
  add_skinned_surface(source, {0, 1, 2});
  Mesh target;
  give_skeleton(target, {"z"}, {-1});
  target.copy_from(source);
  EXPECT_EQ(first_bones(target, 0), (std::vector<uint32_t>{0, 1, 2}));
}

TEST(MeshSkeleton, EqualsComparesSkeletons) {
  struct Case {
    const char* what;
    std::vector<std::string> left, right;
    bool left_has, right_has, equal;
  };
  const std::vector<Case> cases = {
      {"neither", {}, {}, false, false, true},
      {"one side", {"root"}, {}, true, false, false},
      {"other side", {}, {"root"}, false, true, false},
      {"bone counts", {"root"}, {"root", "arm"}, true, true, false},
      {"bone names", {"root", "leg"}, {"root", "arm"}, true, true, false},
      {"same bones", {"root", "arm"}, {"root", "arm"}, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Mesh left, right;
    if (c.left_has) give_skeleton(left, c.left, {});
    if (c.right_has) give_skeleton(right, c.right, {});
    // Created after the skeletons, so that what it records comes from equals alone.
    RecordingLogger logger;
    EXPECT_EQ(left.equals(right), c.equal);
    auto calls = logger.take();
    if (c.equal) {
      EXPECT_TRUE(calls.empty());
    } else {
      ASSERT_FALSE(calls.empty());
      // Only the last message is checked, which leaves room for more detailed ones before it.
      EXPECT_EQ(calls.back().message, "Different skeleton\n");
      EXPECT_EQ(calls.back().module, "Mesh");
    }
  }
}

// A skeleton of one bone is skipped unless something is bound to the mesh; with two bones the pose
// is applied either way.
TEST(MeshSkeleton, ApplySkeletonLod) {
  struct Case {
    const char* what;
    size_t bones;
    bool bound;
    bool applied;
  };
  const std::vector<Case> cases = {
      {"one bone, nothing bound", 1, false, false},
      {"one bone, something bound", 1, true, true},
      {"two bones", 2, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Mesh mesh;
    std::vector<std::string> names = {"root", "arm"};
    // Cuts the list down to "root" for the one-bone cases.
    names.resize(c.bones);
    Skeleton* s = give_skeleton(mesh, names, {});
    if (c.bound) {
      mesh.bindings.emplace_back(CountedPtr<ITSManagedObject>::adopt(new ITSManagedObject()), 0);
    }
    Matrix4D pose = IDENTITY;
    pose.set_translation({2, 0, 0});
    s->get_bone(0)->set_pose_matrix(pose);
    if (c.bones > 1) s->get_bone(1)->set_parent(s->get_bone(0));
    mesh.apply_skeleton_lod(3);
    EXPECT_EQ(mesh.skinning_dirty, c.applied ? 1 : 0);
    EXPECT_EQ(mesh.skeleton_lod, c.applied ? 3 : 0);
    // One skin matrix per bone once applied; a skipped call leaves the list empty.
    EXPECT_EQ(s->get_skin_matrix_list().size(), c.applied ? c.bones : 0u);
    // cmp is true for equal matrices, so the root's model matrix must still be the identity
    // exactly when the call was skipped.
    EXPECT_EQ(s->get_bone(0)->model_matrix.cmp(IDENTITY), !c.applied);
  }
}

TEST(MeshSkeleton, ResetSkeletonPose) {
  Mesh mesh;
  // Without a skeleton the call must simply do nothing.
  mesh.reset_skeleton_pose();
  Skeleton* s = give_skeleton(mesh, {"root"}, {});
  Matrix4D pose = IDENTITY;
  pose.set_translation({2, 0, 0});
  s->get_bone(0)->set_pose_matrix(pose);
  mesh.reset_skeleton_pose();
  EXPECT_TRUE(s->get_bone(0)->pose_matrix.cmp(IDENTITY));
}

}  // namespace
