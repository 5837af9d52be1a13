/*
 * Gives a track's length in seconds and the blended key at any time.
 */
#include "core_engine/graphics/engine3d/types/keyframe_track.h"

#include <cmath>
#include <cstddef>

float KeyframeTrack::get_duration() const {
  return static_cast<float>(keys.size()) / KEYFRAME_TRACK_RATE;
}

KeyframeTrack::Key KeyframeTrack::sample(float time) const {
  if (keys.empty()) return {};
  if (!std::isfinite(time)) return keys.front();
  const float s = time * KEYFRAME_TRACK_RATE;
  const float whole = std::floor(s);
  if (whole < 0.0f) return keys.front();
  const size_t last = keys.size() - 1;
  // Compared as a float first: a huge time must not overflow the index.
  if (whole >= static_cast<float>(last)) return keys.back();
  const size_t i = static_cast<size_t>(whole);
  // Guarantees that keys[i + 1] exists in the loop below.
  if (i >= last) return keys.back();
  // At 30 keys per second a time of 0.05 gives s = 1.5: i is 1 and f is 0.5, halfway between keys
  // 1 and 2.
  const float f = s - whole;
  Key out;
  for (size_t k = 0; k < out.values.size(); ++k) {
    const float a = keys[i].values[k];
    out.values[k] = a + (keys[i + 1].values[k] - a) * f;
  }
  return out;
}
