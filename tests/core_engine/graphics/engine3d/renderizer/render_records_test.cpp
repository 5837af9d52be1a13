/*
 * Checks the renderer's record types: the draw state filled from a material, light lists and sets,
 * draw operations, geometry chunks, and the render list that turns operations into draw items.
 * Each test builds its own objects, so the tests can run in any order. Heap objects are handed to
 * CountedPtr through adopt, which takes over the reference they are created with. The render list
 * test compares shared live counters with readings taken at its start instead of with fixed
 * numbers.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core_engine/graphics/engine3d/renderer/material_state.h"
#include "core_engine/graphics/engine3d/renderizer/custom_render_instance.h"
#include "core_engine/graphics/engine3d/renderizer/geometry_chunk.h"
#include "core_engine/graphics/engine3d/renderizer/instance_render_state.h"
#include "core_engine/graphics/engine3d/renderizer/light_index_list.h"
#include "core_engine/graphics/engine3d/renderizer/light_set.h"
#include "core_engine/graphics/engine3d/renderizer/render_list.h"
#include "core_engine/graphics/engine3d/renderizer/render_operation.h"
#include "core_engine/graphics/engine3d/renderizer/render_record_constants.h"
#include "core_engine/graphics/engine3d/types/light.h"
#include "tests/support/memory_index_buffer.h"
#include "tests/support/memory_vertex_buffer.h"

namespace {

std::vector<float> values(const Vector4D& v) {
  return {v.x, v.y, v.z, v.w};
}

TEST(InstanceRenderState, NewStateDefaults) {
  InstanceRenderState s;
  EXPECT_EQ(values(s.color), (std::vector<float>{1, 1, 1, 1}));
  EXPECT_EQ(values(s.secondary_color), (std::vector<float>{1, 1, 1, 1}));
  EXPECT_EQ(s.priority, 0u);
  EXPECT_EQ(s.texture_stage, -1);
  EXPECT_TRUE(s.parameter_overrides.empty());
  EXPECT_EQ(s.painting_colors, nullptr);
  // The 16-byte alignment must hold for a local object and for one from new, since the two get
  // their storage in different ways.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&s) % 16, 0u);
  auto heap = CountedPtr<InstanceRenderState>::adopt(new InstanceRenderState());
  EXPECT_EQ(reinterpret_cast<uintptr_t>(heap.get()) % 16, 0u);
}

TEST(InstanceRenderState, ApplyMaterialState) {
  struct Case {
    const char* name;
    void (*setup)(MaterialState&);
    std::vector<float> color;
    uint8_t transparent;
    std::vector<float> secondary;
  };
  // Channels are bytes divided by 255, so 51 becomes 0.2 and 102 becomes 0.4. An alpha below 1,
  // from either the separate alpha or the colour's own, sets transparent to 1. With the secondary
  // colour off, the result is {1, 1, 1, 0}, not the {1, 1, 1, 1} a new state starts with, so
  // applying a material writes that field either way.
  const Case cases[] = {
      {"colour off, alpha 128",
       [](MaterialState& m) {
         m.alpha_enabled = true;
         m.alpha = 128;
       },
       {1, 1, 1, 128 / 255.0f},
       1,
       {1, 1, 1, 0}},
      {"colour alpha under 255",
       [](MaterialState& m) {
         m.color_enabled = true;
         m.color = RGBA_Color{255, 0, 51, 102};
       },
       {1, 0, 0.2f, 0.4f},
       1,
       {1, 1, 1, 0}},
      {"opaque, secondary colour on",
       [](MaterialState& m) {
         m.secondary_color_enabled = true;
         m.secondary_color = RGBA_Color{0, 255, 0, 255};
       },
       {1, 1, 1, 1},
       0,
       {0, 1, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MaterialState m;
    m.render_value = 7;
    c.setup(m);
    InstanceRenderState s;
    s.apply_material_state(&m);
    ASSERT_EQ(values(s.color).size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(values(s.color)[i], c.color[i]);
    EXPECT_EQ(s.transparent, c.transparent);
    // Only transparent follows the material; transparent_requested is a separate field and must
    // stay 0 even when the alpha is below 1.
    EXPECT_EQ(s.transparent_requested, 0);
    EXPECT_EQ(values(s.secondary_color), c.secondary);
    EXPECT_EQ(s.priority, 7u);
  }
  InstanceRenderState s;
  // A null material is accepted and leaves the priority at its default.
  s.apply_material_state(nullptr);
  EXPECT_EQ(s.priority, 0u);
}

TEST(InstanceRenderState, TextureMatrixStage) {
  struct Case {
    int64_t stage;
    size_t left;
  };
  // A valid stage resizes the list to stage + 1 entries, whichever way that goes: from 5 matrices,
  // stage 2 cuts it to 3 and stage 7 grows it to 8. Stages -1 and 40 are out of range and leave
  // all 5 in place.
  const Case cases[] = {{2, 3}, {7, 8}, {-1, 5}, {40, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage);
    MaterialState m;
    m.texture_matrix_enabled = true;
    // The field is unsigned, so -1 arrives as 0xFFFFFFFF and has to be rejected as too large, not
    // as negative.
    m.texture_matrix_stage = static_cast<uint32_t>(c.stage);
    m.texture_matrix.load_identity();
    m.texture_matrix.m[12] = 3.0f;
    InstanceRenderState s;
    s.texture_matrices.resize(5);
    s.apply_material_state(&m);
    EXPECT_EQ(s.texture_matrices.size(), c.left);
    // Skips the rejected stages, which would index past the end of the list here.
    if (c.stage >= 0 && c.stage < 16) {
      EXPECT_EQ(s.texture_matrices[c.stage].m[12], 3.0f);
    }
  }
}

TEST(LightRecords, IndexListAndSet) {
  LightIndexList list;
  // One add more than the list holds: the thirteenth is dropped and the size stays at 12.
  for (uint32_t i = 0; i < 13; ++i) list.add(i);
  EXPECT_EQ(list.indices.size(), 12u);
  list.reset();
  EXPECT_TRUE(list.indices.empty());
  // reset empties the list but keeps its storage, so refilling it needs no new allocation.
  EXPECT_GE(list.indices.capacity(), 12u);

  Light directional, point;
  directional.set_type(1);
  point.set_type(0);
  Matrix4D m;
  m.load_identity();
  LightSet set;
  // The returned slot numbers reserve 0 and 1 ahead of the other lights: the directional light
  // gets 0, while the first point light gets 2 although only one light was added before it. Adding
  // the same point light again takes a new slot, 3, as duplicates are not merged.
  EXPECT_EQ(set.add(&directional, m, 0), 0u);
  EXPECT_EQ(set.add(&point, m, 1), 2u);
  EXPECT_EQ(set.add(&point, m, 1), 3u);
  // Slot numbers of other lights are offset by 2 from their place in other_lights, so slot 3 is
  // entry 1.
  EXPECT_EQ(set.other_lights[3 - 2].flag, 1);
}

TEST(RenderOperation, ArgumentOrderAndClone) {
  // All five numbers differ so that a swapped argument shows up. The start index comes before the
  // vertex count: 3 is start_index and 4 is vertex_count.
  RenderOperation op("s", 1, 2, 3, 4, 5);
  EXPECT_EQ(op.primitive_count, 1u);
  EXPECT_EQ(op.index_count, 2u);
  EXPECT_EQ(op.vertex_count, 4u);
  EXPECT_EQ(op.start_index, 3u);
  EXPECT_EQ(op.base_vertex_index, 5u);
  EXPECT_EQ(op.mode, 0u);
  op.mode = RenderOperation::MODE_SECONDARY_GROUP;
  auto copy = op.clone();
  auto* c = static_cast<RenderOperation*>(copy.get());
  EXPECT_EQ(c->name, "s");
  EXPECT_EQ(c->mode, 1u);
  EXPECT_EQ(c->vertex_count, 4u);
  // The clone starts with its own count of one holder and does not take over the source's.
  EXPECT_EQ(c->ref_count, 1);
}

TEST(GeometryChunk, CloneSharesOrCopiesBuffers) {
  GeometryChunk chunk(GeometryChunk::PRIM_TRIANGLES, nullptr);
  chunk.index_buffer = CountedPtr<IndexBuffer>::adopt(new MemoryIndexBuffer());
  auto vb = CountedPtr<VertexBuffer>::adopt(new MemoryVertexBuffer());
  std::vector<uint8_t> data(32 * 3);
  // The 96 bytes all differ, so a shifted or partial copy would fail the comparison below.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  StreamInfo info;
  info.element_size = 32;
  info.vertex_count = 3;
  ASSERT_TRUE(vb->init(info, data.data(), 0));
  chunk.vertex_buffer = vb;
  chunk.vertex_count = 3;
  chunk.index_count = 6;

  auto deep = chunk.clone(true);
  // Even a deep clone shares the index buffer; only the vertex buffer is duplicated.
  EXPECT_EQ(deep->index_buffer.get(), chunk.index_buffer.get());
  ASSERT_TRUE(deep->vertex_buffer);
  EXPECT_NE(deep->vertex_buffer.get(), vb.get());
  uint32_t a = 0, b = 0;
  auto from = vb->read_back(a);
  auto to = deep->vertex_buffer->read_back(b);
  // Must stop the test on a mismatch, because the memcmp below reads a bytes from both blocks.
  ASSERT_EQ(a, b);
  EXPECT_EQ(std::memcmp(from.get(), to.get(), a), 0);
  EXPECT_EQ(deep->vertex_count, 3u);
  EXPECT_EQ(deep->kind, 5u);

  auto shallow = chunk.clone(false);
  EXPECT_EQ(shallow->index_buffer.get(), chunk.index_buffer.get());
  EXPECT_EQ(shallow->vertex_buffer.get(), vb.get());
}

// Operation i gets i as its primitive count; the other counts are zero, as the list tests look
// only at pointers and sizes.
std::vector<CountedPtr<RenderOperation>> make_ops(int n) {
  std::vector<CountedPtr<RenderOperation>> ops;
  for (int i = 0; i < n; ++i) {
    ops.push_back(CountedPtr<RenderOperation>::adopt(new RenderOperation("op", i, 0, 0, 0, 0)));
  }
  return ops;
}

TEST(RenderList, ItemListsAndCounters) {
  const int32_t lists_before = RenderList::get_live_count();
  const uint32_t items_before = CustomRenderInstance::get_alive_count();
  {
    auto list = CountedPtr<RenderList>::adopt(new RenderList());
    EXPECT_EQ(RenderList::get_live_count(), lists_before + 1);
    // The chunk and light indices are set before the operations, because the items built by
    // set_operations are expected to carry both.
    list->chunk = CountedPtr<GeometryChunk>::adopt(new GeometryChunk(5, nullptr));
    list->light_indices.add(4);
    list->light_indices.add(9);
    list->set_operations(make_ops(3));
    EXPECT_EQ(list->operation_count, 3u);
    // Each operation gets one item in slot 0 and another in slot 1, so 3 operations make 6 items.
    for (int slot = 0; slot < 2; ++slot) {
      ASSERT_EQ(list->items[slot].size(), 3u);
      for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(list->items[slot][i]->operation, list->operations[i].get());
        EXPECT_EQ(list->items[slot][i]->chunk, list->chunk.get());
      }
    }
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(list->operations[i]->owner_list, list.get());
      EXPECT_EQ(list->items[0][i]->state->light_indices.indices, (std::vector<uint32_t>{4, 9}));
    }
    for (int slot = 2; slot < kPrimaryItemListCount; ++slot) EXPECT_TRUE(list->items[slot].empty());
    EXPECT_EQ(CustomRenderInstance::get_alive_count(), items_before + 6);

    // A second call replaces the earlier items and frees them: 2 operations in 2 slots leave 4
    // alive, not 10.
    list->set_operations(make_ops(2));
    EXPECT_EQ(list->items[0].size(), 2u);
    EXPECT_EQ(list->items[1].size(), 2u);
    EXPECT_EQ(CustomRenderInstance::get_alive_count(), items_before + 4);

    // Secondary operations get one item each in a list of their own. Slots 0 and 1 stay as they
    // were, and the new items do not receive the list's light indices.
    list->set_secondary_operations(make_ops(4));
    EXPECT_EQ(list->secondary_operation_count, 4u);
    EXPECT_EQ(list->secondary_items.size(), 4u);
    EXPECT_EQ(list->items[0].size(), 2u);
    EXPECT_TRUE(list->secondary_items[0]->state->light_indices.indices.empty());

    LightIndexList lights;
    lights.value = 3;
    lights.add(1);
    list->set_light_indices(&lights);
    // Null is ignored: the indices from the call before must survive, both in the list and in its
    // existing items.
    list->set_light_indices(nullptr);
    EXPECT_EQ(list->light_indices.indices, (std::vector<uint32_t>{1}));
    for (int slot = 0; slot < 2; ++slot) {
      for (const auto& item : list->items[slot]) {
        EXPECT_EQ(item->state->light_indices.indices, (std::vector<uint32_t>{1}));
        EXPECT_EQ(item->state->light_indices.value, 3u);
      }
    }
  }
  // Leaving the block drops the last holder of the list, which must take all its items with it.
  EXPECT_EQ(RenderList::get_live_count(), lists_before);
  EXPECT_EQ(CustomRenderInstance::get_alive_count(), items_before);
}

TEST(RenderList, PassModeTable) {
  // Only mode 1 selects item list 1; the other modes tried, including values far outside the small
  // range, fall back to list 0.
  for (uint32_t mode : {0u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 100u, 0xFFFFu, 0xFFFFFFFFu}) {
    EXPECT_EQ(get_pass_item_list(mode), 0) << mode;
  }
  EXPECT_EQ(get_pass_item_list(1), 1);
}

}  // namespace
