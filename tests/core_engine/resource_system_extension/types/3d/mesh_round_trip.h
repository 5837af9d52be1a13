/*
 * Predicts what a written mesh should read back as and reports the first mismatch as text, an
 * empty string meaning a match. `difference` drives the comparison through flags, surfaces,
 * skeleton, influence areas and animations; surfaces descend to their one written level and then
 * to its data streams. Counts are compared before elements, which keeps the indexed accesses that
 * follow in range.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core_engine/graphics/engine3d/influences/influence_area.h"
#include "core_engine/graphics/engine3d/influences/influence_areas.h"
#include "core_engine/graphics/engine3d/mesh/bone.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/poly_array.h"
#include "core_engine/graphics/engine3d/mesh/skeleton.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/engine3d/mesh_utils/mesh_utils.h"
#include "core_engine/graphics/engine3d/renderizer/i_material.h"
#include "core_engine/math/volumes/polygon_volume.h"
#include "core_engine/math/volumes/volume.h"

// What a mesh written by ResourceMeshConvert::pack_meshes reads back as,
// compared with the mesh read: the current level only, surfaces without
// slot dropped, slot ids resolved, colours outside modes 1 and 2 white,
// vertex colours of set 0, at most four influences sorted, bone names
// lower-cased and cut to 63, a skeleton without bones absent. Shared by the
// tests and the round-trip fuzz target; floats of the streams compare by
// their bits, bone matrices within 1e-5.
namespace mesh_round_trip {

// The texture id a slot is written with, -1 for a slot written as (0, 0).
inline int32_t written_id(const Surface& surface, const TextureSlot& slot) {
  // The order decides: kind -1 gives 0 even when a texture id is set, then the slot's own id wins,
  // and only an id of -1 falls back to the material's resource id. Without a material, or with an
  // id that is not positive, the result is 0, which compare_surface takes as an empty slot.
  if (slot.kind == -1) return 0;
  if (slot.texture_id != -1) return slot.texture_id;
  const CountedPtr<IMaterial>& material = surface.get_material();
  return material && material->get_resource_id() > 0 ? material->get_resource_id() : 0;
}

template <typename S>
std::string compare_stream(const char* what, const S* want, const S* got) {
  // A null stream counts as an empty one, so a mesh without normals matches a reader that gives
  // either.
  const size_t n = want ? want->size() : 0;
  const size_t m = got ? got->size() : 0;
  if (n != m) {
    return std::string(what) + ": " + std::to_string(m) + " entries, not " + std::to_string(n);
  }
  // The n > 0 test also keeps null streams from being dereferenced. Comparing bits lets a NaN
  // match itself, while 0.0 and -0.0 differ.
  if (n > 0 && std::memcmp(want->data(), got->data(), n * sizeof(typename S::value_type)) != 0) {
    return std::string(what) + " differ";
  }
  return {};
}

// The record as the reader rebuilds it from what the writer stores.
inline SkinWeights expected_weights(const SkinWeights& source) {
  // Zeroed first, because compare_level compares the whole record and unused entries must have
  // known values.
  SkinWeights e{};
  e.count = std::min<uint32_t>(source.count, 4);
  for (uint32_t k = 0; k < e.count; ++k) e.bone[k] = source.bone[k];
  // At most three weights are copied although four bones are: a source of 0.4, 0.3, 0.2, 0.1
  // enters the sort as 0.4, 0.3, 0.2, 0.
  for (uint32_t k = 0; k < std::min<uint32_t>(e.count, 3); ++k) e.weight[k] = source.weight[k];
  // A lone influence is expected at full weight whatever the source holds, so 0.7 becomes 1.
  if (e.count == 1) e.weight[0] = 1.0f;
  MeshUtils::sort_skin_influences(e);
  return e;
}

inline std::string compare_level(PolyArray& want, PolyArray& got) {
  if (std::memcmp(&want.level_value, &got.level_value, sizeof(float)) != 0) return "level value";
  if (want.colour_mode != got.colour_mode) return "colour mode";
  if (want.primitive_type != got.primitive_type) return "primitive type";
  const bool kept = want.colour_mode == 1 || want.colour_mode == 2;
  const RGBA_Color colour = kept ? want.colour : RGBA_Color(255, 255, 255, 255);
  if (std::memcmp(&colour, &got.colour, sizeof(colour)) != 0) return "level colour";
  const PolyArrayData& a = *want.get_data();
  const PolyArrayData& b = *got.get_data();
  std::string d;
  // `d` stays empty while streams match, so the first one that differs is the one reported.
  if (!(d = compare_stream("positions", a.positions.get(), b.positions.get())).empty()) return d;
  if (!(d = compare_stream("normals", a.normals.get(), b.normals.get())).empty()) return d;
  if (!(d = compare_stream("indices", a.indices.get(), b.indices.get())).empty()) return d;
  if (!(d = compare_stream("colours", a.colors[0].get(), b.colors[0].get())).empty()) return d;
  // Checked before the loop, which indexes both lists by the same `s`.
  if (a.texcoords.size() != b.texcoords.size()) return "texture-coordinate set count";
  for (size_t s = 0; s < a.texcoords.size(); ++s) {
    d = compare_stream("texture coordinates", a.texcoords[s].get(), b.texcoords[s].get());
    if (!d.empty()) return d;
  }
  const SkinWeightStream* sw = a.skin_weights.get();
  const SkinWeightStream* gw = b.skin_weights.get();
  const size_t n = sw ? sw->size() : 0;
  // Equal counts make `(*gw)[v]` valid below; when both are 0 the loop never touches the pointers,
  // which may be null.
  if (n != (gw ? gw->size() : 0)) return "weight record count";
  for (size_t v = 0; v < n; ++v) {
    const SkinWeights e = expected_weights((*sw)[v]);
    if (std::memcmp(&e, &(*gw)[v], sizeof(e)) != 0) return "weights of vertex " + std::to_string(v);
  }
  return {};
}

inline std::string compare_surface(const Surface& want, const Surface& got) {
  if (want.flag_two != got.flag_two || want.two_sided != got.two_sided ||
      want.flag_one != got.flag_one || want.has_colour != got.has_colour ||
      want.colour != got.colour) {
    return "flags or colour";
  }
  // Compared as bits so that a NaN value can still match itself, which == would refuse.
  if (std::memcmp(&want.value_one, &got.value_one, sizeof(float)) != 0 ||
      std::memcmp(&want.value_two, &got.value_two, sizeof(float)) != 0) {
    return "values";
  }
  if (want.get_name() != got.get_name()) return "name";
  if (want.texture_slots.size() != got.texture_slots.size()) return "slot count";
  for (size_t s = 0; s < want.texture_slots.size(); ++s) {
    const int32_t id = written_id(want, want.texture_slots[s]);
    // An id of 0 forces kind -1: a slot of kind 1 with texture id -1 and no material must come
    // back as kind -1, id 0.
    const int32_t kind = id == 0 ? -1 : want.texture_slots[s].kind;
    if (got.texture_slots[s].texture_id != id || got.texture_slots[s].kind != kind) {
      return "slot " + std::to_string(s);
    }
  }
  // A surface whose current level is negative or past its levels is expected back with no level at
  // all. The sign is tested before the cast to unsigned.
  const bool has_level =
      want.current_lod >= 0 && static_cast<uint32_t>(want.current_lod) < want.get_lod_count();
  if (got.get_lod_count() != (has_level ? 1u : 0u)) return "level count";
  if (!has_level) return {};
  // The current level comes back as level 0: with current_lod 2 of three levels, the surface read
  // has a single level, at index 0.
  return compare_level(*want.get_polyarray(), *got.get_polyarray(0));
}

// Only ASCII capitals change, independent of the locale, and the cut counts bytes: a name of 70
// bytes keeps its first 63, a shorter one stays whole.
inline std::string lower_cut(const char* name) {
  std::string s(name);
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s.substr(0, 63);
}

// The two skeletons hold different Bone objects, so parents are compared by position instead of by
// pointer. A bone without a parent, or whose parent is not in the skeleton, gives -1.
inline int32_t parent_index(const Skeleton& skeleton, const Bone& bone) {
  for (uint32_t j = 0; bone.get_parent() && j < skeleton.get_bone_count(); ++j) {
    if (skeleton.get_bone(j) == bone.get_parent()) return static_cast<int32_t>(j);
  }
  return -1;
}

// A weight naming a bone past the skeleton leaves it without bones.
inline bool names_missing_bone(const Mesh& mesh, uint32_t bone_count) {
  for (uint32_t i = 0; i < mesh.get_surface_count(); ++i) {
    const Surface& s = *mesh.get_surface(i);
    // Such a surface has no level to compare, so its weights are not looked at.
    if (s.current_lod < 0 || static_cast<uint32_t>(s.current_lod) >= s.get_lod_count()) continue;
    const SkinWeightStream* weights = s.get_polyarray()->get_data()->skin_weights.get();
    if (!weights) continue;
    for (const SkinWeights& w : *weights) {
      // Influences past the fourth are cut by expected_weights too, so they cannot name a missing
      // bone. With three bones, index 3 is the first that does.
      for (uint32_t k = 0; k < std::min<uint32_t>(w.count, 4); ++k) {
        if (w.bone[k] >= bone_count) return true;
      }
    }
  }
  return false;
}

inline std::string compare_skeleton(const Mesh& mesh, const Skeleton* got) {
  const Skeleton* want = mesh.get_skeleton();
  const uint32_t n = want ? want->get_bone_count() : 0;
  // No skeleton and a skeleton of zero bones are treated alike: both must read back as null.
  if (n == 0) return got ? "a skeleton where none was written" : "";
  // With a missing bone named, the skeleton object must still exist but be empty. A null one falls
  // through to the bone count check and fails there.
  if (got && names_missing_bone(mesh, n)) {
    return got->get_bone_count() == 0 ? "" : "bones kept with a missing bone named";
  }
  if (!got || got->get_bone_count() != n) return "bone count";
  for (uint32_t i = 0; i < n; ++i) {
    const Bone& a = *want->get_bone(i);
    const Bone& b = *got->get_bone(i);
    if (lower_cut(a.get_name()) != b.get_name()) return "name of bone " + std::to_string(i);
    if (parent_index(*want, a) != parent_index(*got, b))
      return "parent of bone " + std::to_string(i);
    for (int e = 0; e < 16; ++e) {
      // Written as a negated <= so that a NaN on either side counts as a difference; a plain >
      // would let it pass.
      if (!(std::fabs(a.local_matrix.m[e] - b.local_matrix.m[e]) <= 1e-5f)) {
        return "matrix of bone " + std::to_string(i);
      }
    }
  }
  return {};
}

// The same points, bit for bit.
inline bool same_points(const std::vector<Vector3D>& a, const std::vector<Vector3D>& b) {
  // The empty test avoids handing memcmp the null pointers that empty vectors may return from
  // data().
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Vector3D)) == 0);
}

inline std::string compare_areas(const InfluenceAreas* want, const InfluenceAreas* got) {
  std::vector<const InfluenceArea*> polygons;
  for (uint32_t i = 0; want && i < want->get_area_count(); ++i) {
    const InfluenceArea* area = want->get_area(i);
    // Areas without a volume or with another shape are not expected back, and later ones move up:
    // polygon, other, polygon is compared with areas 0 and 1 of the mesh read.
    if (area->volume && area->volume->get_type() == Volume::POLYGON) polygons.push_back(area);
  }
  const uint32_t count = got ? got->get_area_count() : 0;
  if (count != polygons.size()) return "area count";
  for (uint32_t i = 0; i < count; ++i) {
    const InfluenceArea& a = *polygons[i];
    const InfluenceArea& b = *got->get_area(i);
    if (a.name != b.name || a.value != b.value) return "area " + std::to_string(i);
    // The filter above makes the first cast valid; the second needs a reader that builds only
    // polygon volumes for areas.
    const auto& pa = static_cast<const PolygonVolume&>(*a.volume);
    const auto& pb = static_cast<const PolygonVolume&>(*b.volume);
    if (!same_points(pa.get_vertices(), pb.get_vertices()) ||
        pa.get_indices() != pb.get_indices()) {
      return "volume of area " + std::to_string(i);
    }
  }
  return {};
}

// Empty when `got` is what `want` (packed already) reads back as.
inline std::string difference(const Mesh& want, const Mesh& got) {
  if (want.lod_flags != got.lod_flags) return "lod flags";
  std::vector<const Surface*> kept;
  bool untextured = false;
  for (uint32_t i = 0; i < want.get_surface_count(); ++i) {
    if (want.get_surface(i)->texture_slots.empty()) untextured = true;
  }
  // In effect `kept` holds the surfaces that have slots, in their order. If the second of three
  // has none, surfaces 0 and 2 are compared with 0 and 1 of `got`.
  for (uint32_t i = 0; i < want.get_surface_count(); ++i) {
    const Surface* s = want.get_surface(i);
    if (!untextured || !s->texture_slots.empty()) kept.push_back(s);
  }
  if (got.get_surface_count() != kept.size()) return "surface count";
  for (uint32_t i = 0; i < kept.size(); ++i) {
    const std::string d = compare_surface(*kept[i], *got.get_surface(i));
    // The number is the position in `kept`, which is lower than the one in `want` once a surface
    // before it was dropped.
    if (!d.empty()) return "surface " + std::to_string(i) + ": " + d;
  }
  std::string d = compare_skeleton(want, got.get_skeleton());
  if (!d.empty()) return d;
  d = compare_areas(want.get_influence_areas(), got.get_influence_areas());
  if (!d.empty()) return d;
  if (want.bindings.size() != got.bindings.size()) return "animation count";
  for (size_t i = 0; i < want.bindings.size(); ++i) {
    // Only the second member of a binding is compared, position by position, so the order of
    // animations counts.
    if (want.bindings[i].second != got.bindings[i].second) return "animation " + std::to_string(i);
  }
  return {};
}

}  // namespace mesh_round_trip
