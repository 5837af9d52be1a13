/*
 * Holds a bone hierarchy and turns local poses into the transposed skin matrices used for drawing.
 * Bones are appended first and parents linked afterwards; update then computes the orders when
 * orders_ready is 0 and walks the used bones from the roots down. Parent links, root_cache and
 * bip_root all point into the bone array, so any code that moves the array must re-link the
 * parents and reset both pointers. Level-of-detail lists decide which bones carry the used mark
 * that update looks at.
 */
#include "core_engine/graphics/engine3d/mesh/skeleton.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "core_engine/misc/logging/logger.h"

namespace {

constexpr const char* kModule = "Bones";

// Room reserved up front; bone counts come from mesh files, and the array
// still grows past this when bones are added.
constexpr uint32_t kMaxReservedBones = 1024;

// Bones that stay updated at every level of detail: where hair, quivers,
// weapons and shields are attached.
constexpr const char* kAttachBones[] = {"hair",       "quiver_espalda", "quiver_espalda_2",
                                        "grip_right", "grip_left",      "shield"};

}  // namespace

// Only the reservation is capped: a count of 5000 makes room for 1024 bones, while used_bone_count
// still becomes 5000.
Skeleton::Skeleton(uint32_t bone_count)
    : used_bone_count(static_cast<int32_t>(std::min<uint32_t>(bone_count, INT32_MAX))),
      bone_map(CountedPtr<BoneNameMap>::adopt(new BoneNameMap())) {
  const uint32_t room = std::min(bone_count, kMaxReservedBones);
  bones.reserve(room);
  update_order.reserve(room);
}

Skeleton::Skeleton(const Skeleton& other) : used_bone_count(0) {
  clear();
  copy_from(other);
}

Skeleton::~Skeleton() = default;

// Addresses are compared as integers because the pointer may belong to another array, where
// subtracting pointers is undefined. An offset of exactly three bone sizes gives 3; one that falls
// inside a bone or past the last one gives -1.
int32_t Skeleton::index_of(const Bone* bone) const {
  if (!bone || bones.empty()) return -1;
  const auto first = reinterpret_cast<uintptr_t>(bones.data());
  const auto at = reinterpret_cast<uintptr_t>(bone);
  if (at < first) return -1;
  const uintptr_t offset = at - first;
  if (offset % sizeof(Bone) != 0 || offset / sizeof(Bone) >= bones.size()) return -1;
  return static_cast<int32_t>(offset / sizeof(Bone));
}

// The level lists are copied but the current level is not: clear leaves it at -1, so the next
// set_lod_level with a listed level takes effect. clear also resets orders_ready and
// update_enabled, which makes the final update compute the orders afresh.
void Skeleton::copy_from(const Skeleton& other) {
  if (&other == this) return;
  clear();
  used_bone_count = other.used_bone_count;
  skinned = other.skinned;
  update_order = other.update_order;
  bone_map = other.bone_map;
  bones.reserve(other.bones.size());
  for (const Bone& b : other.bones) bones.push_back(b);
  // Parents are translated through their index in the other array, and only once all bones are in
  // place, since a parent may stand after its child.
  for (size_t i = 0; i < bones.size(); ++i) {
    const int32_t p = other.index_of(other.bones[i].get_parent());
    if (p >= 0) bones[i].set_parent(&bones[static_cast<size_t>(p)]);
  }
  bip_scale = other.bip_scale;
  lod_bone_lists = other.lod_bone_lists;
  update();
}

void Skeleton::clear() {
  root_cache = nullptr;
  bip_root = nullptr;
  bone_map.reset();
  // Swapping with a temporary frees the storage, which a plain clear of the vector would keep.
  AlignedVector<Bone>().swap(bones);
  update_order.clear();
  depth_order.clear();
  lod_bone_lists.clear();
  lod_level = -1;
  update_enabled = 1;
  orders_ready = 0;
}

// Parent indices are read before the reserve, because afterwards the old pointers refer to freed
// storage. A parent outside this array has no index and is not linked again.
void Skeleton::grow(size_t capacity) {
  std::vector<int32_t> parents(bones.size());
  for (size_t i = 0; i < bones.size(); ++i) parents[i] = index_of(bones[i].get_parent());
  // The copies that the new array receives have no parent.
  bones.reserve(capacity);
  for (size_t i = 0; i < bones.size(); ++i) {
    if (parents[i] >= 0) bones[i].set_parent(&bones[static_cast<size_t>(parents[i])]);
  }
}

void Skeleton::add_bone(std::unique_ptr<Bone> record) {
  if (!record) return;
  if (!bone_map) bone_map = CountedPtr<BoneNameMap>::adopt(new BoneNameMap());
  const auto index = static_cast<int32_t>(bones.size());
  bone_map->map.insert(record->get_name()).value = index;
  record->index = index;
  // Growth happens here so that push_back never reallocates by itself, which would lose the parent
  // links. Capacity goes from 0 to 1 and then doubles, for example from 1024 to 2048.
  if (bones.size() == bones.capacity()) grow(std::max<size_t>(1, 2 * bones.capacity()));
  bones.push_back(*record);
  update_order.push_back(index);
  // Everything that points into the array, and the orders that did not
  // count this bone, are found again.
  root_cache = nullptr;
  bip_root = nullptr;
  orders_ready = 0;
}

// A negative index cast to unsigned fails the bound test too: -1 becomes 4294967295 and gives
// null.
Bone* Skeleton::get_bone(uint32_t index) {
  return index < bones.size() ? &bones[index] : nullptr;
}

const Bone* Skeleton::get_bone(uint32_t index) const {
  return index < bones.size() ? &bones[index] : nullptr;
}

Bone* Skeleton::get_bone_by_name(std::string_view bone_name) {
  int32_t index = -1;
  if (!find_bone_index(bone_name, index)) return nullptr;
  return get_bone(static_cast<uint32_t>(index));
}

bool Skeleton::find_bone_index(std::string_view bone_name, int32_t& index) const {
  if (!bone_map) return false;
  const auto* entry = bone_map->map.find(bone_name);
  if (!entry) return false;
  index = entry->value;
  return true;
}

bool Skeleton::has_bone(std::string_view bone_name) const {
  return bone_map && bone_map->map.find(bone_name) != nullptr;
}

Bone* Skeleton::get_root_bone() {
  if (bones.empty() || update_order.empty()) return nullptr;
  if (!root_cache) root_cache = get_bone(static_cast<uint32_t>(update_order[0]));
  return root_cache;
}

// Only ranges are tested, so an index may appear twice while the order is being filled entry by
// entry. Bind matrices follow the new order at the next update_bone_transforms.
bool Skeleton::set_update_order_entry(uint32_t position, int32_t index) {
  if (position >= update_order.size() || position >= bones.size() || index < 0 ||
      static_cast<size_t>(index) >= bones.size()) {
    log_message("Invalid update order entry " + std::to_string(position) + " " +
                    std::to_string(index) + "\n",
                kModule, Logger::WARNING, __FILE__, __LINE__);
    return false;
  }
  update_order[position] = index;
  root_cache = nullptr;
  return true;
}

// With the mapping {2, 0, 1}, bone 0 moves to 2, bone 1 to 0 and bone 2 to 1; if bone 1 had bone 0
// as parent, the bone now at 0 points to the one at 2. Nothing is changed until the mapping has
// passed the check.
bool Skeleton::reorder_bones(const std::vector<int32_t>& mapping) {
  const size_t n = bones.size();
  bool valid = mapping.size() == n;
  std::vector<uint8_t> taken(n, 0);
  for (size_t i = 0; valid && i < n; ++i) {
    const int32_t to = mapping[i];
    // As many distinct values as there are bones, all in range, can only be a permutation; taken
    // catches the repeats.
    valid = to >= 0 && static_cast<size_t>(to) < n && !taken[static_cast<size_t>(to)];
    if (valid) taken[static_cast<size_t>(to)] = 1;
  }
  if (!valid) {
    log_message("Invalid bone reordering\n", kModule, Logger::WARNING, __FILE__, __LINE__);
    return false;
  }
  // A new map is built instead of editing the old one, because copied skeletons may share that one
  // and still use the old indices.
  auto new_map = CountedPtr<BoneNameMap>::adopt(new BoneNameMap());
  AlignedVector<Bone> moved(n);
  for (size_t i = 0; i < n; ++i) moved[static_cast<size_t>(mapping[i])] = bones[i];
  for (size_t i = 0; i < n; ++i) {
    const int32_t p = index_of(bones[i].get_parent());
    if (p >= 0) {
      moved[static_cast<size_t>(mapping[i])].set_parent(
          &moved[static_cast<size_t>(mapping[static_cast<size_t>(p)])]);
    }
    new_map->map.insert(bones[i].get_name()).value = mapping[i];
  }
  for (size_t j = 0; j < n; ++j) moved[j].index = static_cast<int32_t>(j);
  // Swapping vectors keeps the elements at their addresses, so the parent links just made into
  // moved stay valid.
  bones.swap(moved);
  // Entry i is the new index of the bone that stood at i, so bones are visited in their former
  // array sequence and the former bone 0 becomes the root. Any earlier update order is replaced.
  update_order = mapping;
  for (auto& list : lod_bone_lists) {
    for (int32_t& index : list) {
      if (index >= 0 && static_cast<size_t>(index) < n) index = mapping[static_cast<size_t>(index)];
    }
  }
  bone_map = std::move(new_map);
  // The old array is gone: nothing may point into it, and the depth order
  // named its indices.
  root_cache = nullptr;
  bip_root = nullptr;
  orders_ready = 0;
  depth_order.clear();
  return true;
}

void Skeleton::update_bone_transforms() {
  for (int32_t index : update_order) {
    if (Bone* b = get_bone(static_cast<uint32_t>(index))) b->update_bind_matrices();
  }
}

// Depth is the number of ancestors, and sorting by depth and then index puts every parent before
// its children. If bones 1 and 3 hang from bone 0 and bone 2 from bone 1, the depths 0, 1, 2, 1
// give the order 0, 1, 3, 2.
void Skeleton::compute_orders() {
  orders_ready = 1;
  update_bone_transforms();
  bip_root = nullptr;
  for (Bone& b : bones) {
    if (std::strcmp(b.get_name(), BIP_ROOT_NAME) == 0) {
      bip_root = &b;
      break;
    }
  }
  const size_t n = bones.size();
  std::vector<std::pair<size_t, int32_t>> by_depth;
  by_depth.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    size_t depth = 0;
    const Bone* p = bones[i].get_parent();
    // Without a cycle a bone has at most n - 1 ancestors, so a parent still left after n steps
    // proves a cycle. Such a bone is logged and sorted to the end with depth n.
    while (p && depth < n) {
      ++depth;
      p = p->get_parent();
    }
    if (p) {
      log_message("Bone parent cycle at bone " + std::to_string(i), kModule, Logger::WARNING,
                  __FILE__, __LINE__);
    }
    by_depth.emplace_back(depth, static_cast<int32_t>(i));
  }
  std::sort(by_depth.begin(), by_depth.end());
  depth_order.clear();
  depth_order.reserve(n);
  for (const auto& entry : by_depth) depth_order.push_back(entry.second);
}

// While updates are disabled, the skin matrices keep the values of the last update.
void Skeleton::update() {
  if (!update_enabled) return;
  skin_matrices.resize(bones.size());
  if (!orders_ready) compute_orders();
  // The height of the biped root's pose scales for this update only.
  float pose_height = 0.0f;
  if (bip_root) {
    pose_height = bip_root->pose_matrix.m[13];
    bip_root->pose_matrix.m[13] = pose_height * bip_scale;
    bip_root->update_posed_local_matrix();
  }
  for (int32_t index : depth_order) {
    Bone& b = bones[static_cast<size_t>(index)];
    // A skipped bone keeps its previous skin matrix. Marking always includes the ancestors, so a
    // used bone does not build on a parent that was left out.
    if (!b.used) continue;
    b.update_world_matrix();
    // Both model matrices compose the same product unless the parent's
    // differ (a bone refreshed alone by update_world_matrix).
    const Bone* parent = b.get_parent();
    if (!parent || parent->skinning_model_matrix.cmp(parent->model_matrix)) {
      b.skinning_model_matrix = b.model_matrix;
      b.skin_matrix = b.skinning_model_matrix * b.inverse_bind_matrix;
    } else {
      b.update_skin_matrix();
    }
    // Stored under the bone's array index, not its place in the depth order, so that the bone
    // indices of vertices address the list directly.
    skin_matrices[static_cast<size_t>(index)] = b.skin_matrix.transposed();
  }
  // Without this the scale would compound: at a bip_scale of 0.5 a height of 2 would become 1,
  // then 0.5. Writing back the saved value also works for a scale of 0, where dividing could not
  // recover it.
  if (bip_root) {
    bip_root->pose_matrix.m[13] = pose_height;
    bip_root->update_posed_local_matrix();
  }
}

void Skeleton::reset_pose() {
  for (Bone& b : bones) b.set_pose_matrix(IDENTITY);
}

// The box starts at the first bone, so it need not contain the origin. It covers bone positions
// only, not the skin around them, and unused bones count with their last model matrix.
bool Skeleton::compute_bounds(BoxVolume& box) const {
  if (bones.empty()) return false;
  const Vector3D first = bones[0].model_matrix.get_translation();
  box.set(first, first);
  for (size_t i = 1; i < bones.size(); ++i) box.extend(bones[i].model_matrix.get_translation());
  return true;
}

// Replaces the level's list; setting level 3 first also creates empty lists for 0 to 2. The used
// marks change only when set_lod_level switches to the level.
void Skeleton::set_lod_bones(int32_t level, const std::vector<std::string>& names) {
  if (level < 0) return;
  const auto slot = static_cast<size_t>(level);
  if (lod_bone_lists.size() <= slot) lod_bone_lists.resize(slot + 1);
  std::vector<int32_t>& list = lod_bone_lists[slot];
  list.clear();
  for (const std::string& bone_name : names) {
    int32_t index = -1;
    if (find_bone_index(bone_name, index)) {
      list.push_back(index);
    } else {
      log_message(
          "bone " + bone_name + " not found, while setting lod level " + std::to_string(level), "",
          Logger::WARNING, __FILE__, __LINE__);
    }
  }
}

void Skeleton::mark_with_ancestors(Bone* bone) {
  for (size_t steps = 0; bone && steps < bones.size(); ++steps) {
    bone->used = 1;
    bone = bone->get_parent();
  }
}

// All marks are cleared and then rebuilt: a list holding only bone 5, whose ancestors are 2 and 0,
// marks 5, 2 and 0. The attach bones are added last because the clearing removed their marks as
// well.
bool Skeleton::set_lod_level(int32_t level) {
  if (level < 0 || static_cast<size_t>(level) >= lod_bone_lists.size() || level == lod_level) {
    return false;
  }
  lod_level = level;
  for (Bone& b : bones) b.used = 0;
  for (int32_t index : lod_bone_lists[static_cast<size_t>(level)]) {
    mark_with_ancestors(get_bone(static_cast<uint32_t>(index)));
  }
  mark_attach_bones();
  return true;
}

void Skeleton::mark_attach_bones() {
  // A name that the skeleton lacks gives a null bone, for which nothing is marked.
  for (const char* bone_name : kAttachBones) mark_with_ancestors(get_bone_by_name(bone_name));
}

void Skeleton::dump_bones() const {
  for (const Bone& b : bones) {
    std::string line = "Bone index: " + std::to_string(b.index) + " - name: " + b.get_name();
    if (has_bone(b.get_name())) line += "found in bone map";
    log_message(line, kModule, Logger::WARNING, __FILE__, __LINE__);
  }
}
