#pragma once

// The mesh data the renderable_build corpus holds, as a mesh resource
// would bring it: surfaces, primitive types, streams of independent
// lengths, indices, skin records and explicit counts. Shared by the fuzz
// target and the GL test that draws each seed's mesh.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "core_engine/graphics/engine3d/mesh/bone.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "tests/support/memory_material.h"

namespace mesh_input {

// Reads the input front to back; past the end every value is 0.
class Bytes {
 public:
  Bytes(const uint8_t* d, size_t n) : data(d), size(n) {}
  uint8_t u8() { return at < size ? data[at++] : 0; }
  uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
  float small_float() { return (static_cast<float>(u8()) - 128.0f) / 16.0f; }
  Vector3D vector() { return Vector3D(small_float(), small_float(), small_float()); }

 private:
  const uint8_t* data;
  size_t size;
  size_t at = 0;
};

class NamedMaterial : public MemoryMaterial {
 public:
  NamedMaterial(const std::string& material_name, bool is_loaded)
      : MemoryMaterial({}, {}), loaded(is_loaded) {
    name = material_name;
  }
  bool is_ready() const override { return loaded; }
  bool loaded;
};

const char* const kSurfaceNames[] = {"torso",   "arms",        "gauntlets", "legs", "face",
                                     "pollera", "facial_hair", "cape",      ""};
const char* const kMaterialNames[] = {"stone",   "window_glass",    "hair",        "fronds",
                                      "wall_at", "character.armor", "meshfx_fire", "scissor"};

// Up to `limit` elements, the count from the input.
inline uint32_t length(Bytes& in, uint32_t limit) {
  return in.u16() % (limit + 1);
}

inline void fill_surface(Mesh& mesh, Bytes& in) {
  PolyArray* p = mesh.add_surface_with_polyarray();
  Surface* s = mesh.get_surface(mesh.get_surface_count() - 1);
  s->set_name(kSurfaceNames[in.u8() % std::size(kSurfaceNames)]);
  s->flag_one = in.u8() & 1;
  const uint8_t material = in.u8();
  if (material & 1) {
    auto m = CountedPtr<NamedMaterial>::adopt(new NamedMaterial(
        kMaterialNames[(material >> 1) % std::size(kMaterialNames)], (material & 0x80) == 0));
    s->set_material(CountedPtr<IMaterial>(m.get()));
  }
  const uint8_t type = in.u8();
  p->primitive_type = type < 200 ? 5 : type % 8;
  const uint8_t big = in.u8();
  auto positions = p->positions();
  if (big == 0xFF) {
    // The fewest with which two such surfaces pass what 16-bit indices
    // address (one alone passes 32768): every vertex costs fresh pages in
    // several buffers. Reserved at once: growing by doubling copied the
    // stream a dozen times.
    constexpr uint32_t kBig = 32769;
    positions->reserve(kBig);
    for (uint32_t i = 0; i < kBig; ++i) positions->push_back(Vector3D(float(i), 0, 0));
  } else {
    for (uint32_t i = length(in, 600); i > 0; --i) positions->push_back(in.vector());
  }
  auto normals = p->normals();
  for (uint32_t i = length(in, 700); i > 0; --i) normals->push_back(in.vector());
  auto colors = p->colors(in.u8() & 1);
  for (uint32_t i = length(in, 700); i > 0; --i)
    colors->push_back(RGBA_Color(in.u8(), in.u8(), in.u8(), in.u8()));
  p->set_texcoord_set_count(in.u8() % 3);
  for (uint32_t set = 0; set < p->get_texcoord_set_count(); ++set) {
    auto uv = p->texcoords(set);
    for (uint32_t i = length(in, 700); i > 0; --i)
      uv->push_back(Vector2D(in.small_float(), in.small_float()));
  }
  auto skin = p->skin_weights();
  for (uint32_t i = length(in, 700); i > 0; --i) {
    SkinWeights w{};
    for (uint32_t& b : w.bone) b = in.u16();
    for (float& f : w.weight) f = in.small_float();
    w.count = in.u8();
    skin->push_back(w);
  }
  auto indices = p->indices();
  for (uint32_t i = length(in, 900); i > 0; --i) indices->push_back(in.u16() % 1024);
  // Explicit counts that disagree with the streams.
  const uint8_t explicit_counts = in.u8();
  if (explicit_counts & 1) p->vertex_count = in.u16() % 2048;
  if (explicit_counts & 2) p->index_count = in.u16() % 2048;
}

// Bones named b0, b1, ..., each under the one at half its index.
inline void add_bones(Skeleton& skeleton, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    auto bone = std::make_unique<Bone>();
    bone->set_name("b" + std::to_string(i));
    skeleton.add_bone(std::move(bone));
    if (i > 0) skeleton.get_bone(i)->set_parent(skeleton.get_bone((i - 1) / 2));
  }
}

// Reads the renderer's hardware bone limit and the mesh from the front of
// the input; returns the vertex format to build with.
inline uint32_t read_mesh(Bytes& in, Renderizer& renderer, Mesh& mesh) {
  renderer.max_hardware_bones = in.u8() % 64;
  mesh.dynamic = in.u8() & 1;
  mesh.render_flags = in.u8();
  if (const uint8_t bones = in.u8()) add_bones(*mesh.create_skeleton(bones % 80), bones % 80);
  const uint32_t format = in.u8() % 8;
  for (uint32_t s = in.u8() % 6; s > 0; --s) fill_surface(mesh, in);
  return format;
}

}  // namespace mesh_input
