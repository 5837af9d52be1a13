#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/graphics/engine3d/renderizer/i_material.h"
#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/misc/basic_types/counted_ptr.h"

class Mesh;
class Skeleton;

namespace Scene {
class SceneGraph;
class StaticMeshNode;
}  // namespace Scene

// A mesh bound to a bone of a body: its own mesh node under the body's
// node, placed at the bone, with a colour and a material of its own. The
// object owns its node; when the tree deletes the node first the object
// only forgets it.
class BindableObject : public sigc::trackable {
 public:
  // A node for `mesh` under `parent`, bound to the bone `bone_name`.
  BindableObject(Scene::SceneGraph& graph, Scene::StaticMeshNode& parent, Mesh* mesh,
                 std::string bone_name);
  BindableObject(const BindableObject&) = delete;
  BindableObject& operator=(const BindableObject&) = delete;
  virtual ~BindableObject();

  // Null once the tree deleted it.
  Scene::StaticMeshNode* get_node() const { return node; }
  // The node's copy of the mesh; null without node or mesh.
  Mesh* get_mesh() const;
  // A new mesh: the material given to the object stays on it.
  void set_mesh(Mesh* mesh);
  const std::string& get_bone_name() const { return bone_name; }
  void set_bone_name(const std::string& name) { bone_name = name; }
  // The node takes the bone's model matrix: its place in the body's space.
  // Nothing for a skeleton without the bone.
  void place_at_bone(Skeleton* skeleton);

  void set_visible(bool visible);
  void set_scale(float factor);
  // The colour the node is drawn in.
  void set_color(const RGBA_Color& color);
  const RGBA_Color& get_color() const { return color; }
  // The material of a MATERIAL resource on every surface (none puts back
  // the mesh's own materials); the object holds one request of the id,
  // given back when the material changes or the object goes.
  void set_material(int32_t material_id, const CountedPtr<IMaterial>& material);
  const CountedPtr<IMaterial>& get_material() const { return material; }
  int32_t get_material_id() const { return material_id; }
  // The alpha override of the node's render state.
  void set_alpha(bool on, uint8_t alpha);

 private:
  void node_destroyed();
  void apply_material();
  void release_material();
  // The placement with the scale applied first.
  void apply_transform();

  Scene::StaticMeshNode* node = nullptr;
  std::string bone_name;
  Matrix4D placement = IDENTITY;
  float scale = 1.0f;
  RGBA_Color color{255, 255, 255, 255};
  CountedPtr<IMaterial> material;
  int32_t material_id = 0;
  // The surfaces' materials as the mesh brought them.
  std::vector<CountedPtr<IMaterial>> own_materials;
};
