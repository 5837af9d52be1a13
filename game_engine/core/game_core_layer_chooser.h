#pragma once

#include <cstdint>

#include "core_engine/scene/logic/nodes/layer_chooser.h"

class GameCore;

// Files the game's scene nodes the way the game core decides: its layers
// join the index when the chooser is installed, and each node's layer and
// each layer's culling distance are the core's answers. The index owns the
// chooser; the core outlives the index.
class GameCoreLayerChooser : public Scene::LayerChooser {
 public:
  explicit GameCoreLayerChooser(GameCore& core) : core_(core) {}

  void installed(Scene::SpatialIndex& index) override;
  float get_culling_distance(int32_t layer) override;
  int32_t get_layer(Scene::VolumeNode* node, const char* name) override;

 private:
  GameCore& core_;
};
