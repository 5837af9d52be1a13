#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/graphics/engine3d/animation/animation.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/resource_system/manager/resource_entity.h"

// A MESH resource ("resource_MESH"): the meshes of its blob (level of detail
// 0 first) and, for several, the combined level-of-detail mesh. The
// textures, materials and animations the meshes name become dependencies,
// and are attached once they are in.
class ResourceMesh : public ResourceEntity {
 public:
  ResourceMesh();
  ~ResourceMesh() override;

  // The entity factory of "resource_MESH".
  static std::unique_ptr<Entity> create();

  // The combined mesh when there are several meshes, else the first; null
  // without a mesh.
  Mesh* get_mesh() const;
  // Null below 0 and at or past the count.
  Mesh* get_mesh_at(int32_t index) const;
  size_t get_mesh_count() const { return meshes.size(); }
  Mesh* get_combined_mesh() const { return combined_mesh.get(); }

  // A single-slot surface's TEXTURE id becomes slot 0's renderer texture
  // (priority -10), a MATERIAL id the surface's material (slot kind 5);
  // every slot of a surface of several is loaded as a texture. Uses the
  // managers that exist.
  static void apply_textures(Mesh& mesh);
  // Gives back what apply_textures took and queues the embedded textures'
  // renderer ids for deletion.
  static void release_textures(Mesh& mesh);
  static void attach_animation(Mesh& mesh, const CountedPtr<Animation>& animation, int32_t id);

  // ---- ResourceEntity ----
  // Reads the blob and requests the textures (unless a parent asked not to
  // wait for them) and the animations. A blob that does not read fails the
  // resource; the meshes read before stay.
  void request_dependencies() override;
  bool initialize_resource(bool with_errors) override;
  // The placeholder mesh named "error mesh", with a "COLLISION" area
  // around it.
  void initialize_dummy() override;
  void on_notify_load_complete(Message* msg) override;
  void on_destroy() override;

 private:
  std::vector<CountedPtr<Mesh>> meshes;
  CountedPtr<Mesh> combined_mesh;
  // The meshes apply_textures ran on, given back when the entity goes.
  std::vector<CountedPtr<Mesh>> applied;
  bool read_failed = false;
};
