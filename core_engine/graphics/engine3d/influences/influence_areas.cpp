/*
 * Keeps a list of counted areas and converts it to and from a packed block. Both directions go
 * area by area, and read_polygon does the geometry for this block as well as for the older list
 * format. The block stores no length for an area, so the reader must consume exactly the fields
 * the writer emits, in the same order; even a polygon that will be rejected is read to its end, or
 * the next area would start at the wrong byte.
 */
#include "core_engine/graphics/engine3d/influences/influence_areas.h"

#include <utility>

#include "core_engine/misc/logging/logger.h"

namespace {

constexpr const char* kModule = "InfluenceAreas";
constexpr uint32_t kVersion = 2;

std::vector<Vector3D> read_points(DynamicBuffer& in, uint32_t count) {
  // A point is three 4-byte floats, so 10 points need 120 bytes left in the buffer.
  in.require_elements(count, 12);
  std::vector<Vector3D> points(count);
  for (Vector3D& p : points) {
    p.x = in.read_float();
    p.y = in.read_float();
    p.z = in.read_float();
  }
  return points;
}

void write_points(DynamicBuffer& out, const std::vector<Vector3D>& points) {
  out.write_packed_uint(static_cast<uint32_t>(points.size()));
  for (const Vector3D& p : points) {
    out.write_float(p.x);
    out.write_float(p.y);
    out.write_float(p.z);
  }
}

}  // namespace

InfluenceAreas::InfluenceAreas(const InfluenceAreas& other) : IManagedObject(other) {
  areas.reserve(other.areas.size());
  for (const auto& area : other.areas) {
    // Dereferenced without a test: add_area keeps nulls out, and code that pushes into `areas`
    // directly has to do the same.
    areas.push_back(CountedPtr<InfluenceArea>::adopt(new InfluenceArea(*area)));
  }
}

InfluenceAreas& InfluenceAreas::operator=(const InfluenceAreas& other) {
  // Only pointers are copied: editing an area through one list shows in the other, while adding or
  // removing entries does not.
  if (this != &other) areas = other.areas;
  return *this;
}

InfluenceAreas::~InfluenceAreas() = default;

void InfluenceAreas::add_area(const CountedPtr<InfluenceArea>& area) {
  if (area) areas.push_back(area);
}

void InfluenceAreas::remove_area(const InfluenceArea* area) {
  for (auto it = areas.begin(); it != areas.end(); ++it) {
    if (it->get() == area) {
      areas.erase(it);
      // erase invalidates the iterator, so the loop cannot go on; a second entry of the same area
      // stays in the list.
      return;
    }
  }
}

void InfluenceAreas::clear() {
  areas.clear();
}

InfluenceArea* InfluenceAreas::get_area(uint32_t index) const {
  return index < areas.size() ? areas[index].get() : nullptr;
}

std::vector<InfluenceArea*> InfluenceAreas::get_areas_by_name(const std::string& name) const {
  // The pointers are borrowed and last only while something still holds a reference to their
  // areas.
  std::vector<InfluenceArea*> found;
  for (const auto& area : areas) {
    if (area->name == name) found.push_back(area.get());
  }
  return found;
}

std::unique_ptr<DynamicBuffer> InfluenceAreas::write() const {
  auto out = std::make_unique<DynamicBuffer>();
  // The leading 0 tells this layout from the oldest one, which starts with its count. An empty
  // list becomes 0, 2, 0.
  out->write_packed_uint(0);
  out->write_packed_uint(kVersion);
  out->write_packed_uint(static_cast<uint32_t>(areas.size()));
  for (const auto& area : areas) {
    out->write_string(area->name);
    const Volume* volume = area->volume.get();
    if (!volume || volume->get_type() != Volume::POLYGON) {
      log_message("Unimplemented volume\n", kModule, Logger::ERROR_SEVERE, __FILE__, __LINE__);
      // A missing volume is written as type -1. As with other non-polygon types, read takes the
      // value and moves on, so nothing more may be written for this area.
      out->write_int32(volume ? volume->get_type() : -1);
      out->write_packed_uint(static_cast<uint32_t>(area->value));
      continue;
    }
    const auto& polygon = static_cast<const PolygonVolume&>(*volume);
    out->write_int32(Volume::POLYGON);
    out->write_packed_uint(static_cast<uint32_t>(area->value));
    write_points(*out, polygon.get_vertices());
    const auto triangles = polygon.get_triangles();
    out->write_packed_uint(static_cast<uint32_t>(triangles.size()));
    for (const auto& t : triangles) {
      for (uint16_t i : t.index) out->write_packed_uint(i);
    }
    // Stored normals are written only when there is exactly one per face.
    if (polygon.get_normal_count() == polygon.get_face_count()) {
      write_points(*out, polygon.get_normals());
    } else {
      // Computed on a copy: writing leaves the area as it was.
      auto copy = polygon.clone();
      auto& with_normals = static_cast<PolygonVolume&>(*copy);
      with_normals.compute_normals();
      write_points(*out, with_normals.get_normals());
    }
  }
  return out;
}

std::unique_ptr<PolygonVolume> InfluenceAreas::read_polygon(DynamicBuffer& in, bool& indices_valid,
                                                            const char* module,
                                                            bool use_stored_normals) {
  const uint32_t vertex_count = in.read_packed_uint();
  std::vector<Vector3D> vertices = read_points(in, vertex_count);
  const uint32_t triangle_count = in.read_packed_uint();
  // A triangle is three packed indices of at least one byte each, so 3 is the least it can take.
  // The check comes before the vector is sized.
  in.require_elements(triangle_count, 3);
  std::vector<PolygonVolume::Triangle> triangles(triangle_count);
  indices_valid = true;
  for (auto& t : triangles) {
    for (uint16_t& index : t.index) {
      const uint32_t i = in.read_packed_uint();
      // Tested before the narrowing, which would turn 65536 into 0 and make it pass for a real
      // vertex. With 70000 vertices index 65536 is below the count but still refused. The loop
      // runs on so that the cursor reaches the normals.
      if (i >= vertex_count || i > 0xFFFF) indices_valid = false;
      index = static_cast<uint16_t>(i);
    }
  }
  const uint32_t normal_count = in.read_packed_uint();
  std::vector<Vector3D> normals = read_points(in, normal_count);
  // Returns only now that the normals are consumed too, which leaves the cursor at the next field.
  if (!indices_valid) return nullptr;
  if (normal_count == 0) {
    log_message("Normals are missing in the volume, mesh should be stored again.\n", module,
                Logger::WARNING, __FILE__, __LINE__);
  }
  auto volume = std::make_unique<PolygonVolume>();
  volume->set_vertices(vertices);
  volume->set_triangles(triangles);
  // Vertices and triangles are set first because the normals are computed from them. set_normals
  // is tried only when the stored ones are wanted, and its refusal leads to computing them.
  if (!use_stored_normals || !volume->set_normals(normals)) volume->compute_normals();
  volume->update_is_convex();
  return volume;
}

void InfluenceAreas::warn_bad_indices(const std::string& name) {
  log_message("Influence area " + name + " has a triangle index past its vertices, skipped\n",
              kModule, Logger::WARNING, __FILE__, __LINE__);
}

void InfluenceAreas::read(DynamicBuffer& in) {
  // Done before anything is read, so the old areas are gone even when the block turns out to be
  // cut.
  clear();
  uint32_t version = 0;
  uint32_t count = in.read_packed_uint();
  if (count == 0) {
    // A lone 0 with nothing behind it is an empty list of the oldest layout, not the start of a
    // versioned block.
    if (in.remaining() == 0) return;
    version = in.read_packed_uint();
    count = in.read_packed_uint();
  }
  for (uint32_t n = 0; n < count; ++n) {
    std::string name = in.read_string();
    const int32_t type = in.read_int32();
    // Read before the type is tested, since skipped areas carry a value too. Versions below 2 have
    // none to consume.
    const int32_t value = version >= 2 ? static_cast<int32_t>(in.read_packed_uint()) : 0;
    if (type != Volume::POLYGON) continue;
    bool indices_valid = true;
    auto volume = read_polygon(in, indices_valid);
    if (!indices_valid) {
      warn_bad_indices(name);
      continue;
    }
    add_area(CountedPtr<InfluenceArea>::adopt(
        new InfluenceArea(std::move(name), std::move(volume), value)));
  }
}
