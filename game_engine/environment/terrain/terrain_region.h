#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <sigc++/connection.h>

#include "core_engine/math/point2d.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "game_engine/environment/terrain/types/mapobject_instance.h"
#include "game_engine/environment/terrain/types/region_base.h"

class HeightMapVolume;

namespace Scene {
class CollisionVolumeNode;
class HeightMapNode;
class Node;
class VisibilityVolumeNode;
}  // namespace Scene

namespace Terrain {

class MapObjectNode;
class SubregionNode;

// The terrain manager's record of one loaded region: its scene nodes, its
// collision height field, its grid of subregion nodes and its map objects.
// Made on the terrain thread, destroyed on the main thread; the nodes reach
// the live scene only through the manager's external queue.
class TerrainRegion {
 public:
  struct MapObject {
    MapObjectNode* node = nullptr;
    CountedPtr<MapobjectInstance> record;
    bool dynamic = false;
  };

  TerrainRegion();
  // Empties the map-object list (nodes not in a tree are deleted, the
  // others go with their parents), deletes the height map node while it
  // is held (its children go with it) and the volume node and height
  // volume while nothing owns them.
  ~TerrainRegion();
  TerrainRegion(const TerrainRegion&) = delete;
  TerrainRegion& operator=(const TerrainRegion&) = delete;

  // Follows the node: a node deleted elsewhere (with the scene) is
  // forgotten with its subtree, so that the record never deletes them again.
  void set_height_map_node(Scene::HeightMapNode* node);
  Scene::HeightMapNode* get_height_map_node() const { return height_map_node_; }
  // Forgets the node without deleting it (handed to the scene's removal).
  Scene::HeightMapNode* release_height_map_node();

  // The subregion node at (i, j); the spare slot for an index outside the
  // grid.
  SubregionNode*& subregion(int32_t i, int32_t j);
  void size_subregions(int32_t n);
  int32_t get_subregions_per_side() const { return subregions_per_side_; }

  // ---- fields, in order ----
 private:
  Scene::HeightMapNode* height_map_node_ = nullptr;

 public:
  Scene::CollisionVolumeNode* volume_node = nullptr;
  // The volume node's collision volume once UPDATE_VOLUME_NODE ran; owned
  // here until then.
  HeightMapVolume* height_volume = nullptr;
  bool height_volume_given = false;
  Scene::Node* region_border_node = nullptr;
  Scene::Node* subregion_border_node = nullptr;
  Scene::VisibilityVolumeNode* region_border_visibility = nullptr;
  Scene::VisibilityVolumeNode* subregion_border_visibility = nullptr;
  // Row-major n x n, then the spare slot.
  std::vector<SubregionNode*> subregions;
  CountedPtr<RegionBase> region_base;
  Point2D coordinates{0, 0};
  bool generating = false;
  bool empty = false;
  std::vector<MapObject> map_objects;

 private:
  int32_t subregions_per_side_ = 0;
  sigc::connection height_map_watch_;
};

}  // namespace Terrain
