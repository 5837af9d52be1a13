#pragma once

namespace Terrain {

class MapObjectNode;

// What a map-object node tells the one that made it (the terrain manager).
class MapObjectNodeOwner {
 public:
  virtual ~MapObjectNodeOwner() = default;

  // Every mesh slot of the node holds its mesh; called once per node, on
  // the thread that set the last mesh.
  virtual void map_object_node_ready(MapObjectNode& node) = 0;
};

}  // namespace Terrain
