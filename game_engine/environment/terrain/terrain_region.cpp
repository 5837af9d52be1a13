/*
 * Keeps the nodes and volumes of one terrain region and settles who deletes them. A node with a
 * parent is left to that parent, and one without is deleted here. The height map node is the root
 * of the subtree; its destroyed signal clears the pointers to everything beneath it, so the
 * destructor finds nothing left to delete twice.
 */
#include "game_engine/environment/terrain/terrain_region.h"

#include <utility>

#include "core_engine/math/volumes/height_map_volume.h"
#include "core_engine/scene/logic/physics_processor/collision_volume_node.h"
#include "core_engine/scene/logic/scenegraph/height_map_node.h"
#include "game_engine/environment/terrain/map_object_node.h"
#include "game_engine/environment/terrain/subregion_node.h"

namespace Terrain {

TerrainRegion::TerrainRegion() = default;

TerrainRegion::~TerrainRegion() {
  for (MapObject& entry : map_objects) {
    // A node in the tree goes with its parent below.
    if (entry.node && !entry.node->get_parent()) delete entry.node;
  }
  map_objects.clear();
  // Read before the height map node is deleted: a volume node in its tree dies with it and could
  // not be asked for its parent afterwards.
  const bool volume_in_tree = volume_node && volume_node->get_parent();
  // Subregion nodes not yet in the tree (their jobs never ran).
  for (SubregionNode*& sub : subregions) {
    if (sub && !sub->get_parent()) delete sub;
    sub = nullptr;
  }
  if (Scene::HeightMapNode* node = release_height_map_node()) delete node;
  if (volume_node && !volume_in_tree) delete volume_node;
  if (!height_volume_given) delete height_volume;
  subregions.clear();
}

void TerrainRegion::set_height_map_node(Scene::HeightMapNode* node) {
  height_map_watch_.disconnect();
  height_map_node_ = node;
  if (!node) return;
  // Deleted with the scene: its subtree (subregions, volume node, map
  // objects, all attached by then) went with it.
  height_map_watch_ = node->destroyed.connect([this] {
    height_map_node_ = nullptr;
    volume_node = nullptr;
    for (SubregionNode*& sub : subregions) sub = nullptr;
    for (MapObject& entry : map_objects) entry.node = nullptr;
  });
}

Scene::HeightMapNode* TerrainRegion::release_height_map_node() {
  // Disconnected first, so that a later deletion of the node no longer calls back into this
  // record.
  height_map_watch_.disconnect();
  return std::exchange(height_map_node_, nullptr);
}

void TerrainRegion::size_subregions(int32_t n) {
  subregions_per_side_ = n > 0 ? n : 0;
  // A side of 4 gives 17 slots, 16 for the grid and the spare; zero or less leaves the spare
  // alone.
  subregions.assign(static_cast<size_t>(subregions_per_side_ * subregions_per_side_) + 1, nullptr);
}

SubregionNode*& TerrainRegion::subregion(int32_t i, int32_t j) {
  if (subregions.empty()) subregions.assign(1, nullptr);
  if (i < 0 || j < 0 || i >= subregions_per_side_ || j >= subregions_per_side_) {
    return subregions.back();
  }
  return subregions[static_cast<size_t>(i * subregions_per_side_ + j)];
}

}  // namespace Terrain
