#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core_engine/graphics/engine3d/animation/position_key.h"
#include "core_engine/graphics/engine3d/animation/rotation_key.h"
#include "core_engine/misc/basic_types/managed_object.h"

// The keys that drive one bone, in time order. Names are interned in one
// process-wide table, so channels of the same bone hold the same pointer.
// The two key arrays are read from the resource by their own counts and
// may differ in length.
class AnimationChannel : public IManagedObject {
 public:
  AnimationChannel();
  AnimationChannel(const AnimationChannel& other) = default;
  AnimationChannel& operator=(const AnimationChannel& other) = default;

  void set_name(std::string_view text);
  const char* get_name() const { return name; }

  // The interned copy of `text`; the table may be used from any thread.
  static const char* intern_name(std::string_view text);

  // Interned; never null.
  const char* name;
  std::vector<RotationKey> rotation_keys;
  std::vector<PositionKey> position_keys;
  // Animators bind only enabled channels.
  uint8_t enabled = 1;
};
