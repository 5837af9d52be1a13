#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/math/matrix4d.h"
#include "core_engine/math/vector3d.h"
#include "game_engine/fx_system/interfaces/c_reference_point.h"

class Bone;

namespace Effect {

// A reference point on a mesh node with a list of attachment points, each
// on a bone of the node mesh's skeleton (or on the node itself when the
// mesh has no such bone) with an offset. A change of the node's mesh, which
// frees its bones, loses the anchor like the node's destruction.
class NodeReferencePoint : public CReferencePoint {
 public:
  struct Attachment {
    // Null when the mesh has no skeleton or no bone of that name.
    Bone* bone = nullptr;
    Vector3D offset;
    // The name asked for, so that a repeated request finds the entry.
    std::string name;
  };

  NodeReferencePoint();
  // On `anchor` with an attachment on the named bone (none for an empty
  // name).
  NodeReferencePoint(Scene::StaticMeshNode* anchor, const std::string& bone_name,
                     const Vector3D& offset);
  NodeReferencePoint(const NodeReferencePoint& other);
  NodeReferencePoint& operator=(const NodeReferencePoint& other);
  ~NodeReferencePoint() override;

  // With "static_mesh_node": "bone_name" and the relative position as the
  // bone attachment's offset; then the base load.
  bool load(const DynamicDataStruct& description) override;
  // For an attachment index: the bone's (offset, then bone, then node
  // world) or the node's position plus the offset; other indices answer
  // the base position.
  Vector3D get_position(int32_t index = -1) override;
  const Matrix4D& get_transform(int32_t index = -1) override;
  // The index of the attachment of that name and exactly that offset, or
  // of a new one; -1 without a node.
  int32_t add_bone_point(const std::string& name, const Vector3D& offset) override;

  const std::vector<Attachment>& get_attachments() const { return attachments; }

 protected:
  void anchor_lost(Scene::StaticMeshNode* from) override;

 private:
  // Appends an attachment on the node's current mesh.
  int32_t append_attachment(const std::string& name, const Vector3D& offset);
  void watch_mesh();
  bool valid(int32_t index) const;

  std::vector<Attachment> attachments;
  sigc::connection mesh_watch;
};

}  // namespace Effect
