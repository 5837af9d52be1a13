#pragma once

namespace Terrain {

// What a map-object node tells the one that made it (the terrain manager).
class MapObjectNodeOwner {
 public:
  virtual ~MapObjectNodeOwner() = default;

  // Every mesh slot of the node holds its mesh; called once per node.
  virtual void map_object_node_ready() = 0;
};

}  // namespace Terrain
