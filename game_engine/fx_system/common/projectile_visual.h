#pragma once

#include <cstdint>

#include <sigc++/sigc++.h>

#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/managed_object.h"

class Mesh;

namespace Effect {

// What every projectile of a type draws: a mesh of the mesh manager, or a
// quad of its own showing a texture, with the bounds handed to the
// projectiles. Plain count starting at 1; main thread only.
class ProjectileVisual : public IManagedObject, public sigc::trackable {
 public:
  static constexpr int32_t kTexturePriority = -10;
  // The quad's half side.
  static constexpr float kQuadHalfSize = 1.0f;
  // The texture slot kind of the quad's texture.
  static constexpr int32_t kTextureSlot = 1;

  // The mesh manager's mesh of `mesh_id`. A mesh still loading is prepared
  // (bounds, render lists) once its loaded signal fires, a loaded one at
  // once. Without mesh manager the visual has no mesh.
  static CountedPtr<ProjectileVisual> make_mesh(int32_t mesh_id);
  // A quad from -1 to 1 whose first surface shows the texture, requested
  // from the texture manager.
  static CountedPtr<ProjectileVisual> make_billboard(int32_t texture_id);

  ~ProjectileVisual() override;
  ProjectileVisual(const ProjectileVisual&) = delete;
  ProjectileVisual& operator=(const ProjectileVisual&) = delete;

  // Null when there is none.
  Mesh* get_mesh() const { return mesh; }
  BoxVolume& get_box() { return box; }
  const BoxVolume& get_box() const { return box; }
  // 0 for a billboard.
  uint32_t get_mesh_resource_id() const { return mesh_resource_id; }
  // -1 for a mesh visual.
  int32_t get_texture_id() const { return texture_id; }
  bool is_billboard() const { return owned_mesh.get() != nullptr; }
  // The bounds were computed from the mesh.
  bool is_prepared() const { return prepared; }

 private:
  ProjectileVisual() = default;
  // Computes the bounds and builds the surfaces' render lists.
  void prepare(Mesh* loaded);

  Mesh* mesh = nullptr;
  BoxVolume box;
  uint32_t mesh_resource_id = 0;
  int32_t texture_id = -1;
  CountedPtr<Mesh> owned_mesh;
  bool prepared = false;
  bool mesh_held = false;
  sigc::connection loaded_watch;
};

using CSPProjectileVisual = CountedPtr<ProjectileVisual>;

}  // namespace Effect
