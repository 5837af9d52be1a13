#pragma once

#include "core_engine/graphics/engine3d/animation/position_key.h"
#include "core_engine/graphics/engine3d/animation/rotation_key.h"

// The pose of one bone at a time: a rotation key and a position key, each
// with its time.
struct BoneSample {
  RotationKey rotation{};
  PositionKey position{};
};
