/*
 * Builds sample records that the template tests read back, covering both complete entries and ones
 * with keys left out or cut short. The small helpers make matrices and a light, and the two larger
 * ones put them together into a mesh list and a whole record. Tests compare against the exact
 * values here, so a changed number, name or array order has to be changed in them too.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core_engine/graphics/engine3d/types/light.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

// Project-made "mapobject" records, as a MAPOBJECT resource carries them.
namespace mapobject_records {

inline Matrix4D translation(float x, float y, float z) {
  Matrix4D m;
  m.load_translate(x, y, z);
  return m;
}

// A "matrix" data value of `size` bytes: the matrix's first ones.
inline void set_matrix_data(DynamicDataStruct& record, const Matrix4D& m, int32_t size) {
  // The buffer is zeroed and the copy stops at the shorter of the two lengths, so a size above the
  // matrix's own pads with zeros instead of reading past it. With 60 bytes the last of the sixteen
  // floats is cut off. The size must not be negative.
  std::vector<uint8_t> bytes(static_cast<size_t>(size), 0);
  std::memcpy(bytes.data(), m.m, std::min(bytes.size(), sizeof m.m));
  record.set_data_var("matrix", bytes.data(), size);
}

// The values differ from one another, so a reader that mixes up two fields gives a visibly wrong
// one.
inline Light sample_light() {
  Light light;
  light.set_type(Light::POINT);
  light.range_start = 1.5f;
  light.range_end = 12.0f;
  light.intensity = 0.75f;
  light.set_second_color(1.0f, 0.5f, 0.25f, 1.0f);
  return light;
}

// Mesh entries: 501 (part 10, every option), one without "resource_id"
// (part 11), 502 without "part_id" and with three matrix values.
inline std::vector<DynamicDataStruct> sample_mesh_data() {
  std::vector<DynamicDataStruct> meshes(3);
  meshes[0].set_int_var("resource_id", 501);
  meshes[0].set_int_var("part_id", 10);
  meshes[0].set_float_var("visibility_distance", 80.5f);
  meshes[0].set_bool_var("cast_shadow", false);
  const Matrix4D moved = translation(4, 5, 6);
  // All sixteen floats are given here, so the whole matrix is replaced when read.
  std::vector<float> sixteen(moved.m, moved.m + 16);
  meshes[0].set_float_array_var("matrix", &sixteen);
  DynamicDataStruct door;
  door.set_str_var("dob_name", "door");
  door.set_int_var("open", 0);
  meshes[0].set_dynamic_data_struct_var("properties", &door);
  // This entry still takes up index 1, so the next one is read as index 2.
  meshes[1].set_int_var("part_id", 11);
  meshes[2].set_int_var("resource_id", 502);
  // Three floats replace only the first three elements; the reader leaves the others as in the
  // identity matrix.
  std::vector<float> three{2, 3, 4};
  meshes[2].set_float_array_var("matrix", &three);
  return meshes;
}

// A whole record: properties, two lights ("lamp" with a 64-byte matrix,
// "short" with 60 bytes), an emitter, the meshes above and a camera of 70
// bytes of data.
inline DynamicDataStruct sample_mapobject() {
  DynamicDataStruct mapobject;
  DynamicDataStruct properties;
  properties.set_str_var("name", "hut");
  properties.set_int_var("height", 3);
  DynamicDataStruct style;
  style.set_str_var("roof", "red");
  style.set_str_var("walls", "stone");
  properties.set_dynamic_data_struct_var("style", &style);
  mapobject.set_dynamic_data_struct_var("properties", &properties);

  std::vector<DynamicDataStruct> lights(2);
  // This assigns the whole record, so it has to come before the matrix, name and group are added,
  // or they would be lost.
  lights[0] = sample_light().write_light_data();
  set_matrix_data(lights[0], translation(1, 2, 3), 64);
  lights[0].set_str_var("name", "lamp");
  lights[0].set_str_var("group", "night");
  lights[0].set_int_var("global", 1);
  // The second light has no light data at all, only a matrix that is too short, a name and the
  // flag.
  set_matrix_data(lights[1], translation(7, 8, 9), 60);
  lights[1].set_str_var("name", "short");
  // Any value other than 1 reads as not global, and 2 checks that a plain non-zero test is not
  // used.
  lights[1].set_int_var("global", 2);
  mapobject.set_dynamic_data_struct_array_var("lights", &lights);

  std::vector<DynamicDataStruct> emitters(1);
  set_matrix_data(emitters[0], translation(0, 3, 0), 64);
  emitters[0].set_str_var("effect_name", "chimney_smoke");
  emitters[0].set_int_var("effect_resource", 900);
  emitters[0].set_str_var("group", "day");
  mapobject.set_dynamic_data_struct_array_var("emitters", &emitters);

  std::vector<DynamicDataStruct> meshes = sample_mesh_data();
  mapobject.set_dynamic_data_struct_array_var("mesh_data", &meshes);

  std::vector<DynamicDataStruct> cameras(1);
  cameras[0].set_str_var("name", "door_view");
  // Camera items are 32 bytes, so 70 bytes make two items with 6 left over. Each byte holds its
  // own position, which shows where an item was cut from: the second one starts with 32 and ends
  // with 63.
  std::vector<uint8_t> data(70);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  cameras[0].set_data_var("data", data.data(), static_cast<int32_t>(data.size()));
  mapobject.set_dynamic_data_struct_array_var("cameras", &cameras);
  return mapobject;
}

// The resource's record: "mapobject" holding `mapobject`.
inline DynamicDataStruct resource_record(const DynamicDataStruct& mapobject) {
  // Adds the outer level that a stored resource has; code that reads the inner record directly
  // takes sample_mapobject() instead.
  DynamicDataStruct record;
  record.set_dynamic_data_struct_var("mapobject", &mapobject);
  return record;
}

}  // namespace mapobject_records
