#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core_engine/graphics/engine3d/mesh/bone.h"
#include "core_engine/graphics/engine3d/mesh/bone_name_map.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/platform/aligned_allocator.h"

// The bone hierarchy of a skinned mesh: the bones in one contiguous array
// (parents are pointers into it, re-linked whenever the array moves), a
// shared name map, the orders in which bones are computed, and the
// transposed skin matrices ready for upload.
//
// One thread at a time; copies share the name map through a plain count.
// Parent links come from mesh files, so every walk up them stops after as
// many steps as there are bones.
class Skeleton {
 public:
  // Biped root whose pose translation height bip_scale scales.
  static constexpr const char* BIP_ROOT_NAME = "bip01";

  // Room for `bone_count` bones, which is also used_bone_count.
  explicit Skeleton(uint32_t bone_count);
  // An empty skeleton, then copy_from.
  Skeleton(const Skeleton& other);
  Skeleton& operator=(const Skeleton&) = delete;
  ~Skeleton();

  // Bones, orders, settings and level lists copied, the name map shared;
  // then update.
  void copy_from(const Skeleton& other);
  // No bones, no name map (the next add_bone makes one), no level lists.
  void clear();

  // Appends a copy of the record (without parent) under the next index
  // and maps its name to that index. Parents are linked afterwards with
  // Bone::set_parent.
  void add_bone(std::unique_ptr<Bone> record);
  uint32_t get_bone_count() const { return static_cast<uint32_t>(bones.size()); }
  // Null past the bones.
  Bone* get_bone(uint32_t index);
  const Bone* get_bone(uint32_t index) const;
  // Null for a name that the map lacks or that maps past the bones.
  Bone* get_bone_by_name(std::string_view bone_name);
  // The index stays untouched when the name is unknown.
  bool find_bone_index(std::string_view bone_name, int32_t& index) const;
  bool has_bone(std::string_view bone_name) const;
  // The bone at update_order[0]; null without bones.
  Bone* get_root_bone();

  // Refuses, logged, a position or index outside the bones.
  bool set_update_order_entry(uint32_t position, int32_t index);
  // mapping[i] is the new index of the bone now at i; anything but a
  // permutation of the bones is refused and logged. The depth order is
  // computed again by the next update.
  bool reorder_bones(const std::vector<int32_t>& mapping);
  // Bind matrices of every bone in update order.
  void update_bone_transforms();
  // The per-frame update of the used bones' model and skin matrices.
  void update();
  // Every pose back to the bind pose.
  void reset_pose();
  // The box around every bone's model translation; false without bones.
  bool compute_bounds(BoxVolume& box) const;

  // The bones that level `level` (0 or more) keeps; unknown names are
  // logged and skipped.
  void set_lod_bones(int32_t level, const std::vector<std::string>& names);
  // False for a level without a list and for the current level.
  bool set_lod_level(int32_t level);
  // The attach-point bones and their ancestors take part in every update.
  void mark_attach_bones();

  void get_skin_matrices(AlignedVector<Matrix4D>& out) const { out = skin_matrices; }
  const AlignedVector<Matrix4D>& get_skin_matrix_list() const { return skin_matrices; }
  // One log line per bone.
  void dump_bones() const;

  BoneNameMap* get_bone_map() const { return bone_map.get(); }
  const std::vector<int32_t>& get_update_order() const { return update_order; }
  const std::vector<int32_t>& get_depth_order() const { return depth_order; }
  int32_t get_lod_level() const { return lod_level; }
  const std::vector<std::vector<int32_t>>& get_lod_bone_lists() const { return lod_bone_lists; }

  // Bones that vertices reference (the mesh reader sets it).
  int32_t used_bone_count;
  float bip_scale = 1.0f;
  // Cleared by the owner while the object is not visible.
  uint8_t update_enabled = 1;
  // Cleared when the skeleton deforms nothing.
  uint8_t skinned = 1;

 private:
  // Index of a bone of this skeleton's array, -1 for null or another array.
  int32_t index_of(const Bone* bone) const;
  // Grows the array to `capacity`, re-linking parents by index.
  void grow(size_t capacity);
  // Sets `used` on the bone and every ancestor.
  void mark_with_ancestors(Bone* bone);
  void compute_orders();

  AlignedVector<Bone> bones;
  std::vector<int32_t> update_order;
  std::vector<int32_t> depth_order;
  Bone* root_cache = nullptr;
  Bone* bip_root = nullptr;
  AlignedVector<Matrix4D> skin_matrices;
  uint8_t orders_ready = 0;
  std::vector<std::vector<int32_t>> lod_bone_lists;
  int32_t lod_level = -1;
  CountedPtr<BoneNameMap> bone_map;
};
