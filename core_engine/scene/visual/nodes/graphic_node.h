#pragma once

#include <cstdint>

#include "core_engine/graphics/engine3d/renderer/material_state.h"
#include "core_engine/graphics/engine3d/renderizer/render_list.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/scene/logic/scenegraph/object_visibility_node.h"

class CustomRenderList;
class RenderListSet;

namespace Scene {

// Base of every node that draws: its rendering parameters, the render list
// through which lights reach it, which parameter groups it takes over from
// a source and the passes it is drawn in.
class GraphicNode : public ObjectVisibilityNode {
 public:
  // Bits of inherit_mask.
  enum Group : uint32_t {
    GROUP_SWITCHES = 1,
    GROUP_SWITCH_4 = 2,
    GROUP_TRANSPARENT = 4,
    GROUP_COLOR = 8,
    GROUP_ALPHA = 16,
    GROUP_TEXTURE_MATRIX = 32,
    GROUP_ALL = 63,
  };

  GraphicNode();
  ~GraphicNode() override;

  void set_render_mask(uint32_t mask) { inherit_mask = mask; }
  // Copies the groups of inherit_mask from source; null logs and changes nothing.
  void inherit_rendering_parameters(const MaterialState* source);
  // Copies all of source; null logs and changes nothing.
  void set_rendering_parameters(const MaterialState* source);
  // Drops the node's render list for a reference to other's.
  void share_render_list(GraphicNode& other);

  // Called by the frame setup; the base draws nothing.
  virtual void queue_meshes(RenderListSet& lists);
  virtual void queue_for_pass(uint32_t pass_id, CustomRenderList& list);

  uint32_t inherit_mask = GROUP_ALL;
  CountedPtr<RenderList> render_list;
  CountedPtr<MaterialState> rendering_parameters;
  uint32_t pass_mask = 1;
  int32_t user_value = 0;
};

}  // namespace Scene
