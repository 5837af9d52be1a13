#pragma once

#include <cstdint>

#include "core_engine/graphics/engine3d/renderizer/i_material.h"
#include "core_engine/graphics/engine3d/renderizer/render_list.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/misc/basic_types/counted_ptr.h"

// Textured spheres as ready-to-draw render lists: an octahedron split
// `level` times (1 to 5), one vertex per triangle corner. The builder shares
// one scratch buffer: one thread at a time (the main thread).
class SphereBuilder {
 public:
  SphereBuilder() = delete;

  // The most triangles a sphere has (level 5).
  static constexpr uint32_t kMaxTriangles = 8 * 4 * 4 * 4 * 4 * 4;
  // The vertex layout of stream kind 2: position, three zero floats, u, v.
  static constexpr uint32_t kVertexSize = 32;
  static constexpr uint32_t kStreamKind = 2;

  // Null without a renderer.
  static CountedPtr<RenderList> create_sphere(float radius, uint32_t level,
                                              const CountedPtr<IMaterial>& material);
  // Scaled by radius, then turned and moved by `transform` when given.
  // False, leaving `output` alone, without a renderer.
  static bool create_sphere_transformed(float radius, RenderList& output, uint32_t level,
                                        const Matrix4D* transform,
                                        const CountedPtr<IMaterial>& material);
  // One operation "Sphere" over a triangle list: positions three floats
  // and texture coordinates (optional) two floats per vertex, 16-bit
  // indices. False, leaving `output` alone, without a renderer.
  static bool build_triangle_list(RenderList& output, const CountedPtr<IMaterial>& material,
                                  uint32_t vertex_count, const float* positions,
                                  uint32_t index_count, const uint16_t* indices,
                                  const float* texcoords);
};
