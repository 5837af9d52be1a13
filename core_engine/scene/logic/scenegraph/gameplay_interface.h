#pragma once

namespace Scene {

// What the game core implements for the scene; nothing here calls it yet.
class GameplayInterface {
 public:
  virtual ~GameplayInterface();
};

}  // namespace Scene
