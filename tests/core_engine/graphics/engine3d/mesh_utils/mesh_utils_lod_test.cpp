/*
 * Builds meshes of several detail levels from short lists of bones and parts and checks how
 * MeshUtils joins them into one. Each level is a Mesh of its own; build_lod_mesh takes raw
 * pointers, level 0 first, and the tests follow the bone tables, merged operations, flags and
 * components in the resulting render lists. Later tests call merge_body_part_items and the name
 * lookups directly on one list. build_lod_mesh needs the fixture's renderer and gives null without
 * it, and logged warnings are checked as part of the outcome.
 */
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh_utils/mesh_utils.h"
#include "core_engine/graphics/engine3d/renderizer/render_list.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/graphics/engine3d/renderizer/skinner/bone_index_table.h"
#include "core_engine/graphics/engine3d/resources/renderables/painting_component.h"
#include "core_engine/misc/config/global_vars.h"
#include "tests/support/recording_logger.h"
#include "tests/support/recording_renderizer.h"

namespace {

// Answers a save with success and writes nothing, so the variables set by the fixture cannot reach
// a config file through it.
class QuietGlobalVars : public GlobalVars {
 public:
  bool save(const std::string&) override { return true; }
};

// One surface: `vertices` vertices skinned to `bone`, `indices` indices
// running over them.
struct Part {
  std::string name;
  uint32_t vertices = 3;
  uint32_t indices = 3;
  // A number in the mesh's own skeleton, not in level 0's: with the bones {hand, head}, 0 is hand
  // and 1 is head.
  uint32_t bone = 0;
};

void add_part(Mesh& mesh, const Part& part) {
  PolyArray* level = mesh.add_surface_with_polyarray();
  mesh.get_surface(mesh.get_surface_count() - 1)->set_name(part.name);
  level->primitive_type = PolyArray::PRIM_TRIANGLES;
  auto positions = level->positions();
  auto skin = level->skin_weights();
  for (uint32_t v = 0; v < part.vertices; ++v) {
    positions->push_back({static_cast<float>(v), 0, 0});
    skin->push_back({{part.bone, 0, 0, 0}, {1, 0, 0}, 1});
  }
  auto indices = level->indices();
  for (uint32_t k = 0; k < part.indices; ++k) {
    // Wraps round when there are more indices than vertices: 6 over 4 vertices give 0 1 2 3 0 1. A
    // part with indices needs at least one vertex, or the remainder divides by zero.
    indices->push_back(static_cast<uint16_t>(k % part.vertices));
  }
}

// A level mesh; without bone names it has no skeleton.
CountedPtr<Mesh> level_mesh(const std::vector<std::string>& bones, const std::vector<Part>& parts,
                            int32_t resource_id = 42) {
  auto mesh = CountedPtr<Mesh>::adopt(new Mesh(resource_id));
  mesh->set_name("body");
  if (!bones.empty()) {
    Skeleton* skeleton = mesh->create_skeleton(static_cast<uint32_t>(bones.size()));
    for (const std::string& name : bones) {
      auto bone = std::make_unique<Bone>();
      bone->set_name(name);
      skeleton->add_bone(std::move(bone));
    }
  }
  for (const Part& part : parts) add_part(*mesh, part);
  return mesh;
}

std::vector<uint8_t> table_of(const RenderOperation& op) {
  const auto* table = dynamic_cast<const BoneIndexTable*>(op.bone_palette.get());
  return table ? table->bytes : std::vector<uint8_t>{};
}

std::vector<std::string> names_of(const std::vector<CountedPtr<RenderOperation>>& ops) {
  std::vector<std::string> out;
  for (const auto& op : ops) out.push_back(op->name);
  return out;
}

std::vector<uint16_t> indices_of(IndexBuffer& buffer) {
  uint32_t size = 0;
  std::unique_ptr<uint8_t[]> data = buffer.read_back(size);
  std::vector<uint16_t> out(size / 2);
  if (!out.empty()) std::memcpy(out.data(), data.get(), out.size() * 2);
  return out;
}

// The pointers hold no reference, so the meshes must be kept alive by the caller's own CountedPtr
// until the call is done.
std::vector<Mesh*> pointers(const std::vector<CountedPtr<Mesh>>& meshes) {
  std::vector<Mesh*> out;
  for (const auto& m : meshes) out.push_back(m.get());
  return out;
}

class MeshUtilsLodTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vars.set_int_var("vg_enable_hw_skinning", 1, GlobalVars::VAR);
    vars.set_int_var("vg_enable_hw_skinning", 1);
    RecordingRenderizer::install_factory();
    renderer.reset(Renderizer::create_renderer("opengl", 0, nullptr));
    // A fatal failure in SetUp keeps gtest from running the test body, which would otherwise work
    // without a renderer.
    ASSERT_TRUE(renderer);
  }
  // Keeps just the mesh_utils warnings from the calls the logger hands over, so messages from
  // other modules do not disturb the comparisons.
  std::vector<std::string> warnings() {
    std::vector<std::string> out;
    for (const auto& call : logger.take()) {
      if (call.module == "mesh_utils" && call.level == Logger::WARNING) out.push_back(call.message);
    }
    return out;
  }

  // Declared before the renderer so that it and vars outlive it: members are destroyed from the
  // last to the first.
  RecordingLogger logger;
  QuietGlobalVars vars;
  std::unique_ptr<Renderizer> renderer;
};

// Head is 4 and hand is 7, away from 0 and from their numbers in the lower levels, so a table that
// was left unmapped or fell back to 0 shows.
const std::vector<std::string> kLevelZeroBones = {"b0",   "b1", "b2", "b3",
                                                  "head", "b5", "b6", "hand"};

}  // namespace

TEST_F(MeshUtilsLodTest, LevelBonesMapOntoLevelZeroBones) {
  struct Case {
    const char* name;
    std::vector<std::string> level_bones;
    // Byte k holds the level-0 number of the level's bone k, so hand and head give 7 and 4. Tail
    // has no counterpart: its byte is 0 and a warning is logged. Without a level skeleton there
    // are no names to map, and the old bytes stay.
    std::vector<uint8_t> table;
    std::vector<std::string> logged;
  };
  const Case cases[] = {
      {"hand and head", {"hand", "head"}, {7, 4}, {}},
      {"a bone level 0 lacks",
       {"hand", "tail"},
       {7, 0},
       {"Bone tail not found on lod 0, major error on skinning for mesh 42"}},
      {"no level skeleton", {}, {9, 9}, {"pSkeletonLod is NULL, resource_id = 42 (body)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto level0 = level_mesh(kLevelZeroBones, {{"body", 3, 3, 4}, {"arm", 3, 3, 7}});
    auto level1 = level_mesh(c.level_bones, {{"body", 3, 3, 1}, {"arm", 3, 3, 0}});
    // A level without skeleton keeps the tables it had.
    level1->create_renderable();
    // Level 0 has 8 bones, so no mapping yields 9 and these bytes show whether a table was
    // replaced.
    const auto earlier = CountedPtr<BoneIndexTable>::adopt(new BoneIndexTable({9, 9}));
    for (const auto& op : level1->get_renderable(0)->operations) {
      op->bone_palette = CountedPtr<IManagedObject>(earlier.get());
    }
    logger.take();

    CountedPtr<Mesh> built = MeshUtils::build_lod_mesh(pointers({level0, level1}), false);
    ASSERT_TRUE(built);
    EXPECT_EQ(warnings(), c.logged);
    ASSERT_EQ(built->renderables.size(), 2u);
    for (const auto& op : built->get_renderable(0)->operations) {
      EXPECT_EQ(table_of(*op), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    }
    for (const auto* ops :
         {&built->get_renderable(1)->operations, &built->get_renderable(1)->secondary_operations}) {
      ASSERT_EQ(ops->size(), 2u);
      for (const auto& op : *ops) EXPECT_EQ(table_of(*op), c.table);
    }
    // Level 0 draws its used bones; level 1 its own, named in level-0 numbers.
    const auto& lists = built->get_skeleton()->get_lod_bone_lists();
    ASSERT_GE(lists.size(), 1u);
    EXPECT_EQ(lists[0], (std::vector<int32_t>{4, 7}));
    if (!c.level_bones.empty()) {
      ASSERT_EQ(lists.size(), 2u);
      // A lower level lists the bones its parts use, in rising level-0 order: table {7, 4} gives
      // {4, 7}. In the tail case the body hangs on a bone without counterpart, so 7 stands alone
      // and the fallback 0 is not listed.
      const std::vector<int32_t> want =
          c.table[1] == 4 ? std::vector<int32_t>{4, 7} : std::vector<int32_t>{7};
      EXPECT_EQ(lists[1], want);
    }
  }
}

TEST_F(MeshUtilsLodTest, LevelsShareOneSkeletonAndDrawMergedClones) {
  std::vector<CountedPtr<Mesh>> levels = {
      level_mesh(kLevelZeroBones, {{"body", 4, 6, 4}, {"arm", 3, 3, 7}}),
      level_mesh({"head", "hand"}, {{"body", 3, 3, 0}, {"arm", 3, 3, 1}}),
      level_mesh({"hand"}, {{"body", 3, 3, 0}, {"arm", 3, 3, 0}}),
  };
  // Level 1 gets its renderable beforehand and level 2 does not, so the checks cover both a list
  // that is reused and one build_lod_mesh has to create.
  levels[1]->create_renderable();
  const CountedPtr<GeometryChunk> chunk1 = levels[1]->get_renderable(0)->chunk;
  const CountedPtr<IndexBuffer> indices1 = chunk1->index_buffer;

  CountedPtr<Mesh> built = MeshUtils::build_lod_mesh(pointers(levels), false);
  ASSERT_TRUE(built);
  ASSERT_EQ(built->renderables.size(), 3u);
  EXPECT_EQ(built->get_renderable(1), levels[1]->get_renderable(0));
  EXPECT_EQ(built->get_renderable(2), levels[2]->get_renderable(0));
  EXPECT_EQ(built->get_renderable(1)->chunk.get(), chunk1.get());
  EXPECT_EQ(built->get_renderable(1)->chunk->index_buffer.get(), indices1.get());
  // One table per level, in that level's bone order: the identity for the 8 bones of level 0, head
  // and hand as 4 and 7, hand alone as 7.
  const std::vector<std::vector<uint8_t>> tables = {{0, 1, 2, 3, 4, 5, 6, 7}, {4, 7}, {7}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    RenderList& list = *built->get_renderable(i);
    EXPECT_EQ(list.locked, 1);
    EXPECT_EQ(list.flags & RenderList::FLAG_BODY, 0u);
    EXPECT_TRUE(list.components.empty());
    ASSERT_EQ(list.operations.size(), 2u);
    for (const auto& op : list.operations) {
      EXPECT_EQ(op->skeleton, built->get_skeleton());
      EXPECT_EQ(table_of(*op), tables[i]);
    }
    if (i == 0) continue;
    ASSERT_EQ(list.secondary_operations.size(), list.operations.size());
    EXPECT_EQ(list.secondary_operation_count, list.operation_count);
    ASSERT_EQ(list.secondary_items.size(), list.operations.size());
    for (size_t k = 0; k < list.operations.size(); ++k) {
      const RenderOperation& op = *list.operations[k];
      const RenderOperation& merged = *list.secondary_operations[k];
      // Each clone is an object of its own, yet it points at the same material, surface and
      // palette as its original and names this list as owner.
      EXPECT_NE(&op, &merged);
      EXPECT_EQ(merged.name, op.name);
      EXPECT_EQ(merged.mode, op.mode);
      EXPECT_EQ(merged.primitive_count, op.primitive_count);
      EXPECT_EQ(merged.index_count, op.index_count);
      EXPECT_EQ(merged.vertex_count, op.vertex_count);
      EXPECT_EQ(merged.start_index, op.start_index);
      EXPECT_EQ(merged.base_vertex_index, op.base_vertex_index);
      EXPECT_EQ(merged.material.get(), op.material.get());
      EXPECT_EQ(merged.surface, op.surface);
      EXPECT_EQ(merged.skeleton, built->get_skeleton());
      EXPECT_EQ(merged.bone_palette.get(), op.bone_palette.get());
      EXPECT_EQ(merged.owner_list, &list);
      EXPECT_EQ(list.secondary_items[k]->chunk, list.chunk.get());
    }
  }
}

TEST_F(MeshUtilsLodTest, LevelCountAndMissingInputs) {
  auto level0 = level_mesh(kLevelZeroBones, {{"body"}});
  auto bare = level_mesh({"hand"}, {});
  auto level2 = level_mesh({"hand"}, {{"body"}});

  // A level without surfaces ends the chain: level 2 has one, but it comes after the bare level
  // and is not even given a renderable.
  CountedPtr<Mesh> built = MeshUtils::build_lod_mesh(pointers({level0, bare, level2}), false);
  ASSERT_TRUE(built);
  EXPECT_EQ(built->renderables.size(), 1u);
  EXPECT_EQ(level2->get_renderable(0), nullptr);

  EXPECT_FALSE(MeshUtils::build_lod_mesh({}, false));
  // Comes after the other checks, since nothing can be built once the renderer is gone. Null is
  // answered without a mesh_utils warning.
  renderer.reset();
  EXPECT_FALSE(MeshUtils::build_lod_mesh(pointers({level0}), false));
  EXPECT_TRUE(warnings().empty());
}

TEST_F(MeshUtilsLodTest, CharacterLevelsMergeTheirBodyFromLevelThree) {
  const std::vector<Part> body = {{"torso", 6, 12, 0},
                                  {"gauntlets", 3, 6, 1},
                                  {"arms", 3, 6, 1},
                                  {"facial_hair", 3, 3, 0},
                                  {"face", 3, 3, 0}};
  const std::vector<std::string> all = {"torso", "gauntlets", "arms", "facial_hair", "face"};
  struct Case {
    // Passed on as the second argument of build_lod_mesh; true leaves out the merge, the body flag
    // and the shared painting component.
    bool skip;
    std::vector<std::string> level3_ops;
    uint32_t body_flag;
  };
  const Case cases[] = {
      {false, {"torso", "facial_hair", "face"}, RenderList::FLAG_BODY},
      {true, all, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.skip ? "skipped" : "processed");
    std::vector<CountedPtr<Mesh>> levels;
    for (int i = 0; i < 4; ++i) levels.push_back(level_mesh({"root", "hand"}, body));

    CountedPtr<Mesh> built = MeshUtils::build_lod_mesh(pointers(levels), c.skip);
    ASSERT_TRUE(built);
    ASSERT_EQ(built->renderables.size(), 4u);
    EXPECT_EQ(built->get_renderable(0)->flags & RenderList::FLAG_BODY, 0u);
    for (size_t i = 1; i < 4; ++i) {
      SCOPED_TRACE(i);
      const RenderList& list = *built->get_renderable(i);
      // Levels 1 to 3 get the body flag when processed, but gauntlets and arms go into the torso
      // at level 3 alone.
      EXPECT_EQ(names_of(list.operations), i == 3 ? c.level3_ops : all);
      EXPECT_EQ(names_of(list.secondary_operations), names_of(list.operations));
      EXPECT_EQ(list.flags & RenderList::FLAG_BODY, c.body_flag);
      EXPECT_EQ(list.locked, 1);
    }
    // Characters share one painting component across their levels.
    std::vector<RenderListComponent*> components;
    for (size_t i = 0; i < 4; ++i) {
      for (const auto& component : built->get_renderable(i)->components)
        components.push_back(component.get());
    }
    if (c.skip) {
      EXPECT_TRUE(components.empty());
    } else {
      ASSERT_EQ(components.size(), 4u);
      EXPECT_NE(dynamic_cast<PaintingComponent*>(components[0]), nullptr);
      for (RenderListComponent* component : components) EXPECT_EQ(component, components[0]);
      EXPECT_EQ(components[0]->ref_count, 4);  // one hold per list
    }
    if (!c.skip) {
      // Torso, gauntlets and arms drawn as one.
      EXPECT_EQ(built->get_renderable(3)->operations[0]->index_count, 24u);
      EXPECT_EQ(built->get_renderable(3)->operations[1]->start_index, 24u);
    }
  }
}

TEST_F(MeshUtilsLodTest, SkeletonPastOneByteKeepsLevelZeroOnly) {
  std::vector<std::string> bones;
  for (int i = 0; i < 300; ++i) bones.push_back("bone" + std::to_string(i));
  // Table entries are bytes and end at 255, so bone 299 cannot be written as one. Level 1 is then
  // left out, with one warning, and level 0 is built without tables.
  auto level0 = level_mesh(bones, {{"body", 3, 3, 299}});
  auto level1 = level_mesh({"bone299"}, {{"body"}});

  CountedPtr<Mesh> built = MeshUtils::build_lod_mesh(pointers({level0, level1}), false);
  ASSERT_TRUE(built);
  EXPECT_EQ(warnings(), (std::vector<std::string>{"Skeleton of 300 bones cannot be mapped to "
                                                  "lower levels; mesh 42 keeps level 0 only"}));
  ASSERT_EQ(built->renderables.size(), 1u);
  EXPECT_EQ(built->get_renderable(0)->locked, 1);
  for (const auto& op : built->get_renderable(0)->operations) EXPECT_FALSE(op->bone_palette);
}

namespace {

// Surfaces after one another in one render list: indices are absolute, so
// part p's range holds its own vertex numbers.
struct MergeCase {
  const char* name;
  std::vector<Part> parts;
  bool merge_face;
  // Changes the built list before the merge.
  std::function<void(RenderList&)> tamper;
  std::vector<std::string> ops_after;
  // The old index ranges (start, count) the new buffer begins with.
  std::vector<std::pair<uint32_t, uint32_t>> copied;
  // The summed counts of the joined ranges after clipping: 300 + 60 = 360 for torso and arms, and
  // 300 + 22 = 322 when the arms start at 380 in a buffer of 402.
  uint32_t torso_indices;
  // The larger of two figures: the summed vertex counts, and one past the highest vertex the
  // copied indices name. Torso and arms sum to 140 but reach vertex 189, so 190; with the face
  // merged the sum of 30 beats vertex 25, so 30.
  uint32_t torso_vertices;
  // Start and count of the second operation afterwards.
  std::pair<uint32_t, uint32_t> second;
  size_t warnings;
};

// Laid end to end, the parts take indices from 0, 300, 330 and 390 up to 402, and vertices from 0,
// 100, 150 and 190 up to 200.
const std::vector<Part> kBody = {
    {"torso", 100, 300}, {"cape", 50, 30}, {"arms", 40, 60}, {"facial_hair", 10, 12}};

}  // namespace

TEST_F(MeshUtilsLodTest, MergeBodyPartItems) {
  const MergeCase cases[] = {
      // Torso 0-300, cape 300-330 (dropped), arms 330-390 on vertices 150
      // to 189, facial hair 390-402.
      {"torso and arms",
       kBody,
       false,
       nullptr,
       {"torso", "facial_hair"},
       {{0, 300}, {330, 60}, {390, 12}},
       360,
       190,
       {360, 12},
       0},
      {"face merged",
       {{"torso", 10, 30}, {"face", 10, 9}, {"legs", 10, 6}},
       true,
       nullptr,
       {"torso"},
       {{0, 30}, {30, 9}, {39, 6}},
       45,
       30,
       {0, 0},
       0},
      {"face apart",
       {{"torso", 10, 30}, {"face", 10, 9}, {"legs", 10, 6}},
       false,
       nullptr,
       {"torso", "face"},
       {{0, 30}, {39, 6}, {30, 9}},
       36,
       // Legs name vertices 20 to 25: past the 20 the counts add up to.
       26,
       {36, 9},
       0},
      {"arms past the index data",
       kBody,
       false,
       [](RenderList& list) { list.operations[2]->start_index = 380; },
       {"torso", "facial_hair"},
       {{0, 300}, {380, 22}, {390, 12}},
       322,
       // The facial hair's vertices were copied into the torso's range.
       200,
       {322, 12},
       1},
      {"ranges past the new array",
       kBody,
       false,
       [](RenderList& list) {
         // The arms now claim all 402 indices. After the torso's 300 the new array, no larger than
         // the old, has room for 102, so the facial hair ends up with a start of 402 and a count
         // of 0.
         list.operations[2]->start_index = 0;
         list.operations[2]->index_count = 402;
       },
       {"torso", "facial_hair"},
       {{0, 300}, {0, 102}},
       402,
       140,
       {402, 0},
       1},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto mesh = level_mesh({"root"}, c.parts);
    mesh->create_renderable();
    const CountedPtr<RenderList> list(mesh->get_renderable(0));
    ASSERT_TRUE(list);
    if (c.tamper) c.tamper(*list);
    // Read before the merge, which rewrites what the list's index buffer holds.
    const std::vector<uint16_t> old_indices = indices_of(*list->chunk->index_buffer);
    const CountedPtr<RenderOperation> old_torso = list->operations[0];
    const auto palette = CountedPtr<BoneIndexTable>::adopt(new BoneIndexTable({3}));
    old_torso->bone_palette = CountedPtr<IManagedObject>(palette.get());
    old_torso->mode = 2;
    logger.take();

    MeshUtils::merge_body_part_items(list, c.merge_face);

    EXPECT_EQ(warnings().size(), c.warnings);
    ASSERT_EQ(names_of(list->operations), c.ops_after);
    const RenderOperation& torso = *list->operations[0];
    EXPECT_NE(&torso, old_torso.get());
    EXPECT_EQ(torso.index_count, c.torso_indices);
    EXPECT_EQ(torso.primitive_count, c.torso_indices / 3);
    EXPECT_EQ(torso.start_index, 0u);
    EXPECT_EQ(torso.base_vertex_index, 0u);
    EXPECT_EQ(torso.vertex_count, c.torso_vertices);
    EXPECT_EQ(torso.bone_palette.get(), palette.get());
    EXPECT_EQ(torso.mode, 2u);
    EXPECT_EQ(torso.surface, old_torso->surface);
    EXPECT_EQ(torso.skeleton, old_torso->skeleton);
    if (list->operations.size() > 1) {
      EXPECT_EQ(list->operations[1]->start_index, c.second.first);
      EXPECT_EQ(list->operations[1]->index_count, c.second.second);
    }
    std::vector<uint16_t> expected;
    for (const auto& [start, count] : c.copied) {
      expected.insert(expected.end(), old_indices.begin() + start,
                      old_indices.begin() + start + count);
    }
    const std::vector<uint16_t> now = indices_of(*list->chunk->index_buffer);
    // The buffer keeps its size even when the cape is dropped: 372 of 402 entries are in use in
    // the first case, and what follows them is not compared.
    ASSERT_EQ(now.size(), old_indices.size());
    EXPECT_EQ(std::vector<uint16_t>(now.begin(), now.begin() + expected.size()), expected);
  }
}

TEST_F(MeshUtilsLodTest, MergeWithoutTorsoOrIndexBufferChangesNothing) {
  const std::function<void(RenderList&)> cases[] = {
      [](RenderList& list) {
        list.set_operations({list.operations.begin() + 1, list.operations.end()});
      },
      [](RenderList& list) { list.chunk->index_buffer.reset(); },
  };
  for (const auto& tamper : cases) {
    auto mesh = level_mesh({"root"}, kBody);
    mesh->create_renderable();
    const CountedPtr<RenderList> list(mesh->get_renderable(0));
    tamper(*list);
    const auto ops = list->operations;
    const CountedPtr<IndexBuffer> buffer = list->chunk->index_buffer;
    // The operations are shared and not copied, so a start changed in place would pass the pointer
    // comparison; the numbers are kept apart for that.
    std::vector<uint32_t> starts;
    for (const auto& op : ops) starts.push_back(op->start_index);

    MeshUtils::merge_body_part_items(list, false);

    ASSERT_EQ(list->operations.size(), ops.size());
    for (size_t k = 0; k < ops.size(); ++k) EXPECT_EQ(list->operations[k].get(), ops[k].get());
    EXPECT_EQ(list->chunk->index_buffer.get(), buffer.get());
    for (size_t k = 0; k < ops.size(); ++k) EXPECT_EQ(ops[k]->start_index, starts[k]);
  }
}

TEST_F(MeshUtilsLodTest, RenderItemsAreFoundByWholeName) {
  auto mesh = level_mesh({"root"}, kBody);
  mesh->create_renderable();
  const CountedPtr<RenderList> list(mesh->get_renderable(0));
  // Neither a shorter nor a longer name than "arms" matches, and a null list is answered with
  // null.
  EXPECT_FALSE(MeshUtils::find_render_item(list, "arm"));
  EXPECT_FALSE(MeshUtils::find_render_item(list, "armsx"));
  EXPECT_EQ(MeshUtils::find_render_item(list, "arms").get(), list->operations[2].get());
  EXPECT_FALSE(MeshUtils::find_render_item(CountedPtr<RenderList>(), "arms"));

  std::vector<CountedPtr<RenderOperation>> out;
  // No part is called legs, so nothing is added, not even a null entry.
  MeshUtils::append_render_item_by_name(list, "legs", out);
  MeshUtils::append_render_item_by_name(list, "cape", out);
  EXPECT_EQ(names_of(out), (std::vector<std::string>{"cape"}));
}
