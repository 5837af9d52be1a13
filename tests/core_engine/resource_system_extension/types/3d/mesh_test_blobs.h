#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core_engine/math/quaternion.h"
#include "core_engine/math/vector2d.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"

// Mesh blobs written field by field for the reader's tests, its fuzz seeds
// and its benchmark: a record of each kind with the values a test sets, and
// a writer that lays them out as the given version has them.
namespace mesh_test {

struct Influence {
  uint32_t bone;
  float weight;
};

struct Level {
  float level_value = 2.0f;
  uint32_t colour_mode = 0;
  uint32_t primitive_type = 5;
  std::array<uint8_t, 4> colour = {10, 20, 30, 40};
  std::vector<Vector3D> positions;
  std::vector<Vector3D> normals;
  std::vector<uint32_t> indices;
  std::vector<std::array<uint8_t, 4>> colours;
  std::vector<std::vector<Vector2D>> texcoords;
  std::vector<std::vector<Influence>> weights;
};

struct Slot {
  uint32_t kind;
  uint32_t texture_id;
};

struct SurfaceRecord {
  bool flag_two = true;
  float value_two = 0.5f;
  float value_one = 0.25f;
  std::string name;
  bool two_sided = true;
  bool flag_one = false;
  bool has_colour = true;
  // Alpha in the high byte.
  uint32_t colour = 0x80112233u;
  std::vector<Slot> slots = {{1, 501}};
  std::vector<Level> levels;
};

struct BoneRecord {
  Quaternion rotation{0, 0, 0, 1};
  Vector3D translation;
  std::string name;
  int32_t parent = -1;
  // -1: the bone's own index.
  int32_t update_order = -1;
};

struct Operation {
  uint32_t mode = 0;
  // Draw values 1 to 5: primitives, index count, vertex count, first index,
  // base vertex.
  uint32_t value[5] = {};
  std::string name;
};

struct RenderData {
  uint32_t geometry_kind = 5;
  uint32_t flags = 0x80000;
  uint32_t stream_kind = 1;
  uint32_t vertex_count = 0;
  std::string vertex_bytes;
  uint32_t index_count = 0;
  uint32_t index_format = 2;
  std::string index_bytes;
  std::vector<Operation> operations;
  std::vector<Operation> secondary;
};

struct MeshRecord {
  uint32_t lod_flags = 0;
  std::vector<SurfaceRecord> surfaces;
  bool has_skeleton = false;
  std::vector<BoneRecord> bones;
  std::vector<uint32_t> animations;
  // Packed textures; none when empty.
  std::vector<std::string> textures;
  std::optional<RenderData> render;
  // The packed influence-area section as it stands; empty for no areas.
  std::string areas;
};

// Appends to a DynamicBuffer, the reader's own byte form.
class Writer {
 public:
  void pu(uint32_t v) { out.write_packed_uint(v); }
  void f32(float v) { out.write_float(v); }
  void u32(uint32_t v) { out.write_uint32(v); }
  void i32(int32_t v) { out.write_int32(v); }
  void str(const std::string& s) { out.write_string(s); }
  void raw(const std::string& s) { out.append_bytes(s.data(), s.size()); }
  std::string bytes() const {
    return std::string(reinterpret_cast<const char*>(out.data), static_cast<size_t>(out.size));
  }

  DynamicBuffer out;
};

inline void write_level(Writer& w, const Level& l) {
  w.f32(l.level_value * 3.0f);  // the reader keeps the second value
  w.f32(l.level_value);
  w.pu(l.colour_mode);
  w.pu(l.primitive_type);
  for (uint8_t c : l.colour) w.pu(c);
  w.pu(static_cast<uint32_t>(l.positions.size()));
  for (const Vector3D& p : l.positions) {
    w.f32(p.x);
    w.f32(p.y);
    w.f32(p.z);
  }
  w.pu(static_cast<uint32_t>(l.normals.size()));
  for (const Vector3D& p : l.normals) {
    w.f32(p.x);
    w.f32(p.y);
    w.f32(p.z);
  }
  w.pu(static_cast<uint32_t>(l.indices.size()));
  for (uint32_t i : l.indices) w.pu(i);
  w.pu(static_cast<uint32_t>(l.colours.size()));
  for (const auto& c : l.colours) {
    for (uint8_t b : c) w.pu(b);
  }
  w.pu(static_cast<uint32_t>(l.texcoords.size()));
  for (const auto& set : l.texcoords) {
    w.pu(static_cast<uint32_t>(set.size()));
    for (const Vector2D& t : set) {
      w.f32(t.x);
      w.f32(t.y);
    }
  }
  w.pu(static_cast<uint32_t>(l.weights.size()));
  for (size_t v = 0; v < l.weights.size(); ++v) {
    w.pu(static_cast<uint32_t>(l.weights[v].size()));
    for (const Influence& inf : l.weights[v]) {
      w.pu(static_cast<uint32_t>(v));
      w.pu(inf.bone);
      w.f32(inf.weight);
      w.raw(std::string(24, '\0'));
    }
  }
}

inline void write_surface(Writer& w, const SurfaceRecord& s, uint32_t version) {
  w.pu(s.flag_two ? 1 : 0);
  w.f32(s.value_two);
  w.f32(s.value_one);
  w.str(s.name);
  if (version >= 1 && version <= 6) w.pu(7);
  if (version <= 6) {
    for (uint32_t i = 0; i < 16; ++i) w.pu(i * 5);
    w.raw("\x01\x02\x03\x04");
  }
  w.pu(s.two_sided ? 1 : 0);
  w.pu(s.flag_one ? 1 : 0);
  if (version <= 6) {
    w.pu(3);
    w.pu(4);
  }
  if (version >= 3) {
    w.pu(s.has_colour ? 1 : 0);
    w.u32(__builtin_bswap32(s.colour));
  }
  w.pu(static_cast<uint32_t>(s.slots.size()));
  for (const Slot& slot : s.slots) {
    w.pu(slot.kind);
    w.pu(slot.texture_id);
  }
  w.pu(static_cast<uint32_t>(s.levels.size()));
  for (const Level& l : s.levels) write_level(w, l);
}

inline void write_operation(Writer& w, const Operation& op) {
  w.pu(op.mode);
  for (int slot : {0, 3, 1, 4, 2}) w.u32(op.value[slot]);
  w.str(op.name);
}

// One mesh record as `version` lays it out.
inline void write_mesh(Writer& w, const MeshRecord& m, uint32_t version) {
  if (version >= 9) w.pu(m.lod_flags);
  w.pu(static_cast<uint32_t>(m.surfaces.size()));
  for (const SurfaceRecord& s : m.surfaces) write_surface(w, s, version);
  w.pu(m.has_skeleton ? 1 : 0);
  if (m.has_skeleton) {
    w.pu(static_cast<uint32_t>(m.bones.size()));
    for (size_t i = 0; i < m.bones.size(); ++i) {
      const BoneRecord& b = m.bones[i];
      for (float f : {b.rotation.x, b.rotation.y, b.rotation.z, b.rotation.w}) w.f32(f);
      for (float f : {b.translation.x, b.translation.y, b.translation.z}) w.f32(f);
      w.str(b.name);
      w.i32(b.parent);
      if (version >= 2) w.i32(b.update_order < 0 ? static_cast<int32_t>(i) : b.update_order);
    }
  }
  if (!m.areas.empty()) {
    w.raw(m.areas);
  } else if (version >= 8) {
    w.pu(0);
    w.pu(2);
    w.pu(0);
  } else {
    w.pu(0);
  }
  w.pu(0);  // reserved
  if (version >= 5) {
    w.pu(static_cast<uint32_t>(m.animations.size()));
    for (uint32_t id : m.animations) w.u32(id);
  }
  if (version >= 7) {
    w.pu(m.textures.empty() ? 0 : 1);
    if (!m.textures.empty()) {
      w.i32(static_cast<int32_t>(m.textures.size()));
      for (const std::string& t : m.textures) {
        w.pu(static_cast<uint32_t>(t.size()));
        w.raw(t);
      }
    }
  } else {
    w.pu(1);
    w.pu(2);
    w.pu(3);
    w.pu(4);
    w.raw(std::string(20, '\x7f'));
    w.pu(9);
    w.u32(0xdeadbeef);
    w.pu(8);
    w.u32(0xfeedface);
  }
  if (version >= 7 && m.render) {
    const RenderData& r = *m.render;
    w.pu(r.geometry_kind);
    if (r.geometry_kind != 5) return;
    w.pu(r.flags);
    w.pu(r.stream_kind);
    w.u32(r.vertex_count);
    w.pu(static_cast<uint32_t>(r.vertex_bytes.size()));
    w.raw(r.vertex_bytes);
    w.u32(r.index_count);
    w.pu(r.index_format);
    w.pu(static_cast<uint32_t>(r.index_bytes.size()));
    w.raw(r.index_bytes);
    w.pu(static_cast<uint32_t>(r.operations.size()));
    for (const Operation& op : r.operations) write_operation(w, op);
    w.pu(static_cast<uint32_t>(r.secondary.size()));
    for (const Operation& op : r.secondary) write_operation(w, op);
  }
}

// The raw-data form: version, mesh count (from 4), shared value (from 10),
// then the records. Below version 4 the one record is `meshes[0]`.
inline std::string raw_blob(uint32_t version, const std::vector<MeshRecord>& meshes,
                            float shared_value = 1.0f) {
  Writer w;
  w.pu(version);
  if (version >= 4) w.pu(static_cast<uint32_t>(meshes.size()));
  if (version >= 10) w.f32(shared_value);
  for (const MeshRecord& m : meshes) {
    write_mesh(w, m, version);
    if (version < 4) break;
  }
  return w.bytes();
}

// The record form ("mesh_blob"): one version-0 record.
inline std::string record_blob(const MeshRecord& mesh) {
  Writer w;
  write_mesh(w, mesh, 0);
  return w.bytes();
}

// A triangle level of `n` vertices (n >= 3) with normals, two
// texture-coordinate sets, colours and indices 0..n-1 as triangles.
inline Level triangle_level(uint32_t n = 3) {
  Level l;
  for (uint32_t i = 0; i < n; ++i) {
    const auto f = static_cast<float>(i);
    l.positions.push_back(Vector3D(f, f * 2.0f, -f));
    l.normals.push_back(Vector3D(0.0f, 1.0f, 0.0f));
    l.colours.push_back({static_cast<uint8_t>(i), 2, 3, 255});
  }
  for (uint32_t i = 0; i + 2 < n; i += 3) {
    l.indices.insert(l.indices.end(), {i, i + 1, i + 2});
  }
  l.texcoords.resize(2);
  for (uint32_t i = 0; i < n; ++i) {
    l.texcoords[0].push_back(Vector2D(static_cast<float>(i) * 0.5f, 0.25f));
    l.texcoords[1].push_back(Vector2D(0.75f, static_cast<float>(i)));
  }
  return l;
}

inline SurfaceRecord surface(const std::string& name, uint32_t texture_id = 501) {
  SurfaceRecord s;
  s.name = name;
  s.slots = {{1, texture_id}};
  s.levels.push_back(triangle_level());
  return s;
}

// Bytes of a 32-bit little-endian value pattern: vertex data of `count`
// vertices of `element` bytes, each byte its own.
inline std::string pattern(size_t count, uint8_t seed = 0) {
  std::string out(count, '\0');
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<char>((i * 7 + seed) & 0xff);
  return out;
}

inline std::string indices16(const std::vector<uint16_t>& indices) {
  std::string out(indices.size() * 2, '\0');
  if (!indices.empty()) std::memcpy(out.data(), indices.data(), out.size());
  return out;
}

// Render data over `vertices` vertices of stream kind `kind` (32 bytes per
// vertex for kinds 1 to 3, 64 for 4 and 5), one triangle list of the
// vertices in order, and one primary operation per range of `ranges`
// (index counts, consecutive).
inline RenderData render_data(uint32_t kind, uint32_t vertices,
                              const std::vector<uint32_t>& ranges) {
  RenderData r;
  r.stream_kind = kind;
  r.vertex_count = vertices;
  r.vertex_bytes = pattern(size_t{vertices} * (kind >= 4 ? 64 : 32), 3);
  std::vector<uint16_t> idx;
  uint32_t start = 0;
  for (size_t i = 0; i < ranges.size(); ++i) {
    for (uint32_t k = 0; k < ranges[i]; ++k)
      idx.push_back(static_cast<uint16_t>((start + k) % vertices));
    Operation op;
    op.mode = 0;
    op.value[0] = ranges[i] / 3;
    op.value[1] = ranges[i];
    op.value[2] = vertices;
    op.value[3] = start;
    op.value[4] = 0;
    op.name = "op" + std::to_string(i);
    r.operations.push_back(op);
    start += ranges[i];
  }
  r.index_count = start;
  r.index_bytes = indices16(idx);
  Operation all;
  all.value[0] = start / 3;
  all.value[1] = start;
  all.value[2] = vertices;
  all.name = "all";
  r.secondary.push_back(all);
  return r;
}

}  // namespace mesh_test
