/*
 * Builds the pass lists of one view around a frame state and routes a mesh's drawables into three
 * of them. Each list gets the camera of its own index, while all start out with the same light
 * set, so lights registered there reach every pass.
 */
#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"

#include <utility>

#include "core_engine/graphics/engine3d/renderizer/render_list.h"

RenderListSet::RenderListSet(CountedPtr<FrameState> state) : frame_state(std::move(state)) {
  if (!frame_state) frame_state = CountedPtr<FrameState>::adopt(new FrameState());
  for (uint32_t k = 0; k < kListCount; ++k) {
    auto list = CountedPtr<CustomRenderList>::adopt(new CustomRenderList());
    list->pass_id = k;
    // A bare pointer, because a counted one would form a cycle in which set and list keep each
    // other alive.
    list->owner_set = this;
    list->camera = frame_state->cameras[k];
    list->lights = frame_state->lights;
    lists[k] = std::move(list);
  }
}

RenderListSet::~RenderListSet() {
  // A list someone else still holds must not point at a dead set.
  for (auto& list : lists) {
    if (list) list->owner_set = nullptr;
  }
}

void RenderListSet::queue_mesh_render(uint32_t pass_mask, Mesh& mesh, const RenderList* node_list,
                                      const Matrix4D& world, uint32_t level,
                                      const MaterialState* state, uint8_t alpha) {
  CustomRenderList::add_mesh_split(pass_mask, lists[LIST_SCENE].get(),
                                   lists[LIST_TRANSPARENT].get(), lists[LIST_REFLECTION].get(),
                                   mesh, node_list ? &node_list->light_indices : nullptr, world,
                                   level, state, alpha);
}
