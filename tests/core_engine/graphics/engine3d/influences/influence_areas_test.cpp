/*
 * Checks how lists of named, valued polygon areas are written to and read from byte buffers, and
 * how the list answers queries and copies. Helpers build the same polygon either as an area or as
 * raw fields, so tests can compare a round trip or feed hand-made blocks with cut ends, oversized
 * counts or bad indices. Two readers are covered: the list's own block reader, which knows an
 * oldest and a newer layout, and read_influence_areas, whose list puts the kind first and the name
 * last. Both keep areas read before an exception and skip an area with a bad triangle index.
 */
#include "core_engine/graphics/engine3d/influences/influence_areas.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/influences/read_influence_areas.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/math/volumes/polygon_volume.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "tests/support/recording_logger.h"

namespace {

using Triangle = PolygonVolume::Triangle;

// Plain arrays from which both an area and its written bytes are made. There is one normal per
// triangle, or none at all for a volume whose normals are missing.
struct Polygon {
  std::vector<Vector3D> vertices;
  std::vector<Triangle> triangles;
  std::vector<Vector3D> normals;
};

// A tetrahedron-like fan whose coordinates depend on `k`.
Polygon polygon_of(float k, bool with_normals = true) {
  Polygon p;
  p.vertices = {{0, 0, 0}, {k, 0, 0}, {0, k, 0}, {0, 0, k}};
  p.triangles = {{{0, 2, 1}}, {{0, 1, 3}}, {{0, 3, 2}}, {{1, 2, 3}}};
  if (with_normals) {
    for (const auto& t : p.triangles) {
      Vector3D n;
      n.set_as_normal_of(p.vertices[t.index[0]], p.vertices[t.index[1]], p.vertices[t.index[2]]);
      p.normals.push_back(n);
    }
  }
  return p;
}

CountedPtr<InfluenceArea> area_of(const std::string& name, const Polygon& p, int32_t value) {
  auto volume = std::make_unique<PolygonVolume>();
  volume->set_vertices(p.vertices);
  volume->set_triangles(p.triangles);
  if (!volume->set_normals(p.normals)) volume->compute_normals();
  return CountedPtr<InfluenceArea>::adopt(new InfluenceArea(name, std::move(volume), value));
}

void write_points(DynamicBuffer& out, const std::vector<Vector3D>& points) {
  // The count goes first as a packed number, then three floats per point. An empty list is just a
  // zero count, which is how missing normals look in a block.
  out.write_packed_uint(static_cast<uint32_t>(points.size()));
  for (const auto& v : points) {
    out.write_float(v.x);
    out.write_float(v.y);
    out.write_float(v.z);
  }
}

// The polygon fields shared by both layouts.
void write_polygon(DynamicBuffer& out, const Polygon& p) {
  write_points(out, p.vertices);
  out.write_packed_uint(static_cast<uint32_t>(p.triangles.size()));
  for (const auto& t : p.triangles) {
    for (uint16_t i : t.index) out.write_packed_uint(i);
  }
  write_points(out, p.normals);
}

// The cast is unchecked, so pass only areas that hold a PolygonVolume, not one like the box area
// further down.
const PolygonVolume& polygon(const InfluenceArea& area) {
  return static_cast<const PolygonVolume&>(*area.volume);
}

void expect_same_points(const std::vector<Vector3D>& a, const std::vector<Vector3D>& b) {
  // Stops this helper before a shorter list is indexed past its end, but the calling test goes on.
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_TRUE(a[i].cmp(b[i])) << i;
  }
}

void expect_same_triangles(const std::vector<Triangle>& a, const std::vector<Triangle>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    for (int k = 0; k < 3; ++k) EXPECT_EQ(a[i].index[k], b[i].index[k]) << i;
  }
}

std::unique_ptr<DynamicBuffer> two_area_block() {
  InfluenceAreas areas;
  areas.add_area(area_of("hand", polygon_of(1.0f), 7));
  areas.add_area(area_of("head", polygon_of(2.5f), 300));
  return areas.write();
}

DynamicBuffer wrap(const std::vector<uint8_t>& bytes) {
  return DynamicBuffer(bytes.data(), bytes.size());
}

}  // namespace

TEST(InfluenceAreas, WriteThenReadGivesEqualAreas) {
  InfluenceAreas written;
  written.add_area(area_of("hand", polygon_of(1.0f), 7));
  written.add_area(area_of("head", polygon_of(2.5f), 300));
  auto block = written.write();
  ASSERT_GE(block->size, 2u);
  // The zero in front tells this layout from the oldest one, which begins with its area count.
  EXPECT_EQ(block->data[0], 0x00);
  EXPECT_EQ(block->data[1], 0x08);

  InfluenceAreas read;
  read.read(*block);
  EXPECT_EQ(block->position, block->size);
  ASSERT_EQ(read.get_area_count(), 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    const InfluenceArea& a = *written.get_area(i);
    const InfluenceArea& b = *read.get_area(i);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.value, b.value);
    expect_same_points(polygon(a).get_vertices(), polygon(b).get_vertices());
    expect_same_triangles(polygon(a).get_triangles(), polygon(b).get_triangles());
    expect_same_points(polygon(a).get_normals(), polygon(b).get_normals());
  }
}

TEST(InfluenceAreas, WriteComputesMissingNormalsAndSkipsOtherVolumes) {
  RecordingLogger logger;
  InfluenceAreas written;
  auto bare = std::make_unique<PolygonVolume>();
  const Polygon p = polygon_of(1.0f, false);
  bare->set_vertices(p.vertices);
  bare->set_triangles(p.triangles);
  written.add_area(CountedPtr<InfluenceArea>::adopt(new InfluenceArea("bare", std::move(bare), 1)));
  auto box = std::make_unique<BoxVolume>();
  box->set(Vector3D(0, 0, 0), Vector3D(1, 1, 1));
  written.add_area(CountedPtr<InfluenceArea>::adopt(new InfluenceArea("box", std::move(box), 2)));
  written.add_area(area_of("last", polygon_of(3.0f), 3));

  // The box is logged and left out, and the stored count must leave it out too: with a count of 3
  // the reader would look for a third area past the end.
  auto block = written.write();
  auto calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, "Unimplemented volume\n");
  EXPECT_EQ(calls[0].module, "InfluenceAreas");
  EXPECT_EQ(calls[0].level, Logger::ERROR_SEVERE);
  // Writing left the area without normals.
  EXPECT_EQ(polygon(*written.get_area(0)).get_normal_count(), 0u);

  InfluenceAreas read;
  read.read(*block);
  // Silence here shows that the block held computed normals for the bare area, since absent ones
  // would be logged on reading.
  EXPECT_TRUE(logger.take().empty());
  ASSERT_EQ(read.get_area_count(), 2u);
  EXPECT_EQ(read.get_area(0)->name, "bare");
  EXPECT_EQ(polygon(*read.get_area(0)).get_normal_count(), 4u);
  EXPECT_EQ(read.get_area(1)->name, "last");
  EXPECT_EQ(read.get_area(1)->value, 3);
}

TEST(InfluenceAreas, SingleZeroAtTheEndIsAnEmptyList) {
  InfluenceAreas areas;
  // An area already in the list shows that reading replaces the content instead of adding to it.
  areas.add_area(area_of("old", polygon_of(1.0f), 1));
  std::vector<uint8_t> bytes = {0x00};
  DynamicBuffer in = wrap(bytes);
  areas.read(in);
  EXPECT_EQ(areas.get_area_count(), 0u);
  EXPECT_EQ(in.position, 1u);
}

TEST(InfluenceAreas, OldestLayoutHasNoValues) {
  DynamicBuffer block;
  // The count comes first with no zero before it. Each area is then a name, a 32-bit kind and the
  // polygon; no value is stored, so the areas get 0.
  block.write_packed_uint(2);
  for (const char* name : {"left", "right"}) {
    block.write_string(name);
    block.write_int32(3);
    write_polygon(block, polygon_of(1.0f));
  }
  block.position = 0;
  InfluenceAreas areas;
  areas.read(block);
  ASSERT_EQ(areas.get_area_count(), 2u);
  EXPECT_EQ(areas.get_area(0)->name, "left");
  EXPECT_EQ(areas.get_area(1)->name, "right");
  EXPECT_EQ(areas.get_area(0)->value, 0);
  EXPECT_EQ(areas.get_area(1)->value, 0);
  EXPECT_EQ(block.position, block.size);
}

TEST(InfluenceAreas, MissingNormalsAreLoggedAndComputed) {
  DynamicBuffer block;
  // The newer layout by hand: a zero, a 2 and the area count, then for each area its name, 32-bit
  // kind, packed value and polygon.
  block.write_packed_uint(0);
  block.write_packed_uint(2);
  block.write_packed_uint(1);
  block.write_string("bare");
  block.write_int32(3);
  block.write_packed_uint(5);
  const Polygon without = polygon_of(2.0f, false);
  write_polygon(block, without);
  block.position = 0;

  RecordingLogger logger;
  InfluenceAreas areas;
  areas.read(block);
  auto calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, "Normals are missing in the volume, mesh should be stored again.\n");
  EXPECT_EQ(calls[0].module, "InfluenceAreas");
  EXPECT_EQ(calls[0].level, Logger::WARNING);
  ASSERT_EQ(areas.get_area_count(), 1u);
  // The computed normals are those of the triangles.
  expect_same_points(polygon(*areas.get_area(0)).get_normals(), polygon_of(2.0f).normals);
}

// Reads every shorter prefix of a two-area block except the lone marker. Each must end in
// out_of_range, and an area counts only once its last byte is there.
TEST(InfluenceAreas, CutBlockThrowsKeepingTheAreasRead) {
  auto whole = two_area_block();
  InfluenceAreas one;
  one.add_area(area_of("hand", polygon_of(1.0f), 7));
  // Header and count take as many bytes in both blocks.
  const uint64_t first_end = one.write()->size;
  const std::vector<uint8_t> bytes(whole->data, whole->data + whole->size);
  for (uint64_t cut = 0; cut < bytes.size(); ++cut) {
    if (cut == 1) continue;  // a lone marker is a whole, empty block
    std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    DynamicBuffer in = wrap(part);
    InfluenceAreas areas;
    try {
      areas.read(in);
      ADD_FAILURE() << "no throw at cut " << cut;
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "dynamic buffer out of range") << cut;
    }
    // A cut exactly at first_end leaves the first area whole, so it is kept although the second
    // lacks even its first byte.
    EXPECT_EQ(areas.get_area_count(), cut < first_end ? 0u : 1u) << cut;
  }
}

TEST(InfluenceAreas, CountsPastTheBlockThrowBeforeAllocating) {
  // nv, nt and nn in turn announce more than the block holds.
  struct Case {
    const char* what;
    uint32_t vertices, triangles, normals;
  };
  // 1u << 29 points of three floats would need about 6 GB, so the count has to be held against the
  // bytes left before storage is reserved.
  const Case cases[] = {
      {"vertices", 1u << 29, 0, 0},
      {"triangles", 0, 1u << 29, 0},
      {"normals", 0, 0, 1u << 29},
  };
  for (const Case& c : cases) {
    DynamicBuffer block;
    block.write_packed_uint(0);
    block.write_packed_uint(2);
    block.write_packed_uint(1);
    block.write_string("big");
    block.write_int32(3);
    block.write_packed_uint(0);
    block.write_packed_uint(c.vertices);
    // Writing stops at the oversized count. For the normals row the fields are 0, 0, then 1u <<
    // 29, so the reader passes two empty lists before it meets it.
    if (c.vertices == 0) block.write_packed_uint(c.triangles);
    if (c.vertices == 0 && c.triangles == 0) block.write_packed_uint(c.normals);
    while (block.size < 40) block.write_packed_uint(0);
    block.position = 0;
    InfluenceAreas areas;
    EXPECT_THROW(areas.read(block), std::out_of_range) << c.what;
    EXPECT_EQ(areas.get_area_count(), 0u) << c.what;
  }
}

TEST(InfluenceAreas, TriangleIndexPastTheVerticesSkipsTheArea) {
  Polygon bad = polygon_of(1.0f);
  // The four vertices have indices 0 to 3, so 4 is the first one out of range.
  bad.triangles[2].index[1] = 4;
  DynamicBuffer block;
  block.write_packed_uint(0);
  block.write_packed_uint(2);
  block.write_packed_uint(2);
  block.write_string("broken");
  block.write_int32(3);
  block.write_packed_uint(1);
  // The rejected polygon must still be read to its end, normals included, or the next name would
  // be taken from the wrong place.
  write_polygon(block, bad);
  block.write_string("fine");
  block.write_int32(3);
  block.write_packed_uint(2);
  write_polygon(block, polygon_of(1.0f));
  block.position = 0;

  RecordingLogger logger;
  InfluenceAreas areas;
  areas.read(block);
  auto calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message,
            "Influence area broken has a triangle index past its vertices, skipped\n");
  EXPECT_EQ(calls[0].module, "InfluenceAreas");
  EXPECT_EQ(calls[0].level, Logger::WARNING);
  ASSERT_EQ(areas.get_area_count(), 1u);
  EXPECT_EQ(areas.get_area(0)->name, "fine");
  EXPECT_EQ(block.position, block.size);
}

TEST(InfluenceAreas, QueriesAndCopies) {
  InfluenceAreas areas;
  areas.add_area(area_of("arm", polygon_of(1.0f), 1));
  areas.add_area(area_of("leg", polygon_of(2.0f), 2));
  areas.add_area(area_of("arm", polygon_of(3.0f), 3));
  // An empty pointer is ignored, so the count stays at 3 and index 3 lies one past the end.
  areas.add_area({});
  EXPECT_EQ(areas.get_area_count(), 3u);
  EXPECT_EQ(areas.get_area(3), nullptr);
  auto arms = areas.get_areas_by_name("arm");
  ASSERT_EQ(arms.size(), 2u);
  EXPECT_EQ(arms[0]->value, 1);
  EXPECT_EQ(arms[1]->value, 3);
  EXPECT_TRUE(areas.get_areas_by_name("Arm").empty());

  InfluenceAreas deep(areas);
  // Declared first and assigned afterwards, because initialising it from areas would call the copy
  // constructor, which clones areas and volumes. Assignment shares the same area objects.
  InfluenceAreas shallow;
  shallow = areas;
  EXPECT_NE(deep.get_area(0), areas.get_area(0));
  EXPECT_NE(deep.get_area(0)->volume.get(), areas.get_area(0)->volume.get());
  EXPECT_EQ(deep.get_area(0)->name, "arm");
  EXPECT_EQ(shallow.get_area(0), areas.get_area(0));

  areas.remove_area(areas.get_area(1));
  ASSERT_EQ(areas.get_area_count(), 2u);
  EXPECT_EQ(areas.get_area(0)->value, 1);
  EXPECT_EQ(areas.get_area(1)->value, 3);
  areas.clear();
  EXPECT_EQ(areas.get_area_count(), 0u);
  EXPECT_EQ(shallow.get_area_count(), 3u);
}

TEST(ReadInfluenceAreas, PolygonAreasAndAnotherKind) {
  struct Case {
    const char* what;
    uint32_t second_kind;
    bool result;
    uint32_t areas;
  };
  const Case cases[] = {{"two polygons", 3, true, 2}, {"a kind-5 second area", 5, false, 1}};
  for (const Case& c : cases) {
    DynamicBuffer block;
    // The first 3 is the area count, the second the kind of the first area. Here the kind is a
    // packed number, the name follows the polygon and there is no value.
    block.write_packed_uint(3);
    block.write_packed_uint(3);
    write_polygon(block, polygon_of(1.0f));
    block.write_string("first");
    block.write_packed_uint(c.second_kind);
    if (c.second_kind == 3) write_polygon(block, polygon_of(2.0f));
    // A kind-5 area is written as just kind and name, and the reader goes past both before it
    // gives up.
    block.write_string("second");
    const uint64_t after_second = block.size;
    if (c.second_kind == 3) {
      block.write_packed_uint(3);
      write_polygon(block, polygon_of(3.0f));
      block.write_string("third");
    } else {
      block.write_packed_uint(63);
    }
    block.position = 0;
    InfluenceAreas areas;
    EXPECT_EQ(read_influence_areas(block, areas), c.result) << c.what;
    if (!c.result) {
      EXPECT_EQ(block.position, after_second) << c.what;
    } else {
      EXPECT_EQ(block.position, block.size) << c.what;
    }
    ASSERT_GE(areas.get_area_count(), 1u) << c.what;
    EXPECT_EQ(areas.get_area(0)->name, "first");
    EXPECT_EQ(areas.get_area(0)->value, 0);
    if (c.result) {
      EXPECT_EQ(areas.get_area_count(), 3u);
      EXPECT_EQ(areas.get_area(2)->name, "third");
    } else {
      EXPECT_EQ(areas.get_area_count(), c.areas);
    }
  }
}

TEST(ReadInfluenceAreas, ChecksCountsAndIndicesAsTheBlockReaderDoes) {
  // A cut list keeps what was read.
  DynamicBuffer cut;
  cut.write_packed_uint(2);
  cut.write_packed_uint(3);
  write_polygon(cut, polygon_of(1.0f));
  cut.write_string("kept");
  cut.write_packed_uint(3);
  // The second area announces 1u << 29 vertices with no bytes behind them. The exception must
  // leave the finished first area in the list.
  cut.write_packed_uint(1u << 29);
  InfluenceAreas areas;
  EXPECT_THROW(read_influence_areas(cut, areas), std::out_of_range);
  ASSERT_EQ(areas.get_area_count(), 1u);
  EXPECT_EQ(areas.get_area(0)->name, "kept");

  // A bad index skips its area and reading goes on.
  Polygon bad = polygon_of(1.0f);
  // Index 9 is past the four vertices. The message names the area although its name follows the
  // polygon, so the warning has to wait until the name is read.
  bad.triangles[0].index[0] = 9;
  DynamicBuffer list;
  list.write_packed_uint(2);
  list.write_packed_uint(3);
  write_polygon(list, bad);
  list.write_string("broken");
  list.write_packed_uint(3);
  write_polygon(list, polygon_of(1.0f));
  list.write_string("fine");
  RecordingLogger logger;
  InfluenceAreas skipped;
  // Skipping an area is not a failure: the result stays true, unlike for the kind-5 area above.
  EXPECT_TRUE(read_influence_areas(list, skipped));
  ASSERT_EQ(skipped.get_area_count(), 1u);
  EXPECT_EQ(skipped.get_area(0)->name, "fine");
  auto calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message,
            "Influence area broken has a triangle index past its vertices, skipped\n");
}
