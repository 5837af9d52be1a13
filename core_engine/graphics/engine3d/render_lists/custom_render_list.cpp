/*
 * Turns meshes and render lists into the draw list of a pass and orders it. The add functions pick
 * drawables held by the render lists, write the draw's material state and world matrix into them
 * and append them. Appending computes the sort key from that state, so the state must be filled
 * first. sort() then orders the instances by their stored keys, and clear() readies the list for
 * the next frame. add_instance stores bare pointers, so whatever owns those drawables must keep
 * them alive while the list is in use.
 */
#include "core_engine/graphics/engine3d/render_lists/custom_render_list.h"

#include <algorithm>
#include <functional>

#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/skeleton.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/engine3d/renderer/material_state.h"
#include "core_engine/graphics/engine3d/renderizer/i_material.h"
#include "core_engine/graphics/engine3d/renderizer/i_shader.h"
#include "core_engine/graphics/engine3d/renderizer/instance_render_state.h"
#include "core_engine/graphics/engine3d/renderizer/render_list.h"
#include "core_engine/graphics/engine3d/renderizer/render_operation.h"
#include "core_engine/graphics/engine3d/renderizer/render_record_constants.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/graphics/engine3d/shader_system/material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/texture_material_parameter.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/misc/config/global_vars.h"

namespace {

// Doubling growth from 1, so a list reused every frame settles on one block.
template <typename T>
void grow_for_one_more(std::vector<T>& v) {
  if (v.size() == v.capacity()) v.reserve(v.empty() ? 1 : v.capacity() * 2);
}

// Texture id behind the parameter named texture_base. It forms the low 32 bits of the sort key, so
// draws that are otherwise equal end up next to others with the same texture. A missing shader,
// parameter or texture gives 0.
uint32_t base_texture_id(IMaterial& material) {
  CountedPtr<IShader> shader = material.get_shader();
  if (!shader) return 0;
  const int32_t index = shader->find_material_parameter("texture_base");
  if (index < 0) return 0;
  TextureMaterialParameter* texture = MaterialParameter::as_resource(material.get_parameter(index));
  if (!texture) return 0;
  // An unbound parameter (-1) has no texture to group by.
  const int32_t id = texture->get_texture_id();
  return id < 0 ? 0 : static_cast<uint32_t>(id);
}

// Without a GlobalVars instance the override counts as off.
bool force_atlas_drawsets() {
  GlobalVars* vars = GlobalVars::get_instance();
  return vars && vars->get_int_var("vg_force_atlas_drawsets") != 0;
}

// Clearing the low two bits leaves 4 exactly for modes 4 to 7: 6 becomes 4, while 3 becomes 0 and
// 8 stays 8.
bool is_atlas_mode(uint16_t pass_mode) {
  return (pass_mode & ~3u) == 4;
}

// An operation without a surface counts as visible. One without a material is dropped, which is
// why callers may dereference op->material after this check.
bool usable(const RenderOperation* op) {
  return op && op->material && (!op->surface || op->surface->visible);
}

bool has_shader(const RenderOperation& op) {
  return static_cast<bool>(op.material->get_shader());
}

// Items run parallel to operations by index but may be fewer; a missing one becomes null, which
// fill() turns down.
CustomRenderInstance* drawable_at(const RenderList::ItemList& items, size_t i) {
  return i < items.size() ? items[i].get() : nullptr;
}

// Fills the drawable's state for this draw; false when it has none to fill.
bool fill(CustomRenderInstance* drawable, const MaterialState* state, const Matrix4D& world) {
  if (!drawable || !drawable->state) return false;
  drawable->state->apply_material_state(state);
  drawable->state->world_matrix = world;
  return true;
}

// The render list a node draws at `level`, building the mesh's lists when
// they are missing; null when there is still none. Meshes with five or more
// lists draw at least list 3 in custom passes (raise_to_three).
RenderList* level_list(Mesh& mesh, uint32_t level, bool raise_to_three) {
  if (mesh.renderables.empty()) {
    mesh.create_renderable();
    return nullptr;
  }
  const size_t count = mesh.renderables.size();
  // Levels past the end use the last list: with 6 lists, level 9 gives index 5. When raised, level
  // 0 gives index 3.
  size_t index = std::min<size_t>(level, count - 1);
  if (raise_to_three && count >= 5) index = std::max<size_t>(index, 3);
  RenderList* list = mesh.get_renderable(index);
  // An empty slot gets one rebuild and a second lookup within the same call, unlike a mesh with no
  // lists at all.
  if (!list) {
    mesh.create_renderable();
    list = mesh.get_renderable(index);
  }
  return list;
}

}  // namespace

const Matrix4D& CustomRenderList::reflection_matrix() {
  static const Matrix4D reflection(kReflectionHeight);
  return reflection;
}

// Queues either the secondary drawables (the atlas path) or the item list that belongs to the pass
// mode. On both paths operation i decides whether drawable i is drawn.
void CustomRenderList::add_mesh(Mesh& mesh, const LightIndexList* light_list,
                                const Matrix4D& matrix, uint16_t pass_mode, uint32_t level,
                                const MaterialState* state) {
  RenderList* list = level_list(mesh, level, true);
  if (!list) return;
  const Matrix4D world = pass_mode == PASS_REFLECTION ? matrix * reflection_matrix() : matrix;
  // The mesh's no_atlas_drawsets only blocks the choice made by pass mode. The global variable
  // forces the atlas path for every mode, including reflection, which then still uses the mirrored
  // world matrix.
  const bool atlas =
      (pass_mode != PASS_REFLECTION && is_atlas_mode(pass_mode) && mesh.no_atlas_drawsets == 0) ||
      force_atlas_drawsets();
  if (atlas) {
    for (size_t i = 0; i < list->secondary_operations.size(); ++i) {
      if (!usable(list->secondary_operations[i].get())) continue;
      CustomRenderInstance* drawable = drawable_at(list->secondary_items, i);
      if (fill(drawable, state, world)) add_instance(drawable);
    }
    return;
  }
  list->set_light_indices(light_list);
  const RenderList::ItemList& items = list->items[get_pass_item_list(pass_mode)];
  for (size_t i = 0; i < list->operations.size(); ++i) {
    const RenderOperation* op = list->operations[i].get();
    // Unlike the atlas loop, this one also skips operations whose material has no shader.
    if (!usable(op) || !has_shader(*op)) continue;
    CustomRenderInstance* drawable = drawable_at(items, i);
    if (fill(drawable, state, world)) add_instance(drawable);
  }
}

void CustomRenderList::add_render_list(RenderList& render_list, const LightIndexList* light_list,
                                       const Matrix4D& matrix, uint16_t pass_mode,
                                       const MaterialState* state) {
  // A list without vertices has nothing to draw, so it is left before its light indices or
  // drawables are touched.
  if (!render_list.chunk || render_list.chunk->vertex_count == 0) return;
  const Matrix4D world = pass_mode == PASS_REFLECTION ? matrix * reflection_matrix() : matrix;
  render_list.set_light_indices(light_list);
  const RenderList::ItemList& items = render_list.items[get_pass_item_list(pass_mode)];
  for (size_t i = 0; i < render_list.operations.size(); ++i) {
    if (!usable(render_list.operations[i].get())) continue;
    CustomRenderInstance* drawable = drawable_at(items, i);
    if (fill(drawable, state, world)) add_instance(drawable);
  }
}

// Uses the requested level without raising it to list 3. Main drawables come from item list 0 and
// mirrored ones from item list 1: a drawable holds a single world matrix, so the two views of a
// node need separate drawables.
void CustomRenderList::add_mesh_split(uint32_t flags, CustomRenderList* opaque,
                                      CustomRenderList* blended, CustomRenderList* reflection,
                                      Mesh& mesh, const LightIndexList* light_list,
                                      const Matrix4D& matrix, uint32_t level,
                                      const MaterialState* state, uint8_t opacity) {
  RenderList* list = level_list(mesh, level, false);
  if (!list || !list->chunk || list->chunk->vertex_count == 0) return;
  const bool state_transparent = state && state->transparent;
  auto split = [&](CustomRenderInstance* drawable, const RenderOperation& op) {
    if (!fill(drawable, state, matrix)) return;
    CountedPtr<IShader> shader = op.material->get_shader();
    // One sign of blending is enough: a transparent shader, an opacity other than 255 or a
    // transparent state. Opacity 254 alone sends an otherwise opaque mesh to the blended list.
    const bool blend = (shader && shader->is_transparent()) || opacity != 0xFF || state_transparent;
    CustomRenderList* target = blend ? blended : opaque;
    if (target) target->add_instance(drawable);
  };
  if (force_atlas_drawsets()) {
    // One secondary drawable per operation: it cannot also carry the
    // mirrored matrix, so no reflection drawable here.
    for (size_t i = 0; i < list->secondary_operations.size(); ++i) {
      const RenderOperation* op = list->secondary_operations[i].get();
      if (usable(op)) split(drawable_at(list->secondary_items, i), *op);
    }
    return;
  }
  list->set_light_indices(light_list);
  const Matrix4D mirrored = matrix * reflection_matrix();
  for (size_t i = 0; i < list->operations.size(); ++i) {
    const RenderOperation* op = list->operations[i].get();
    if (!usable(op) || !has_shader(*op)) continue;
    split(drawable_at(list->items[0], i), *op);
    // Mirrored drawables go to the one reflection list whether they blend or not.
    if ((flags & SPLIT_REFLECTION) && reflection) {
      CustomRenderInstance* mirror = drawable_at(list->items[1], i);
      if (fill(mirror, state, mirrored)) reflection->add_instance(mirror);
    }
  }
}

void CustomRenderList::add_mesh_surfaces(Mesh& mesh, const MaterialState* state,
                                         const Matrix4D& matrix) {
  for (uint32_t i = 0; i < mesh.get_surface_count(); ++i) {
    // Nothing else owns this new instance, so it must go in through add_geometry, whose reference
    // in kept holds it until clear().
    auto instance = CountedPtr<CustomRenderInstance>::adopt(new CustomRenderInstance(0, 0));
    instance->surface = mesh.get_surface(i);
    instance->state = CountedPtr<InstanceRenderState>::adopt(new InstanceRenderState());
    // The result can be ignored because the state was created just above.
    fill(instance.get(), state, matrix);
    add_geometry(instance);
  }
}

void CustomRenderList::render_batch(Mesh& mesh, const Matrix4D& world, uint32_t pass_id,
                                    const MaterialState* state) {
  add_mesh(mesh, nullptr, world, static_cast<uint16_t>(pass_id), 0, state);
}

// Key layout from the top: bits 63-48 priority, 47 transparent, 46 has an operation, 45 skinned,
// 43-32 material priority, 31-0 base texture id; bit 44 stays 0. Priority 3, an opaque unskinned
// operation, material priority 2 and texture 7 give 0x8003400200000007.
uint64_t CustomRenderList::make_key(const CustomRenderInstance& instance) {
  const InstanceRenderState* state = instance.state.get();
  const uint16_t priority = state ? static_cast<uint16_t>(state->priority) : 0;
  // Flipping the top bit lets signed 16-bit priorities compare as unsigned: -1 becomes 0x7FFF,
  // just below 0 at 0x8000.
  uint64_t key = static_cast<uint64_t>(priority ^ 0x8000u) << 48;
  // A color.w below 1 counts as transparent even when the state's flag is off. The bit sorts such
  // instances after opaque ones of the same priority.
  if (state && (state->transparent != 0 || state->color.w < 1.0f)) key |= KEY_TRANSPARENT;
  const RenderOperation* op = instance.operation;
  // The key ends here with bit 46 clear, which sorts the instance before those with an operation
  // when priority and transparency are equal.
  if (!op) return key;
  key |= KEY_OPERATION;
  if (op->skeleton && op->skeleton->skinned != 0) key |= KEY_SKINNED;
  // Held while the key is made: the shader lookup may run back-end code.
  CountedPtr<IMaterial> material = op->material;
  if (!material) return key;
  // The mask keeps the material priority to 12 bits so that it cannot spill into the class bits
  // above.
  key |= static_cast<uint64_t>(static_cast<uint32_t>(material->get_priority()) & 0xFFFu) << 32;
  key |= base_texture_id(*material);
  return key;
}

// The class bits decide first. Within a class, skinned operations group by skeleton and then run
// from high to low material priority; everything else follows the whole key upwards.
bool CustomRenderList::draws_before(const CustomRenderInstance* a, const CustomRenderInstance* b) {
  const uint64_t ka = a->key;
  const uint64_t kb = b->key;
  if ((ka ^ kb) & KEY_CLASS_MASK) return ka < kb;
  // Equal in bits 63-45, so both or neither are skinned operations.
  constexpr uint64_t kSkinnedOperation = KEY_OPERATION | KEY_SKINNED;
  if ((ka & kSkinnedOperation) == kSkinnedOperation) {
    const Skeleton* sa = a->operation ? a->operation->skeleton : nullptr;
    const Skeleton* sb = b->operation ? b->operation->skeleton : nullptr;
    // std::less gives a total order even for unrelated pointers, which the built-in < does not
    // promise.
    if (sa != sb) return std::less<const Skeleton*>()(sa, sb);
    // The class bits are equal here, so this compares material priority alone, larger first. The
    // texture id is not consulted.
    return (ka >> 32) > (kb >> 32);
  }
  return ka < kb;
}

void CustomRenderList::append(CustomRenderInstance* instance) {
  if (instances.empty()) {
    Renderizer* renderer = Renderizer::get_instance();
    frame_number = renderer ? renderer->frame_number : 0;
  }
  grow_for_one_more(instances);
  instances.push_back(instance);
  // The key is a snapshot: later changes to the instance's state or material do not move it in the
  // sort.
  instance->key = make_key(*instance);
}

void CustomRenderList::add_instance(CustomRenderInstance* instance) {
  if (instance) append(instance);
}

void CustomRenderList::add_geometry(const CountedPtr<CustomRenderInstance>& instance) {
  if (!instance) return;
  grow_for_one_more(kept);
  kept.push_back(instance);
  append(instance.get());
}

void CustomRenderList::clear() {
  // The bare pointers go before the references that keep some of their targets alive.
  instances.clear();
  kept.clear();
  // The light set may be shared: the lists of a RenderListSet start with the same one, so clearing
  // one list empties the lights for the others too.
  if (lights) {
    lights->primary_lights.clear();
    lights->other_lights.clear();
  }
}

// Instances that compare equal may end up in any relative order, since std::sort is not stable.
void CustomRenderList::sort() {
  // std::sort: these lists arrive sorted and full of equal keys frame after
  // frame, where a last-element-pivot quicksort goes quadratic and deep.
  // The keys sort beside their instances, so a comparison reads an instance
  // only for skinned operations of one class; the order is the one
  // draws_before gives the instances themselves.
  struct SortEntry {
    uint64_t key;
    CustomRenderInstance* instance;
  };
  // Kept between frames; lists sort on the thread that draws them.
  thread_local std::vector<SortEntry> keyed;
  keyed.clear();
  keyed.reserve(instances.size());
  for (CustomRenderInstance* instance : instances) keyed.push_back({instance->key, instance});
  std::sort(keyed.begin(), keyed.end(), [](const SortEntry& a, const SortEntry& b) {
    // Repeats the skinned test of draws_before and must change together with it. Testing only a is
    // enough, because equal class bits mean b has the same flags.
    if (((a.key ^ b.key) & KEY_CLASS_MASK) == 0 &&
        (a.key & (KEY_OPERATION | KEY_SKINNED)) == (KEY_OPERATION | KEY_SKINNED)) {
      return draws_before(a.instance, b.instance);
    }
    return a.key < b.key;
  });
  for (size_t i = 0; i < keyed.size(); ++i) instances[i] = keyed[i].instance;
}
