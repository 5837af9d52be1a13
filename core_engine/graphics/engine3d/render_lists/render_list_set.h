#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core_engine/graphics/engine3d/render_lists/custom_render_list.h"
#include "core_engine/graphics/engine3d/render_lists/frame_state.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/managed_object.h"

class MaterialState;
class Matrix4D;
class Mesh;
class RenderList;

// The pass lists one view fills and hands to the renderer each frame: 0 the
// scene, 1 reflection, 2 transparent, 3 in-game GUI, 4 to 7 the shadow
// cascades 0 to 3, and 8, which the back end does not read.
class RenderListSet : public IManagedObject {
 public:
  static constexpr uint32_t kListCount = FrameState::kPassCount;
  static constexpr uint32_t LIST_SCENE = 0;
  static constexpr uint32_t LIST_REFLECTION = 1;
  static constexpr uint32_t LIST_TRANSPARENT = 2;
  static constexpr uint32_t LIST_GUI = 3;
  static constexpr uint32_t LIST_FIRST_CASCADE = 4;

  // A new state when none is given.
  explicit RenderListSet(CountedPtr<FrameState> state = {});
  ~RenderListSet() override;
  RenderListSet(const RenderListSet&) = delete;
  RenderListSet& operator=(const RenderListSet&) = delete;

  // A node's drawables into the scene (opaque), transparent (blended) and
  // reflection lists, with the node list's light indices.
  void queue_mesh_render(uint32_t pass_mask, Mesh& mesh, const RenderList* node_list,
                         const Matrix4D& world, uint32_t level, const MaterialState* state,
                         uint8_t alpha);

  std::array<CountedPtr<CustomRenderList>, kListCount> lists;
  std::string render_path;
  CountedPtr<FrameState> frame_state;
};
