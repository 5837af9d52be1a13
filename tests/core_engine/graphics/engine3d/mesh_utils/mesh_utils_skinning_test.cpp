/*
 * Checks how MeshUtils orders skin influences within a vertex and bones within a skeleton. The
 * helpers build meshes whose bones carry numbered names and whose vertices carry given skin
 * records, then read both back as plain lists. Names show where a bone has moved, while the
 * indices in the records show whether the vertices were renumbered to follow. The last test
 * carries this through a copied mesh and a skeleton update.
 */
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh_utils/mesh_utils.h"
#include "tests/support/recording_logger.h"

namespace {

// One expected slot of a skin record.
struct Influence {
  uint32_t bone;
  float weight;
};

// Compares only as many slots as the caller lists. A record stores three weights for four bones,
// so the fourth weight is never compared.
void expect_record(const SkinWeights& got, const std::vector<Influence>& want) {
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got.bone[i], want[i].bone) << i;
    if (i < 3) {
      EXPECT_FLOAT_EQ(got.weight[i], want[i].weight) << i;
    }
  }
}

// Bones named b0, b1, ... without parents.
Skeleton* give_bones(Mesh& mesh, uint32_t count) {
  Skeleton* skeleton = mesh.create_skeleton(count);
  for (uint32_t i = 0; i < count; ++i) {
    auto bone = std::make_unique<Bone>();
    // The name keeps the bone's original index visible after reordering.
    bone->set_name("b" + std::to_string(i));
    skeleton->add_bone(std::move(bone));
  }
  return skeleton;
}

void add_skinned_surface(Mesh& mesh, const std::vector<SkinWeights>& records) {
  PolyArray* level = mesh.add_surface_with_polyarray();
  auto positions = level->positions();
  auto skin = level->skin_weights();
  for (const SkinWeights& r : records) {
    // One position per record keeps the two streams equally long.
    positions->push_back({0, 0, 0});
    skin->push_back(r);
  }
}

std::vector<std::vector<uint32_t>> bones_of(const Mesh& mesh) {
  std::vector<std::vector<uint32_t>> out;
  for (uint32_t s = 0; s < mesh.get_surface_count(); ++s) {
    for (const SkinWeights& r : *mesh.get_surface(s)->get_polyarray()->get_skin_slot()) {
      // All four bone slots are copied, including those past the record's count, so a test also
      // sees whether unused slots were changed.
      out.emplace_back(r.bone, r.bone + 4);
    }
  }
  return out;
}

std::vector<std::string> names_of(const Skeleton& skeleton) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < skeleton.get_bone_count(); ++i) {
    out.emplace_back(skeleton.get_bone(i)->get_name());
  }
  return out;
}

}  // namespace

TEST(MeshUtilsSkinning, SortSkinInfluencesPutsTheHeaviestFirst) {
  struct Case {
    const char* name;
    SkinWeights record;
    std::vector<Influence> sorted;
  };
  // The fourth weight is what the other three leave of 1. With 0.1, 0.2 and 0.3, bone 7 has 1 -
  // 0.6 = 0.4 and moves to the front, while bone 4 drops to the last slot, where its 0.1 is
  // implicit again. With a count of 1 or 0 nothing moves, even though the second slot holds the
  // larger 0.9.
  const Case cases[] = {
      {"three", {{7, 3, 9, 0}, {0.2f, 0.5f, 0.3f}, 3}, {{3, 0.5f}, {9, 0.3f}, {7, 0.2f}}},
      {"four, the last implicit",
       {{4, 5, 6, 7}, {0.1f, 0.2f, 0.3f}, 4},
       {{7, 0.4f}, {6, 0.3f}, {5, 0.2f}, {4, 0}}},
      {"one", {{2, 8, 0, 0}, {0.1f, 0.9f, 0}, 1}, {{2, 0.1f}, {8, 0.9f}}},
      {"none", {{2, 8, 0, 0}, {0.1f, 0.9f, 0}, 0}, {{2, 0.1f}, {8, 0.9f}}},
      // Mesh data may claim more than four: four are read, the count kept.
      {"count 9", {{4, 5, 6, 7}, {0.1f, 0.2f, 0.3f}, 9}, {{7, 0.4f}, {6, 0.3f}, {5, 0.2f}, {4, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sorting works in place, so the constant case is copied first and its count stays available
    // for comparison.
    SkinWeights record = c.record;
    MeshUtils::sort_skin_influences(record);
    expect_record(record, c.sorted);
    EXPECT_EQ(record.count, c.record.count);
  }
}

TEST(MeshUtilsSkinning, PrepareSkinningPutsUsedBonesFirst) {
  // Here order is the bone names after preparing, used the number of bones moved to the front, and
  // collected the old indices in the order the records first mention them.
  struct Case {
    const char* name;
    uint32_t bone_count;
    std::vector<SkinWeights> records;
    std::vector<std::string> order;
    std::vector<std::vector<uint32_t>> records_after;
    int32_t used;
    std::vector<uint32_t> collected;
  };
  // Used bones keep their original relative order, not the order of first use. In the first case
  // bones 3 and 1 are collected as 3, 1 but placed as b1, b3, so old index 3 becomes 1 and old 1
  // becomes 0. Slots past the count stay 0, although old bone 0 now sits at index 2. Index 12
  // names none of the ten bones, so it is neither collected nor renumbered.
  const Case cases[] = {
      {"used as 3, then 1",
       5,
       {{{3, 0, 0, 0}, {1, 0, 0}, 1}, {{1, 3, 0, 0}, {0.5f, 0.5f, 0}, 2}},
       {"b1", "b3", "b0", "b2", "b4"},
       {{1, 0, 0, 0}, {0, 1, 0, 0}},
       2,
       {3, 1}},
      {"an index past the bones",
       10,
       {{{12, 2, 0, 0}, {0.5f, 0.5f, 0}, 2}},
       {"b2", "b0", "b1", "b3", "b4", "b5", "b6", "b7", "b8", "b9"},
       {{12, 0, 0, 0}},
       1,
       {2}},
      {"count 9 reads four",
       6,
       {{{5, 4, 1, 0}, {0.25f, 0.25f, 0.25f}, 9}},
       {"b0", "b1", "b4", "b5", "b2", "b3"},
       {{3, 2, 1, 0}},
       4,
       {5, 4, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh mesh;
    give_bones(mesh, c.bone_count);
    add_skinned_surface(mesh, c.records);
    // The 99 shows that collecting appends to the list. If the list were cleared instead, the
    // erase below would remove a real bone and the comparison would fail.
    std::vector<uint32_t> collected{99};
    // Collecting comes before preparing because preparing renumbers the records.
    MeshUtils::collect_used_bones(mesh, collected);
    collected.erase(collected.begin());
    EXPECT_EQ(collected, c.collected);

    MeshUtils::prepare_skinning(mesh);
    EXPECT_EQ(names_of(*mesh.get_skeleton()), c.order);
    EXPECT_EQ(bones_of(mesh), c.records_after);
    EXPECT_EQ(mesh.get_skeleton()->used_bone_count, c.used);
    int32_t index = -1;
    // Lookup by name must follow the new order too, or it would return the bone's old index.
    ASSERT_TRUE(mesh.get_skeleton()->find_bone_index(c.order[0], index));
    EXPECT_EQ(index, 0);

    // A second call finds the order made.
    MeshUtils::prepare_skinning(mesh);
    EXPECT_EQ(names_of(*mesh.get_skeleton()), c.order);
    EXPECT_EQ(bones_of(mesh), c.records_after);
  }
}

TEST(MeshUtilsSkinning, MeshWithoutSkeletonIsLeftAlone) {
  Mesh mesh;
  // The record names bones 3 and 1, yet without a skeleton it must stay unchanged and nothing may
  // be collected.
  add_skinned_surface(mesh, {{{3, 1, 0, 0}, {0.5f, 0.5f, 0}, 2}});
  MeshUtils::prepare_skinning(mesh);
  EXPECT_EQ(bones_of(mesh), (std::vector<std::vector<uint32_t>>{{3, 1, 0, 0}}));
  std::vector<uint32_t> collected;
  MeshUtils::collect_used_bones(mesh, collected);
  EXPECT_TRUE(collected.empty());
}

// Game objects copy a body mesh whose skeleton has already been updated,
// then prepare and update the copy.
TEST(MeshUtilsSkinning, CopiedUpdatedSkeletonPreparesAndKeepsTheBipedScale) {
  RecordingLogger logger;
  Mesh source;
  Skeleton* skeleton = source.create_skeleton(3);
  for (const char* name : {"root", Skeleton::BIP_ROOT_NAME, "hand"}) {
    auto bone = std::make_unique<Bone>();
    bone->set_name(name);
    skeleton->add_bone(std::move(bone));
  }
  // The chain is root, biped root, hand. The vertex uses only the last two, so preparing moves the
  // top of the chain behind its own children.
  skeleton->get_bone(1)->set_parent(skeleton->get_bone(0));
  skeleton->get_bone(2)->set_parent(skeleton->get_bone(1));
  add_skinned_surface(source, {{{2, 1, 0, 0}, {0.5f, 0.5f, 0}, 2}});
  skeleton->update();

  Mesh copy(&source);
  MeshUtils::prepare_skinning(copy);
  Skeleton& prepared = *copy.get_skeleton();
  EXPECT_EQ(names_of(prepared),
            (std::vector<std::string>{Skeleton::BIP_ROOT_NAME, "hand", "root"}));
  // The source keeps its records.
  EXPECT_EQ(bones_of(source), (std::vector<std::vector<uint32_t>>{{2, 1, 0, 0}}));
  EXPECT_EQ(bones_of(copy), (std::vector<std::vector<uint32_t>>{{1, 0, 0, 0}}));

  prepared.bip_scale = 2.0f;
  // The bone is fetched from the copy by name, since its index went from 1 to 0 and the source has
  // a bone of its own.
  Bone* bip = prepared.get_bone_by_name(Skeleton::BIP_ROOT_NAME);
  ASSERT_NE(bip, nullptr);
  Matrix4D pose = IDENTITY;
  pose.set_translation({0, 1.5f, 0});
  bip->set_pose_matrix(pose);
  prepared.update();
  // The scale multiplies the posed height: 1.5 * 2 = 3. It must not be written back into the pose,
  // or another update would apply it again.
  EXPECT_FLOAT_EQ(bip->model_matrix.get_translation().y, 3.0f);
  // The pose itself is left as it was.
  EXPECT_FLOAT_EQ(bip->pose_matrix.m[13], 1.5f);
}
