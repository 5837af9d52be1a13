/*
 * Keeps a list of mesh slots and hands the visible, non-empty ones to the renderer. Access by
 * index goes through slot(), which grows the list, while get_mesh_if_exists() leaves it alone.
 * Both drawing paths share the enabled flag, the world matrix and the rendering parameters, but
 * only queue_meshes() passes an opacity.
 */
#include "core_engine/scene/visual/nodes/static_mesh_node.h"

#include "core_engine/graphics/engine3d/render_lists/custom_render_list.h"
#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"

namespace Scene {

namespace {

constexpr uint32_t STATIC_MESH_RENDER_VALUE = 16;

CountedPtr<Mesh> new_mesh() {
  return CountedPtr<Mesh>::adopt(new Mesh(-1));
}

}  // namespace

StaticMeshNode::StaticMeshNode() {
  slots.resize(1);
  slots[0].mesh = new_mesh();
  rendering_parameters->render_value = STATIC_MESH_RENDER_VALUE;
  set_name("Static Mesh Node");
}

StaticMeshNode::~StaticMeshNode() = default;

// The reference points into the vector, so a later call that grows the list leaves it dangling.
// Asking for index 3 of a single slot makes four.
MeshSlot& StaticMeshNode::slot(size_t index) {
  if (index >= slots.size()) slots.resize(index + 1);
  return slots[index];
}

Mesh* StaticMeshNode::get_mesh(size_t index) {
  return slot(index).mesh.get();
}

Mesh* StaticMeshNode::get_mesh_if_exists(size_t index) const {
  return index < slots.size() ? slots[index].mesh.get() : nullptr;
}

void StaticMeshNode::set_mesh(Mesh* source, size_t index) {
  MeshSlot& s = slot(index);
  // Slots made by growth have no mesh, so the first set_mesh() allocates one and also makes a slot
  // hidden earlier visible again.
  if (!s.mesh) {
    s.mesh = new_mesh();
    s.visible = 1;
  }
  // A mesh rebuilt from itself would be emptied first.
  if (source != s.mesh.get()) {
    if (source) {
      s.mesh->copy_structure(*source);
    } else {
      s.mesh->clear();
    }
  }
  // Sent even when source is the slot's own mesh, so listeners can measure again after an edit in
  // place.
  mesh_changed.emit();
}

void StaticMeshNode::set_mesh_transform(const Matrix4D& matrix, size_t index) {
  slot(index).transform = matrix;
}

const Matrix4D& StaticMeshNode::get_mesh_transform(size_t index) {
  return slot(index).transform;
}

void StaticMeshNode::set_mesh_visible(size_t index, bool visible) {
  slot(index).visible = visible ? 1 : 0;
}

bool StaticMeshNode::is_mesh_visible(size_t index) {
  return slot(index).visible != 0;
}

void StaticMeshNode::set_option_flag(bool on) {
  const uint8_t value = on ? 1 : 0;
  if (value == enabled) return;
  enabled = value;
  option_changed(on);
}

void StaticMeshNode::toggle_option_flag() {
  enabled = enabled ? 0 : 1;
  option_changed(enabled != 0);
}

void StaticMeshNode::option_changed(bool) {}

// The separate alpha wins over the colour's: with both enabled, alpha 128 and colour alpha 64 give
// 128. With neither enabled the draw is opaque.
uint8_t StaticMeshNode::draw_alpha() const {
  const MaterialState& state = *rendering_parameters;
  if (state.alpha_enabled) return state.alpha;
  if (state.color_enabled) return state.color.alpha;
  return 255;
}

void StaticMeshNode::queue_meshes(RenderListSet& lists) {
  if (slots.empty() || !enabled) return;
  const Matrix4D& world = get_world_matrix();
  const uint8_t alpha = draw_alpha();
  for (MeshSlot& s : slots) {
    if (!s.visible || !s.mesh) continue;
    lists.queue_mesh_render(pass_mask, *s.mesh, render_list.get(), world, 0,
                            rendering_parameters.get(), alpha);
  }
}

void StaticMeshNode::draw_custom_pass(CustomRenderList& list, uint32_t pass_id) {
  if (slots.empty() || !enabled) return;
  const Matrix4D& world = get_world_matrix();
  for (MeshSlot& s : slots) {
    if (!s.visible || !s.mesh) continue;
    list.render_batch(*s.mesh, world, pass_id, rendering_parameters.get());
  }
}

void StaticMeshNode::queue_for_pass(uint32_t pass_id, CustomRenderList& list) {
  draw_custom_pass(list, pass_id);
}

}  // namespace Scene
