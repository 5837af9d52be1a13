/*
 * Stores a drawing mode and three switches, and counts the resets and reconfigurations that their
 * changes cause.
 */
#include "game_engine/environment/terrain/clipmaps_custom_renderer.h"

namespace Terrain {

ClipmapsCustomRenderer::ClipmapsCustomRenderer(TerrainManager* owner)
    : CustomRenderer(kName), owner_(owner) {}

ClipmapsCustomRenderer::~ClipmapsCustomRenderer() = default;

void ClipmapsCustomRenderer::set_mode(int32_t mode) {
  // Repeating a mode leaves both counters alone: setting 2 twice from 0 configures and resets
  // once.
  if (mode == mode_) return;
  mode_ = mode;
  configure();
  reset();
}

// `field` refers to one of the three switch members, so the setters share this comparison and
// reset.
void ClipmapsCustomRenderer::set_switch(bool& field, bool value) {
  if (field == value) return;
  field = value;
  reset();
}

void ClipmapsCustomRenderer::set_water_enabled(bool on) {
  set_switch(water_enabled_, on);
}

void ClipmapsCustomRenderer::set_wireframe(bool on) {
  set_switch(wireframe_, on);
}

void ClipmapsCustomRenderer::set_detail_enabled(bool on) {
  set_switch(detail_enabled_, on);
}

void ClipmapsCustomRenderer::reset() {
  ++reset_count_;
}

void ClipmapsCustomRenderer::configure() {
  // No clipmap levels are built yet, so there is nothing to lay out anew.
  ++configure_count_;
}

void ClipmapsCustomRenderer::render(RenderPass*) {}

}  // namespace Terrain
