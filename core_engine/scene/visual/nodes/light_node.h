#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/graphics/engine3d/types/light.h"
#include "core_engine/scene/logic/scenegraph/object_visibility_node.h"

class RenderListSet;

namespace Scene {

class GraphicNode;
class LightVolumeNode;

// A light placed in the scene tree. It registers with the frame's lights
// when its volume is seen and hands its index to the nodes it lights.
class LightNode : public ObjectVisibilityNode {
 public:
  LightNode();
  ~LightNode() override;

  Light& get_light() { return light; }
  // Places the light from the node's world matrix and registers it with the
  // frame's lights, keeping the index.
  virtual void register_light(RenderListSet& lists);
  // Appends light_index while node's render list holds fewer than 12.
  void add_to_render_list(GraphicNode& node) const;

  // The child volume that files the light; null for a node made without one.
  LightVolumeNode* get_volume() const { return volume_; }
  // Forgets the volume when it goes away first.
  void set_volume(LightVolumeNode* volume);
  // Sizes the volume to the light's reach.
  void update_volume_size();

  void entered_tree() override;

  // Non-zero keeps the light out of the frame.
  uint32_t exclusion = 0;
  std::vector<uint32_t> passes{0, 2, 1};
  Light light;
  int32_t light_index = -1;
  std::string group;
  // The flag the light registers with; its group's manager switches it.
  int32_t state = 1;

 private:
  LightVolumeNode* volume_ = nullptr;
  sigc::connection volume_gone_;
};

}  // namespace Scene
