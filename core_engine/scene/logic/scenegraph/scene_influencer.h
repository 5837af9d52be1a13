#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/math/vector3d.h"

class RenderListSet;

namespace Scene {

// A scene-wide effect held by rooms, such as the sun's light or fog. Rooms
// that hold one drop it when its destroyed signal fires.
class SceneInfluencer {
 public:
  SceneInfluencer();
  SceneInfluencer(const SceneInfluencer&) = delete;
  SceneInfluencer& operator=(const SceneInfluencer&) = delete;

  // Whether the influencer takes part in the frame.
  virtual bool applies();
  virtual bool second_test();
  virtual void apply(RenderListSet& lists);
  // Appends the directions of the lights it casts.
  virtual void collect_light_directions(std::vector<Vector3D>& directions);
  virtual std::string get_type_name() const;
  virtual ~SceneInfluencer();

  // Set by the first room that holds the influencer, with the entry it made.
  uint8_t registered = 0;
  uint8_t visible = 1;
  const void* entry = nullptr;
  sigc::trackable bridge;
  sigc::signal<void(SceneInfluencer*)> destroyed;
  std::vector<uint32_t> passes{0, 2, 1};
  uint32_t mask = 7;
};

}  // namespace Scene
