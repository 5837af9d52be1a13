#include "core_engine/graphics/engine3d/render_lists/custom_render_list.h"

#include <algorithm>
#include <functional>

#include "core_engine/graphics/engine3d/mesh/skeleton.h"
#include "core_engine/graphics/engine3d/renderizer/i_material.h"
#include "core_engine/graphics/engine3d/renderizer/i_shader.h"
#include "core_engine/graphics/engine3d/renderizer/instance_render_state.h"
#include "core_engine/graphics/engine3d/renderizer/render_operation.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/graphics/engine3d/shader_system/material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/texture_material_parameter.h"

namespace {

// Doubling growth from 1, so a list reused every frame settles on one block.
template <typename T>
void grow_for_one_more(std::vector<T>& v) {
  if (v.size() == v.capacity()) v.reserve(v.empty() ? 1 : v.capacity() * 2);
}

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

}  // namespace

uint64_t CustomRenderList::make_key(const CustomRenderInstance& instance) {
  const InstanceRenderState* state = instance.state.get();
  const uint16_t priority = state ? static_cast<uint16_t>(state->priority) : 0;
  uint64_t key = static_cast<uint64_t>(priority ^ 0x8000u) << 48;
  if (state && (state->transparent != 0 || state->color.w < 1.0f)) key |= KEY_TRANSPARENT;
  const RenderOperation* op = instance.operation;
  if (!op) return key;
  key |= KEY_OPERATION;
  if (op->skeleton && op->skeleton->skinned != 0) key |= KEY_SKINNED;
  // Held while the key is made: the shader lookup may run back-end code.
  CountedPtr<IMaterial> material = op->material;
  if (!material) return key;
  key |= static_cast<uint64_t>(static_cast<uint32_t>(material->get_priority()) & 0xFFFu) << 32;
  key |= base_texture_id(*material);
  return key;
}

bool CustomRenderList::draws_before(const CustomRenderInstance* a, const CustomRenderInstance* b) {
  const uint64_t ka = a->key;
  const uint64_t kb = b->key;
  if ((ka ^ kb) & KEY_CLASS_MASK) return ka < kb;
  // Equal in bits 63-45, so both or neither are skinned operations.
  constexpr uint64_t kSkinnedOperation = KEY_OPERATION | KEY_SKINNED;
  if ((ka & kSkinnedOperation) == kSkinnedOperation) {
    const Skeleton* sa = a->operation ? a->operation->skeleton : nullptr;
    const Skeleton* sb = b->operation ? b->operation->skeleton : nullptr;
    if (sa != sb) return std::less<const Skeleton*>()(sa, sb);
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
  instances.clear();
  kept.clear();
  if (lights) {
    lights->primary_lights.clear();
    lights->other_lights.clear();
  }
}

void CustomRenderList::sort() {
  // std::sort: these lists arrive sorted and full of equal keys frame after
  // frame, where a last-element-pivot quicksort goes quadratic and deep.
  std::sort(instances.begin(), instances.end(), &CustomRenderList::draws_before);
}
