/*
 * Tests how GridSpatialIndex files volume nodes into cells grouped in blocks, and how queries,
 * moves and removals keep those blocks right. The GridBlocks tests share a one-layer index and a
 * small tree whose leaf() helper builds, parents and files a node, while the GridLayers tests
 * build their own indexes to cover refused layers, layer choice and nodes that outlive the index.
 * Boxes are placed so that cell and block numbers follow by dividing by 10 and by 40.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "core_engine/misc/logging/logger.h"
#include "core_engine/scene/logic/nodes/spatial_object.h"
#include "core_engine/scene/logic/spatial_index/grid_spatial_index.h"
#include "tests/core_engine/scene/logic/spatial_index/typed_volume_node.h"
#include "tests/support/recording_logger.h"

namespace {

using Scene::GridSpatialIndex;
using Scene::Node;

// Reading the log empties it, so lines that don't match are lost to later checks. Call it once for
// each batch of lines.
size_t count_lines(RecordingLogger& logger, const std::string& text, const char* module) {
  size_t n = 0;
  for (const auto& c : logger.take()) {
    if (c.message == text && c.module == module && c.level == Logger::WARNING) ++n;
  }
  return n;
}

// One layer of 10-unit cells, 4 cells to a block side, over 0..400 in x and z.
class GridBlocks : public ::testing::Test {
 protected:
  GridBlocks() {
    // The root is its own tree, and parent hangs below it, so that leaves filed later have the
    // parent a query expects.
    root->set_tree(root.get());
    root->add_child(parent, false);
  }

  // The box is set before insert(), because the node is filed by its bounds. Valid types run from
  // 0 to 3, as the index is made with 4.
  TypedVolumeNode* leaf(const Vector3D& lo, const Vector3D& hi, int32_t type = 0) {
    auto* n = new TypedVolumeNode(type);
    n->set_box(lo, hi);
    parent->add_child(n, false);
    index.insert(n);
    return n;
  }

  const Scene::GridLayer& layer() const { return index.get_layer(0); }

  // Declared ahead of root so that it is destroyed after it. A block covers 4 * 10 = 40 units,
  // which makes 10 by 10 blocks.
  GridSpatialIndex index{10.0f, 4, 0, 0, 400, 400, 4};
  std::unique_ptr<Node> root = std::make_unique<Node>();
  Node* parent = new Node;
};

TEST_F(GridBlocks, ANodeOverFourCellsIsReportedOnce) {
  // From 5 to 15 the box reaches cells 0 and 1 in both x and z, hence four entries for one node.
  // The query covers all four cells and must still return it once.
  TypedVolumeNode* n = leaf({5, 0, 5}, {15, 1, 15});
  EXPECT_EQ(index.count_entries(), 4u);
  EXPECT_EQ(index.query_box(AABB(Vector3D(0, -1, 0), 30, 3, 30), 0, false),
            std::vector<Scene::VolumeNode*>{n});
}

TEST_F(GridBlocks, AMoveWithinItsCellsOnlyCopiesTheBounds) {
  TypedVolumeNode* n = leaf({1, 0, 1}, {3, 1, 3});
  const Scene::SpatialObject* o = n->get_spatial_object();
  // The box now spans 5 to 7 and is still in cell 0, so the entries can stay and only the stored
  // bounds change.
  n->set_position(4, 0, 4);
  EXPECT_EQ(index.count_entries(), 1u);
  EXPECT_FLOAT_EQ(o->bounds.get_x1(), 5.0f);
  EXPECT_EQ(o->x0, 0);
  // Now x spans 21 to 23, which is cell 2, so the old entry has to go and a new one be made; the
  // count stays 1.
  n->set_position(20, 0, 0);
  EXPECT_EQ(index.count_entries(), 1u);
  EXPECT_EQ(o->x0, 2);
}

TEST_F(GridBlocks, EmptiedBlocksAreQueuedAndReused) {
  TypedVolumeNode* n = leaf({45, 0, 45}, {46, 1, 46});  // block (1, 1)
  // Blocks are numbered row by row: 45 / 40 gives 1 in both directions, so this is 1 * 10 + 1 =
  // 11.
  const uint32_t block_index = 1 * layer().blocks_x + 1;
  const Scene::GridBlock* block = layer().blocks[block_index].get();
  ASSERT_NE(block, nullptr);
  // Takes out the block's last entry. The block is not freed but queued under its index, which is
  // why the raw pointer may still be compared below.
  index.remove_node(n);
  EXPECT_EQ(layer().blocks[block_index], nullptr);
  ASSERT_EQ(layer().free_blocks.size(), 1u);
  EXPECT_EQ(layer().free_blocks.front().first, block_index);
  leaf({41, 0, 41}, {42, 1, 42});
  EXPECT_EQ(layer().blocks[block_index].get(), block);
  EXPECT_TRUE(layer().free_blocks.empty());
}

TEST_F(GridBlocks, TheFreeQueueKeepsTheTwentyNewestBlocks) {
  std::vector<TypedVolumeNode*> nodes;
  // One node in each of blocks 0 to 20, ten to a row.
  for (int i = 0; i < 21; ++i) {
    const float x = 40.0f * static_cast<float>(i % 10), z = 40.0f * static_cast<float>(i / 10);
    nodes.push_back(leaf({x + 1, 0, z + 1}, {x + 2, 1, z + 2}));
  }
  // Deleting a node also takes it out of the index. The order matters: block 0 empties first, so
  // it is the oldest when the 21st arrives and is the one dropped.
  for (TypedVolumeNode* n : nodes) delete n;
  ASSERT_EQ(layer().free_blocks.size(), 20u);
  // The first block emptied, (0, 0), was deleted.
  for (const auto& entry : layer().free_blocks) EXPECT_NE(entry.first, 0u);
  EXPECT_EQ(index.count_entries(), 0u);
}

TEST_F(GridBlocks, InvalidTypesStayOutsideTheIndex) {
  RecordingLogger logger;
  // Type 4 is one past the last valid type. The node gets its spatial object all the same, so
  // inserted must be asked to tell whether it is really in the grid.
  TypedVolumeNode* n = leaf({1, 0, 1}, {2, 1, 2}, 4);
  EXPECT_EQ(count_lines(logger, "Invalid type in spatial object\n", "GridSpatialIndex"), 1u);
  ASSERT_NE(n->get_spatial_object(), nullptr);
  EXPECT_FALSE(n->get_spatial_object()->inserted);
  EXPECT_EQ(index.count_entries(), 0u);
  // Asking for a type the layer has no lists for finds nothing.
  leaf({1, 0, 1}, {2, 1, 2}, 3);
  EXPECT_TRUE(index.query_box(AABB(Vector3D(0, -1, 0), 5, 5, 5), 5, false).empty());
  EXPECT_TRUE(index.query_box(AABB(Vector3D(0, -1, 0), 5, 5, 5), -1, false).empty());
  EXPECT_EQ(index.query_box(AABB(Vector3D(0, -1, 0), 5, 5, 5), 3, false).size(), 1u);
}

TEST_F(GridBlocks, BoxesTouchingAtAnEdgeDoNotOverlap) {
  leaf({10, 0, 10}, {20, 1, 20});
  // The query ends at x = 10, exactly where the node begins, and the next one starts at x = 20,
  // where it ends. Overlap is strict, so neither finds it; reaching 10.5 does.
  EXPECT_TRUE(index.query_box(AABB(Vector3D(0, 0, 0), 10, 1, 30), 0, false).empty());
  EXPECT_TRUE(index.query_box(AABB(Vector3D(20, 0, 10), 5, 1, 5), 0, false).empty());
  EXPECT_EQ(index.query_box(AABB(Vector3D(0, 0, 0), 10.5f, 1, 30), 0, false).size(), 1u);
}

TEST_F(GridBlocks, ANodeWithoutParentIsReportedAndLogged) {
  RecordingLogger logger;
  auto* n = new TypedVolumeNode;
  n->set_box({1, 0, 1}, {2, 1, 2});
  n->set_name("orphan");
  // The tree is normally reached through a parent; it is set by hand to get a node that has one
  // without the other.
  n->set_tree(root.get());
  index.insert(n);
  // The missing parent must not cost the result: the node is still returned, and the query logs
  // the one step it had to skip.
  EXPECT_EQ(index.query_box(AABB(Vector3D(0, 0, 0), 5, 5, 5), 0, false).size(), 1u);
  const auto calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message,
            "Volume Node orphan has a NULL parent, the line "
            "'parent_volume_node->set_spatial_index_operation_id(" +
                std::to_string(index.get_operation_id()) + ")' could not be executed\n");
  EXPECT_EQ(calls[0].module, "Spatial Index");
  EXPECT_EQ(calls[0].level, Logger::ERROR_SEVERE);
  n->set_tree(nullptr);
  delete n;
}

TEST_F(GridBlocks, AnArrayQueryStopsAtItsMaximumButMarksTheRest) {
  for (int i = 0; i < 5; ++i) leaf({1, 0, 1}, {2, 1, 2});
  Scene::VolumeNode* array[2] = {};
  AABB box(Vector3D(0, 0, 0), 5, 5, 5);
  EXPECT_EQ(index.query_layer_boxes(array, 2, &box, 1, 0, false), 2u);
  // In append mode a query skips nodes marked by the one before. Zero results now mean that the
  // three nodes that didn't fit in the array were marked too, so the remainder can't be fetched by
  // asking again.
  index.set_append(true);
  EXPECT_EQ(index.query_layer_boxes(array, 2, &box, 1, 0, false), 0u);
}

TEST(GridLayers, LayersItCannotHoldAreRefused) {
  RecordingLogger logger;
  GridSpatialIndex index;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float cell;
    int32_t types, extent, side;
  };
  // NaN needs its own case because it compares false with everything, so a plain test for cell <=
  // 0 would let it through. The last entry has valid single values, but 32768 blocks a side
  // multiply to too many.
  const Case cases[] = {
      {0, 4, 100, 2},  {-1, 4, 100, 2}, {nan, 4, 100, 2}, {1, 0, 100, 2},
      {1, 65, 100, 2}, {1, 4, 0, 2},    {1, 4, 100, 0},   {1, 4, 1 << 15, 1},  // 2^30 blocks
  };
  for (const Case& c : cases) {
    EXPECT_EQ(index.add_layer(c.cell, c.types, 0, 0, c.extent, c.extent, c.side), -1);
  }
  EXPECT_EQ(index.get_layer_count(), 0u);
  EXPECT_EQ(count_lines(logger, "Invalid spatial index layer\n", "GridSpatialIndex"),
            std::size(cases));
  // The first accepted layer gets index 0, so the refused ones used up no numbers.
  EXPECT_EQ(index.add_layer(1, 4, 0, 0, 100, 100, 2), 0);

  // Without layers nothing is placed.
  GridSpatialIndex empty;
  TypedVolumeNode n;
  n.set_box({0, 0, 0}, {1, 1, 1});
  empty.insert(&n);
  EXPECT_EQ(empty.count_entries(), 0u);
  EXPECT_FALSE(n.get_spatial_object()->inserted);
}

TEST(GridLayers, WithoutAChooserNodesGoToLayerZeroAndBadAnswersAreClamped) {
  // Answers with a layer that doesn't exist and records the names it was asked about, copied into
  // strings.
  struct Far : Scene::LayerChooser {
    float get_culling_distance(int32_t) override { return 0; }
    int32_t get_layer(Scene::VolumeNode*, const char* name) override {
      names.push_back(name);
      return 7;
    }
    std::vector<std::string> names;
  };
  RecordingLogger logger;
  GridSpatialIndex index(10, 4, 0, 0, 100, 100, 2);
  index.add_layer(20, 4, 0, 0, 100, 100, 2);
  TypedVolumeNode a, b;
  a.set_box({0, 0, 0}, {1, 1, 1});
  b.set_box({0, 0, 0}, {1, 1, 1});
  index.insert(&a);
  EXPECT_EQ(a.get_spatial_layer(), 0);
  auto chooser = std::make_unique<Far>();
  // The index takes ownership of the chooser, so this plain pointer is good only while the index
  // keeps it.
  Far* far = chooser.get();
  index.set_layer_chooser(std::move(chooser));
  b.set_name("crate");
  index.insert(&b);
  index.insert(&a);  // filed again: its old entry goes first
  EXPECT_EQ(far->names, (std::vector<std::string>{"crate", "Node"}));
  // Layer 7 of 2 is clamped to the last one, 1.
  EXPECT_EQ(b.get_spatial_layer(), 1);
  EXPECT_EQ(index.get_object_count(), 2u);
  // Both b and the refiled a were clamped, yet the warning appears once.
  EXPECT_EQ(
      count_lines(logger, "Layer chooser answered layer 7 of 2, clamped\n", "GridSpatialIndex"),
      1u);
}

TEST(GridLayers, NodesOutlivingTheIndexForgetIt) {
  // Declared outside the block so that the index is destroyed first.
  TypedVolumeNode n;
  n.set_box({0, 0, 0}, {1, 1, 1});
  {
    GridSpatialIndex index(10, 4, 0, 0, 100, 100, 2);
    index.insert(&n);
  }
  EXPECT_EQ(n.get_spatial_object(), nullptr);
  EXPECT_EQ(n.get_spatial_index(), nullptr);
  // Moving a filed node updates its index, so a pointer left behind would be used here after the
  // index is gone.
  n.set_position(3, 0, 0);
}

}  // namespace
