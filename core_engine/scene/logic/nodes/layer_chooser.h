#pragma once

#include <cstdint>

namespace Scene {

class SpatialIndex;
class VolumeNode;

// Tells a spatial index in which layer to file each volume node, and the
// frame setup how far each layer is culled. The index owns its chooser.
class LayerChooser {
 public:
  // Called once, when the chooser is installed on index.
  virtual void installed(SpatialIndex& index);
  virtual float get_culling_distance(int32_t layer) = 0;
  // Asked once per insertion; name is the node's name, or "Node" when it
  // has none. The answer must be a layer the index has.
  virtual int32_t get_layer(VolumeNode* node, const char* name) = 0;
  virtual ~LayerChooser();
};

}  // namespace Scene
