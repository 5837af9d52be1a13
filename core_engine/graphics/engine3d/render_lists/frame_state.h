#pragma once

#include <array>
#include <cstdint>

#include "core_engine/graphics/engine3d/renderizer/camera.h"
#include "core_engine/graphics/engine3d/renderizer/light_set.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/managed_object.h"

// What one view shares among its pass lists for a frame: a camera per pass,
// the viewport and the lights that registered.
class FrameState : public IManagedObject {
 public:
  static constexpr uint32_t kPassCount = 9;

  struct Viewport {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::array<uint8_t, 3> options{};
  };

  FrameState();
  FrameState(const FrameState&) = delete;
  FrameState& operator=(const FrameState&) = delete;

  // Index 0 is the main camera; index k belongs to pass k.
  std::array<CountedPtr<Camera>, kPassCount> cameras;
  Viewport viewport;
  std::array<uint8_t, 3> flags{1, 1, 1};
  CountedPtr<LightSet> lights;
  float scale = 1.0f;
  // Set by the camera widget each frame.
  uint8_t widget_byte = 0;
  // The scene's world offset, negated.
  float world_offset_x = 0.0f;
  float world_offset_z = 0.0f;
  // Three values of the scene's camera, passed along with its record.
  std::array<float, 3> camera_extra{};
};
