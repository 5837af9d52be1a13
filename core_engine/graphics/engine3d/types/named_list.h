#pragma once

#include <string>

#include "core_engine/graphics/engine3d/types/keyframe_track.h"

// A keyframe track with a name.
class NamedList : public KeyframeTrack {
 public:
  // An empty track with an empty name.
  void clear();

  std::string name;
};
