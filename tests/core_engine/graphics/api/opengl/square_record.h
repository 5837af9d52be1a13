/*
 * Builds complete draw records of flat squares for tests that feed a renderer. The renderer
 * supplies the buffers, a geometry chunk holds them, a render operation holds counts and material,
 * and the instance record refers to both. The three objects sit together in one struct, so they
 * live as long as its deque entry.
 */
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/renderizer/custom_render_instance.h"
#include "core_engine/graphics/engine3d/renderizer/geometry_chunk.h"
#include "core_engine/graphics/engine3d/renderizer/i_material.h"
#include "core_engine/graphics/engine3d/renderizer/instance_render_state.h"
#include "core_engine/graphics/engine3d/renderizer/render_operation.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/graphics/engine3d/resources/index_buffer.h"
#include "core_engine/graphics/engine3d/resources/stream_info.h"
#include "core_engine/graphics/engine3d/resources/vertex_buffer.h"
#include "core_engine/misc/basic_types/counted_ptr.h"

// Position, normal, texture coordinates: vertex kind 2.
struct SquareVertex {
  float x, y, z;
  float n[3];
  float t[2];
};
// Eight floats of 4 bytes without padding; sizeof(SquareVertex) is passed on as the stream's
// element size.
static_assert(sizeof(SquareVertex) == 32);

// One draw record of a square over (x0, y0) to (x1, y1) in world units at
// depth z, indexed or as plain triangles, with its own buffers.
struct SquareRecord {
  CountedPtr<RenderOperation> operation = CountedPtr<RenderOperation>::adopt(new RenderOperation());
  CountedPtr<GeometryChunk> chunk =
      CountedPtr<GeometryChunk>::adopt(new GeometryChunk(GeometryChunk::PRIM_TRIANGLES, nullptr));
  CountedPtr<CustomRenderInstance> record =
      CountedPtr<CustomRenderInstance>::adopt(new CustomRenderInstance(0, 0));
};

// Appends a square drawn with `material` to `into` (a deque: records are
// handed out by reference while more are added).
inline SquareRecord& add_square_record(Renderizer& renderer, std::deque<SquareRecord>& into,
                                       IMaterial* material, float x0, float y0, float x1, float y1,
                                       bool indexed, float z = 0.0f) {
  SquareRecord& r = into.emplace_back();
  // All corners share the normal (0, 0, 1) and texture coordinates (0, 0), so a texture is sampled
  // at a single point.
  auto at = [z](float x, float y) { return SquareVertex{x, y, z, {0, 0, 1}, {0, 0}}; };
  std::vector<SquareVertex> vertices;
  if (indexed) {
    vertices = {at(x0, y0), at(x1, y0), at(x1, y1), at(x0, y1)};
    // Two triangles share the diagonal from corner 0 to corner 2. Both run counter-clockwise seen
    // from +z when x1 > x0 and y1 > y0.
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    CountedPtr<IndexBuffer> ib = renderer.new_index_buffer();
    IndexBufferDesc desc;
    desc.index_count = 6;
    EXPECT_TRUE(ib->init(desc, indices));
    r.chunk->index_buffer = ib;
    r.operation->index_count = 6;
  } else {
    // The same two triangles written out: the diagonal's corners appear twice, giving six vertices
    // instead of four.
    vertices = {at(x0, y0), at(x1, y0), at(x1, y1), at(x0, y0), at(x1, y1), at(x0, y1)};
  }
  CountedPtr<VertexBuffer> vb = renderer.new_vertex_buffer();
  StreamInfo info;
  info.element_size = sizeof(SquareVertex);
  info.vertex_count = static_cast<uint32_t>(vertices.size());
  info.kind = 2;
  // A failed init is reported as a test failure, but the record is still filled in and returned.
  EXPECT_TRUE(vb->init(info, vertices.data(), 0));
  r.chunk->vertex_buffer = vb;
  r.chunk->vertex_count = info.vertex_count;
  r.operation->vertex_count = info.vertex_count;
  r.operation->primitive_count = 2;
  r.operation->material = CountedPtr<IMaterial>(material);
  r.record->operation = r.operation.get();
  r.record->chunk = r.chunk.get();
  r.record->state = CountedPtr<InstanceRenderState>::adopt(new InstanceRenderState());
  return r;
}
