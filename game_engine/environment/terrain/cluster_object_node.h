#pragma once

#include <cstdint>

#include "core_engine/scene/logic/nodes/node.h"

namespace Scene {
class SceneGraph;
class VolumeNode;
}  // namespace Scene

namespace Terrain {

class MeshGenerator;
class RegionBase;

// The cluster objects of one subregion, under a volume node of its own.
// No vegetation kinds exist yet, so a build places nothing and the region
// callbacks drop the node.
class ClusterObjectNode : public Scene::Node {
 public:
  static constexpr const char* kNodeName = "Cluster Object Node";

  ClusterObjectNode();
  ~ClusterObjectNode() override;

  // Places the subregion's cluster objects; false when nothing was placed.
  bool build(Scene::SceneGraph& graph, RegionBase& region, MeshGenerator& generator,
             Scene::Node* subregion_node, int32_t subregion_size, uint32_t seed);

  // Owned as the node's child.
  Scene::VolumeNode* get_volume_node() const { return volume_; }

 private:
  Scene::VolumeNode* volume_;
};

}  // namespace Terrain
