#pragma once

#include "game_engine/fx_system/projectile_system/projectile_modifier.h"

namespace Effect {

// Steers a projectile at a moving target: each step the target position
// becomes the target reference point's position at sub-point 0, raised by
// "height" on the vertical axis. Type "go_to_bone"; a transforming step
// modifier, enabled unless "enabled" is 0.
class GoToBoneModifier : public ProjectileModifier {
 public:
  static constexpr const char* kType = "go_to_bone";

  GoToBoneModifier();
  ~GoToBoneModifier() override;

  void apply(float elapsed) override;
  float get_height() const { return height; }

 protected:
  bool read_parameters(const DynamicDataStruct& description) override;

 private:
  float height = 0.0f;
};

}  // namespace Effect
