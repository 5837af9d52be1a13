#pragma once

#include <array>
#include <vector>

#include "core_engine/graphics/engine3d/types/keyframe_track_constants.h"

// A camera animation: evenly spaced keys, KEYFRAME_TRACK_RATE per second.
class KeyframeTrack {
 public:
  // Floats 0-2 the eye, 3-5 the target, 6 and 7 two further values.
  struct Key {
    std::array<float, 8> values = {};
    bool operator==(const Key&) const = default;
  };

  // Keys, not intervals: two keys last 2 / rate.
  float get_duration() const;
  // Linear interpolation of all eight floats between the two keys around
  // `time`; before the start the first key, at or past the last key's time
  // the last key. An empty track answers a zero key and a time that is no
  // finite number the first key, so reads stay inside the array.
  Key sample(float time) const;

  std::vector<Key> keys;
};
