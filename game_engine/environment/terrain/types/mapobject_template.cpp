/*
 * Turns the record of a map object into typed arrays of meshes, lights, emitters and cameras and
 * answers lookups on them. read_record passes one record to four readers, which fill separate
 * members. Lights, emitters and cameras are appended, while meshes are written at their record's
 * index, so a second read would mix old and new entries. Lights and meshes also fill maps from
 * name or part id to index. Name and part id lookups give -1 when nothing matches, and the index
 * accessors treat -1 like an index past the end.
 */
#include "game_engine/environment/terrain/types/mapobject_template.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "core_engine/misc/logging/logger.h"

namespace Terrain {

namespace {

constexpr const char* kModule = "MapobjectTemplate";
constexpr int32_t kMatrixBytes = static_cast<int32_t>(sizeof(float) * 16);

using Records = std::vector<DynamicDataStruct>;

// The record array under `key`, or none when there is no such array.
const Records* record_array(const DynamicDataStruct& record, const char* key) {
  // Testing first lets each reader tell a missing array from an empty one. The caller gets a
  // pointer to the array, not a copy, so it must not outlive the record.
  if (!record.is_var(key)) return nullptr;
  return &record.get_dynamic_data_struct_array_var(key);
}

// A 64-byte data value as a matrix; identity when missing or shorter.
Matrix4D data_matrix(const DynamicDataStruct& record) {
  Matrix4D out = IDENTITY;
  if (!record.is_var("matrix")) return out;
  int32_t size = 0;
  const void* bytes = record.get_data_var("matrix", size);
  // A value of 60 bytes is ignored as a whole, so the result is never half identity and half data.
  // Of a longer value only the first 64 bytes are used.
  if (bytes && size >= kMatrixBytes) std::memcpy(out.m, bytes, sizeof out.m);
  return out;
}

std::string optional_text(const DynamicDataStruct& record, const char* key) {
  return record.is_var(key) ? record.get_str_var(key) : std::string();
}

int32_t optional_int(const DynamicDataStruct& record, const char* key) {
  return record.is_var(key) ? record.get_int_var(key) : 0;
}

}  // namespace

MapobjectTemplate::MapobjectTemplate(int32_t resource_id, uint32_t version)
    : LoadableObject(resource_id), version_(version) {}

MapobjectTemplate::~MapobjectTemplate() = default;

void MapobjectTemplate::read_record(const DynamicDataStruct& mapobject,
                                    const MeshLookup& find_mesh) {
  if (mapobject.is_var("properties")) {
    properties_ = mapobject.get_dynamic_data_struct_var("properties");
  }
  read_lights(mapobject);
  read_emitters(mapobject);
  read_meshes(mapobject, find_mesh);
  read_cameras(mapobject);
}

std::vector<int32_t> MapobjectTemplate::record_mesh_ids(const DynamicDataStruct& mapobject) {
  std::vector<int32_t> ids;
  if (const Records* entries = record_array(mapobject, "mesh_data")) {
    for (const DynamicDataStruct& entry : *entries) {
      // Positions here need not match mesh indices: entries with ids 7, none and 9 give {7, 9},
      // while the mesh with id 9 has index 2. Repeated ids stay repeated.
      if (entry.is_var("resource_id")) ids.push_back(entry.get_int_var("resource_id"));
    }
  }
  return ids;
}

void MapobjectTemplate::read_lights(const DynamicDataStruct& mapobject) {
  const Records* records = record_array(mapobject, "lights");
  if (!records) return;
  for (const DynamicDataStruct& record : *records) {
    // The entry is added before its data is read, so light i still belongs to record i when the
    // read fails.
    MapobjectLight& light = lights_.emplace_back();
    try {
      light.light.read_light_data(record);
    } catch (const std::out_of_range&) {
      log_message("Light " + std::to_string(lights_.size() - 1) + " of mapobject " +
                      std::to_string(get_resource_id()) + " ends early\n",
                  kModule, Logger::ERROR_MINOR, __FILE__, __LINE__);
    }
    light.matrix = data_matrix(record);
    light.name = optional_text(record, "name");
    light.group = optional_text(record, "group");
    // Exactly 1 means global; 0, 2 or a missing value give false.
    light.global = optional_int(record, "global") == 1;
    // Two lights named "lamp" at 0 and 3 leave 3 in the map; light 0 is then reachable by index
    // only.
    light_index_[light.name] = static_cast<int32_t>(lights_.size() - 1);
  }
}

void MapobjectTemplate::read_emitters(const DynamicDataStruct& mapobject) {
  const Records* records = record_array(mapobject, "emitters");
  if (!records) return;
  for (const DynamicDataStruct& record : *records) {
    // Each record yields an entry even when it lacks values, which keeps emitter indices equal to
    // record positions.
    MapobjectEmitter& emitter = emitters_.emplace_back();
    emitter.matrix = data_matrix(record);
    emitter.effect_name = optional_text(record, "effect_name");
    emitter.effect_resource = optional_int(record, "effect_resource");
    emitter.group = optional_text(record, "group");
    emitter.flags = optional_int(record, "flags");
  }
}

void MapobjectTemplate::read_meshes(const DynamicDataStruct& mapobject,
                                    const MeshLookup& find_mesh) {
  const Records* entries = record_array(mapobject, "mesh_data");
  if (!entries) return;
  for (size_t n = 0; n < entries->size(); ++n) {
    const DynamicDataStruct& entry = (*entries)[n];
    if (!entry.is_var("resource_id")) continue;
    const auto i = static_cast<int32_t>(n);
    // edit_mesh grows the array up to i, so skipped entries become default ones: with ids in
    // entries 0 and 2 only, the array has 3 meshes and mesh 1 has resource id -1. Skipped entries
    // at the end add nothing, so the mesh count can be below the record's. The reference holds
    // only until the next growth, hence it is fetched anew on each pass.
    MapobjectMesh& mesh = edit_mesh(i);
    mesh.resource_id = entry.get_int_var("resource_id");
    // Calling an empty std::function throws, so the lookup is tested first. The mesh pointer may
    // stay empty even with a lookup, when it finds nothing.
    if (find_mesh) mesh.mesh = find_mesh(mesh.resource_id);
    mesh.part_id = entry.is_var("part_id") ? entry.get_int_var("part_id") : i;
    // Given and default ids share one map. If entry 0 states part id 2 and entry 2 states none,
    // both are filed under 2 and index 2 remains.
    index_part(mesh.part_id, i);
    if (entry.is_var("visibility_distance")) {
      mesh.visibility_distance = entry.get_float_var("visibility_distance");
    }
    if (entry.is_var("cast_shadow")) mesh.cast_shadow = entry.get_bool_var("cast_shadow");
    if (entry.is_var("matrix")) {
      // A shorter array keeps the values it lacks.
      const std::vector<float>& values = entry.get_float_array_var("matrix");
      // With 12 values the first 12 elements are replaced and the last 4 stay as in the identity
      // matrix; values after the 16th are ignored.
      std::copy_n(values.begin(), std::min<size_t>(values.size(), 16), mesh.matrix.m);
    }
    if (entry.is_var("properties")) {
      mesh.properties = entry.get_dynamic_data_struct_var("properties");
    }
  }
}

void MapobjectTemplate::read_cameras(const DynamicDataStruct& mapobject) {
  const Records* records = record_array(mapobject, "cameras");
  if (!records) return;
  for (const DynamicDataStruct& record : *records) {
    MapobjectCamera& camera = cameras_.emplace_back();
    camera.name = optional_text(record, "name");
    // A camera without data keeps its name and its place in the array, with no items.
    if (!record.is_var("data")) continue;
    int32_t size = 0;
    const auto* bytes = static_cast<const uint8_t*>(record.get_data_var("data", size));
    // A last item shorter than an item is dropped.
    const size_t count =
        bytes && size > 0 ? static_cast<size_t>(size) / MapobjectCamera::kItemBytes : 0;
    // 70 bytes make 70 / 32 = 2 items and the last 6 bytes are left out. The test for size > 0
    // comes before the cast, which would turn a negative size into a huge count.
    camera.items.resize(count);
    for (size_t k = 0; k < count; ++k) {
      std::memcpy(camera.items[k].data(), bytes + k * MapobjectCamera::kItemBytes,
                  MapobjectCamera::kItemBytes);
    }
  }
}

std::vector<int32_t> MapobjectTemplate::get_mesh_data() const {
  std::vector<int32_t> ids;
  ids.reserve(meshes_.size());
  for (const MapobjectMesh& mesh : meshes_) ids.push_back(mesh.resource_id);
  return ids;
}

const MapobjectMesh* MapobjectTemplate::get_mesh(int32_t i) const {
  return i >= 0 && i < get_mesh_count() ? &meshes_[static_cast<size_t>(i)] : nullptr;
}

const MapobjectMesh& MapobjectTemplate::mesh_or_new(int32_t i) const {
  static const MapobjectMesh kNew;
  const MapobjectMesh* mesh = get_mesh(i);
  return mesh ? *mesh : kNew;
}

int32_t MapobjectTemplate::get_mesh_index(int32_t part_id) const {
  const auto it = part_index_.find(part_id);
  return it == part_index_.end() ? -1 : it->second;
}

const DynamicDataStruct* MapobjectTemplate::get_mesh_properties(int32_t i) const {
  const MapobjectMesh* mesh = get_mesh(i);
  return mesh ? &mesh->properties : nullptr;
}

// Clamping keeps a negative index from becoming a huge size_t; it lands on entry 0. Growth can
// move the whole array, so references and pointers to meshes obtained earlier must not be used
// after it.
MapobjectMesh& MapobjectTemplate::edit_mesh(int32_t i) {
  const auto index = static_cast<size_t>(std::max(i, 0));
  if (index >= meshes_.size()) meshes_.resize(index + 1);
  return meshes_[index];
}

const MapobjectLight* MapobjectTemplate::get_light(int32_t i) const {
  return i >= 0 && i < get_light_count() ? &lights_[static_cast<size_t>(i)] : nullptr;
}

const MapobjectLight* MapobjectTemplate::find_light(const std::string& name) const {
  // An unknown name becomes index -1, which get_light answers with none.
  return get_light(get_light_index(name));
}

int32_t MapobjectTemplate::get_light_index(const std::string& name) const {
  const auto it = light_index_.find(name);
  return it == light_index_.end() ? -1 : it->second;
}

const Matrix4D& MapobjectTemplate::get_light_matrix(int32_t i) const {
  const MapobjectLight* light = get_light(i);
  return light ? light->matrix : IDENTITY;
}

bool MapobjectTemplate::is_light_global(int32_t i) const {
  const MapobjectLight* light = get_light(i);
  return light && light->global;
}

const MapobjectEmitter* MapobjectTemplate::get_emitter(int32_t i) const {
  return i >= 0 && i < get_emitter_count() ? &emitters_[static_cast<size_t>(i)] : nullptr;
}

std::string MapobjectTemplate::get_emitter_effect_name(int32_t i) const {
  const MapobjectEmitter* emitter = get_emitter(i);
  return emitter ? emitter->effect_name : std::string();
}

int32_t MapobjectTemplate::get_emitter_effect_resource(int32_t i) const {
  const MapobjectEmitter* emitter = get_emitter(i);
  return emitter ? emitter->effect_resource : 0;
}

int32_t MapobjectTemplate::get_emitter_flags(int32_t i) const {
  const MapobjectEmitter* emitter = get_emitter(i);
  return emitter ? emitter->flags : 0;
}

const MapobjectCamera* MapobjectTemplate::get_camera(int32_t i) const {
  return i >= 0 && i < get_camera_count() ? &cameras_[static_cast<size_t>(i)] : nullptr;
}

}  // namespace Terrain
