/*
 * Gives the base class its registration name and implements the required render call as a no-op.
 */
#include "game_engine/environment/terrain/terrain_custom_renderer.h"

namespace Terrain {

TerrainCustomRenderer::TerrainCustomRenderer() : CustomRenderer(kName) {}

TerrainCustomRenderer::~TerrainCustomRenderer() = default;

void TerrainCustomRenderer::render(RenderPass*) {}

}  // namespace Terrain
