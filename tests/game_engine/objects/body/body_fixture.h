/*
 * Supplies body tests with meshes, materials and an owner built in memory, placed on a real client
 * scene graph. BodyMeshes assembles its meshes from bone specs and skinned surfaces, and make_body
 * creates an ObjectBody on the fixture's graph, hangs its node under the offset root, places it
 * and then gives it a mesh. What the body reports to its owner ends up in the lists of
 * RecordingOwner, which tests read back. Changes to the shared source meshes must come before
 * make_body, because a body works on its own copy of the mesh.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/mesh/bone.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/poly_array.h"
#include "core_engine/graphics/engine3d/mesh/skeleton.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/scene/logic/nodes/node.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"
#include "core_engine/scene/visual/nodes/static_mesh_node.h"
#include "game_engine/objects/body/body_owner.h"
#include "game_engine/objects/body/object_body.h"
#include "tests/support/memory_material.h"
#include "tests/support/memory_material_parameters.h"
#include "tests/support/recording_logger.h"

namespace body_test {

// One bone of a skeleton to build. The parent is an index into the same list, so inserting a spec
// in the middle shifts the indices used by later specs and by skin weights.
struct BoneSpec {
  const char* name;
  // Index of the parent among the specs; -1 for a root.
  int parent;
  // Offset from the parent.
  Vector3D at;
};

// A skeleton of translated bones in spec order.
inline void add_skeleton(Mesh& mesh, const std::vector<BoneSpec>& specs) {
  Skeleton* s = mesh.create_skeleton(static_cast<uint32_t>(specs.size()));
  for (const BoneSpec& spec : specs) {
    auto b = std::make_unique<Bone>();
    b->set_name(spec.name);
    Matrix4D local;
    local.load_translate(spec.at);
    b->set_local_matrix(local);
    s->add_bone(std::move(b));
  }
  // Parents are linked in a second pass, when every bone is already in the skeleton, so a spec may
  // name a parent that comes after it.
  for (size_t i = 0; i < specs.size(); ++i) {
    if (specs[i].parent >= 0) {
      s->get_bone(static_cast<uint32_t>(i))
          ->set_parent(s->get_bone(static_cast<uint32_t>(specs[i].parent)));
    }
  }
  // Model matrices depend on the parent links, so the update comes last. In the biped the head
  // then stands at height 1 + 0.5 + 0.5 = 2.
  s->update();
}

// A named surface of one vertex per bone, each vertex moved by that bone
// alone, at heights 0 to `top`.
inline void add_skinned_surface(Mesh& mesh, const char* name, const std::vector<uint32_t>& bones,
                                float top) {
  PolyArray* level = mesh.add_surface_with_polyarray();
  // The new surface is the last one, hence the index count - 1.
  mesh.get_surface(mesh.get_surface_count() - 1)->set_name(name);
  auto positions = level->positions();
  auto skin = level->skin_weights();
  for (size_t i = 0; i < bones.size(); ++i) {
    // Three bones with top 2 give heights 0, 1 and 2. A single vertex goes straight to the top,
    // which also avoids dividing by zero.
    const float y = bones.size() > 1 ? top * static_cast<float>(i) / (bones.size() - 1) : top;
    positions->push_back({0.1f * static_cast<float>(i), y, 0});
    // The whole weight sits on the first bone slot; the other slots name bone 0 but have weight 0.
    skin->push_back({{bones[i], 0, 0, 0}, {1, 0, 0}, 1});
  }
}

// The bone indices of a surface's vertices.
inline std::vector<uint32_t> vertex_bones(const Mesh& mesh, uint32_t surface) {
  std::vector<uint32_t> out;
  auto& skin = mesh.get_surface(surface)->get_polyarray()->get_skin_slot();
  // A surface without skin weights gives an empty list.
  if (!skin) return out;
  // Reading the first slot is enough for surfaces from add_skinned_surface, which put their full
  // weight there.
  for (const SkinWeights& w : *skin) out.push_back(w.bone[0]);
  return out;
}

// What a body told its owner.
class RecordingOwner : public BodyOwner {
 public:
  ObjectBase* get_object_base() override { return nullptr; }
  // Null unless a test sets the node field first.
  Scene::Node* get_owner_node() override { return node; }
  void set_holding_object(bool on) override { holding.push_back(on); }
  void projectile_arrived(int32_t id, const Vector3D& position, const Vector3D&,
                          int32_t type) override {
    // Arrivals pile up as id and type, while the position is overwritten, so last_arrival belongs
    // to the last entry. The second vector is dropped.
    arrivals.push_back({id, type});
    last_arrival = position;
  }
  // Each change of a part as one line.
  void bodypart_visible_changed(int32_t layer, const std::string& part, bool visible) override {
    // Hiding the legs on layer 0 gives "visible 0 legs off". Tests compare whole lines, so the
    // wording and spacing are part of what they expect.
    parts.push_back("visible " + std::to_string(layer) + " " + part + " " +
                    (visible ? "on" : "off"));
  }
  void bodypart_material_changed(int32_t layer, const std::string& part, int32_t id) override {
    parts.push_back("material " + std::to_string(layer) + " " + part + " " + std::to_string(id));
  }
  void bodypart_material_color_changed(int32_t layer, const std::string& part, int32_t which,
                                       const RGBA_Color& color, bool flag) override {
    // Only the red component is written, so colors that tests want to tell apart must differ in
    // red. The suffix " flag" appears only when the flag is set.
    parts.push_back("color " + std::to_string(layer) + " " + part + " " + std::to_string(which) +
                    " " + std::to_string(color.red) + (flag ? " flag" : ""));
  }
  void bodypart_tempcolors_changed(int32_t layer, const std::string& part, const RGBA_Color& first,
                                   const RGBA_Color& second) override {
    // As with the single color, each of the two colors is represented by its red component alone.
    parts.push_back("temp " + std::to_string(layer) + " " + part + " " + std::to_string(first.red) +
                    " " + std::to_string(second.red));
  }
  void bodypart_texture_changed(const std::string& part, const std::string& parameter,
                                int32_t resource) override {
    // This callback has no layer, so the line goes from the kind straight to the part.
    parts.push_back("texture " + part + " " + parameter + " " + std::to_string(resource));
  }

  Scene::Node* node = nullptr;
  std::vector<bool> holding;
  std::vector<std::pair<int32_t, int32_t>> arrivals;
  Vector3D last_arrival;
  std::vector<std::string> parts;
};

// A memory material whose copies own their parameters, as the renderer's
// materials do.
class CopyingMaterial : public MemoryMaterial {
 public:
  using MemoryMaterial::MemoryMaterial;

  static CountedPtr<IMaterial> make(const std::string& shader_name,
                                    std::vector<CountedPtr<MaterialParameter>> p) {
    std::vector<std::string> names;
    // The names are read before the list is moved into the material, and keep the order of the
    // parameters.
    for (const auto& h : p) names.push_back(h->get_name());
    auto shader = CountedPtr<MemoryShader>::adopt(new MemoryShader(shader_name, std::move(names)));
    return CountedPtr<IMaterial>::adopt(new CopyingMaterial(shader, std::move(p)));
  }

  // Every parameter is rebuilt as a new object with the current value, so writing to a clone
  // leaves the source untouched. The tests of face materials depend on this.
  CountedPtr<IMaterial> clone() const override {
    std::vector<CountedPtr<MaterialParameter>> copies;
    for (uint16_t i = 0; i < get_parameter_count(); ++i) {
      MaterialParameter* p = get_parameter(i);
      // The casts are tried in turn until one fits. A parameter that fits none of the four is left
      // out of the clone, which shifts the indices of those after it.
      if (auto* f = MaterialParameter::as_kind0(p)) {
        copies.push_back(CountedPtr<MaterialParameter>::adopt(
            new MemoryFloatParameter(f->get_name(), f->get_value())));
      } else if (auto* v = MaterialParameter::as_kind1(p)) {
        copies.push_back(CountedPtr<MaterialParameter>::adopt(
            new MemoryVectorParameter(v->get_name(), v->get_value())));
      } else if (auto* n = MaterialParameter::as_kind4(p)) {
        copies.push_back(CountedPtr<MaterialParameter>::adopt(
            new MemoryIntParameter(n->get_name(), n->get_value())));
      } else if (auto* t = MaterialParameter::as_resource(p)) {
        auto* copy = new MemoryTextureParameter(t->get_name(), t->get_resource_id());
        // The constructor takes only the name and the resource id, so the texture id has to be
        // carried over separately.
        copy->set_texture_id(t->get_texture_id());
        copies.push_back(CountedPtr<MaterialParameter>::adopt(copy));
      }
    }
    // The shader is shared between source and clone; only the parameters are separate.
    auto* copy = new CopyingMaterial(shader, std::move(copies));
    copy->name = name;
    return CountedPtr<IMaterial>::adopt(copy);
  }
};

// The parameter of that name of a material; null without.
inline MaterialParameter* parameter_of(const IMaterial& material, const char* name) {
  // The first match wins if two parameters have the same name.
  for (uint16_t i = 0; i < material.get_parameter_count(); ++i) {
    if (material.get_parameter(i)->get_name() == name) return material.get_parameter(i);
  }
  return nullptr;
}

// Bone indices of the body skeleton.
enum BodyBone : uint32_t { kRoot = 0, kSpine = 1, kHead = 2, kGrip = 3 };

// A biped body mesh, a sword whose root bone is "grip_right" and a cape
// whose root bone the body lacks, all made here.
class BodyMeshes {
 public:
  // Without the spine only the name of bone 1 changes, to "bip01 pelvis". Its index, parent and
  // place stay, so the BodyBone values hold for both variants.
  explicit BodyMeshes(bool with_spine = true) {
    body = CountedPtr<Mesh>::adopt(new Mesh());
    add_skeleton(*body, {{"bip01", -1, {0, 1, 0}},
                         {with_spine ? "bip01 spine" : "bip01 pelvis", 0, {0, 0.5f, 0}},
                         {"bip01 head", 1, {0, 0.5f, 0}},
                         {"grip_right", 1, {0.4f, 0, 0}}});
    // The torso reaches height 2 and the legs height 1, so the bounding box of the biped ends at
    // 2. Tests of the volume and the top position count on that.
    add_skinned_surface(*body, "torso", {kRoot, kSpine, kHead}, 2.0f);
    add_skinned_surface(*body, "legs", {kRoot, kRoot}, 1.0f);

    sword = CountedPtr<Mesh>::adopt(new Mesh());
    // The root shares its name with a body bone while "blade_tip" has no counterpart there.
    add_skeleton(*sword, {{"grip_right", -1, {0, 0, 0}}, {"blade_tip", 0, {0, 1, 0}}});
    add_skinned_surface(*sword, "blade", {0, 1}, 1.0f);

    cape = CountedPtr<Mesh>::adopt(new Mesh());
    // The reverse of the sword: the root is unknown to the body, but its child is a bone the body
    // has.
    add_skeleton(*cape, {{"cape_root", -1, {0, 0, 0}}, {"bip01 head", 0, {0, 1, 0}}});
    add_skinned_surface(*cape, "cape", {0, 1}, 1.0f);
  }

  CountedPtr<Mesh> body, sword, cape;
};

// A client scene graph whose root stands away from the origin, so that
// positions relative to it differ from world positions.
class BodyFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    graph = std::make_unique<Scene::ClientSceneGraph>();
    // A node at z -2 below this root has world z 3, so mixing up the two spaces shows in the
    // results.
    graph->get_root_node()->set_position(0.0f, 0.0f, 5.0f);
  }

  // A body with (or without) the owner, its node under the root, turned
  // and moved, carrying the biped mesh.
  std::unique_ptr<ObjectBody> make_body(bool with_owner = true, Mesh* mesh = nullptr) {
    auto body = std::make_unique<ObjectBody>(*graph, with_owner ? &owner : nullptr);
    // The node is attached before it is placed, so the position and rotation below are set
    // relative to the root.
    graph->get_root_node()->add_child(body->static_mesh_node, true);
    body->static_mesh_node->set_position(3.0f, 0.5f, -2.0f);
    body->static_mesh_node->set_rotation(0.0f, 0.7f, 0.0f);
    // No mesh given means the biped. The mesh goes into slot 0, the one the skeleton and face
    // checks work with.
    body->set_mesh(mesh ? mesh : meshes.body.get(), 0);
    return body;
  }

  // The world position of a bone of the body's own mesh copy.
  static Vector3D bone_world(ObjectBody& body, const char* bone) {
    Bone* b = body.get_skeleton()->get_bone_by_name(bone);
    // The bone's model matrix leads into the node's space and the world matrix leads on from
    // there, so the order of the factors matters. The bone must exist, as a missing one is not
    // checked for.
    return (body.static_mesh_node->get_world_matrix() * b->model_matrix).get_translation();
  }

  // Members are destroyed in reverse order: the graph goes first, while the owner, the meshes and
  // the logger still exist.
  RecordingLogger logger;
  BodyMeshes meshes;
  RecordingOwner owner;
  std::unique_ptr<Scene::ClientSceneGraph> graph;
};

}  // namespace body_test
