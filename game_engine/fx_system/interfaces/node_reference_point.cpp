/*
 * Answers positions and transforms for points attached to a mesh node, on a bone of its mesh 0 or
 * at an offset from the node. The constructor, load and add_bone_point add points through
 * append_attachment, which looks the bone up once and keeps the raw pointer; the getters compute
 * from the bone and node matrices on each call. Those pointers die with the mesh, so watch_mesh
 * listens for its change once a bone is held, and anchor_lost drops them.
 */
#include "game_engine/fx_system/interfaces/node_reference_point.h"

#include <strings.h>

#include "core_engine/graphics/engine3d/mesh/bone.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/skeleton.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/scene/visual/nodes/static_mesh_node.h"

namespace Effect {

namespace {

Skeleton* skeleton_of(Scene::StaticMeshNode* node) {
  Mesh* mesh = node ? node->get_mesh_if_exists(0) : nullptr;
  return mesh ? mesh->get_skeleton() : nullptr;
}

// offset, then bone, then node world, in the order points travel.
Matrix4D bone_transform(Scene::StaticMeshNode& node, const NodeReferencePoint::Attachment& at) {
  Matrix4D offset;
  offset.load_translate(at.offset);
  return node.get_world_matrix() * at.bone->model_matrix * offset;
}

}  // namespace

NodeReferencePoint::NodeReferencePoint() = default;

NodeReferencePoint::NodeReferencePoint(Scene::StaticMeshNode* anchor, const std::string& bone_name,
                                       const Vector3D& offset) {
  set_node(anchor);
  // A mesh without a skeleton gets no attachment here or in load, whereas add_bone_point appends
  // one with a null bone.
  if (anchor && !bone_name.empty() && skeleton_of(anchor)) append_attachment(bone_name, offset);
}

NodeReferencePoint::NodeReferencePoint(const NodeReferencePoint& other) : CReferencePoint(other) {
  attachments = other.attachments;
  // The other point's connection calls the other point, so the copy needs a subscription of its
  // own.
  watch_mesh();
}

NodeReferencePoint& NodeReferencePoint::operator=(const NodeReferencePoint& other) {
  if (this == &other) return *this;
  CReferencePoint::operator=(other);
  attachments = other.attachments;
  // Must come before watch_mesh, which returns at once while a connection stands and would leave
  // this point listening to its former node.
  mesh_watch.disconnect();
  watch_mesh();
  return *this;
}

NodeReferencePoint::~NodeReferencePoint() = default;

bool NodeReferencePoint::load(const DynamicDataStruct& description) {
  if (auto* anchor = static_cast<Scene::StaticMeshNode*>(
          read_local_pointer(description, "static_mesh_node"))) {
    set_node(anchor);
    const DynamicDataStruct::Var* name = description.lookup("bone_name");
    const std::string bone_name = name ? name->c_str() : "";
    Vector3D offset;
    if (const DynamicDataStruct::Var* x = description.lookup("relative_position_x")) {
      offset.x = x->to_float();
    }
    if (const DynamicDataStruct::Var* y = description.lookup("relative_position_y")) {
      offset.y = y->to_float();
    }
    if (const DynamicDataStruct::Var* z = description.lookup("relative_position_z")) {
      offset.z = z->to_float();
    }
    if (!bone_name.empty() && skeleton_of(anchor)) append_attachment(bone_name, offset);
  }
  // Runs with or without a node, and its result alone is returned: an unknown bone name does not
  // fail the load.
  return CReferencePoint::load(description);
}

bool NodeReferencePoint::valid(int32_t index) const {
  return index >= 0 && static_cast<size_t>(index) < attachments.size();
}

Vector3D NodeReferencePoint::get_position(int32_t index) {
  if (!node || !valid(index)) return CReferencePoint::get_position(index);
  const Attachment& at = attachments[static_cast<size_t>(index)];
  // Without a bone the offset is added along world axes: a node at (10, 0, 0) with offset (0, 2,
  // 0) gives (10, 2, 0) however the node is turned.
  cached_position = at.bone ? bone_transform(*node, at).get_translation()
                            : node->get_world_position() + at.offset;
  return cached_position - root_position();
}

const Matrix4D& NodeReferencePoint::get_transform(int32_t index) {
  // A bone attachment is used even when an area is set; an attachment without a bone counts only
  // when there is no area.
  if (node && valid(index) && attachments[static_cast<size_t>(index)].bone) {
    transform = bone_transform(*node, attachments[static_cast<size_t>(index)]);
  } else if (node && !area) {
    const Vector3D& offset =
        valid(index) ? attachments[static_cast<size_t>(index)].offset : relative_position;
    transform.load_translate(node->get_world_position() + offset);
  } else {
    return CReferencePoint::get_transform(index);
  }
  return transform;
}

int32_t NodeReferencePoint::add_bone_point(const std::string& name, const Vector3D& offset) {
  if (!node) return -1;
  // Names match regardless of case, so "Head" and "head" with the same offset share an index.
  // Entries whose bone was not found are reused too, without another lookup.
  for (size_t i = 0; i < attachments.size(); ++i) {
    const Attachment& at = attachments[i];
    if (at.offset.cmp(offset) && strcasecmp(at.name.c_str(), name.c_str()) == 0) {
      return static_cast<int32_t>(i);
    }
  }
  return append_attachment(name, offset);
}

int32_t NodeReferencePoint::append_attachment(const std::string& name, const Vector3D& offset) {
  Skeleton* skeleton = skeleton_of(node);
  Attachment at;
  at.bone = skeleton ? skeleton->get_bone_by_name(name) : nullptr;
  at.offset = offset;
  at.name = name;
  attachments.push_back(at);
  watch_mesh();
  return static_cast<int32_t>(attachments.size() - 1);
}

void NodeReferencePoint::watch_mesh() {
  // Bones die with the node's mesh; a point holding none needs no watch.
  if (!node || mesh_watch.connected()) return;
  bool holds_bone = false;
  for (const Attachment& at : attachments) holds_bone = holds_bone || at.bone;
  if (!holds_bone) return;
  mesh_watch = node->mesh_changed.connect(
      sigc::bind(sigc::mem_fun(*this, &NodeReferencePoint::anchor_lost), node));
}

void NodeReferencePoint::anchor_lost(Scene::StaticMeshNode* from) {
  if (!node || from != node) return;
  // Clearing comes before the base handler, so nothing that runs from there can reach a dead bone.
  // Indices handed out earlier now fail valid and get the point's own position.
  mesh_watch.disconnect();
  attachments.clear();
  CReferencePoint::anchor_lost(from);
}

}  // namespace Effect
