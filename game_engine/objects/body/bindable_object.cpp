/*
 * Hangs a mesh on a bone by giving it a scene node of its own under the body's node. Setting a
 * mesh records the materials it came with, so that a material laid over them can be taken off
 * again. The bone's matrix and the scale are stored and combined into the node's transform. The
 * tree may delete the node first, after which the drawing calls do nothing.
 */
#include "game_engine/objects/body/bindable_object.h"

#include <utility>

#include "core_engine/graphics/engine3d/mesh/bone.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/skeleton.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/resource_system_extension/shader_system/shader_manager.h"
#include "core_engine/scene/logic/scenegraph/scene_graph.h"
#include "core_engine/scene/visual/nodes/static_mesh_node.h"

BindableObject::BindableObject(Scene::SceneGraph& graph, Scene::StaticMeshNode& parent, Mesh* mesh,
                               std::string bone)
    : bone_name(std::move(bone)) {
  node = graph.create_static_mesh_node();
  parent.add_child(node, true);
  node->destroyed.connect(sigc::mem_fun(*this, &BindableObject::node_destroyed));
  set_mesh(mesh);
}

BindableObject::~BindableObject() {
  release_material();
  Scene::StaticMeshNode* own = node;
  // Cleared before the delete, so nothing reached through the destroyed signal sees a half-deleted
  // node.
  node = nullptr;
  delete own;
}

void BindableObject::node_destroyed() {
  node = nullptr;
}

Mesh* BindableObject::get_mesh() const {
  return node ? node->get_mesh_if_exists(0) : nullptr;
}

void BindableObject::set_mesh(Mesh* mesh) {
  if (!node) return;
  node->set_mesh(mesh, 0);
  own_materials.clear();
  // Read from the node's copy before the override below goes on; afterwards the originals could no
  // longer be told.
  if (Mesh* copy = get_mesh()) {
    for (uint32_t i = 0; i < copy->get_surface_count(); ++i) {
      own_materials.push_back(copy->get_surface(i)->get_material());
    }
  }
  if (material) apply_material();
}

void BindableObject::place_at_bone(Skeleton* skeleton) {
  Bone* bone = node && skeleton ? skeleton->get_bone_by_name(bone_name) : nullptr;
  if (!bone) return;
  placement = bone->model_matrix;
  apply_transform();
}

void BindableObject::apply_transform() {
  Matrix4D scaling;
  scaling.load_scale(scale, scale, scale);
  // The right-hand factor acts first, so the scale leaves the bone's position alone. Callers check
  // the node.
  node->set_transform(placement * scaling);
}

void BindableObject::set_visible(bool visible) {
  if (node) node->set_visible(visible);
}

void BindableObject::set_scale(float factor) {
  scale = factor;
  if (node) apply_transform();
}

void BindableObject::set_color(const RGBA_Color& value) {
  color = value;
  if (!node) return;
  node->rendering_parameters->color_enabled = true;
  node->rendering_parameters->color = value;
}

void BindableObject::set_material(int32_t id, const CountedPtr<IMaterial>& value) {
  release_material();
  // Without a material the id is 0, so release_material later gives nothing back.
  material_id = value ? id : 0;
  material = value;
  apply_material();
}

void BindableObject::release_material() {
  ShaderManager* shaders = ShaderManager::get_instance();
  if (material_id > 0 && shaders) shaders->release_material(material_id);
  material_id = 0;
}

void BindableObject::apply_material() {
  Mesh* mesh = get_mesh();
  if (!mesh) return;
  for (uint32_t i = 0; i < mesh->get_surface_count(); ++i) {
    // A surface beyond the recorded list has no original to return to; the index check keeps the
    // read in range.
    const CountedPtr<IMaterial>& own = i < own_materials.size() ? own_materials[i] : material;
    mesh->get_surface(i)->set_material(material ? material : own);
  }
}

void BindableObject::set_alpha(bool on, uint8_t alpha) {
  if (!node) return;
  node->rendering_parameters->alpha_enabled = on;
  node->rendering_parameters->alpha = alpha;
}
