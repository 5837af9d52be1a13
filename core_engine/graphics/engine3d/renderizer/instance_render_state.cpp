/*
 * Turns an object's material settings into the float values a single draw uses, and copies the
 * whole state for a drawable that must not share it. Settings a material state leaves disabled
 * fall back to plain values, except the texture matrices, which stay as they were.
 */
#include "core_engine/graphics/engine3d/renderizer/instance_render_state.h"

#include "core_engine/graphics/engine3d/renderer/material_state.h"
#include "core_engine/graphics/engine3d/renderizer/render_record_constants.h"

namespace {

Vector4D scaled(const RGBA_Color& c) {
  return {c.red * kRenderColorScale, c.green * kRenderColorScale, c.blue * kRenderColorScale,
          c.alpha * kRenderColorScale};
}

}  // namespace

InstanceRenderState::InstanceRenderState() {
  world_matrix.load_identity();
}

CountedPtr<InstanceRenderState> InstanceRenderState::clone() {
  return CountedPtr<InstanceRenderState>::adopt(new InstanceRenderState(*this));
}

void InstanceRenderState::apply_material_state(const MaterialState* state) {
  if (!state) return;
  transparent = 0;
  color = state->color_enabled ? scaled(state->color) : Vector4D(1, 1, 1, 1);
  // The enabled alpha multiplies the colour's own alpha: 255 with an alpha of 128 gives about 0.5,
  // which makes the draw transparent below.
  if (state->alpha_enabled) color.w *= state->alpha * kRenderAlphaScale;
  if (state->secondary_color_enabled) {
    secondary_color_enabled = 1;
    secondary_color = scaled(state->secondary_color);
  } else {
    secondary_color_enabled = 0;
    secondary_color = Vector4D(1, 1, 1, 0);
  }
  priority = state->render_value;
  transparent = color.w < 1.0f || state->transparent;
  transparent_requested = state->transparent;
  // The stage comes from data files: out of range leaves the matrices be.
  if (state->texture_matrix_enabled && state->texture_matrix_stage < kTextureStages) {
    // Stage 3 sizes the list to four matrices; a later, lower stage shrinks it and drops those
    // above.
    texture_matrices.resize(state->texture_matrix_stage + 1);
    texture_matrices[state->texture_matrix_stage] = state->texture_matrix;
  }
}
