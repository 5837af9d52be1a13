/*
 * Builds and queries triangle or quad meshes whose faces are runs of stride indices into a vertex
 * array. The index store is shared between clones; writers first obtain a private copy through
 * writable_indices or resize_indices. Changes to vertices, indices or normals set
 * geometry_changed, and get_planes uses it to rebuild the bevel planes only when asked. Since the
 * face count is the index count divided by stride, stride and indices have to be in place before
 * set_normals can accept a list. The box builders follow that order, and vertex_at shields readers
 * from indices that no longer name a vertex.
 */
#include "core_engine/math/volumes/polygon_volume.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "core_engine/math/math_constants.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/misc/logging/logger.h"

namespace {
const char* const MODULE = "Polygon Volume";
const char* const SOURCE = "core_engine/math/volumes/polygon_volume";

// The twelve outward triangles of a box over its bottom ring (0 to 3) and
// top ring (4 to 7).
const uint16_t BOX_TRIANGLES[12][3] = {
    {0, 1, 2}, {0, 2, 3},  // bottom
    {4, 6, 5}, {4, 7, 6},  // top
    {1, 5, 6}, {1, 6, 2},  // side p1 - (p3.x, p3.z)
    {2, 6, 7}, {2, 7, 3},  // side (p3.x, p3.z) - p2
    {3, 7, 4}, {3, 4, 0},  // side p2 - p0
    {0, 4, 5}, {5, 1, 0},  // side p0 - p1
};

// Candidate quads of the two-box solid over its sixteen vertices: box A's
// rings from its corner facing B (0 to 3 bottom, 4 to 7 top), then B's (8 to
// 15). Each is wound outward; the quads that touch a hidden vertex are
// dropped, which leaves a closed solid of twelve quads either way.
const uint16_t TWO_BOX_QUADS[22][4] = {
    // A: bottom, top, far sides, near sides
    {0, 1, 2, 3},
    {4, 7, 6, 5},
    {1, 5, 6, 2},
    {2, 6, 7, 3},
    {0, 1, 5, 4},
    {3, 0, 4, 7},
    // B: bottom, top, far sides, near sides
    {8, 9, 10, 11},
    {12, 15, 14, 13},
    {9, 13, 14, 10},
    {10, 14, 15, 11},
    {8, 9, 13, 12},
    {11, 8, 12, 15},
    // the two side walls between the boxes
    {1, 11, 15, 5},
    {3, 7, 13, 9},
    // A lower than B: slopes from A's bottom up to B's bottom, A's top to B's top
    {0, 3, 9, 10},
    {0, 10, 11, 1},
    {6, 5, 15, 12},
    {6, 12, 13, 7},
    // A higher than B
    {2, 8, 11, 1},
    {2, 3, 9, 8},
    {4, 14, 13, 7},
    {4, 5, 15, 14},
};

// Writes four bottom corners to out[0..3] and the corners above them, at p3's height, to
// out[4..7]. The ring runs p0, p1, the corner below p3, p2, and start rotates it: with start 2 the
// corner below p3 comes first, followed by p2, p0 and p1.
void bottom_and_top_rings(const BoxVolume& box, int start, Vector3D* out) {
  const Vector3D p0 = box.get_point(0), p1 = box.get_point(1), p2 = box.get_point(2),
                 p3 = box.get_point(3);
  const Vector3D ring[4] = {p0, p1, Vector3D(p3.x, p0.y, p3.z), p2};
  for (int k = 0; k < 4; ++k) {
    const Vector3D& c = ring[(start + k) % 4];
    out[k] = c;
    out[4 + k] = Vector3D(c.x, p3.y, c.z);
  }
}

std::string vector_text(const char* prefix, const Vector3D& v) {
  std::ostringstream s;
  s << prefix << v.x << " Y: " << v.y << " Z: " << v.z << "\n";
  return s.str();
}
}  // namespace

// Every volume starts with its own store holding one reference, so the methods can use indices
// without a null test.
PolygonVolume::PolygonVolume() : Volume(POLYGON), indices(new PolygonIndexStore) {}

PolygonVolume::PolygonVolume(uint32_t vertex_count) : PolygonVolume() {
  vertices.resize(vertex_count);
}

PolygonVolume::~PolygonVolume() {
  PolygonIndexStore::release(indices);
}

// With two volumes on one store, the writer gets a copy with count 1 and the old store drops from
// 2 to 1, so the other volume keeps its indices. Call this before taking a reference to the data,
// since it may replace the store.
std::vector<uint16_t>& PolygonVolume::writable_indices() {
  indices->check_unlocked();
  if (indices->references > 1) {
    auto* own = new PolygonIndexStore;
    own->data = indices->data;
    PolygonIndexStore::release(indices);
    indices = own;
  }
  return indices->data;
}

const std::vector<uint16_t>& PolygonVolume::get_indices() const {
  indices->check_unlocked();
  return indices->data;
}

bool PolygonVolume::indices_name_vertices(const uint16_t* first, size_t count) const {
  for (size_t i = 0; i < count; ++i) {
    if (first[i] >= vertices.size()) return false;
  }
  return true;
}

// Checks both the store position and the index found there. The second test matters even for
// indices that were valid on entry: shrinking from 8 vertices to 4 with resize_vertices leaves an
// index of 7 behind.
bool PolygonVolume::vertex_at(const std::vector<uint16_t>& data, size_t position,
                              Vector3D& out) const {
  if (position >= data.size() || data[position] >= vertices.size()) return false;
  out = vertices[data[position]];
  return true;
}

void PolygonVolume::set_vertices(const std::vector<Vector3D>& v) {
  if (!v.empty()) vertices = v;
  set_dirty();
  geometry_changed = true;
}

bool PolygonVolume::set_indices(const std::vector<uint16_t>& list) {
  // The lock has to be tested here because resize_indices works on a locked store without
  // throwing.
  indices->check_unlocked();
  if (!indices_name_vertices(list.data(), list.size())) return false;
  // Besides setting the size, this detaches the store from any clones, so the copy below cannot
  // alter their indices.
  resize_indices(static_cast<uint32_t>(list.size()));
  std::copy(list.begin(), list.end(), indices->data.begin());
  geometry_changed = true;
  return true;
}

bool PolygonVolume::set_triangles(const std::vector<Triangle>& triangles) {
  if (!triangles.empty()) indices->check_unlocked();
  // All triangles are checked before the first write, so a refusal leaves the old indices whole.
  for (const Triangle& t : triangles) {
    if (!indices_name_vertices(t.index, 3)) return false;
  }
  // With stride 4, two triangles take 8 entries: they fill 0 to 2 and 4 to 6. Entries 3 and 7 keep
  // their old value, or 0 where the store grew.
  resize_indices(static_cast<uint32_t>(stride * triangles.size()));
  std::vector<uint16_t>& data = indices->data;
  for (size_t t = 0; t < triangles.size(); ++t) {
    for (size_t k = 0; k < 3; ++k) {
      // With a stride below 3 the faces overlap; never write past the end.
      const size_t pos = stride * t + k;
      if (pos < data.size()) data[pos] = triangles[t].index[k];
    }
  }
  geometry_changed = true;
  return true;
}

std::vector<PolygonVolume::Triangle> PolygonVolume::get_triangles() const {
  std::vector<Triangle> out;
  // A locked store with no indices yields an empty list; a locked one with a count goes on to
  // get_indices and throws.
  if (indices->locked && indices->locked_count == 0) return out;
  const std::vector<uint16_t>& data = get_indices();
  const uint32_t faces = get_face_count();
  out.reserve(faces);
  for (uint32_t f = 0; f < faces; ++f) {
    const size_t base = size_t{stride} * f;
    // A stride below 3 lets the last face run past the end: with stride 2 and 4 indices, face 1
    // starts at 2 and would need entry 4.
    if (base + 2 >= data.size()) break;
    out.push_back({{data[base], data[base + 1], data[base + 2]}});
  }
  return out;
}

bool PolygonVolume::set_normals(const std::vector<Vector3D>& list) {
  if (list.size() != get_face_count()) return false;
  normals = list;
  geometry_changed = true;
  return true;
}

void PolygonVolume::compute_normals() {
  const std::vector<uint16_t>& data = get_indices();
  const uint32_t faces = get_face_count();
  // One entry per face from the start, so set_normals accepts the list even when a face is skipped
  // for a bad index.
  std::vector<Vector3D> list(faces);
  for (uint32_t f = 0; f < faces; ++f) {
    const size_t base = size_t{stride} * f;
    Vector3D a, b, c;
    if (vertex_at(data, base, a) && vertex_at(data, base + 1, b) && vertex_at(data, base + 2, c)) {
      list[f].set_as_normal_of(a, b, c);
    }
  }
  set_normals(list);
}

void PolygonVolume::resize_vertices(uint32_t n) {
  vertices.resize(n);
  set_dirty();
  geometry_changed = true;
}

// Usable while locked: a private copy inherits the lock and its count, so get_index_count goes on
// reporting locked_count whatever the new size is. Added entries are 0.
void PolygonVolume::resize_indices(uint32_t n) {
  if (indices->references > 1) {
    auto* own = new PolygonIndexStore;
    own->data = indices->data;
    own->locked = indices->locked;
    own->locked_count = indices->locked_count;
    PolygonIndexStore::release(indices);
    indices = own;
  }
  indices->data.resize(n, 0);
}

void PolygonVolume::resize_normals(uint32_t n) {
  normals.resize(n);
}

void PolygonVolume::get_edges(std::vector<uint16_t>& edges) const {
  const std::vector<uint16_t>& data = get_indices();
  // Three pairs need 6 entries, which is twice the 3 indices of a triangle. A quad reserves 8 and
  // fills 6, so the surplus collects at the end of the list.
  edges.resize(2 * size_t{get_index_count()}, 0);
  const uint32_t faces = get_face_count();
  size_t out = 0;
  for (uint32_t f = 0; f < faces; ++f) {
    const size_t base = size_t{stride} * f;
    if (base + 2 >= data.size() || out + 6 > edges.size()) break;
    const uint16_t a = data[base], b = data[base + 1], c = data[base + 2];
    const uint16_t pairs[6] = {a, b, a, c, b, c};
    std::copy(pairs, pairs + 6, edges.begin() + out);
    out += 6;
  }
}

Vector3D PolygonVolume::get_min_vertex() const {
  if (vertices.empty()) return Vector3D();
  // Starting from a real vertex keeps the origin out of the result when the whole mesh lies away
  // from it.
  Vector3D lo = vertices[0];
  for (const Vector3D& v : vertices) lo.min(v);
  return lo;
}

Vector3D PolygonVolume::get_max_vertex() const {
  if (vertices.empty()) return Vector3D();
  Vector3D hi = vertices[0];
  for (const Vector3D& v : vertices) hi.max(v);
  return hi;
}

// The returned list is a cache: a later call after a change clears and refills it, so references
// to its elements should not be kept.
const std::vector<Plane>& PolygonVolume::get_planes() {
  if (geometry_changed) {
    rebuild_planes();
    geometry_changed = false;
  }
  return planes;
}

void PolygonVolume::rebuild_planes() {
  planes.clear();
  const uint32_t faces = get_face_count();
  // Without exactly one normal per face no edge can be judged, and the plane list stays empty.
  if (normals.size() != faces || stride > get_index_count()) return;
  const std::vector<uint16_t>& data = get_indices();
  // Puts the smaller index in the high half, so direction does not matter: edges (5, 2) and (2, 5)
  // both give 131077. Neighbouring faces with the same winding run along their shared edge in
  // opposite directions.
  auto edge_key = [&data](size_t pos_a, size_t pos_b) {
    const uint16_t a = data[pos_a], b = data[pos_b];
    return a < b ? (uint32_t{a} << 16 | b) : (uint32_t{b} << 16 | a);
  };
  for (uint32_t fa = 0; fa < faces; ++fa) {
    const size_t base_a = size_t{stride} * fa;
    if (base_a + stride > data.size()) break;
    for (uint32_t fb = fa + 1; fb < faces; ++fb) {
      const size_t base_b = size_t{stride} * fb;
      if (base_b + stride > data.size()) break;
      for (size_t ka = 0; ka < stride; ++ka) {
        // The modulo closes the face: with stride 3, the edge at ka = 2 joins corner 2 to corner
        // 0.
        const size_t a0 = base_a + ka, a1 = base_a + (ka + 1) % stride;
        for (size_t kb = 0; kb < stride; ++kb) {
          const size_t b0 = base_b + kb, b1 = base_b + (kb + 1) % stride;
          if (edge_key(a0, a1) != edge_key(b0, b1)) continue;
          const float d = normals[fa].dot(normals[fb]);
          // Written as a negated range so that a NaN from a broken normal is skipped as well.
          if (!(d > LH_DEPTH_SIGN && d <= NEG_EPSILON)) continue;
          Vector3D v0, v1;
          if (!vertex_at(data, a0, v0) || !vertex_at(data, a1, v1)) continue;
          // The plane passes through the middle of the edge and faces halfway between the two
          // normals. For an edge from (0, 0, 0) to (2, 0, 0) the point is (1, 0, 0).
          planes.emplace_back((v0 + v1) * 0.5f, (normals[fa] + normals[fb]).normalized());
        }
      }
    }
  }
}

bool PolygonVolume::update_is_convex() {
  convex = true;
  if (normals.empty()) return convex;
  const std::vector<uint16_t>& data = get_indices();
  const size_t count = normals.size();
  for (size_t i = 0; i < count && convex; ++i) {
    Vector3D first;
    if (!vertex_at(data, 3 * i, first)) continue;
    const Plane plane(first, normals[i]);
    for (size_t j = i + 1; j < count; ++j) {
      if (normals[j].cmp(normals[i])) continue;
      Vector3D a, b, c;
      if (!vertex_at(data, 3 * j, a) || !vertex_at(data, 3 * j + 1, b) ||
          !vertex_at(data, 3 * j + 2, c)) {
        continue;
      }
      // Tests the centroid of the other face: corners (0, 0, 0), (3, 0, 0) and (0, 3, 0) give (1,
      // 1, 0). One centroid in front settles the answer, and the cleared flag also ends the outer
      // loop.
      if (plane.classify_point_loose((a + b + c) * (1.0f / 3.0f)) == Plane::FRONT) {
        convex = false;
        break;
      }
    }
  }
  return convex;
}

void PolygonVolume::append(const PolygonVolume& other) {
  // Both locks are tested before anything changes, so a throw leaves this volume as it was.
  other.indices->check_unlocked();
  indices->check_unlocked();
  // Copies first: other may be this volume.
  const std::vector<uint16_t> extra = other.indices->data;
  const std::vector<Vector3D> extra_vertices = other.vertices;
  const std::vector<Vector3D> extra_normals = other.normals;
  // Taken before the vertices are inserted, because it is the position the first appended vertex
  // will get. After 8 existing vertices, an appended index of 2 becomes 10.
  const uint16_t offset = static_cast<uint16_t>(vertices.size());
  std::vector<uint16_t>& data = writable_indices();
  for (uint16_t i : extra) data.push_back(static_cast<uint16_t>(i + offset));
  vertices.insert(vertices.end(), extra_vertices.begin(), extra_vertices.end());
  normals.insert(normals.end(), extra_normals.begin(), extra_normals.end());
  convex = false;
  set_dirty();
  geometry_changed = true;
}

void PolygonVolume::set_from_box(const BoxVolume& box) {
  // Tested ahead of the stride and vertex changes; otherwise the throw in writable_indices would
  // leave the mesh half rebuilt.
  indices->check_unlocked();
  set_stride(3);
  vertices.resize(8);
  bottom_and_top_rings(box, 0, vertices.data());
  std::vector<uint16_t>& data = writable_indices();
  data.resize(36);
  normals.resize(12);
  for (int t = 0; t < 12; ++t) {
    for (int k = 0; k < 3; ++k) data[3 * t + k] = BOX_TRIANGLES[t][k];
    normals[t].set_as_normal_of(vertices[BOX_TRIANGLES[t][0]], vertices[BOX_TRIANGLES[t][1]],
                                vertices[BOX_TRIANGLES[t][2]]);
  }
  set_dirty();
  geometry_changed = true;
}

bool PolygonVolume::set_from_two_boxes(const BoxVolume& a, const BoxVolume& b) {
  indices->check_unlocked();
  // Scratch buffers that keep their capacity between calls, one set per thread. The setters below
  // copy from them, so the volume does not depend on them afterwards.
  thread_local std::vector<Vector3D> corners;
  thread_local std::vector<uint16_t> quads;
  thread_local std::vector<Vector3D> quad_normals;
  const Vector3D pa = a.get_point(0), pb = b.get_point(0);
  int start_a, start_b;
  // Picks the ring corner of A that faces B, comparing only the boxes' first points. B starts at
  // the opposite corner, two steps further round: 2 pairs with 0, 3 with 1. Equal coordinates
  // count as not greater.
  if (pb.x > pa.x && pb.z > pa.z) {
    start_a = 2, start_b = 0;
  } else if (pb.z > pa.z) {
    start_a = 3, start_b = 1;
  } else if (pb.x > pa.x) {
    start_a = 1, start_b = 3;
  } else {
    start_a = 0, start_b = 2;
  }
  corners.resize(16);
  bottom_and_top_rings(a, start_a, corners.data());
  bottom_and_top_rings(b, start_b, corners.data() + 8);
  // The two facing corners that end up inside the solid: A's top and B's bottom when A is lower,
  // otherwise A's bottom and B's top. Equal heights take the second case.
  const uint16_t hidden[2] = {static_cast<uint16_t>(pa.y < pb.y ? 4 : 0),
                              static_cast<uint16_t>(pa.y < pb.y ? 8 : 12)};
  quads.clear();
  quad_normals.clear();
  for (const auto& q : TWO_BOX_QUADS) {
    if (std::find(q, q + 4, hidden[0]) != q + 4 || std::find(q, q + 4, hidden[1]) != q + 4) {
      continue;
    }
    quads.insert(quads.end(), q, q + 4);
    Vector3D n;
    n.set_as_normal_of(corners[q[0]], corners[q[1]], corners[q[2]]);
    quad_normals.push_back(n);
  }
  // The order matters: set_indices refuses indices without a vertex, and set_normals compares its
  // list with the face count, here 48 indices / 4 = 12.
  set_stride(4);
  set_vertices(corners);
  set_indices(quads);
  return set_normals(quad_normals);
}

bool PolygonVolume::set_from_two_aabbs(const AABB& a, const AABB& b) {
  thread_local BoxVolume box_a, box_b;
  const Vector3D sa = a.get_size(), sb = b.get_size();
  box_a.set(a.get_pos(), sa.x, sa.y, sa.z);
  box_b.set(b.get_pos(), sb.x, sb.y, sb.z);
  return set_from_two_boxes(box_a, box_b);
}

bool PolygonVolume::get_height_on_top(const Vector3D& point, Vector3D& out) const {
  // On a miss the caller gets the query point back unchanged, along with false.
  out = point;
  const std::vector<uint16_t>& data = indices->data;
  const Vector2D p(point.x, point.z);
  const int tries = stride == 4 ? 2 : 1;
  for (size_t i = 0; i < normals.size(); ++i) {
    // Skips walls and downward faces, and NaN normals too.
    if (!(normals[i].y > 0.0f)) continue;
    for (int t = 0; t < tries; ++t) {
      const size_t base = size_t{stride} * i + t;
      Vector3D c0, c1, c2;
      if (!vertex_at(data, base, c0) || !vertex_at(data, base + 1, c1) ||
          !vertex_at(data, base + 2, c2)) {
        continue;
      }
      float u, v, w;
      if (Vector2D::is_in_triangle(p, Vector2D(c0.x, c0.z), Vector2D(c1.x, c1.z),
                                   Vector2D(c2.x, c2.z), u, v, w)) {
        // The weights found in the x-z plane also blend the heights: 0.5, 0.25 and 0.25 over
        // heights 2, 4 and 8 give 1 + 1 + 2 = 4.
        out.y = u * c0.y + v * c1.y + w * c2.y;
        return true;
      }
    }
  }
  return false;
}

void PolygonVolume::dump_vertices() const {
  for (size_t i = 0; i < vertices.size(); ++i) {
    std::ostringstream s;
    s << "Vertex " << i << " X: " << vertices[i].x << " Y: " << vertices[i].y
      << " Z: " << vertices[i].z << "\n";
    log_message(s.str(), MODULE, Logger::INFO, SOURCE, 253);
  }
  log_message("Vertex Limits:\n", MODULE, Logger::INFO, SOURCE, 257);
  log_message(vector_text("  Min: X: ", get_min_vertex()), MODULE, Logger::INFO, SOURCE, 258);
  log_message(vector_text("  Max: X: ", get_max_vertex()), MODULE, Logger::INFO, SOURCE, 259);
}

void PolygonVolume::dump_aabbs() const {
  log_message("AABB: " + aabb.get_string() + "\n", MODULE, Logger::INFO, SOURCE, 264);
  log_message("Any orientation AABB:" + second_aabb.get_string() + "\n", MODULE, Logger::INFO,
              SOURCE, 265);
}

void PolygonVolume::update_aabb() {
  const Vector3D lo = get_min_vertex();
  // Size is measured from the minimum corner, which serves as the box position.
  const Vector3D size = get_max_vertex() - lo;
  aabb.set(lo, size.x, size.y, size.z);
}

void PolygonVolume::update_second_aabb() {
  const Vector3D lo = get_min_vertex(), hi = get_max_vertex();
  const float dx = hi.x - lo.x, dy = hi.y - lo.y;
  const float l = std::sqrt(dx * dx + dy * dy);
  second_aabb.set(lo, l, dy, l);
}

void PolygonVolume::copy_into(PolygonVolume& target) const {
  if (&target == this) return;
  // Only makes room: no vertex value is assigned in this function, so the size has to be right
  // before the base copy runs.
  target.vertices.resize(vertices.size());
  copy_base_to(target);
  target.normals = normals;
  // The target becomes one more owner of this store and gives up its former one. No index is
  // copied until one of the sharers writes.
  ++indices->references;
  PolygonIndexStore::release(target.indices);
  target.indices = indices;
  target.stride = stride;
  target.convex = convex;
  // The bevel planes are not copied, so the target has to rebuild them from its new geometry.
  target.geometry_changed = true;
}

std::unique_ptr<Volume> PolygonVolume::clone() const {
  auto c = std::make_unique<PolygonVolume>();
  copy_into(*c);
  return c;
}

void PolygonVolume::transform_into(Volume& target, const Matrix4D& m) const {
  // This test is what makes the cast below valid; any other kind of volume is left untouched.
  if (target.get_type() != POLYGON) return;
  auto& t = static_cast<PolygonVolume&>(target);
  // Does nothing when the target is this volume, which is then transformed in place.
  copy_into(t);
  t.transform(m);
}

void PolygonVolume::transform(const Matrix4D& m) {
  Volume::transform(m);
  // A matrix with scale changes the length of a normal: a uniform scale of 2 would leave it 2
  // long, so each is brought back to unit length.
  for (Vector3D& n : normals) n = m.transform_normal(n).normalized();
  geometry_changed = true;
}
