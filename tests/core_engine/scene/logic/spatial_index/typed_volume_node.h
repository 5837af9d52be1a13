#pragma once

#include <cstdint>
#include <memory>

#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/scene/logic/nodes/volume_node.h"

// A volume node filed under a type of the test's choosing, holding a box.
class TypedVolumeNode : public Scene::VolumeNode {
 public:
  explicit TypedVolumeNode(int32_t type = 0) : type_(type) {}
  int32_t get_type() const override { return type_; }

  // A box from lo to hi in the node's own space.
  void set_box(const Vector3D& lo, const Vector3D& hi) {
    auto box = std::make_unique<BoxVolume>();
    box->set(lo, hi);
    set_original_own_volume(box.release());
  }

 private:
  int32_t type_;
};
