#pragma once

#include <cstdint>
#include <vector>

#include "core_engine/math/plane.h"
#include "core_engine/math/volumes/polygon_index_store.h"
#include "core_engine/math/volumes/volume.h"

class BoxVolume;

// A triangle or quad mesh: vertices, one normal per face and `stride`
// indices per face in a store shared with clones (copy on write).
//
// Operations that read or write the indices throw std::out_of_range("index
// out of range") while the store is locked. Indices that do not name a
// vertex are refused where they come in and skipped wherever they are read.
class PolygonVolume : public Volume {
 public:
  struct Triangle {
    uint16_t index[3];
  };

  PolygonVolume();
  // vertex_count zero vertices.
  explicit PolygonVolume(uint32_t vertex_count);
  ~PolygonVolume() override;

  // An empty array keeps the vertices (the boxes are still marked dirty).
  void set_vertices(const std::vector<Vector3D>& vertices);
  // False, changing nothing, when an index does not name a vertex.
  bool set_indices(const std::vector<uint16_t>& indices);
  // Writes the triangles' indices at stride * t; false, changing nothing,
  // when an index does not name a vertex.
  bool set_triangles(const std::vector<Triangle>& triangles);
  // The first three indices of every face.
  std::vector<Triangle> get_triangles() const;
  // Accepted only with one normal per face.
  bool set_normals(const std::vector<Vector3D>& normals);
  void compute_normals();
  void set_stride(uint16_t s) { stride = s; }
  void resize_vertices(uint32_t n);
  void resize_indices(uint32_t n);
  void resize_normals(uint32_t n);
  // Pairs (a, b), (a, c), (b, c) of every face's first three indices.
  void get_edges(std::vector<uint16_t>& edges) const;
  Vector3D get_min_vertex() const;
  Vector3D get_max_vertex() const;
  // Bevel planes on the sharp edges between faces, rebuilt after changes.
  const std::vector<Plane>& get_planes();
  bool update_is_convex();
  // Appends the other volume's vertices, normals and indices (offset by this
  // volume's vertex count); clears convexity.
  void append(const PolygonVolume& other);
  // Eight vertices, twelve outward triangles.
  void set_from_box(const BoxVolume& box);
  // One solid of quads spanning both boxes; the result of set_normals.
  bool set_from_two_boxes(const BoxVolume& a, const BoxVolume& b);
  bool set_from_two_aabbs(const AABB& a, const AABB& b);
  // Height of the first upward face above or below point's (x, z).
  bool get_height_on_top(const Vector3D& point, Vector3D& out) const;
  void dump_vertices() const;
  void dump_aabbs() const;

  const std::vector<Vector3D>& get_vertices() const { return vertices; }
  const std::vector<Vector3D>& get_normals() const { return normals; }
  uint32_t get_normal_count() const { return static_cast<uint32_t>(normals.size()); }
  uint32_t get_index_count() const { return indices->get_count(); }
  uint32_t get_face_count() const { return stride ? get_index_count() / stride : 0; }
  uint16_t get_stride() const { return stride; }
  bool is_convex() const { return convex; }
  bool is_geometry_changed() const { return geometry_changed; }
  // The indices; throws while locked.
  const std::vector<uint16_t>& get_indices() const;
  // The shared store, for whoever locks it.
  PolygonIndexStore* get_index_store() const { return indices; }

  void update_second_aabb() override;
  void update_aabb() override;
  Vector3D* get_points() override { return vertices.data(); }
  const Vector3D* get_points() const override { return vertices.data(); }
  uint32_t get_num_points() const override { return static_cast<uint32_t>(vertices.size()); }
  std::unique_ptr<Volume> clone() const override;
  // Copies this volume into target (a polygon volume) and transforms it.
  void transform_into(Volume& target, const Matrix4D& m) const override;
  // Vertices as points, normals by the 3x3 part, renormalised.
  void transform(const Matrix4D& m) override;
  int32_t get_type() const override { return POLYGON; }

 private:
  // The store for writing: unlocked, and private to this volume.
  std::vector<uint16_t>& writable_indices();
  bool indices_name_vertices(const uint16_t* first, size_t count) const;
  // The vertex named at a store position; false when either is out of range.
  bool vertex_at(const std::vector<uint16_t>& data, size_t position, Vector3D& out) const;
  void copy_into(PolygonVolume& target) const;
  void rebuild_planes();

  std::vector<Vector3D> vertices;
  std::vector<Vector3D> normals;
  PolygonIndexStore* indices;
  std::vector<Plane> planes;
  uint16_t stride = 3;
  bool geometry_changed = true;
  bool convex = true;
};
