#pragma once

#include <memory>

#include "core_engine/math/volumes/polygon_volume.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"

// Packed polygon volumes: a record form ("vertexs_array", "faces_array",
// "normals_array") and a buffer form (the volume's type code, packed vertex
// count and vertices, triangle count and indices, normal count and
// normals). Both come from outside: a triangle index past the vertices
// refuses the volume.

// Null without "vertexs_array" or "faces_array" (no log), or, with a
// warning, when a triangle names a missing vertex. The convexity flag is
// left as a new volume has it.
std::unique_ptr<PolygonVolume> read_polygon_volume(const DynamicDataStruct& record);

// The volume at the buffer's cursor, after its type code; the stored
// normals are read and passed over (the volume computes its own) and the
// convexity flag is computed. A triangle naming a missing vertex consumes
// the volume and gives null. A cut volume, or a count larger than the bytes
// left, throws std::out_of_range("dynamic buffer out of range").
std::unique_ptr<PolygonVolume> read_polygon_volume(DynamicBuffer& buffer);

// Appends the buffer form, type code included; normals are computed first
// when the volume holds none. True.
bool write_volume(DynamicBuffer& buffer, PolygonVolume& volume);
