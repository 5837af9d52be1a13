#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core_engine/graphics/engine3d/influences/influence_areas.h"
#include "core_engine/graphics/engine3d/mesh/poly_array.h"
#include "core_engine/graphics/engine3d/mesh/skeleton.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/engine3d/renderizer/render_list.h"
#include "core_engine/graphics/types/texture.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/string_hash_map.h"
#include "core_engine/misc/basic_types/ts_managed_object.h"
#include "core_engine/misc/utilities/signal_connection_list.h"
#include "core_engine/resource_system/loadable_object.h"

// The engine's model: a named list of surfaces, an optional skeleton,
// influence areas and the render lists built from them. Copies share geometry (polyarray data
// blocks), materials and influence areas until set_as_copy or a write
// access makes them their own. The render lists are disposable: changes
// release the unlocked ones and the next build recreates them.
//
// One thread at a time changes a mesh; only the mesh's own count is atomic.
class Mesh : public LoadableObject {
 public:
  // Exact names; the surface that last took a name.
  using SurfaceMap = StringHashMap<Surface*>;

  explicit Mesh(int32_t resource_id = -1);
  // Resource id -1, then copy_structure from the source (none for null).
  explicit Mesh(Mesh* source);
  // A body of its own: copy_structure, set_as_copy, then transform.
  Mesh(Mesh& source, const Matrix4D& m);
  Mesh(const Mesh&) = delete;
  Mesh& operator=(const Mesh&) = delete;
  ~Mesh() override;

  // Surfaces, render lists, name, embedded textures, name map, influence
  // areas and skeleton dropped; the connections cut.
  virtual void clear();

  uint32_t get_surface_count() const { return static_cast<uint32_t>(surfaces.size()); }
  // Null, logged, past the surfaces.
  Surface* get_surface(uint32_t index) const;
  // Fills the name map first when it is empty.
  Surface* get_surface_by_name(const std::string& surface_name);
  // Releases the unlocked render lists; the name map is not touched.
  Surface* add_surface();
  PolyArray* add_surface_with_polyarray();
  Surface* add_surface_copy(const Surface& source);
  // Renumbers the rest; the render lists are rebuilt whether or not a
  // surface went.
  void remove_surface(uint32_t index);
  void remove_surface_by_name(const std::string& surface_name);
  // Drops every surface without a texture slot; the rest are renumbered.
  void remove_untextured_surfaces();
  void update_hidden_flag();
  SurfaceMap& get_surface_map() { return surface_map; }

  // Null or "" clears the name.
  void set_name(const char* text);
  void set_name(const std::string& text) { set_name(text.c_str()); }
  const std::string& get_name() const { return name; }

  // Nothing when the mesh has a skeleton already. Making or deleting one
  // releases the render lists, which were built for the old one.
  Skeleton* create_skeleton(uint32_t bone_count);
  void delete_skeleton();
  bool has_skeleton() const { return skeleton != nullptr; }
  Skeleton* get_skeleton() const { return skeleton.get(); }
  void reset_skeleton_pose();
  // Updates a skeleton of more than one bone, or of one bone when something
  // is bound to the mesh, and marks the skinning dirty.
  void apply_skeleton_lod(uint8_t flag);

  InfluenceAreas* get_influence_areas() const { return influence_areas.get(); }
  // Created when missing, copied when shared; the mesh's own list.
  InfluenceAreas* get_writable_influence_areas();

  void reset_vertex_data();
  // Positions by m, normals by its 3x3 part (not renormalised), the areas'
  // volumes by m. Shared vertex data is made unique first.
  Mesh& transform(const Matrix4D& m);
  // Over the visible surfaces; an empty mesh gives (0, 0, 0)-(0, 0, 0).
  void compute_bounding_box(BoxVolume& box);
  // Over every surface, hidden or not.
  void compute_bounding_sphere(Vector3D& centre, float& radius) const;

  // Surfaces sharing the source's polyarray data and materials, the
  // source's influence areas, a copy of its skeleton sharing the bone
  // names, its load state, and clones of its render lists whose operations
  // point at this mesh's surfaces and skeleton. Nothing onto itself.
  void copy_structure(Mesh& source);
  Mesh& init_copy(Mesh& source) {
    copy_structure(source);
    return *this;
  }
  // Clones every surface's material and makes every level's data unique;
  // then rebuilds the render lists.
  void set_as_copy();
  // Appends copies of the other's surfaces. When both meshes have a
  // skeleton the copies' bone indices are rebound by bone name, falling
  // back to the nearest ancestor whose name this skeleton knows; a bone
  // with no known ancestor keeps its index, or takes `unknown_bone` when
  // that is 0 or more.
  void copy_from(const Mesh& other, int32_t unknown_bone = -1);
  // Logs the first difference.
  bool equals(const Mesh& other) const;
  bool differs(const Mesh& other) const { return !equals(other); }

  // CreateRenderable with a format (0: the automatic one).
  void create_renderables(uint32_t format, uint32_t first = 0, uint32_t second = 0);
  void create_renderable();
  // A dynamic mesh refills its vertex buffer in place; a vertex count that
  // changed since the build (logged) builds anew. Builds first when there is
  // no render list.
  void update_renderable();
  // Surfaces without a late material before those with one (the order
  // within each group kept); the name map refilled and the surfaces
  // renumbered.
  void sort_surfaces();
  // Releases the unlocked lists, leaving null in their place.
  void release_renderables();
  // The lock flag of every list.
  void set_renderable_flags();
  void clear_renderable_flags();
  // Null past the list or for a released entry.
  RenderList* get_renderable(size_t index) const;

  // Level-of-detail order; index 0 is the mesh's own.
  std::vector<CountedPtr<RenderList>> renderables;
  // ORed into the next build's list, then cleared.
  uint32_t render_flags = 0;
  uint32_t lod_flags = 0;
  // The vertex data changes after the build.
  uint8_t dynamic = 0;
  float shared_value = 1.0f;
  // Passed to vertex buffer creation.
  uint8_t vertex_buffer_flag = 0;
  bool any_surface_hidden = false;
  uint8_t skinning_dirty = 0;
  uint8_t skeleton_lod = 0;
  // Set once CreateRenderable has warned of indices past their vertices,
  // so that rebuilds do not warn again.
  bool bad_indices_reported = false;
  std::vector<std::pair<CountedPtr<ITSManagedObject>, int32_t>> bindings;
  // Textures a mesh resource embeds; held and released only.
  CSPTexture first_texture;
  CSPTexture second_texture;
  // From the last compute_bounding_box: max - min and -min.
  Vector3D box_size;
  Vector3D box_offset;
  uint8_t no_atlas_drawsets = 0;
  // Renderer ids of first_texture and second_texture drawn as impostor
  // images; 0 until uploaded.
  uint32_t impostor_texture_id = 0;
  uint32_t impostor_second_texture_id = 0;

 private:
  void renumber_surfaces();
  void delete_surface(size_t index);

  std::string name;
  SignalConnectionList connections;
  // Before the surfaces, whose destruction edits it.
  SurfaceMap surface_map;
  std::vector<CountedPtr<Surface>> surfaces;
  CountedPtr<InfluenceAreas> influence_areas;
  std::unique_ptr<Skeleton> skeleton;
};
