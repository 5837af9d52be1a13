/*
 * Builds the camera and mirror matrices for drawing the sky, reading the cameras from the frame's
 * state.
 */
#include "game_engine/environment/weather/sky_matrices.h"

#include "core_engine/graphics/engine3d/render_lists/frame_state.h"
#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"
#include "core_engine/graphics/engine3d/renderizer/camera.h"
#include "core_engine/math/matrix4d.h"
#include "game_engine/environment/weather/sky_constants.h"

namespace sky_matrices {

const Camera* frame_camera(const RenderListSet& lists, int index) {
  const FrameState* frame = lists.frame_state.get();
  return frame ? frame->cameras[index].get() : nullptr;
}

Matrix4D base_matrix(const Camera& camera) {
  Matrix4D rotation = camera.view;
  // Without the translation the sky stays centred on the camera and never comes nearer as it
  // moves.
  rotation.clear_translation();
  return camera.projection * rotation;
}

Matrix4D mirror_matrix(float h) {
  Matrix4D mirror;
  mirror.load_translate(0.0f, 2.0f * h, 0.0f);
  // Only the y scale changes; the shift stays 2h, so h = 10 still moves by 20.
  mirror.m[5] *= sky_constants::kC7;
  return mirror;
}

float mirror_height(const Camera& camera) {
  return camera.inverse_view.get_translation().y;
}

}  // namespace sky_matrices
