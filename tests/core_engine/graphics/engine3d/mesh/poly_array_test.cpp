/*
 * Exercises PolyArray, a handle on a block of vertex streams that several arrays may share, and
 * checks who sees a change when one holder writes, appends, resets or splits off. Most tests build
 * their arrays with fill, which pushes through the stream accessors, and then compare counts and
 * stream addresses: an equal address means shared storage, a different one means a private copy.
 * Later tests cover the range of 16-bit indices, attribute comparison, accessor aliases and flags,
 * and the alignment and growth of a single stream.
 */
#include "core_engine/graphics/engine3d/mesh/poly_array.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/mesh/vertex_stream_flags.h"
#include "tests/support/recording_logger.h"

namespace {

// n vertices with every stream filled; indices 0..n-1 when `indexed`.
void fill(PolyArray& p, uint32_t n, bool indexed, float base = 0.0f) {
  // The accessors are taken once and held for the whole loop, so all pushes go to the streams that
  // p had on entry.
  auto positions = p.positions();
  auto normals = p.normals();
  auto colors = p.colors(0);
  auto skin = p.skin_weights();
  auto uv = p.texcoords(0);
  auto indices = p.indices();
  for (uint32_t i = 0; i < n; ++i) {
    // base shifts only positions and texture coordinates, so a test can tell which array a vertex
    // came from: with base 100, vertex 2 has x = 102, while its index is still 2.
    const float f = base + static_cast<float>(i);
    positions->push_back({f, f + 1, f + 2});
    normals->push_back({0, 1, 0});
    colors->push_back(RGBA_Color(i, 0, 0, 255));
    skin->push_back({{i, 0, 0, 0}, {1.0f, 0, 0}, 1});
    uv->push_back({f, -f});
    // Indices are 16 bits wide, so this cast is exact only up to i = 65535; the largest fill in
    // these tests uses 65000 vertices.
    if (indexed) indices->push_back(static_cast<uint16_t>(i));
  }
}

}  // namespace

// A new array already has one texture coordinate set, but an empty one: the set count is 1 while
// set 0 holds 0 coordinates. Colour stream 1 can be asked for its count as well, although nothing
// has filled it.
TEST(PolyArray, NewArrayDefaults) {
  PolyArray p(nullptr);
  EXPECT_EQ(p.get_texcoord_set_count(), 1u);
  EXPECT_EQ(p.get_vertex_count(), 0u);
  EXPECT_EQ(p.get_index_count(), 0u);
  EXPECT_FALSE(p.has_indices());
  EXPECT_FALSE(p.has_normals());
  EXPECT_EQ(p.get_color_count(0), 0u);
  EXPECT_EQ(p.get_color_count(1), 0u);
  EXPECT_EQ(p.get_texcoord_count(0), 0u);
  EXPECT_EQ(p.get_skin_count(), 0u);
  EXPECT_EQ(p.primitive_type, 2u);
  EXPECT_EQ(p.float_attribute, 1.0f);
  EXPECT_EQ(p.color_mode, 0u);
  EXPECT_EQ(p.color.red, 0);
  EXPECT_EQ(p.color.green, 0);
  EXPECT_EQ(p.color.blue, 0);
  EXPECT_EQ(p.color.alpha, 255);
}

// Once set, the vertex_count and index_count fields take precedence over the stream sizes: with
// five entries in each stream the array reports 3 vertices and 2 indices.
TEST(PolyArray, ExplicitCountsReplaceStreamCounts) {
  PolyArray p(nullptr);
  fill(p, 5, true);
  EXPECT_EQ(p.get_vertex_count(), 5u);
  EXPECT_EQ(p.get_index_count(), 5u);
  p.vertex_count = 3;
  p.index_count = 2;
  EXPECT_EQ(p.get_vertex_count(), 3u);
  EXPECT_EQ(p.get_index_count(), 2u);
  p.reset_vertex_data();
  // The explicit counts stay; the streams are new.
  EXPECT_TRUE(p.has_indices());
  // With an explicit count of 0 and an empty index stream, nothing is left from which has_indices
  // could answer true.
  p.index_count = 0;
  EXPECT_FALSE(p.has_indices());
}

// The reset gives p a new block instead of emptying the shared one, which is why copy still
// reports four vertices. Unlike a newly built array, p then has no texture coordinate set at all,
// so a query for set 0 has to answer 0 although the set does not exist.
TEST(PolyArray, ResetVertexDataLeavesNoSetAndOtherHoldersTheirBlock) {
  PolyArray p(nullptr);
  fill(p, 4, true);
  PolyArray copy(nullptr, p);
  p.reset_vertex_data();
  EXPECT_EQ(p.get_texcoord_set_count(), 0u);
  EXPECT_EQ(p.get_texcoord_count(0), 0u);
  EXPECT_EQ(p.get_vertex_count(), 0u);
  EXPECT_EQ(copy.get_vertex_count(), 4u);
  EXPECT_EQ(copy.get_texcoord_count(0), 4u);
  EXPECT_TRUE(p.other_data(copy));
}

// Growing from one set to three keeps the stream of set 0 and adds separate empty streams behind
// it; shrinking drops sets from the end. The address in first proves that set 0 is neither copied
// nor replaced on the way.
TEST(PolyArray, TexcoordSetCountKeepsTheFirstSets) {
  PolyArray p(nullptr);
  fill(p, 2, false);
  TexCoordStream* first = p.texcoords(0).get();
  p.set_texcoord_set_count(3);
  ASSERT_EQ(p.get_texcoord_set_count(), 3u);
  EXPECT_EQ(p.texcoords(0).get(), first);
  EXPECT_EQ(p.get_texcoord_count(1), 0u);
  EXPECT_NE(p.texcoords(1).get(), p.texcoords(2).get());
  // The flag of a set is the flag of set 0 shifted left by the set number, here by 2.
  EXPECT_EQ(p.texcoords(2).get_flag(), STREAM_TEXCOORD0 << 2);
  // Taken before the shrink so that the accessor has a reference of its own. The array's reference
  // goes with the set, which leaves a count of 1.
  auto held = p.texcoords(2);
  p.set_texcoord_set_count(1);
  EXPECT_EQ(p.get_texcoord_set_count(), 1u);
  EXPECT_EQ(p.texcoords(0).get(), first);
  EXPECT_EQ(p.get_texcoord_count(0), 2u);
  EXPECT_EQ(p.get_texcoord_count(2), 0u);
  // A released set lives on in its accessor.
  EXPECT_EQ(held->ref_count, 1);
}

// A copy refers to the same block, so a write through b shows in a. After make_unique b has its
// own block, but only positions, normals and skin weights are duplicated; indices, colours,
// texture coordinates and aux stream 0 are still the same objects, so writing into those in place
// would still reach a.
TEST(PolyArray, CopiesShareUntilMakeUnique) {
  PolyArray a(nullptr);
  fill(a, 3, true);
  PolyArray b(nullptr, a);
  EXPECT_TRUE(a.same_data(b));
  b.positions()->data()[0].x = 42.0f;
  EXPECT_EQ(a.positions()->data()[0].x, 42.0f);

  b.make_unique();
  EXPECT_TRUE(b.other_data(a));
  EXPECT_NE(a.positions().get(), b.positions().get());
  EXPECT_NE(a.normals().get(), b.normals().get());
  EXPECT_NE(a.skin_weights().get(), b.skin_weights().get());
  EXPECT_EQ(a.indices().get(), b.indices().get());
  EXPECT_EQ(a.colors(0).get(), b.colors(0).get());
  EXPECT_EQ(a.colors(1).get(), b.colors(1).get());
  EXPECT_EQ(a.texcoords(0).get(), b.texcoords(0).get());
  EXPECT_EQ(a.aux_stream0().get(), b.aux_stream0().get());
  EXPECT_EQ(b.positions()->data()[0].x, 42.0f);
  EXPECT_EQ(b.get_skin_count(), 3u);

  // fill gave vertex 1 the position (1, 2, 3), a normal with y = 1 and a first weight of 1. Those
  // are the values a must still show after b changes its own copies.
  b.positions()->data()[1].y = -1.0f;
  b.normals()->data()[1].y = -1.0f;
  b.skin_weights()->data()[1].weight[0] = 0.5f;
  EXPECT_EQ(a.positions()->data()[1].y, 2.0f);
  EXPECT_EQ(a.normals()->data()[1].y, 1.0f);
  EXPECT_EQ(a.skin_weights()->data()[1].weight[0], 1.0f);

  // Sole holder: nothing changes.
  PolyArrayData* block = b.get_data();
  Vector3Stream* positions = b.positions().get();
  b.make_unique();
  EXPECT_EQ(b.get_data(), block);
  EXPECT_EQ(b.positions().get(), positions);
}

// The indices of the appended array count from its own first vertex, so append adds the target's
// vertex count to them: behind four vertices, 0, 1, 2 become 4, 5, 6.
TEST(PolyArray, AppendShiftsIndicesByTheVertexCount) {
  PolyArray target(nullptr);
  fill(target, 4, true);
  PolyArray more(nullptr);
  fill(more, 3, true, 100.0f);
  ASSERT_TRUE(target.append(more));
  EXPECT_EQ(target.get_vertex_count(), 7u);
  EXPECT_EQ(target.get_normal_count(), 7u);
  EXPECT_EQ(target.get_color_count(0), 7u);
  EXPECT_EQ(target.get_skin_count(), 7u);
  EXPECT_EQ(target.get_texcoord_count(0), 7u);
  const std::vector<uint16_t> expected = {0, 1, 2, 3, 4, 5, 6};
  auto indices = target.indices();
  EXPECT_EQ(std::vector<uint16_t>(indices->begin(), indices->end()), expected);
  EXPECT_EQ(target.positions()->data()[4].x, 100.0f);
  EXPECT_EQ(target.texcoords(0)->data()[6].x, 102.0f);

  // Onto itself: every stream doubles.
  ASSERT_TRUE(target.append(target));
  EXPECT_EQ(target.get_vertex_count(), 14u);
  // The offset has to be the vertex count from before the append: old index 6 plus 7 gives 13.
  // Vertex 11 is the second copy of vertex 4, whose x is 100.
  EXPECT_EQ(target.indices()->data()[13], 13);
  EXPECT_EQ(target.positions()->data()[11].x, 100.0f);
}

// After make_unique the two arrays still share indices, colours and texture coordinates, so append
// has to give copy its own streams before growing them. Otherwise the original would keep three
// positions but report five indices.
TEST(PolyArray, AppendToACopyMadeUniqueLeavesTheOriginal) {
  PolyArray original(nullptr);
  fill(original, 3, true);
  PolyArray more(nullptr);
  fill(more, 2, true);
  PolyArray copy(nullptr, original);
  copy.make_unique();
  ASSERT_TRUE(copy.append(more));
  EXPECT_EQ(copy.get_vertex_count(), 5u);
  EXPECT_EQ(copy.get_index_count(), 5u);
  EXPECT_EQ(copy.get_color_count(0), 5u);
  EXPECT_EQ(copy.get_texcoord_count(0), 5u);
  // The streams make_unique left shared were not grown under the original.
  EXPECT_EQ(original.get_vertex_count(), 3u);
  EXPECT_EQ(original.get_index_count(), 3u);
  EXPECT_EQ(original.get_color_count(0), 3u);
  EXPECT_EQ(original.get_color_count(1), 0u);
  EXPECT_EQ(original.get_texcoord_count(0), 3u);
  EXPECT_EQ(original.get_skin_count(), 3u);

  // Holders of one block all see an append.
  PolyArray sharer(nullptr, copy);
  // Here sharer and copy hold the same block, and append does not split it: the five indices plus
  // two more appear as seven through both handles.
  ASSERT_TRUE(copy.append(more));
  EXPECT_TRUE(sharer.same_data(copy));
  EXPECT_EQ(sharer.get_index_count(), 7u);
  EXPECT_EQ(sharer.get_texcoord_count(0), 7u);
}

// A 16-bit index reaches vertices 0 to 65535, so a result above 65536 vertices is refused if
// either side has indices. A refusal is all or nothing: append returns false, logs one message and
// leaves the stream sizes as they were.
TEST(PolyArray, IndexedAppendPastTheIndexRangeIsRefused) {
  struct Case {
    uint32_t have;
    bool have_indexed;
    uint32_t add;
    bool add_indexed;
    bool accepted;
  };
  const Case cases[] = {
      {65000, true, 536, true, true},    // exactly 65536 vertices
      {65000, true, 537, true, false},   // one past
      {65000, false, 537, true, false},  // the appended indices would wrap
      {65000, true, 537, false, false},  // an indexed result past the range
      {65000, false, 537, false, true},  // no indices: nothing to wrap
  };
  for (const Case& c : cases) {
    PolyArray target(nullptr);
    fill(target, c.have, c.have_indexed);
    PolyArray more(nullptr);
    fill(more, c.add, c.add_indexed);
    // Read before the append because the expected count differs by case: 65000 for an indexed
    // target, 0 for one filled without indices.
    const uint32_t indices_before = target.get_index_count();
    RecordingLogger logger;
    EXPECT_EQ(target.append(more), c.accepted) << c.have << "+" << c.add;
    auto calls = logger.take();
    if (c.accepted) {
      EXPECT_TRUE(calls.empty());
      EXPECT_EQ(target.get_vertex_count(), c.have + c.add);
      continue;
    }
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].message, "PolyArray::append: result would pass 65536 vertices, refused\n");
    EXPECT_EQ(calls[0].module, "Mesh");
    EXPECT_EQ(calls[0].level, Logger::ERROR_MINOR);
    EXPECT_EQ(target.get_vertex_count(), c.have);
    EXPECT_EQ(target.get_skin_count(), c.have);
    EXPECT_EQ(target.get_texcoord_count(0), c.have);
    EXPECT_EQ(target.get_index_count(), indices_before);
  }
}

// Compares primitive type, float, colour mode and the four colour channels by value and leaves the
// explicit counts out. Each case changes one field of a new array and asks in both directions,
// since the answer must not depend on which side is called.
TEST(PolyArray, SameAttributes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    void (*change)(PolyArray&);
    bool same;
  };
  const Case cases[] = {
      {"unchanged", [](PolyArray&) {}, true},
      {"NaN float",
       [](PolyArray& p) { p.float_attribute = std::numeric_limits<float>::quiet_NaN(); }, false},
      {"float", [](PolyArray& p) { p.float_attribute = 0.5f; }, false},
      {"primitive", [](PolyArray& p) { p.primitive_type = PolyArray::PRIM_TRIANGLES; }, false},
      {"colour mode", [](PolyArray& p) { p.color_mode = 1; }, false},
      {"red", [](PolyArray& p) { p.color.red = 1; }, false},
      {"green", [](PolyArray& p) { p.color.green = 1; }, false},
      {"blue", [](PolyArray& p) { p.color.blue = 1; }, false},
      {"alpha", [](PolyArray& p) { p.color.alpha = 1; }, false},
      {"counts only", [](PolyArray& p) { p.vertex_count = 9; }, true},
  };
  for (const Case& c : cases) {
    PolyArray a(nullptr);
    PolyArray b(nullptr);
    c.change(b);
    EXPECT_EQ(a.same_attributes(b), c.same) << c.what;
    EXPECT_EQ(b.same_attributes(a), c.same) << c.what;
  }
  PolyArray both(nullptr);
  // NaN is unequal even to itself, so this array does not match itself. A shortcut for equal
  // addresses or a bytewise comparison would break that.
  both.float_attribute = nan;
  EXPECT_FALSE(both.same_attributes(both));
}

TEST(PolyArray, AccessorsAliasesAndFlags) {
  PolyArray p(nullptr);
  struct Case {
    const char* what;
    const void* stream;
    uint32_t flag;
    const void* alias;
  };
  // The table keeps raw addresses after the temporary accessors are gone; they stay valid because
  // the block of p still holds the streams.
  const Case cases[] = {
      {"positions", p.positions().get(), p.positions().get_flag(), nullptr},
      {"normals", p.normals().get(), p.normals().get_flag(), nullptr},
      {"colour 0", p.colors(0).get(), p.colors(0).get_flag(), p.colours_for_write(0).get()},
      {"colour 1", p.colors(1).get(), p.colors(1).get_flag(), p.colours_for_write(1).get()},
      {"texcoord 0", p.texcoords(0).get(), p.texcoords(0).get_flag(), nullptr},
      {"indices", p.indices().get(), p.indices().get_flag(), p.stream_slot0().get()},
      {"skin", p.skin_weights().get(), p.skin_weights().get_flag(), p.stream_slot3().get()},
      {"aux 0", p.aux_stream0().get(), p.aux_stream0().get_flag(), nullptr},
      {"aux 1", p.aux_stream1().get(), p.aux_stream1().get_flag(), nullptr},
  };
  // Matched with cases by position, so both lists must keep the same order.
  const uint32_t flags[] = {STREAM_POSITION, STREAM_NORMAL,    STREAM_COLOR0,
                            STREAM_COLOR1,   STREAM_TEXCOORD0, STREAM_INDEX,
                            STREAM_SKIN,     STREAM_AUX0,      STREAM_AUX1};
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].flag, flags[i]) << cases[i].what;
    if (cases[i].alias) {
      EXPECT_EQ(cases[i].alias, cases[i].stream) << cases[i].what;
    }
    // Comparing each row with the earlier ones covers every pair once and shows that no two
    // accessors return the same stream.
    for (size_t j = 0; j < i; ++j) EXPECT_NE(cases[i].stream, cases[j].stream) << cases[i].what;
  }
  // An accessor remembers the array it was asked from, while the slot stored in the block has no
  // source.
  EXPECT_EQ(p.positions().get_source(), &p);
  EXPECT_EQ(p.get_position_slot().get_source(), nullptr);
  EXPECT_EQ(p.get_index_slot().get(), p.indices().get());
  EXPECT_EQ(p.get_skin_slot().get(), p.skin_weights().get());
  EXPECT_EQ(p.get_color_slot(1).get(), p.colors(1).get());
  EXPECT_EQ(&p.get_texcoord_slots(), &p.get_data()->texcoords);

  PolyArray copy(nullptr, p);
  EXPECT_FALSE(copy.differs(p));
  // The two arrays hold equal values at this point, yet they count as different: differs looks at
  // which data is held and not at its content.
  copy.make_unique();
  EXPECT_TRUE(copy.differs(p));

  // Writes through the second names and reads through the first, which works only if both refer to
  // the same field.
  p.level_value = 0.25f;
  p.colour_mode = 2;
  p.colour = RGBA_Color(1, 2, 3, 4);
  EXPECT_EQ(p.float_attribute, 0.25f);
  EXPECT_EQ(p.color_mode, 2u);
  EXPECT_EQ(p.color.blue, 3);
  // The aliases of an assigned array are its own fields.
  PolyArray assigned(nullptr);
  assigned = p;
  EXPECT_EQ(&assigned.level_value, &assigned.float_attribute);
  EXPECT_EQ(assigned.level_value, 0.25f);
  EXPECT_TRUE(assigned.same_data(p));
}

// Clearing swaps in new streams instead of emptying the old ones, so the position stream changes
// its address. Indices and skin weights keep theirs and their contents.
TEST(PolyArrayData, ClearVertexStreamsKeepsIndicesAndSkin) {
  PolyArray p(nullptr);
  fill(p, 3, true);
  p.set_texcoord_set_count(2);
  PolyArrayData& data = *p.get_data();
  IndexStream* indices = data.indices.get();
  SkinWeightStream* skin = data.skin_weights.get();
  Vector3Stream* positions = data.positions.get();
  data.clear_vertex_streams();
  EXPECT_EQ(data.indices.get(), indices);
  EXPECT_EQ(data.skin_weights.get(), skin);
  EXPECT_NE(data.positions.get(), positions);
  EXPECT_EQ(p.get_vertex_count(), 0u);
  EXPECT_EQ(p.get_color_count(0), 0u);
  ASSERT_EQ(data.texcoords.size(), 2u);
  // Both sets now point to one empty stream, unlike the separate streams that
  // set_texcoord_set_count makes.
  EXPECT_EQ(data.texcoords[0].get(), data.texcoords[1].get());
  EXPECT_TRUE(data.texcoords[0]->empty());

  data.detach_skin_weights();
  EXPECT_NE(data.skin_weights.get(), skin);
  EXPECT_EQ(data.skin_weights->size(), 3u);
}

// Data must lie on a 16-byte boundary after every push, even when the storage has just moved. Each
// growth at least doubles the capacity, so the cost of copying stays proportional to the number of
// pushes.
TEST(VertexStream, StorageIsAlignedAndGrowsByDoubling) {
  auto s = CountedPtr<Vector3Stream>::adopt(new Vector3Stream());
  size_t last_capacity = 0;
  for (int i = 0; i < 100; ++i) {
    s->push_back({static_cast<float>(i), 0, 0});
    EXPECT_EQ(reinterpret_cast<uintptr_t>(s->data()) % 16, 0u);
    if (s->capacity() != last_capacity) {
      EXPECT_GE(s->capacity(), 2 * last_capacity);
      last_capacity = s->capacity();
    }
  }
  // A range one past the room reserves exactly what it needs.
  const size_t before = s->size();
  // One element more than the free room forces a growth. If 100 of 128 places were used, extra
  // would have 29 elements and the new capacity would be 129, not 256.
  const std::vector<Vector3D> extra(s->capacity() - before + 1);
  s->append(extra.data(), extra.size());
  EXPECT_EQ(s->capacity(), before + extra.size());
  auto copy = s->copy();
  EXPECT_EQ(copy->size(), s->size());
  EXPECT_EQ(copy->get_byte_size(), s->size() * 12);
  EXPECT_EQ((*copy)[99].x, 99.0f);
}
