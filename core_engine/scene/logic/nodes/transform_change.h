#pragma once

namespace Scene {

// What a transform change touched, handed down the subtree with the
// notification.
struct TransformChange {
  bool orientation_changed = false;
  bool position_changed = false;
};

}  // namespace Scene
