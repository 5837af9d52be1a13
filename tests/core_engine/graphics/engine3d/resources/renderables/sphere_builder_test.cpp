/*
 * Builds spheres through SphereBuilder and reads the vertex and index buffers back to check the
 * geometry. A sphere is one operation over a triangle list in which no vertex is shared, so vertex
 * and index counts are both three times the triangle count. The fixture supplies the renderer; one
 * test runs without it to show that no list is produced then.
 */
#include "core_engine/graphics/engine3d/resources/renderables/sphere_builder.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/renderizer/geometry_chunk.h"
#include "core_engine/graphics/engine3d/resources/index_buffer.h"
#include "core_engine/graphics/engine3d/resources/vertex_buffer.h"
#include "core_engine/math/vector3d.h"
#include "tests/core_engine/graphics/engine3d/resources/renderables/renderables_fixture.h"

namespace {

using SphereBuilderTest = RenderablesFixture;

// Mirrors the 32-byte vertex in the buffer: position, three floats that stay zero, and texture
// coordinates. The size check below guards the raw memcpy into this type.
struct Vertex {
  Vector3D position;
  float zero[3];
  float u, v;
};
static_assert(sizeof(Vertex) == SphereBuilder::kVertexSize);

// The buffer reports its size in bytes, from which the vertex count is derived. An empty buffer
// skips the copy.
std::vector<Vertex> vertices_of(const RenderList& list) {
  uint32_t size = 0;
  std::unique_ptr<uint8_t[]> bytes = list.chunk->vertex_buffer->read_back(size);
  std::vector<Vertex> out(size / sizeof(Vertex));
  if (!out.empty()) std::memcpy(out.data(), bytes.get(), out.size() * sizeof(Vertex));
  return out;
}

// Indices are 16 bits wide, hence two bytes for each.
std::vector<uint16_t> indices_of(const RenderList& list) {
  uint32_t size = 0;
  std::unique_ptr<uint8_t[]> bytes = list.chunk->index_buffer->read_back(size);
  std::vector<uint16_t> out(size / 2);
  if (!out.empty()) std::memcpy(out.data(), bytes.get(), size);
  return out;
}

}  // namespace

// The triangle count is 8 * 4^level with the level held between 1 and 5: level 2 gives 128, level
// 0 counts as 1 and gives 32, and level 9 counts as 5 and gives 8192. At level 5 the 24576
// vertices still fit 16-bit indices; one level more would need 98304.
TEST_F(SphereBuilderTest, LevelsGiveTexturedTriangleLists) {
  struct Case {
    uint32_t level;
    uint32_t triangles;
    bool moved;
  };
  const Case cases[] = {
      {0, 32, false}, {1, 32, false}, {2, 128, true}, {5, 8192, false}, {9, 8192, true}};
  const float radius = 3.0f;
  const Vector3D offset(5, -2, 1);
  Matrix4D move;
  move.load_translate(offset);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    CountedPtr<RenderList> list;
    if (c.moved) {
      list = CountedPtr<RenderList>::adopt(new RenderList());
      // This variant fills a list supplied by the caller and applies the matrix, while
      // create_sphere returns a new list centred on the origin.
      ASSERT_TRUE(SphereBuilder::create_sphere_transformed(radius, *list, c.level, &move, {}));
    } else {
      list = SphereBuilder::create_sphere(radius, c.level, {});
    }
    ASSERT_TRUE(list);
    const uint32_t n = 3 * c.triangles;
    ASSERT_EQ(list->operations.size(), 1u);
    const RenderOperation& op = *list->operations[0];
    EXPECT_EQ(op.name, "Sphere");
    EXPECT_EQ(op.primitive_count, c.triangles);
    EXPECT_EQ(op.index_count, n);
    ASSERT_TRUE(list->chunk);
    EXPECT_EQ(list->chunk->kind, 5u);
    EXPECT_EQ(list->chunk->stream_kind, 2u);
    EXPECT_EQ(list->chunk->index_count, n);
    EXPECT_EQ(list->chunk->vertex_count, n);
    EXPECT_EQ(list->chunk->vertex_buffer->get_desc(), StreamInfo(2, n, 0));
    EXPECT_EQ(list->chunk->index_buffer->get_descriptor(), (IndexBufferDesc{0, n, 2}));

    const std::vector<Vertex> vertices = vertices_of(*list);
    ASSERT_EQ(vertices.size(), n);
    const Vector3D centre = c.moved ? offset : Vector3D(0, 0, 0);
    for (const Vertex& v : vertices) {
      // Every vertex lies on the sphere's surface, measured from the translated centre when a
      // matrix was given.
      EXPECT_NEAR((v.position - centre).length(), radius, 1e-5f);
      EXPECT_EQ(v.zero[0], 0.0f);
      EXPECT_EQ(v.zero[1], 0.0f);
      EXPECT_EQ(v.zero[2], 0.0f);
      EXPECT_GE(v.u, 0.0f);
      EXPECT_LE(v.u, 1.0f);
      EXPECT_GE(v.v, 0.0f);
      EXPECT_LE(v.v, 1.0f);
    }
    const std::vector<uint16_t> indices = indices_of(*list);
    ASSERT_EQ(indices.size(), n);
    // Unshared vertices make the indices simply count up. ASSERT stops at the first mismatch
    // instead of reporting thousands.
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(indices[i], i);
  }
}

TEST_F(SphereBuilderTest, TopAndBottomMapToTheEdgesOfTheTexture) {
  CountedPtr<RenderList> list = SphereBuilder::create_sphere(1.0f, 1, {});
  ASSERT_TRUE(list);
  // These flags make the test fail if no vertex lies at a pole, where the checks in the loop would
  // otherwise never run.
  bool top = false, bottom = false;
  for (const Vertex& v : vertices_of(*list)) {
    if (v.position.y > 0.9999f) {
      top = true;
      EXPECT_NEAR(v.v, 0.0f, 1e-3f);
    }
    if (v.position.y < -0.9999f) {
      bottom = true;
      EXPECT_NEAR(v.v, 1.0f, 1e-3f);
    }
  }
  EXPECT_TRUE(top);
  EXPECT_TRUE(bottom);
}

// Uses plain TEST, not the fixture, so that no renderer is created. The first check would stop the
// test if another one had left an instance behind.
TEST(SphereBuilderWithoutRendererTest, GivesNoList) {
  ASSERT_EQ(Renderizer::get_instance(), nullptr);
  EXPECT_FALSE(SphereBuilder::create_sphere(1.0f, 1, {}));
}
