#pragma once

#include <cstdint>
#include <string>

#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/math/vector3d.h"

class ObjectBase;

namespace Scene {
class Node;
}  // namespace Scene

// What a body asks of the game object that owns it. The object implements
// it, so the body library needs no object library; a body without an owner
// holds null and skips all of this.
class BodyOwner {
 public:
  virtual ~BodyOwner() = default;

  // The owning game object.
  virtual ObjectBase* get_object_base() = 0;
  // The node that carries the object (its visibility is the object's);
  // null while it has none.
  virtual Scene::Node* get_owner_node() = 0;
  // The visual effects learn whether "grip_right" holds something.
  virtual void set_holding_object(bool holding) = 0;
  // A projectile reached one of the body's reference points.
  virtual void projectile_arrived(int32_t projectile_id, const Vector3D& position,
                                  const Vector3D& direction, int32_t projectile_type) = 0;

  // Changes of the parts' layers and textures, passed on.
  virtual void bodypart_visible_changed(int32_t layer, const std::string& part, bool visible) = 0;
  virtual void bodypart_material_changed(int32_t layer, const std::string& part,
                                         int32_t material_id) = 0;
  virtual void bodypart_material_color_changed(int32_t layer, const std::string& part,
                                               int32_t which, const RGBA_Color& color,
                                               bool flag) = 0;
  virtual void bodypart_tempcolors_changed(int32_t layer, const std::string& part,
                                           const RGBA_Color& first, const RGBA_Color& second) = 0;
  virtual void bodypart_texture_changed(const std::string& part, const std::string& parameter,
                                        int32_t texture_resource_id) = 0;
};
