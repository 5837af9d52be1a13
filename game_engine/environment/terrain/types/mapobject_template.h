#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/types/light.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/resource_system/loadable_object.h"

namespace Terrain {

// One mesh of a map object.
struct MapobjectMesh {
  // -1: the entry has no mesh resource.
  int32_t resource_id = -1;
  int32_t part_id = 0;
  // The engine mesh of the loaded mesh resource, or none.
  CountedPtr<Mesh> mesh;
  float visibility_distance = 0.0f;
  bool cast_shadow = true;
  Matrix4D matrix = IDENTITY;
  DynamicDataStruct properties;
};

struct MapobjectLight {
  Light light;
  Matrix4D matrix = IDENTITY;
  std::string name;
  std::string group;
  bool global = false;
};

struct MapobjectEmitter {
  Matrix4D matrix = IDENTITY;
  std::string effect_name;
  int32_t effect_resource = 0;
  std::string group;
  int32_t flags = 0;
};

struct MapobjectCamera {
  static constexpr size_t kItemBytes = 32;
  using Item = std::array<uint8_t, kItemBytes>;

  std::string name;
  std::vector<Item> items;
};

// The shape of a map object, built from the "mapobject" record of a
// MAPOBJECT resource: its meshes (indexed by mesh index, found by part id),
// lights (found by name), effect emitters, cameras and properties. Its
// resource id is the MAPOBJECT resource's.
//
// Index accessors answer the values of a new entry (or none) past the end:
// the indices come from placements that a server or a cache wrote.
// Carries no lock: a template is built once and then only read.
class MapobjectTemplate : public LoadableObject {
 public:
  // The engine mesh of a mesh resource id, or none when it is not loaded.
  using MeshLookup = std::function<CountedPtr<Mesh>(int32_t mesh_resource_id)>;

  MapobjectTemplate(int32_t resource_id, uint32_t version);
  ~MapobjectTemplate() override;

  // Builds the template from a "mapobject" record: "properties", "lights"
  // (an engine light from each record's "light_data"; "matrix" a 64-byte
  // data value, identity when missing or shorter), "emitters", "mesh_data"
  // (entries without "resource_id" are skipped but keep their index;
  // "part_id" defaults to the index; the first 16 values of "matrix") and
  // "cameras" (whole 32-byte items of "data"). Without a lookup no mesh
  // object is set. For a new template. A light blob that ends early is
  // logged; the light keeps what was read.
  void read_record(const DynamicDataStruct& mapobject, const MeshLookup& find_mesh);
  // The "resource_id" of every "mesh_data" entry that has one, in order:
  // the mesh resources a template of this record uses.
  static std::vector<int32_t> record_mesh_ids(const DynamicDataStruct& mapobject);

  uint32_t get_version() const { return version_; }

  // ---- meshes ----
  // The mesh resource ids in mesh order (-1 for an entry without one).
  std::vector<int32_t> get_mesh_data() const;
  int32_t get_mesh_count() const { return static_cast<int32_t>(meshes_.size()); }
  // None past the end.
  const MapobjectMesh* get_mesh(int32_t i) const;
  int32_t get_mesh_resource_id(int32_t i) const { return mesh_or_new(i).resource_id; }
  int32_t get_mesh_part_id(int32_t i) const { return mesh_or_new(i).part_id; }
  // -1 for an unknown part id.
  int32_t get_mesh_index(int32_t part_id) const;
  Mesh* get_mesh_object(int32_t i) const { return mesh_or_new(i).mesh.get(); }
  const Matrix4D& get_mesh_matrix(int32_t i) const { return mesh_or_new(i).matrix; }
  float get_mesh_visibility_distance(int32_t i) const { return mesh_or_new(i).visibility_distance; }
  bool get_mesh_cast_shadow(int32_t i) const { return mesh_or_new(i).cast_shadow; }
  // None past the end.
  const DynamicDataStruct* get_mesh_properties(int32_t i) const;
  // Entry i, made (with its missing predecessors) when it does not exist;
  // i must be at least 0. For builders.
  MapobjectMesh& edit_mesh(int32_t i);
  // Files part_id under mesh index i (a later one of the same id wins).
  void index_part(int32_t part_id, int32_t i) { part_index_[part_id] = i; }

  const DynamicDataStruct& get_properties() const { return properties_; }
  DynamicDataStruct& get_properties() { return properties_; }

  // ---- lights ----
  int32_t get_light_count() const { return static_cast<int32_t>(lights_.size()); }
  // None past the end.
  const MapobjectLight* get_light(int32_t i) const;
  // By name (a later light of the same name wins); none or -1 when unknown.
  const MapobjectLight* find_light(const std::string& name) const;
  int32_t get_light_index(const std::string& name) const;
  // Identity and false past the end.
  const Matrix4D& get_light_matrix(int32_t i) const;
  bool is_light_global(int32_t i) const;

  // ---- emitters ----
  int32_t get_emitter_count() const { return static_cast<int32_t>(emitters_.size()); }
  const MapobjectEmitter* get_emitter(int32_t i) const;
  // Empty, 0 and 0 past the end.
  std::string get_emitter_effect_name(int32_t i) const;
  int32_t get_emitter_effect_resource(int32_t i) const;
  int32_t get_emitter_flags(int32_t i) const;

  // ---- cameras ----
  int32_t get_camera_count() const { return static_cast<int32_t>(cameras_.size()); }
  const MapobjectCamera* get_camera(int32_t i) const;

 private:
  const MapobjectMesh& mesh_or_new(int32_t i) const;
  void read_lights(const DynamicDataStruct& mapobject);
  void read_emitters(const DynamicDataStruct& mapobject);
  void read_meshes(const DynamicDataStruct& mapobject, const MeshLookup& find_mesh);
  void read_cameras(const DynamicDataStruct& mapobject);

  std::unordered_map<int32_t, int32_t> part_index_;
  std::vector<MapobjectMesh> meshes_;
  DynamicDataStruct properties_;
  uint32_t version_;
  std::vector<MapobjectLight> lights_;
  std::unordered_map<std::string, int32_t> light_index_;
  std::vector<MapobjectEmitter> emitters_;
  std::vector<MapobjectCamera> cameras_;
};

}  // namespace Terrain
