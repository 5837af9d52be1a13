#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/poly_array.h"
#include "core_engine/graphics/engine3d/mesh/skeleton.h"
#include "core_engine/graphics/engine3d/mesh/skin_weights.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/engine3d/mesh_utils/mesh_utils.h"

namespace {

// A record holds four influences at most; its count comes from mesh data.
uint32_t influences_of(const SkinWeights& record) {
  return std::min<uint32_t>(record.count, 4);
}

// Marks the bones the skin records reference, in order of first use, and
// hands each newly used one to `on_first_use`. Indices past the bones are
// ignored. The streams are read without taking an accessor.
template <typename F>
void mark_used_bones(const Mesh& mesh, uint32_t bone_count, std::vector<uint8_t>& used,
                     F&& on_first_use) {
  used.assign(bone_count, 0);
  for (uint32_t i = 0; i < mesh.get_surface_count(); ++i) {
    Surface* surface = mesh.get_surface(i);
    PolyArray* level = surface ? surface->get_polyarray() : nullptr;
    if (!level || !level->get_skin_slot()) continue;
    for (const SkinWeights& record : *level->get_skin_slot()) {
      for (uint32_t k = 0; k < influences_of(record); ++k) {
        const uint32_t b = record.bone[k];
        if (b < bone_count && !used[b]) {
          used[b] = 1;
          on_first_use(b);
        }
      }
    }
  }
}

}  // namespace

void MeshUtils::sort_skin_influences(SkinWeights& record) {
  const uint32_t n = influences_of(record);
  if (n <= 1) return;
  std::pair<uint32_t, float> pairs[4];
  for (uint32_t i = 0; i < n; ++i) {
    const float weight =
        i < 3 ? record.weight[i] : 1.0f - record.weight[0] - record.weight[1] - record.weight[2];
    pairs[i] = {record.bone[i], weight};
  }
  std::stable_sort(pairs, pairs + n,
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  for (uint32_t i = 0; i < n; ++i) {
    record.bone[i] = pairs[i].first;
    if (i < 3) record.weight[i] = pairs[i].second;
  }
}

void MeshUtils::prepare_skinning(Mesh& mesh) {
  Skeleton* skeleton = mesh.get_skeleton();
  if (!skeleton) return;
  const uint32_t n = skeleton->get_bone_count();
  std::vector<uint8_t> used;
  int32_t used_count = 0;
  mark_used_bones(mesh, n, used, [&](uint32_t) { ++used_count; });

  // Used bones first, each group in its old order.
  std::vector<uint32_t> order(n);
  for (uint32_t i = 0; i < n; ++i) order[i] = i;
  std::stable_partition(order.begin(), order.end(), [&](uint32_t b) { return used[b] != 0; });
  std::vector<int32_t> mapping(n);
  for (uint32_t i = 0; i < n; ++i) mapping[order[i]] = static_cast<int32_t>(i);

  skeleton->reorder_bones(mapping);
  skeleton->used_bone_count = used_count;
  skeleton->update_bone_transforms();
  skeleton->mark_attach_bones();

  for (uint32_t i = 0; i < mesh.get_surface_count(); ++i) {
    PolyArray* level = mesh.get_surface(i)->get_polyarray();
    if (!level || !level->get_skin_slot()) continue;
    // Copies of this mesh share the records until one of them writes.
    level->make_unique();
    auto records = level->skin_weights();
    if (!records) continue;
    for (SkinWeights& record : *records) {
      for (uint32_t k = 0; k < influences_of(record); ++k) {
        if (record.bone[k] < n) record.bone[k] = static_cast<uint32_t>(mapping[record.bone[k]]);
      }
    }
  }
}

void MeshUtils::collect_used_bones(const Mesh& mesh, std::vector<uint32_t>& bones) {
  const Skeleton* skeleton = mesh.get_skeleton();
  if (!skeleton) return;
  std::vector<uint8_t> used;
  mark_used_bones(mesh, skeleton->get_bone_count(), used, [&](uint32_t b) { bones.push_back(b); });
}
