#pragma once

namespace Engine3D {

// The input dispatcher as the renderer sees it: one call per frame.
class IInputManager {
 public:
  virtual ~IInputManager() = default;
  virtual void process_events() = 0;
};

}  // namespace Engine3D
