/*
 * Manages one part of a mesh: a list of polyarrays indexed by level of detail, texture slots,
 * settings and a material. Methods that create geometry write to the level in current_lod and
 * lengthen the list when it is too short, so a level can exist without a polyarray. The name
 * doubles as the key in the owning mesh's surface map and must be changed through set_name. A
 * material change is also passed on to render lists that already exist, found by surface index in
 * the first list and by name in the others.
 */
#include "core_engine/graphics/engine3d/mesh/surface.h"

#include <algorithm>
#include <utility>

#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/renderizer/render_list.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/misc/logging/logger.h"

namespace {

constexpr const char* kModule = "Mesh Surface";

}  // namespace

// The index is the mesh's surface count at construction: built while the mesh counts 3 surfaces,
// this one gets index 3.
Surface::Surface(Mesh* owner_mesh)
    : surface_index(owner_mesh ? owner_mesh->get_surface_count() : 0), mesh(owner_mesh) {
  // One level without a polyarray, so that asking for the current level gives null without a log
  // line.
  polyarrays.resize(1);
}

Surface::Surface(Mesh* owner_mesh, const Surface& source) : Surface(owner_mesh) {
  material = source.material;
  copy_from(source);
}

Surface::~Surface() {
  polyarrays.clear();
  // Takes the surface out of the mesh's map, which would otherwise keep a pointer to a destroyed
  // object. A surface with a mesh must therefore be destroyed while that map still exists.
  set_name(nullptr);
}

// The surface keeps its own mesh, surface_index and renderable. Going through set_name registers
// the copied name in this surface's mesh, not the source's.
void Surface::copy_from(const Surface& source) {
  if (this == &source) return;
  set_name(source.name);
  visible = source.visible;
  flag_two = source.flag_two;
  value_one = source.value_one;
  value_two = source.value_two;
  two_sided = source.two_sided;
  flag_one = source.flag_one;
  extra_word_one = source.extra_word_one;
  texture_slots = source.texture_slots;
  polyarrays.clear();
  for (size_t i = 0; i < source.polyarrays.size(); ++i) {
    polyarrays.resize(i + 1);
    if (source.polyarrays[i]) {
      // Each level gets a polyarray of its own, constructed with this surface; levels that are
      // empty in the source stay empty here.
      polyarrays[i] = CountedPtr<PolyArray>::adopt(new PolyArray(this, *source.polyarrays[i]));
    }
  }
  // A source whose level count was set to 0 still leaves one level here, which current_lod 0
  // needs.
  if (polyarrays.empty()) polyarrays.resize(1);
  current_lod = 0;
  material = source.material;
  // A source without a colour leaves this surface's colour and has_colour as they were.
  if (source.has_colour) {
    colour = source.colour;
    has_colour = true;
  }
  extra_byte_two = source.extra_byte_two;
}

// The old map entry is erased while name still holds its key. The text must not point into this
// surface's own name, which is cleared before the text is read.
void Surface::set_name(const char* text) {
  Mesh::SurfaceMap* map = mesh ? &mesh->get_surface_map() : nullptr;
  if (!name.empty()) {
    if (map) map->erase(name);
    name.clear();
  }
  if (!text || !*text) return;
  name = text;
  if (map) map->insert(name).value = this;
}

// Null has two meanings: a level outside the list, which is logged, or an existing level that
// holds no polyarray, which is not.
PolyArray* Surface::get_polyarray(int32_t level) const {
  if (level == -1) level = current_lod;
  if (level < 0 || static_cast<size_t>(level) >= polyarrays.size()) {
    log_message("request for invalid polyarray\n", kModule, Logger::ERROR_MINOR, __FILE__,
                __LINE__);
    return nullptr;
  }
  return polyarrays[level].get();
}

// With current_lod 3 and a single level, the list grows to four and levels 1 and 2 stay empty. The
// surface holds the reference, so the returned pointer is good only while the polyarray stays in
// place or is referenced elsewhere.
PolyArray* Surface::new_polyarray() {
  if (current_lod < 0) current_lod = 0;
  if (static_cast<size_t>(current_lod) >= polyarrays.size()) polyarrays.resize(current_lod + 1);
  polyarrays[current_lod] = CountedPtr<PolyArray>::adopt(new PolyArray(this));
  return polyarrays[current_lod].get();
}

void Surface::set_polyarray_copy(const PolyArray& source) {
  if (current_lod < 0) current_lod = 0;
  if (static_cast<size_t>(current_lod) >= polyarrays.size()) polyarrays.resize(current_lod + 1);
  // The copy is built before the old polyarray is released, so the source may be the one now at
  // this level.
  polyarrays[current_lod] = CountedPtr<PolyArray>::adopt(new PolyArray(this, source));
}

void Surface::set_current_lod(int32_t level) {
  if (level < 0) return;
  if (static_cast<size_t>(level) >= polyarrays.size()) polyarrays.resize(level + 1);
  current_lod = level;
}

// Shrinking releases the polyarrays past n but leaves current_lod alone. A caller that cuts below
// the current level has to choose a new one with set_current_lod.
void Surface::set_lod_count(uint32_t n) {
  polyarrays.resize(n);
}

uint8_t Surface::scissor_of(uint32_t renderer_texture) {
  if (renderer_texture == 0) return 0;
  Renderizer* renderer = Renderizer::get_instance();
  if (!renderer) return 0;
  CSPTexture texture = renderer->get_texture(renderer_texture);
  return texture && texture->get_scissor() ? 1 : 0;
}

void Surface::add_texture_slot(uint32_t renderer_texture, int32_t slot_kind, int32_t texture_id) {
  TextureSlot slot(renderer_texture, slot_kind, texture_id);
  // The flag is read once, here; a later change in the texture reaches the slot only when a
  // renderer texture is set again.
  slot.scissor = scissor_of(renderer_texture);
  texture_slots.push_back(slot);
}

void Surface::set_texture(uint32_t slot, uint32_t renderer_texture, int32_t slot_kind) {
  if (slot >= texture_slots.size()) {
    log_message("Wrong texture index", kModule, Logger::ERROR_SEVERE, __FILE__, __LINE__);
    return;
  }
  TextureSlot& s = texture_slots[slot];
  s.renderer_texture = renderer_texture;
  if (slot_kind != -1) s.kind = slot_kind;
  // Setting texture 0 unbinds the slot but keeps the scissor flag of the previous texture.
  if (renderer_texture != 0) s.scissor = scissor_of(renderer_texture);
}

void Surface::load_texture(uint32_t slot, uint32_t renderer_texture) {
  if (slot >= texture_slots.size()) {
    log_message("Wrong texture index", kModule, Logger::ERROR_MINOR, __FILE__, __LINE__);
    return;
  }
  TextureSlot& s = texture_slots[slot];
  s.renderer_texture = renderer_texture;
  if (renderer_texture != 0) s.scissor = scissor_of(renderer_texture);
}

void Surface::set_texture_id(uint32_t slot, int32_t id) {
  if (slot >= texture_slots.size()) {
    log_message("Wrong texture index\n", kModule, Logger::ERROR_MINOR, __FILE__, __LINE__);
    return;
  }
  texture_slots[slot].texture_id = id;
}

// A stored id may itself be 0, so only the log line tells a missing slot apart.
int32_t Surface::get_texture_id(uint32_t slot) const {
  if (slot >= texture_slots.size()) {
    log_message("Trying to get nonexistant texture id " + std::to_string(slot) + "\n", "Surface",
                Logger::ERROR_MINOR, __FILE__, __LINE__);
    return 0;
  }
  return texture_slots[slot].texture_id;
}

void Surface::set_texture_flag(uint32_t slot, int32_t slot_kind) {
  if (slot < texture_slots.size()) texture_slots[slot].kind = slot_kind;
}

int32_t Surface::get_texture_flag(uint32_t slot) const {
  return slot < texture_slots.size() ? texture_slots[slot].kind : 0;
}

void Surface::set_texture_matrix(uint32_t slot, const Matrix4D& matrix) {
  if (slot >= texture_slots.size()) return;
  texture_slots[slot].texture_matrix = matrix;
  texture_slots[slot].has_matrix = true;
}

void Surface::assign_texture_slots(const std::vector<TextureSlot>& slots) {
  if (&slots != &texture_slots) texture_slots = slots;
}

// Only the polyarray at the current level loses its texture-coordinate sets; other levels keep
// theirs.
void Surface::clear_textures() {
  texture_slots.clear();
  texture_slots.shrink_to_fit();
  if (current_lod < 0 || static_cast<size_t>(current_lod) >= polyarrays.size()) return;
  if (PolyArray* level = polyarrays[current_lod].get()) level->set_texcoord_set_count(0);
}

void Surface::set_visible(bool on) {
  visible = on;
  if (mesh) mesh->update_hidden_flag();
}

// The member is stored first, so lists that are built or rebuilt later can take the material from
// the surface. Lists that exist are then patched: the first by index, any further ones by name,
// and with a single list its secondary operation as well.
void Surface::set_material(const CountedPtr<IMaterial>& new_material) {
  material = new_material;
  if (!mesh) return;
  RenderList* list = mesh->get_renderable(0);
  if (!list) {
    mesh->create_renderable();
    list = mesh->get_renderable(0);
    if (!list) return;
  }
  // Operation i stands for surface i only while both counts agree. Otherwise the index could hit
  // another surface's operation, so nothing is patched.
  if (list->operation_count != mesh->get_surface_count()) {
    if (!(list->flags & RenderList::FLAG_BLOB)) mesh->release_renderables();
    return;
  }
  if (surface_index < list->operations.size()) {
    list->operations[surface_index]->material = material;
  }
  // The count is taken before the loop because create_renderable may run inside it. A list still
  // missing after that call is skipped.
  const size_t list_count = mesh->renderables.size();
  if (list_count >= 2) {
    for (size_t k = 1; k < list_count; ++k) {
      RenderList* other = mesh->get_renderable(k);
      if (!other) {
        mesh->create_renderable();
        other = mesh->get_renderable(k);
        if (!other) continue;
      }
      // Operations here are matched by surface name, and only the first match in each group takes
      // the material.
      for (const auto& op : other->operations) {
        if (op->name == name) {
          op->material = material;
          break;
        }
      }
      for (const auto& op : other->secondary_operations) {
        if (op->name == name) {
          op->material = material;
          break;
        }
      }
    }
    return;
  }
  // The secondary operations are grouped: every primary operation from 1 on
  // whose mode opens a group starts the next one.
  const size_t n = list->operations.size();
  // s becomes the number of groups opened up to this surface. If operations 1 and 3 open groups,
  // surface 0 maps to secondary operation 0, surfaces 1 and 2 to 1, and surface 3 to 2. Surfaces
  // in one group share that operation, so the material set last stays.
  size_t s = 0;
  if (n >= 2) {
    const size_t last = std::min<size_t>(surface_index, n - 1);
    for (size_t k = 1; k <= last; ++k) {
      if (list->operations[k]->mode & RenderOperation::MODE_SECONDARY_GROUP) ++s;
    }
  }
  if (s < list->secondary_operations.size()) list->secondary_operations[s]->material = material;
}

// Levels are compared by position, and the first difference is logged and ends the test. Settings,
// slots and material play no part; same_settings covers those.
bool Surface::equals(const Surface& other) const {
  if (polyarrays.size() != other.polyarrays.size()) {
    log_message("Different lod levels\n", "Mesh", Logger::WARNING, __FILE__, __LINE__);
    return false;
  }
  for (size_t i = 0; i < polyarrays.size(); ++i) {
    const PolyArray* a = polyarrays[i].get();
    const PolyArray* b = other.polyarrays[i].get();
    const bool equal = (!a && !b) || (a && b && a->same_data(*b));
    if (!equal) {
      log_message("Polyarrays not equal\n", "Mesh", Logger::WARNING, __FILE__, __LINE__);
      return false;
    }
  }
  return true;
}

// Name, surface_index and geometry are left out, as are each slot's renderer texture, scissor flag
// and kind. Materials compare by address, so two separate objects with equal contents differ, and
// colour counts even when has_colour is false on both sides.
bool Surface::same_settings(const Surface& o) const {
  if (flag_one != o.flag_one || visible != o.visible) return false;
  if (texture_slots.size() != o.texture_slots.size()) return false;
  for (size_t i = 0; i < texture_slots.size(); ++i) {
    if (!texture_slots[i].same_texture(o.texture_slots[i])) return false;
  }
  // Floats compare as floats: a NaN is unequal to everything.
  return extra_word_one == o.extra_word_one && flag_two == o.flag_two && value_one == o.value_one &&
         value_two == o.value_two && extra_word_two == o.extra_word_two &&
         two_sided == o.two_sided && current_lod == o.current_lod && colour == o.colour &&
         has_colour == o.has_colour && extra_byte_one == o.extra_byte_one &&
         extra_byte_two == o.extra_byte_two && material.get() == o.material.get();
}

bool Surface::has_skeleton() const {
  return mesh && mesh->has_skeleton();
}

Skeleton* Surface::get_skeleton() const {
  return mesh ? mesh->get_skeleton() : nullptr;
}
