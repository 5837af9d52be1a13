#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/graphics/engine3d/animation/animation.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/skeleton.h"
#include "core_engine/graphics/engine3d/mesh/skin_weights.h"
#include "core_engine/graphics/engine3d/renderizer/render_list.h"
#include "core_engine/graphics/engine3d/renderizer/render_operation.h"
#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/math/volumes/aabb.h"
#include "core_engine/math/volumes/height_map_volume.h"
#include "core_engine/math/volumes/polygon_volume.h"
#include "core_engine/math/volumes/sphere_volume.h"
#include "core_engine/math/volumes/volume.h"
#include "core_engine/misc/basic_types/counted_ptr.h"

// Operations over whole meshes. They run on the thread that owns the mesh
// and take no locks.
class MeshUtils {
 public:
  MeshUtils() = delete;

  // ---- Transforms and measurements.

  // Positions by m, bone translations depth by depth (the bones' own frames
  // are kept) and the influence-area points by m; normals are left alone.
  // The unlocked render lists are released first: they hold the old
  // positions.
  static void transform_mesh(Mesh& mesh, const Matrix4D& m);
  static void scale_mesh(Mesh& mesh, float factor);
  // Positions only; render lists, skeleton and areas stay as they are.
  static void transform_positions(Mesh& mesh, const Matrix4D& m);
  // Moves the bounding centre to -offset.
  static void recenter(Mesh& mesh, const Vector3D& offset);
  // Over every position; a mesh without one gives a box of negative size.
  static void compute_aabb(const Mesh& mesh, AABB& box);
  // Merges surfaces that draw alike, first pair first, until none is left;
  // the surface count afterwards.
  static int32_t merge_surfaces(Mesh& mesh);
  // The skeleton has a bone for every channel of the clip.
  static bool skeleton_has_animation_channels(const CountedPtr<Animation>& animation,
                                              const Skeleton* skeleton);

  // ---- Skinning preparation. At most four influences of a record are
  // read, whatever its count says; bone indices past the skeleton are left
  // as they are.

  // Heaviest influence first; the fourth weight stays implicit.
  static void sort_skin_influences(SkinWeights& record);
  // Renumbers the skeleton so that the bones vertices use come first (each
  // group in its old order) and rewrites the skin records to match.
  static void prepare_skinning(Mesh& mesh);
  // Appends the used bones in order of first use.
  static void collect_used_bones(const Mesh& mesh, std::vector<uint32_t>& bones);

  // ---- Level-of-detail meshes.

  // One mesh drawing level i with the render list of levels[i], every level
  // through the level-0 skeleton. Null for an empty list or without a
  // renderer. The result shares (and locks) the levels' render lists, so
  // the level meshes must outlive it.
  static CountedPtr<Mesh> build_lod_mesh(const std::vector<Mesh*>& levels, bool skip_lod_process);
  // Draws "torso" with the face (when merge_face), gauntlets, arms and legs
  // as one operation; "facial_hair" and an unmerged "face" stay apart.
  static void merge_body_part_items(const CountedPtr<RenderList>& list, bool merge_face);
  // The first per-surface operation named exactly `name`.
  static CountedPtr<RenderOperation> find_render_item(const CountedPtr<RenderList>& list,
                                                      const std::string& name);
  static void append_render_item_by_name(const CountedPtr<RenderList>& list,
                                         const std::string& name,
                                         std::vector<CountedPtr<RenderOperation>>& out);

  // ---- Volumes to meshes and back. The builders add one surface each.

  // Boxes, polygon volumes, spheres and height maps; false, adding nothing,
  // for other kinds.
  static bool mesh_from_polygon_volume(const Volume& volume, Mesh& mesh);
  // A flat-material triangle list; quads become two triangles each. Only 3
  // or 4 vertices per face convert (else an empty surface, logged). The
  // normals are the face normals, one per face corner. Throws
  // std::out_of_range while the volume's index store is locked.
  static void mesh_from_polygon(const PolygonVolume& volume, Mesh& mesh);
  // 92 vertices: the poles and nine rings of ten.
  static void mesh_from_sphere(const SphereVolume& volume, Mesh& mesh);
  // One vertex per sample, two triangles per cell facing up (+y), smoothed
  // normals. A grid past 16-bit indices leaves the surface empty (logged).
  static void mesh_from_height_map(const HeightMapVolume& volume, Mesh& mesh);
  // The level-0 triangles of all surfaces, with one computed normal per
  // face. Surfaces that would take the indices past 16 bits are left out.
  static void polygon_volume_from_mesh(Mesh& mesh, PolygonVolume& volume);
  // The same, one new volume per surface.
  static void polygon_volumes_from_surfaces(Mesh& mesh,
                                            std::vector<std::unique_ptr<Volume>>& volumes);
  // The volumes of the mesh's areas called `name`, boxes refreshed and
  // polygon normals computed. They belong to the areas.
  static void get_influence_volumes(const std::string& name, const Mesh& mesh,
                                    std::vector<Volume*>& volumes);
  // Reports a call of a withdrawn operation for meshes with a skeleton.
  static void warn_deprecated_call(const Mesh& mesh);

  // ---- Procedural meshes. The builders that take a mesh empty it first;
  // the others return a new mesh of resource id -1. None builds render
  // lists.

  // One quad of two triangles from (left, bottom, z_bottom) to (right, top,
  // z_top), in white; the normal stream stays empty without with_normal.
  static void make_quad(Mesh& mesh, bool with_normal, float top, float bottom, float left,
                        float right, float z_bottom, float z_top);
  // Ten coloured triangles and a textured floor quad, placed by m.
  static CountedPtr<Mesh> make_placeholder_mesh(const Matrix4D& m);
  // What a resource whose mesh cannot be had shows: a copy of the
  // placeholder under `resource_id`, with one "COLLISION" influence area, a
  // polygon volume set from the mesh's box.
  static CountedPtr<Mesh> make_error_mesh(int32_t resource_id);
  // The placeholder as lines, small, with the X, Y and Z axes, placed by m.
  static CountedPtr<Mesh> make_axis_gizmo(const Matrix4D& m);
  // Lines around columns x rows cells centred on the origin in the plane
  // z = 0.
  static void make_line_grid(Mesh& mesh, uint32_t columns, uint32_t rows, const RGBA_Color& colour,
                             float cell);
  // The same cells filled.
  static void make_grid(Mesh& mesh, uint32_t columns, uint32_t rows, const RGBA_Color& colour,
                        float cell);
  // A line along every normal of the source's current levels, into a new
  // surface of target (emptied first unless it is the source).
  static void make_normals_mesh(Mesh& source, Mesh& target);
  // The flat box around the source's visible surfaces.
  static CountedPtr<Mesh> make_bounding_box_mesh(Mesh& source);

  // ---- Export.

  // Writes the current level of every surface as a Wavefront OBJ text file
  // "export/" + name + ".obj" under the working folder, one group per
  // surface. Characters of the mesh name other than letters, digits, ".",
  // "-" and "_" become "_", so the name cannot leave the folder. False
  // when the file cannot be opened or a write fails. Index triples are faces; without indices,
  // triangle surfaces give a face per three vertices and line surfaces a line per two. A surface
  // with one normal per index writes its normals as a list of their own, referenced per corner.
  static bool export_obj(const Mesh& mesh);
};
