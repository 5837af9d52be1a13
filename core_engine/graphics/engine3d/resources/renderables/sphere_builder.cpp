/*
 * Builds sphere meshes by repeatedly splitting an octahedron and pushing the new points out to the
 * unit sphere. The triangles grow in place in a file-wide scratch array, then are flattened into
 * positions, texture coordinates and sequential indices. Radius and transform are applied only
 * during that flattening, so the subdivision works on unit vectors throughout. The last stage
 * packs the vertices, creates the GPU buffers and attaches them to the caller's render list.
 */
#include "core_engine/graphics/engine3d/resources/renderables/sphere_builder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core_engine/graphics/engine3d/renderizer/geometry_chunk.h"
#include "core_engine/graphics/engine3d/renderizer/render_operation.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/graphics/engine3d/resources/index_buffer.h"
#include "core_engine/graphics/engine3d/resources/stream_info.h"
#include "core_engine/graphics/engine3d/resources/vertex_buffer.h"
#include "core_engine/math/vector3d.h"

namespace {

constexpr float kEpsilon = 1e-6f;
constexpr float kPi = 3.14159265358979323846f;
// Tied to the scratch size and the 16-bit indices. Level 5 gives 8 * 4^5 = 8192 triangles and
// 24576 vertices; level 6 would need 98304 vertices, more than uint16_t can number.
constexpr uint32_t kMaxLevel = 5;

struct Triangle {
  Vector3D a, b, c;
};

// Shared by every call, as large as the finest sphere.
std::array<Triangle, SphereBuilder::kMaxTriangles> scratch;

// The octahedron on the unit axes, counter-clockwise from outside.
constexpr Vector3D kPX{1, 0, 0}, kNX{-1, 0, 0}, kPY{0, 1, 0}, kNY{0, -1, 0}, kPZ{0, 0, 1},
    kNZ{0, 0, -1};
constexpr Triangle kOctahedron[8] = {{kPY, kPZ, kPX}, {kPY, kPX, kNZ}, {kPY, kNZ, kNX},
                                     {kPY, kNX, kPZ}, {kNY, kPX, kPZ}, {kNY, kNZ, kPX},
                                     {kNY, kNX, kNZ}, {kNY, kPZ, kNX}};

// The epsilon avoids a division by zero when p and q are opposite, and leaves results a hair under
// unit length. Swapping p and q gives the same point, so two triangles that walk a shared edge in
// opposite directions still meet without a gap.
Vector3D midpoint(const Vector3D& p, const Vector3D& q) {
  const Vector3D s = (p + q) * 0.5f;
  return s * (1.0f / (s.length() + kEpsilon));
}

}  // namespace

CountedPtr<RenderList> SphereBuilder::create_sphere(float radius, uint32_t level,
                                                    const CountedPtr<IMaterial>& material) {
  auto list = CountedPtr<RenderList>::adopt(new RenderList());
  // Any failure further down, such as a buffer that cannot be created, also ends in a null result,
  // and the new list is released.
  if (!create_sphere_transformed(radius, *list, level, nullptr, material)) return {};
  return list;
}

bool SphereBuilder::create_sphere_transformed(float radius, RenderList& output, uint32_t level,
                                              const Matrix4D* transform,
                                              const CountedPtr<IMaterial>& material) {
  // Level 0 is raised to 1, so the coarsest result has 32 triangles, not the bare octahedron.
  level = std::clamp<uint32_t>(level, 1, kMaxLevel);
  std::copy(std::begin(kOctahedron), std::end(kOctahedron), scratch.begin());
  size_t count = 8;
  for (uint32_t l = 0; l < level; ++l) {
    for (size_t t = 0; t < count; ++t) {
      // Has to be a copy, because slot t is overwritten with the centre triangle before the three
      // corner triangles are built from the old corners.
      const Triangle tri = scratch[t];
      const Vector3D ab = midpoint(tri.a, tri.b);
      const Vector3D bc = midpoint(tri.b, tri.c);
      const Vector3D ca = midpoint(tri.c, tri.a);
      scratch[t] = {ab, bc, ca};
      // The corner triangles go behind the `count` existing ones, three per parent, so no unread
      // parent is overwritten. With count 8, parent 0 fills slots 8 to 10 and parent 7 fills 29 to
      // 31, exactly up to the next count of 32. All four children keep the parent's winding.
      scratch[count + 3 * t] = {tri.a, ab, ca};
      scratch[count + 3 * t + 1] = {ab, tri.b, bc};
      scratch[count + 3 * t + 2] = {bc, tri.c, ca};
    }
    count *= 4;
  }

  const size_t vertices = 3 * count;
  std::vector<float> positions(3 * vertices);
  std::vector<float> uv(2 * vertices);
  std::vector<uint16_t> indices(vertices);
  for (size_t t = 0; t < count; ++t) {
    const Vector3D corners[3] = {scratch[t].a, scratch[t].b, scratch[t].c};
    for (size_t k = 0; k < 3; ++k) {
      const size_t v = 3 * t + k;
      const Vector3D& p = corners[k];
      // The whole sphere maps onto 0 to 1 in both directions.
      uv[2 * v] = std::atan2(p.x, p.z) / (2.0f * kPi) + 0.5f;
      // Rounding could push p.y just past 1, where acos returns NaN, hence the clamp. The top pole
      // gets 0, the equator 0.5 and the bottom pole 1. Both coordinates come from the unit point,
      // so radius and transform do not shift the texture.
      uv[2 * v + 1] = std::acos(std::clamp(p.y, -1.0f, 1.0f)) / kPi;
      const Vector3D scaled = p * radius;
      const Vector3D q = transform ? transform->transform(scaled) : scaled;
      positions[3 * v] = q.x;
      positions[3 * v + 1] = q.y;
      positions[3 * v + 2] = q.z;
      // Corners are not shared between triangles, so each index is simply its vertex number.
      indices[v] = static_cast<uint16_t>(v);
    }
  }
  return build_triangle_list(output, material, static_cast<uint32_t>(vertices), positions.data(),
                             static_cast<uint32_t>(vertices), indices.data(), uv.data());
}

bool SphereBuilder::build_triangle_list(RenderList& output, const CountedPtr<IMaterial>& material,
                                        uint32_t vertex_count, const float* positions,
                                        uint32_t index_count, const uint16_t* indices,
                                        const float* texcoords) {
  Renderizer* renderer = Renderizer::get_instance();
  if (!renderer) return false;
  auto op = CountedPtr<RenderOperation>::adopt(
      new RenderOperation("Sphere", index_count / 3, index_count, 0, vertex_count, 0));
  op->material = material;

  // Zero-filled so that bytes 12 to 23 of each vertex, which nothing below writes, hold zeros, as
  // do the texture coordinates when `texcoords` is null.
  std::vector<uint8_t> bytes(static_cast<size_t>(vertex_count) * kVertexSize, 0);
  for (uint32_t v = 0; v < vertex_count; ++v) {
    uint8_t* vertex = bytes.data() + static_cast<size_t>(v) * kVertexSize;
    std::memcpy(vertex, positions + 3 * static_cast<size_t>(v), 3 * sizeof(float));
    if (texcoords) {
      std::memcpy(vertex + 24, texcoords + 2 * static_cast<size_t>(v), 2 * sizeof(float));
    }
  }
  CountedPtr<VertexBuffer> vertex_buffer = renderer->create_vertex_buffer();
  CountedPtr<IndexBuffer> index_buffer = renderer->create_index_buffer();
  if (!vertex_buffer || !index_buffer) return false;
  if (!vertex_buffer->init(StreamInfo(kStreamKind, vertex_count, 0), bytes.data(), 0)) return false;
  // The index size of 2 bytes must match the uint16_t data passed in.
  if (!index_buffer->init(IndexBufferDesc{0, index_count, 2}, indices)) return false;

  auto chunk =
      CountedPtr<GeometryChunk>::adopt(new GeometryChunk(GeometryChunk::PRIM_TRIANGLES, nullptr));
  chunk->stream_kind = kStreamKind;
  chunk->vertex_buffer = vertex_buffer;
  chunk->index_buffer = index_buffer;
  chunk->index_count = index_count;
  chunk->vertex_count = vertex_count;
  // `output` is first touched here, after every step that can return false, so a failed call
  // leaves the caller's list as it was.
  output.chunk = chunk;
  output.set_operations({op});
  return true;
}
