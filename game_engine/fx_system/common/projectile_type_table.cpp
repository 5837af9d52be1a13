/*
 * Keeps projectile types and their visuals in two lists that never shrink, tied by index: a type
 * stores the position of its visual. Registration first finds or makes the visual, then fills a
 * type and hands it to the store step, which overwrites the type of that name or appends a new
 * one. Indices given out earlier therefore stay valid for the table's life.
 */
#include "game_engine/fx_system/common/projectile_type_table.h"

#include <utility>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

namespace Effect {

namespace {

// A key's value as an integer (floats truncated), or `fallback`.
int32_t read_whole(const DynamicDataStruct& description, const char* key, int32_t fallback) {
  const DynamicDataStruct::Var* value = description.lookup(key);
  return value ? static_cast<int32_t>(value->to_float()) : fallback;
}

}  // namespace

ProjectileTypeTable::ProjectileTypeTable() {
  visuals.reserve(kVisualCapacity);
}

ProjectileTypeTable::~ProjectileTypeTable() = default;

int32_t ProjectileTypeTable::register_type(const std::string& name, int32_t mesh_id,
                                           const DynamicDataStruct& description) {
  ProjectileType type;
  type.visual = mesh_visual(mesh_id);
  type.billboard = false;
  type.name = name;
  type.description = description;
  return store(std::move(type));
}

int32_t ProjectileTypeTable::register_type(const std::string& name,
                                           const DynamicDataStruct& description) {
  ProjectileType type;
  const DynamicDataStruct::Var* billboard = description.lookup("billboard");
  if (!billboard || billboard->to_float() != 0.0f) {
    const int32_t texture = read_whole(description, "texture_id", kDefaultResource);
    type.visual = billboard_visual(texture > 0 ? texture : kDefaultResource);
    type.billboard = true;
  } else {
    // The id is truncated before the test, so 12.7 gives mesh 12, while 0.9 becomes 0 and falls
    // back to the default.
    const int32_t mesh = read_whole(description, "mesh_id", kDefaultResource);
    type.visual = mesh_visual(mesh > 0 ? mesh : kDefaultResource);
    type.billboard = false;
  }
  type.name = name;
  type.description = description;
  return store(std::move(type));
}

// With types A and B present, storing A again returns 0 and the size stays 2, while a new C
// returns 2. A replaced type's former visual stays in the visual list.
int32_t ProjectileTypeTable::store(ProjectileType type) {
  const int32_t index = find(type.name);
  if (index >= 0) {
    types[static_cast<size_t>(index)] = std::move(type);
    return index;
  }
  types.push_back(std::move(type));
  return static_cast<int32_t>(types.size() - 1);
}

int32_t ProjectileTypeTable::find(const std::string& name) const {
  for (size_t i = 0; i < types.size(); ++i) {
    if (types[i].name == name) return static_cast<int32_t>(i);
  }
  return -1;
}

// The pointer leads into the vector, so a later registration that appends a type can invalidate
// it; the index stays good.
const ProjectileType* ProjectileTypeTable::get(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= types.size()) return nullptr;
  return &types[static_cast<size_t>(index)];
}

int32_t ProjectileTypeTable::mesh_visual(int32_t mesh_id) {
  auto found = mesh_visuals.find(mesh_id);
  if (found != mesh_visuals.end()) return found->second;
  // With three visuals present the new one gets index 3, and the map answers 3 for this mesh id
  // from then on.
  visuals.push_back(ProjectileVisual::make_mesh(mesh_id));
  const auto index = static_cast<int32_t>(visuals.size() - 1);
  mesh_visuals.emplace(mesh_id, index);
  return index;
}

int32_t ProjectileTypeTable::billboard_visual(int32_t texture_id) {
  visuals.push_back(ProjectileVisual::make_billboard(texture_id));
  return static_cast<int32_t>(visuals.size() - 1);
}

// The table keeps its count on the visual. Unlike a type's pointer, this one survives growth,
// since the list holds counted pointers.
ProjectileVisual* ProjectileTypeTable::get_visual(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= visuals.size()) return nullptr;
  return visuals[static_cast<size_t>(index)].get();
}

}  // namespace Effect
