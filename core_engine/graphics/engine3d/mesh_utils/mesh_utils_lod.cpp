/*
 * Joins separate level meshes into one mesh whose slot i holds the render list of level i. Lower
 * levels are bound to the level-0 skeleton through byte tables that translate their bone numbers
 * by bone name. From level 3 on, a character's body parts are also merged into one operation, by
 * copying their index ranges one after the other into a new index buffer. The render lists are
 * shared and not copied, so changes to operations, flags and components made here also show in the
 * level meshes. The order matters: tables are assigned before the merge, and the merge comes
 * before the secondary operations are cloned.
 */
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core_engine/graphics/engine3d/mesh/clone_render_list.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/skeleton.h"
#include "core_engine/graphics/engine3d/mesh_utils/mesh_utils.h"
#include "core_engine/graphics/engine3d/renderizer/geometry_chunk.h"
#include "core_engine/graphics/engine3d/renderizer/render_list.h"
#include "core_engine/graphics/engine3d/renderizer/render_operation.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/graphics/engine3d/renderizer/skinner/bone_index_table.h"
#include "core_engine/graphics/engine3d/resources/index_buffer.h"
#include "core_engine/graphics/engine3d/resources/renderables/painting_component.h"
#include "core_engine/misc/logging/logger.h"

namespace {

constexpr const char* kModule = "mesh_utils";
// A bone table entry is one byte.
constexpr uint32_t kMaxMappedBones = 256;

// The file and line logged are those of this helper, so the text itself has to say which mesh or
// operation is meant.
void warn(const std::string& text) {
  log_message(text, kModule, Logger::WARNING, __FILE__, __LINE__);
}

// Gives names and not indices, because levels may number the same bone differently. The skeleton
// is used without a check; both calls in build_lod_mesh come after it was found to exist.
std::vector<std::string> used_bone_names(const Mesh& mesh) {
  std::vector<uint32_t> used;
  MeshUtils::collect_used_bones(mesh, used);
  std::vector<std::string> names;
  const Skeleton* skeleton = mesh.get_skeleton();
  for (uint32_t b : used) names.emplace_back(skeleton->get_bone(b)->get_name());
  return names;
}

// Entry b: the level-0 index of the level's bone b; unknown names map to 0.
CountedPtr<IManagedObject> level_table(const Skeleton& level, const Skeleton& first,
                                       int32_t resource_id) {
  // If bone 2 of the level is bone 17 of level 0, bytes[2] is 17. The cast to a byte loses
  // nothing, since build_lod_mesh drops the lower levels when level 0 has more than 256 bones.
  auto table = CountedPtr<BoneIndexTable>::adopt(new BoneIndexTable());
  table->bytes.assign(level.get_bone_count(), 0);
  for (uint32_t b = 0; b < level.get_bone_count(); ++b) {
    const char* bone_name = level.get_bone(b)->get_name();
    int32_t index = 0;
    if (first.find_bone_index(bone_name, index)) {
      table->bytes[b] = static_cast<uint8_t>(index);
    } else {
      warn(std::string("Bone ") + bone_name +
           " not found on lod 0, major error on skinning for mesh " + std::to_string(resource_id));
    }
  }
  return CountedPtr<IManagedObject>(table.get());
}

// Index data of one width (2 or 4 bytes per index).
class IndexArray {
 public:
  // A view that does not own the bytes. The count rounds down, so a trailing partial index is
  // ignored; the width must not be zero.
  IndexArray(uint8_t* bytes, uint32_t byte_size, uint32_t width)
      : data(bytes), count(byte_size / width), size(width) {}
  uint32_t get(uint32_t k) const {
    if (size == 2) {
      uint16_t v;
      std::memcpy(&v, data + size_t{k} * 2, 2);
      return v;
    }
    uint32_t v;
    std::memcpy(&v, data + size_t{k} * 4, 4);
    return v;
  }
  // Both arrays must have the same width, and nothing is checked here: RangeCopier::append clips
  // the range first.
  void copy_from(const IndexArray& from, uint32_t source, uint32_t target, uint32_t n) {
    std::memcpy(data + size_t{target} * size, from.data + size_t{source} * size, size_t{n} * size);
  }

  uint8_t* data;
  uint32_t count;
  uint32_t size;
};

// Copies operations' index ranges into the new array one after the other.
// Ranges come from operations, which mesh data can fill: each is clipped to
// the old data and to the room left.
class RangeCopier {
 public:
  RangeCopier(const IndexArray& old_indices, IndexArray& new_indices)
      : from(old_indices), to(new_indices) {}

  // The number of indices copied.
  uint32_t append(const RenderOperation& op) {
    // With 100 old indices, an operation starting at 90 with a count of 30 copies 10. Neither
    // subtraction can wrap, because start never exceeds the old count and the cursor never exceeds
    // the new one.
    const uint32_t start = std::min(op.start_index, from.count);
    uint32_t n = std::min(op.index_count, from.count - start);
    n = std::min(n, to.count - cursor);
    if (n != op.index_count && !clip_logged) {
      clip_logged = true;
      warn("Render operation " + op.name + " reaches past the index data; its range is clipped");
    }
    to.copy_from(from, start, cursor, n);
    // Records the highest vertex index copied so far; copied_any tells a highest index of 0 from
    // no index at all.
    for (uint32_t k = 0; k < n; ++k) {
      largest = std::max(largest, to.get(cursor + k));
      copied_any = true;
    }
    cursor += n;
    return n;
  }

  const IndexArray& from;
  IndexArray& to;
  uint32_t cursor = 0;
  uint32_t largest = 0;
  bool copied_any = false;
  bool clip_logged = false;
};

// Where the range of an operation kept beside the merged torso landed.
struct Placement {
  // Not owned: the counted pointers in merge_body_part_items keep the operation alive while
  // placements are in use.
  RenderOperation* op;
  uint32_t start;
  uint32_t copied;
};

Placement place(RangeCopier& copier, RenderOperation& op) {
  // Read before append, which moves the cursor past the range.
  const uint32_t start = copier.cursor;
  return {&op, start, copier.append(op)};
}

// A clipped operation draws only what was copied.
void apply(const Placement& p) {
  p.op->start_index = p.start;
  if (p.copied != p.op->index_count) {
    p.op->index_count = p.copied;
    p.op->primitive_count = p.copied / 3;
  }
}

}  // namespace

CountedPtr<Mesh> MeshUtils::build_lod_mesh(const std::vector<Mesh*>& levels,
                                           bool skip_lod_process) {
  if (levels.empty() || !levels[0] || !Renderizer::get_instance()) return {};
  // Counts the leading run of usable levels: with a null third entry n is 2, and whatever follows
  // the gap is ignored.
  size_t n = 0;
  while (n < levels.size() && levels[n] && levels[n]->get_surface_count() > 0) ++n;
  Mesh& first = *levels[0];
  const int32_t resource_id = first.get_resource_id();

  // Done before the copy below is made from this mesh, so that the level-0 render list already
  // exists by then.
  if (!first.get_renderable(0)) first.create_renderables(0);
  auto result = CountedPtr<Mesh>::adopt(new Mesh(&first));
  Mesh& r = *result;
  Skeleton* s0 = r.get_skeleton();

  // Lower levels reach level-0 bones through byte tables.
  bool tables = s0 != nullptr;
  // Table entries are bytes, so 255 is the highest bone index they can hold. Cutting n to 1 makes
  // both level loops below do nothing.
  if (s0 && s0->get_bone_count() > kMaxMappedBones) {
    warn("Skeleton of " + std::to_string(s0->get_bone_count()) +
         " bones cannot be mapped to lower levels; mesh " + std::to_string(resource_id) +
         " keeps level 0 only");
    n = std::min<size_t>(n, 1);
    tables = false;
  }

  for (size_t i = 1; i < n; ++i) {
    Mesh& level = *levels[i];
    if (!level.get_renderable(0)) {
      level.create_renderables(0);
      if (!level.get_renderable(0)) level.create_renderable();
    }
    if (r.renderables.size() < i + 1) r.renderables.resize(i + 1);
    // A level that still has no render list leaves an empty slot, which the later loops skip.
    r.renderables[i] = level.renderables.empty() ? CountedPtr<RenderList>() : level.renderables[0];
  }

  bool character = (r.get_surface_by_name("torso") && r.get_surface_by_name("gauntlets")) ||
                   r.get_surface_by_name("face");
  if (skip_lod_process) character = false;

  if (s0) {
    s0->set_lod_bones(0, used_bone_names(r));
    if (!r.get_renderable(0)) r.create_renderable();
    if (RenderList* l0 = r.get_renderable(0); l0 && tables) {
      // Level-0 bones map to themselves, so operations of level 0 carry a table just as those of
      // the lower levels do.
      auto identity = CountedPtr<BoneIndexTable>::adopt(new BoneIndexTable());
      identity->bytes.resize(s0->get_bone_count());
      for (uint32_t b = 0; b < s0->get_bone_count(); ++b)
        identity->bytes[b] = static_cast<uint8_t>(b);
      const CountedPtr<IManagedObject> t0(identity.get());
      for (const auto& op : l0->operations) {
        if (op) op->bone_palette = t0;
      }
    }
    for (size_t i = 1; i < n; ++i) {
      const CountedPtr<RenderList> li = r.renderables[i];
      if (!li) continue;
      const Mesh& level = *levels[i];
      const Skeleton* si = level.get_skeleton();
      CountedPtr<IManagedObject> ti;
      if (!si) {
        warn("pSkeletonLod is NULL, resource_id = " + std::to_string(r.get_resource_id()) + " (" +
             r.get_name() + ")");
      } else {
        s0->set_lod_bones(static_cast<int32_t>(i), used_bone_names(level));
        ti = level_table(*si, *s0, resource_id);
      }
      for (const auto& op : li->operations) {
        if (!op) continue;
        // The lower level's operations now use the result's skeleton, and the table turns the
        // level's own bone numbers into that skeleton's.
        op->skeleton = s0;
        if (si) op->bone_palette = ti;
      }
      // Has to follow the loop above, since the merged operation takes its bone table and skeleton
      // from the torso. Bit 0 of the level's flags decides whether the face is merged too.
      if (i >= 3 && character) merge_body_part_items(li, (level.lod_flags & 1) != 0);

      // Cloned after the merge, so the secondary operations match the merged set while being
      // separate objects from the primary ones.
      CountedPtr<RenderList> copy = clone_render_list(*li);
      std::vector<CountedPtr<RenderOperation>> merged;
      for (const auto& op : copy->operations) {
        if (si) op->bone_palette = ti;
        merged.push_back(op);
      }
      li->set_secondary_operations(std::move(merged));
      if (character) li->flags |= RenderList::FLAG_BODY;
    }
  }

  if (character) {
    // One colour set for the whole character, whichever level is drawn.
    if (!r.get_renderable(0)) r.create_renderable();
    // A single component instance is added to each list, which is how the levels come to share it.
    const auto painting = CountedPtr<PaintingComponent>::adopt(new PaintingComponent());
    for (const CountedPtr<RenderList>& list : r.renderables) {
      if (list) list->components.push_back(CountedPtr<RenderListComponent>(painting.get()));
    }
  }

  r.set_renderable_flags();
  return result;
}

// Builds the new index buffer completely before touching the chunk or the list, so each early
// return leaves both as they were. Without a torso there is nothing to merge into.
void MeshUtils::merge_body_part_items(const CountedPtr<RenderList>& list, bool merge_face) {
  if (!list) return;
  const CountedPtr<RenderOperation> facial_hair = find_render_item(list, "facial_hair");
  const CountedPtr<RenderOperation> face_apart =
      merge_face ? CountedPtr<RenderOperation>() : find_render_item(list, "face");
  const CountedPtr<RenderOperation> torso = find_render_item(list, "torso");
  if (!torso) return;
  std::vector<CountedPtr<RenderOperation>> parts;
  if (merge_face) append_render_item_by_name(list, "face", parts);
  for (const char* part : {"gauntlets", "arms", "legs"})
    append_render_item_by_name(list, part, parts);

  GeometryChunk* chunk = list->chunk.get();
  Renderizer* renderer = Renderizer::get_instance();
  if (!chunk || !chunk->index_buffer || !renderer) return;
  IndexBuffer& old_buffer = *chunk->index_buffer;
  const IndexBufferDesc desc = old_buffer.get_descriptor();
  if (desc.index_size != 2 && desc.index_size != 4) return;
  uint32_t old_size = 0;
  std::unique_ptr<uint8_t[]> old_bytes = old_buffer.read_back(old_size);
  // Without data the old size counts as 0, so ranges are clipped to nothing and no index is read
  // through the null pointer.
  if (!old_bytes) old_size = 0;
  // The new buffer is described as the old one: init reads that many bytes.
  const uint32_t new_size = desc.get_byte_size();
  if (new_size == 0) return;
  auto new_bytes = std::make_unique<uint8_t[]>(new_size);
  std::memset(new_bytes.get(), 0, new_size);
  const IndexArray from(old_bytes.get(), old_size, desc.index_size);
  IndexArray to(new_bytes.get(), new_size, desc.index_size);

  // The torso goes first and the parts follow without gaps, so a single range starting at 0 covers
  // them all. The copier keeps references to both arrays, which must outlive it.
  RangeCopier copier(from, to);
  uint64_t vertices = torso->vertex_count;
  copier.append(*torso);
  for (const auto& op : parts) {
    copier.append(*op);
    vertices += op->vertex_count;
  }
  // Taken before the kept operations are copied, so the merged range leaves them out. With 300
  // torso and 60 arm indices the total is 360, or 120 triangles, and facial hair would start at
  // 360.
  const uint32_t total = copier.cursor;
  const uint32_t largest = copier.largest;
  const bool copied_any = copier.copied_any;
  std::vector<Placement> kept;
  if (facial_hair) kept.push_back(place(copier, *facial_hair));
  if (face_apart) kept.push_back(place(copier, *face_apart));

  CountedPtr<IndexBuffer> fresh = renderer->create_index_buffer();
  if (!fresh || !fresh->init(desc, new_bytes.get())) return;
  chunk->index_buffer = fresh;
  // Delayed until the new buffer is in place, because these start positions are valid only in that
  // buffer.
  for (const Placement& p : kept) apply(p);

  auto merged = CountedPtr<RenderOperation>::adopt(new RenderOperation());
  merged->name = "torso";
  merged->primitive_count = total / 3;
  merged->index_count = total;
  merged->start_index = 0;
  // The summed counts can fall short of the highest index used: with a sum of 500 and a highest
  // index of 899, the count becomes 900. The sum is kept in 64 bits and capped on the next line.
  if (copied_any) vertices = std::max<uint64_t>(vertices, uint64_t{largest} + 1);
  merged->vertex_count = static_cast<uint32_t>(std::min<uint64_t>(vertices, UINT32_MAX));
  merged->base_vertex_index = 0;
  // The merged parts take over the torso's mode, material and surface, whatever their own were.
  merged->mode = torso->mode;
  merged->bone_palette = torso->bone_palette;
  merged->material = torso->material;
  merged->surface = torso->surface;
  merged->skeleton = torso->skeleton;

  // The new list holds just these operations; one with any other name is not carried over.
  std::vector<CountedPtr<RenderOperation>> ops{merged};
  if (facial_hair) ops.push_back(facial_hair);
  if (face_apart) ops.push_back(face_apart);
  list->set_operations(std::move(ops));
}

CountedPtr<RenderOperation> MeshUtils::find_render_item(const CountedPtr<RenderList>& list,
                                                        const std::string& name) {
  if (!list) return {};
  for (const auto& op : list->operations) {
    if (op && op->name == name) return op;
  }
  return {};
}

void MeshUtils::append_render_item_by_name(const CountedPtr<RenderList>& list,
                                           const std::string& name,
                                           std::vector<CountedPtr<RenderOperation>>& out) {
  // Adds at most one operation, and a missing part adds no null entry, so the merge can use the
  // entries unchecked.
  if (CountedPtr<RenderOperation> op = find_render_item(list, name)) out.push_back(std::move(op));
}
