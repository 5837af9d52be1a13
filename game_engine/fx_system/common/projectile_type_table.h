#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "game_engine/fx_system/common/projectile_type.h"
#include "game_engine/fx_system/common/projectile_visual.h"

class DynamicDataStruct;

namespace Effect {

// The manager's projectile types in registration order and the visuals
// they draw: one visual per mesh id, shared by every type of that mesh,
// and one of its own for each billboard type. Types and visuals stay
// until the table goes; a type registered again is replaced in place.
// Main thread only.
class ProjectileTypeTable {
 public:
  // Texture or mesh of a type whose description names none.
  static constexpr int32_t kDefaultResource = 33003;
  // Visual slots reserved up front.
  static constexpr size_t kVisualCapacity = 2048;

  ProjectileTypeTable();
  ~ProjectileTypeTable();
  ProjectileTypeTable(const ProjectileTypeTable&) = delete;
  ProjectileTypeTable& operator=(const ProjectileTypeTable&) = delete;

  // A mesh type on the visual of `mesh_id`; the type's index.
  int32_t register_type(const std::string& name, int32_t mesh_id,
                        const DynamicDataStruct& description);
  // A type whose visual the description chooses: "billboard" absent or
  // non-zero gives a billboard of "texture_id" (when above 0, else the
  // default), zero a mesh of "mesh_id" (when above 0, else the default).
  int32_t register_type(const std::string& name, const DynamicDataStruct& description);

  // The first type of that exact name, or -1.
  int32_t find(const std::string& name) const;
  // Null outside the list.
  const ProjectileType* get(int32_t index) const;
  size_t size() const { return types.size(); }

  // The visual index of a mesh id, made on first use.
  int32_t mesh_visual(int32_t mesh_id);
  // A new billboard visual's index.
  int32_t billboard_visual(int32_t texture_id);
  // Null outside the list.
  ProjectileVisual* get_visual(int32_t index) const;
  size_t visual_count() const { return visuals.size(); }

 private:
  int32_t store(ProjectileType type);

  std::vector<ProjectileType> types;
  std::vector<CSPProjectileVisual> visuals;
  std::map<int32_t, int32_t> mesh_visuals;
};

}  // namespace Effect
