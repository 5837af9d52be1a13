/*
 * Holds a mesh's surfaces, skeleton, influence areas and render lists and keeps them in agreement
 * as the mesh is edited or copied. Edits that make the built lists stale call release_renderables,
 * which empties the unlocked ones, and a later build fills them again. copy_structure clones the
 * lists and points their operations at the new mesh's own surfaces and skeleton, matching surfaces
 * by surface_index, so that number has to equal the position in the vector. Data shared between
 * copies is separated before it is written, by make_unique for polyarrays and by
 * get_writable_influence_areas.
 */
#include "core_engine/graphics/engine3d/mesh/mesh.h"

#include <algorithm>
#include <cmath>

#include "core_engine/graphics/engine3d/mesh/clone_render_list.h"
#include "core_engine/graphics/engine3d/renderizer/render_list_component.h"
#include "core_engine/misc/logging/logger.h"

namespace {

constexpr const char* kModule = "Mesh";

CountedPtr<RenderListComponent> clone_component(const RenderListComponent& component) {
  std::unique_ptr<IManagedObject> copy = component.clone();
  auto* as_component = dynamic_cast<RenderListComponent*>(copy.get());
  // If the clone is of another type, the unique_ptr still owns it and frees it; ownership is
  // released only after the cast has succeeded.
  if (!as_component) return {};
  copy.release();
  return CountedPtr<RenderListComponent>::adopt(as_component);
}

// The index in `to` of the bone `from` has at `index`, by name, else of its
// nearest ancestor that `to` knows; `unknown` (or `index` itself while it
// is negative) when none is found.
uint32_t rebind_bone(uint32_t index, const Skeleton& from, const Skeleton& to, int32_t unknown) {
  const Bone* bone = from.get_bone(index);
  // Climbs towards the root. If "finger" is unknown in `to` but its parent "hand" is bone 3 there,
  // the result is 3. The step limit ends the walk even if the parent links form a loop.
  for (uint32_t steps = 0; bone && steps < from.get_bone_count(); ++steps) {
    int32_t found = -1;
    if (to.find_bone_index(bone->get_name(), found) && found >= 0 &&
        static_cast<uint32_t>(found) < to.get_bone_count()) {
      return static_cast<uint32_t>(found);
    }
    bone = bone->get_parent();
  }
  return unknown >= 0 ? static_cast<uint32_t>(unknown) : index;
}

}  // namespace

Mesh::Mesh(int32_t resource_id) : LoadableObject(resource_id) {
  clear();
}

// A null source gives an empty mesh.
Mesh::Mesh(Mesh* source) : LoadableObject(-1) {
  clear();
  if (source) copy_structure(*source);
}

Mesh::Mesh(Mesh& source, const Matrix4D& m) : LoadableObject(-1) {
  clear();
  copy_structure(source);
  set_as_copy();
  // This also releases the unlocked lists that set_as_copy has just built, since they hold the
  // points from before the transform.
  transform(m);
}

Mesh::~Mesh() {
  // Not virtual here: a derived part is gone already.
  Mesh::clear();
}

void Mesh::clear() {
  surfaces.clear();
  renderables.clear();
  name.clear();
  first_texture.reset();
  second_texture.reset();
  surface_map.clear();
  influence_areas.reset();
  skeleton.reset();
  // A mesh filled anew may report a bad index again.
  bad_indices_reported = false;
  connections.disconnect_all();
}

Surface* Mesh::get_surface(uint32_t index) const {
  if (index >= surfaces.size()) {
    log_message("Request of nonexistent surface\n", kModule, Logger::ERROR_SEVERE, __FILE__,
                __LINE__);
    return nullptr;
  }
  return surfaces[index].get();
}

Surface* Mesh::get_surface_by_name(const std::string& surface_name) {
  // The map is filled on demand while empty. Once it holds anything, a name missing from it is not
  // searched for in the list.
  if (surface_map.empty()) {
    for (const auto& s : surfaces) {
      if (!s->get_name().empty()) surface_map.insert(s->get_name()).value = s.get();
    }
  }
  SurfaceMap::Entry* entry = surface_map.find(surface_name);
  return entry ? entry->value : nullptr;
}

Surface* Mesh::add_surface() {
  surfaces.push_back(CountedPtr<Surface>::adopt(new Surface(this)));
  // The existing lists have no operation for the new surface.
  release_renderables();
  return surfaces.back().get();
}

PolyArray* Mesh::add_surface_with_polyarray() {
  return add_surface()->new_polyarray();
}

Surface* Mesh::add_surface_copy(const Surface& source) {
  // The copy's set_name enters it in the name map.
  surfaces.push_back(CountedPtr<Surface>::adopt(new Surface(this, source)));
  return surfaces.back().get();
}

// The index must be in range. Later surfaces move down a place, so the callers renumber once they
// are done deleting.
void Mesh::delete_surface(size_t index) {
  // Out of the list before the surface goes, so that nothing it runs while
  // dying finds it there.
  CountedPtr<Surface> gone = std::move(surfaces[index]);
  surfaces.erase(surfaces.begin() + static_cast<std::ptrdiff_t>(index));
  gone.reset();
}

void Mesh::renumber_surfaces() {
  for (size_t i = 0; i < surfaces.size(); ++i)
    surfaces[i]->surface_index = static_cast<uint32_t>(i);
}

void Mesh::remove_surface(uint32_t index) {
  if (index < surfaces.size()) {
    delete_surface(index);
    renumber_surfaces();
  }
  // The lists are rebuilt even when the index was out of range and nothing was removed.
  release_renderables();
  create_renderable();
}

void Mesh::remove_surface_by_name(const std::string& surface_name) {
  // Only the first surface of that name goes; without a match the lists are still rebuilt.
  for (size_t i = 0; i < surfaces.size(); ++i) {
    if (surfaces[i]->get_name() == surface_name) {
      remove_surface(static_cast<uint32_t>(i));
      return;
    }
  }
  release_renderables();
  create_renderable();
}

void Mesh::remove_untextured_surfaces() {
  // Going backwards, a deletion shifts only surfaces already looked at, so none is skipped.
  for (size_t i = surfaces.size(); i-- > 0;) {
    if (surfaces[i]->texture_slots.empty()) delete_surface(i);
  }
  renumber_surfaces();
}

void Mesh::update_hidden_flag() {
  any_surface_hidden = std::any_of(surfaces.begin(), surfaces.end(),
                                   [](const CountedPtr<Surface>& s) { return !s->visible; });
}

void Mesh::set_name(const char* text) {
  if (text) {
    name = text;
  } else {
    name.clear();
  }
}

Skeleton* Mesh::create_skeleton(uint32_t bone_count) {
  // An existing skeleton is returned as it is, whatever bone_count asks for.
  if (!skeleton) {
    skeleton = std::make_unique<Skeleton>(bone_count);
    // Lists built before name no skeleton: the next build skins.
    release_renderables();
  }
  return skeleton.get();
}

void Mesh::delete_skeleton() {
  if (!skeleton) return;
  skeleton.reset();
  release_renderables();
}

void Mesh::reset_skeleton_pose() {
  if (skeleton) skeleton->reset_pose();
}

void Mesh::apply_skeleton_lod(uint8_t flag) {
  // A skeleton of at most one bone is passed over unless the mesh has bindings, and the flag is
  // then not stored.
  if (!skeleton || (skeleton->get_bone_count() <= 1 && bindings.empty())) return;
  skeleton->update();
  skinning_dirty = 1;
  skeleton_lod = flag;
}

InfluenceAreas* Mesh::get_writable_influence_areas() {
  if (!influence_areas) {
    influence_areas = CountedPtr<InfluenceAreas>::adopt(new InfluenceAreas());
  } else if (influence_areas->ref_count >= 2) {
    influence_areas = CountedPtr<InfluenceAreas>::adopt(new InfluenceAreas(*influence_areas));
  }
  return influence_areas.get();
}

void Mesh::reset_vertex_data() {
  for (const auto& s : surfaces) {
    if (PolyArray* level = s->get_polyarray()) level->reset_vertex_data();
  }
}

Mesh& Mesh::transform(const Matrix4D& m) {
  for (const auto& s : surfaces) {
    PolyArray* level = s->get_polyarray();
    if (!level) continue;
    // Copies of this mesh keep their own points.
    level->make_unique();
    for (Vector3D& p : *level->get_position_slot()) m.transform(p);
    // Normals are directions, so the translation must not shift them.
    for (Vector3D& n : *level->get_normal_slot()) m.transform_no_translation(n);
  }
  if (influence_areas) {
    // The areas may be shared with copies of this mesh, which must not move along.
    InfluenceAreas* areas = get_writable_influence_areas();
    for (const auto& area : areas->areas) {
      if (area->volume) area->volume->transform(m);
    }
  }
  release_renderables();
  return *this;
}

void Mesh::compute_bounding_box(BoxVolume& box) {
  Vector3D lo, hi;
  bool first = true;
  for (const auto& s : surfaces) {
    if (!s->visible) continue;
    PolyArray* level = s->get_polyarray();
    if (!level || level->get_vertex_count() == 0) continue;
    for (const Vector3D& p : *level->get_position_slot()) {
      // The first point seeds both corners, so the box encloses only real points. If no visible
      // surface has any, the corners stay default vectors.
      if (first) {
        lo = hi = p;
        first = false;
      }
      lo.min(p);
      hi.max(p);
    }
  }
  box.set(lo, hi);
  // The offset moves the lowest corner to the origin: corners (-1, 0, 2) and (3, 4, 5) give size
  // (4, 4, 3) and offset (1, 0, -2).
  box_size = hi - lo;
  box_offset = -lo;
}

void Mesh::compute_bounding_sphere(Vector3D& centre, float& radius) const {
  Vector3D lo, hi;
  // Hidden surfaces count here, unlike in compute_bounding_box.
  for (const auto& s : surfaces) {
    PolyArray* level = s->get_polyarray();
    if (!level) continue;
    for (const Vector3D& p : *level->get_position_slot()) {
      lo.min(p);
      hi.max(p);
    }
  }
  centre = (lo + hi) * 0.5f;
  const Vector3D half = (hi - lo) * 0.5f;
  // Half the longest side is only a start; the second pass widens it to the farthest point. For a
  // cube with half sides of 1, a corner raises it from 1 to about 1.73.
  radius = std::max({half.x, half.y, half.z});
  for (const auto& s : surfaces) {
    PolyArray* level = s->get_polyarray();
    if (!level) continue;
    for (const Vector3D& p : *level->get_position_slot()) {
      radius = std::max(radius, (p - centre).length());
    }
  }
}

void Mesh::copy_structure(Mesh& source) {
  // Clearing first would otherwise wipe the source as well.
  if (&source == this) return;
  clear();
  shared_value = source.shared_value;
  vertex_buffer_flag = source.vertex_buffer_flag;
  render_flags = source.render_flags;
  lod_flags = source.lod_flags;
  name = source.name;
  bindings = source.bindings;
  for (const auto& s : source.surfaces) {
    surfaces.push_back(CountedPtr<Surface>::adopt(new Surface(this, *s)));
  }
  release_renderables();
  if (source.skeleton) {
    create_skeleton(source.skeleton->get_bone_count());
    skeleton->copy_from(*source.skeleton);
  }
  // Shared for now; the first write through get_writable_influence_areas makes a separate copy.
  influence_areas = source.influence_areas;
  renderables.clear();
  renderables.reserve(source.renderables.size());
  copy_load_state(&source);

  RenderList* first = source.get_renderable(0);
  // Without a first list in the source, no list is copied.
  if (!first) return;
  for (const auto& list : source.renderables) {
    if (!list) {
      // An empty slot is kept, so the remaining lists stay at their positions.
      renderables.emplace_back();
      continue;
    }
    CountedPtr<RenderList> clone = clone_render_list(*list);
    for (auto* ops : {&clone->operations, &clone->secondary_operations}) {
      for (const auto& op : *ops) {
        op->skeleton = skeleton.get();
        // The cloned operation still points at the source's surface. Its surface_index picks the
        // counterpart here: number 2 becomes this mesh's surfaces[2], and a number out of range
        // becomes null.
        Surface* own = op->surface;
        op->surface = own && own->surface_index < surfaces.size()
                          ? surfaces[own->surface_index].get()
                          : nullptr;
      }
    }
    for (const auto& component : first->components) {
      if (!component) continue;
      if (auto copy = clone_component(*component)) clone->components.push_back(std::move(copy));
    }
    renderables.push_back(std::move(clone));
  }
}

void Mesh::set_as_copy() {
  for (size_t i = 0; i < surfaces.size(); ++i) {
    Surface* s = surfaces[i].get();
    if (!s->get_material()) {
      log_message("Mesh::set_as_copy(), no material (" + std::to_string(i) + ") in mesh " + name +
                      " surface " + s->get_name(),
                  "", Logger::WARNING, __FILE__, __LINE__);
      continue;
    }
    // With its own material, this surface can be changed without touching the source's.
    s->set_material(s->get_material()->clone());
    // Every level is separated, not just the current one.
    for (uint32_t level = 0; level < s->get_lod_count(); ++level) {
      if (PolyArray* p = s->get_polyarray(static_cast<int32_t>(level))) p->make_unique();
    }
  }
  // The cloned lists still use the source's chunk and the materials from before the cloning, so
  // they are dropped and built anew.
  release_renderables();
  create_renderable();
}

void Mesh::copy_from(const Mesh& other, int32_t unknown_bone) {
  // The surfaces are added to those already here. The other mesh must be a different one, since
  // add_surface grows the vector that this loop would be walking.
  for (const auto& s : other.surfaces) {
    Surface* added = add_surface();
    added->copy_from(*s);
    // Bone numbers mean something only within a skeleton, so they are translated just when both
    // meshes have one.
    PolyArray* level = skeleton && other.skeleton ? added->get_polyarray() : nullptr;
    if (!level) continue;
    // The weights may be shared with the other mesh, whose bone numbers must stay as they are.
    level->make_unique();
    auto& weights = level->get_skin_slot();
    if (!weights) continue;
    for (SkinWeights& w : *weights) {
      // At most four influences are translated, even if the stored count is larger.
      const uint32_t count = std::min<uint32_t>(w.count, 4);
      for (uint32_t k = 0; k < count; ++k)
        w.bone[k] = rebind_bone(w.bone[k], *other.skeleton, *skeleton, unknown_bone);
    }
  }
  release_renderables();
}

bool Mesh::equals(const Mesh& other) const {
  if (surfaces.size() != other.surfaces.size()) {
    log_message("Different number of surfaces\n", kModule, Logger::WARNING, __FILE__, __LINE__);
    return false;
  }
  for (size_t i = 0; i < surfaces.size(); ++i) {
    if (!surfaces[i]->same_settings(*other.surfaces[i])) {
      log_message("Surface " + std::to_string(i) + " not equal\n", kModule, Logger::WARNING,
                  __FILE__, __LINE__);
      return false;
    }
  }
  if (skeleton || other.skeleton) {
    // This is false unless both skeletons exist, which keeps the loop below from reaching a null
    // one.
    bool same = skeleton && other.skeleton &&
                skeleton->get_bone_count() == other.skeleton->get_bone_count();
    for (uint32_t i = 0; same && i < skeleton->get_bone_count(); ++i) {
      same = *skeleton->get_bone(i) == *other.skeleton->get_bone(i);
    }
    if (!same) {
      log_message("Different skeleton\n", kModule, Logger::WARNING, __FILE__, __LINE__);
      return false;
    }
  }
  return true;
}

void Mesh::release_renderables() {
  for (auto& list : renderables) {
    // The slot itself stays, now null, so the positions of other lists hold; a locked list
    // survives.
    if (list && !list->locked) list.reset();
  }
}

void Mesh::set_renderable_flags() {
  for (auto& list : renderables) {
    // Locked lists are kept by release_renderables, and a locked first one also stops
    // CreateRenderable.
    if (list) list->locked = 1;
  }
}

void Mesh::clear_renderable_flags() {
  for (auto& list : renderables) {
    if (list) list->locked = 0;
  }
}

RenderList* Mesh::get_renderable(size_t index) const {
  // Null means either an index past the end or a list that was released.
  return index < renderables.size() ? renderables[index].get() : nullptr;
}
