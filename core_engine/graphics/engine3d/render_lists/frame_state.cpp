/*
 * Starts a frame state with one light set and a separate camera per pass.
 */
#include "core_engine/graphics/engine3d/render_lists/frame_state.h"

FrameState::FrameState() : lights(CountedPtr<LightSet>::adopt(new LightSet())) {
  for (auto& camera : cameras) camera = CountedPtr<Camera>::adopt(new Camera());
}
