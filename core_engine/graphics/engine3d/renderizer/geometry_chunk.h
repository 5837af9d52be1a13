#pragma once

#include <cstdint>
#include <memory>

#include "core_engine/graphics/engine3d/resources/index_buffer.h"
#include "core_engine/graphics/engine3d/resources/vertex_buffer.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/managed_object.h"

class Mesh;

// The geometry of one render list.
class GeometryChunk : public IManagedObject {
 public:
  static constexpr uint32_t PRIM_TRIANGLES = 5;

  GeometryChunk(uint32_t primitive_kind, Mesh* owner_mesh)
      : kind(primitive_kind), owner(owner_mesh) {}

  // Shares the index buffer; deep copies the vertex and extra buffers, else
  // shares them. No CPU vertices, owner or back-end object.
  using IManagedObject::clone;
  CountedPtr<GeometryChunk> clone(bool deep) const;

  uint32_t kind;
  uint32_t stream_kind = 0;
  CountedPtr<IndexBuffer> index_buffer;
  CountedPtr<VertexBuffer> vertex_buffer;
  CountedPtr<VertexBuffer> extra_buffer;
  uint32_t skin_offset = 0;
  uint32_t backend_value = 1;
  uint32_t index_count = 0;
  uint32_t vertex_count = 0;
  // Where the chunk's vertices start in the vertex buffer (stream 0) and
  // in the extra buffer (stream 1), for chunks over shared buffers.
  uint32_t first_vertex = 0;
  uint32_t second_stream_offset = 0;
  CountedPtr<IManagedObject> backend_object;
  std::unique_ptr<uint8_t[]> cpu_vertices;
  Mesh* owner;
};
