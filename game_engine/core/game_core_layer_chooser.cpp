/*
 * Forwards every layer question to the game core unchanged, except that a node's name is dropped
 * and cannot influence its layer.
 */
#include "game_engine/core/game_core_layer_chooser.h"

#include "game_engine/core/game_core.h"

void GameCoreLayerChooser::installed(Scene::SpatialIndex& index) {
  core_.add_gameplay_layers(index);
}

float GameCoreLayerChooser::get_culling_distance(int32_t layer) {
  return core_.get_culling_distance(layer);
}

int32_t GameCoreLayerChooser::get_layer(Scene::VolumeNode* node, const char*) {
  return core_.get_layer(node);
}
