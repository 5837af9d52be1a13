/*
 * Reads triangle volumes from records or from a byte buffer and writes them to a buffer. The
 * record reader builds vertices first and then checks each index against them, so a volume comes
 * back whole or not at all. The buffer reader leaves the parsing to InfluenceAreas, while the
 * writer here fixes the order of the fields, which both sides have to share.
 */
#include "core_engine/resource_system_extension/types/3d/pack_helpers_volume.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core_engine/graphics/engine3d/influences/influence_areas.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/math/volumes/volume.h"
#include "core_engine/misc/logging/logger.h"

namespace {

const char* const kModule = "Resource Mesh";
const char* const kMissingNormals =
    "Normals are missing in the volume, mesh should be stored again.\n";

// Null stands for a missing key and for a variable of another type alike, so callers need one test
// for both.
template <int32_t Type>
const auto* array_of(const DynamicDataStruct& record, const char* key) {
  const DynamicDataStruct::Var* var = record.lookup(key);
  return var && var->type() == Type ? &std::get<Type>(var->value) : nullptr;
}

}  // namespace

std::unique_ptr<PolygonVolume> read_polygon_volume(const DynamicDataStruct& record) {
  const std::vector<float>* points =
      array_of<DynamicDataStruct::T_FLOAT_ARRAY>(record, "vertexs_array");
  if (!points) return nullptr;
  const std::vector<int32_t>* faces =
      array_of<DynamicDataStruct::T_INT_ARRAY>(record, "faces_array");
  if (!faces) return nullptr;

  // Whole triples only: ten floats make three vertices and the tenth is ignored. The face list is
  // cut the same way.
  std::vector<Vector3D> vertices(points->size() / 3);
  for (size_t i = 0; i < vertices.size(); ++i) {
    vertices[i] = Vector3D((*points)[3 * i], (*points)[3 * i + 1], (*points)[3 * i + 2]);
  }
  std::vector<PolygonVolume::Triangle> triangles(faces->size() / 3);
  for (size_t t = 0; t < triangles.size(); ++t) {
    for (size_t k = 0; k < 3; ++k) {
      const int32_t index = (*faces)[3 * t + k];
      // Indices are kept in 16 bits; one past the vertices would be read
      // out of bounds by every user of the volume.
      if (index < 0 || index > UINT16_MAX || static_cast<size_t>(index) >= vertices.size()) {
        log_message("Volume triangle index " + std::to_string(index) + " is past its " +
                        std::to_string(vertices.size()) + " vertices, volume refused\n",
                    kModule, Logger::WARNING, __FILE__, __LINE__);
        return nullptr;
      }
      triangles[t].index[k] = static_cast<uint16_t>(index);
    }
  }
  // Missing normals only cause a warning; the volume is still built, from vertices and triangles
  // alone.
  if (!array_of<DynamicDataStruct::T_FLOAT_ARRAY>(record, "normals_array")) {
    log_message(kMissingNormals, kModule, Logger::WARNING, __FILE__, __LINE__);
  }
  auto volume = std::make_unique<PolygonVolume>();
  volume->set_vertices(vertices);
  volume->set_triangles(triangles);
  return volume;
}

std::unique_ptr<PolygonVolume> read_polygon_volume(DynamicBuffer& buffer) {
  bool indices_valid = true;
  return InfluenceAreas::read_polygon(buffer, indices_valid, kModule, false);
}

bool write_volume(DynamicBuffer& buffer, PolygonVolume& volume) {
  buffer.write_packed_uint(static_cast<uint32_t>(volume.get_type()));
  const std::vector<Vector3D>& vertices = volume.get_vertices();
  buffer.write_packed_uint(static_cast<uint32_t>(vertices.size()));
  for (const Vector3D& v : vertices) {
    buffer.write_float(v.x);
    buffer.write_float(v.y);
    buffer.write_float(v.z);
  }
  const std::vector<uint16_t>& indices = volume.get_indices();
  // The count and the loop both use whole triangles, so they agree: seven indices are stored as
  // two triangles and six indices.
  const size_t triangles = indices.size() / 3;
  buffer.write_packed_uint(static_cast<uint32_t>(triangles));
  for (size_t i = 0; i < triangles * 3; ++i) buffer.write_packed_uint(indices[i]);
  // Has to come before the normals are counted and written; this is why the volume is taken by
  // non-const reference.
  if (volume.get_normal_count() == 0) volume.compute_normals();
  const std::vector<Vector3D>& normals = volume.get_normals();
  buffer.write_packed_uint(static_cast<uint32_t>(normals.size()));
  for (const Vector3D& n : normals) {
    buffer.write_float(n.x);
    buffer.write_float(n.y);
    buffer.write_float(n.z);
  }
  return true;
}
