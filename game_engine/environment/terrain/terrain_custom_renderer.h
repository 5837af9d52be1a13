#pragma once

#include "core_engine/graphics/engine3d/renderizer/custom_renderer.h"

class RenderPass;

namespace Terrain {

// The terrain's second pass renderer, always made by the terrain manager:
// registered under its name so that render paths may name it; it draws
// nothing of its own.
class TerrainCustomRenderer : public CustomRenderer {
 public:
  static constexpr const char* kName = "TerrainCustomRenderer";

  TerrainCustomRenderer();
  ~TerrainCustomRenderer() override;
  TerrainCustomRenderer(const TerrainCustomRenderer&) = delete;
  TerrainCustomRenderer& operator=(const TerrainCustomRenderer&) = delete;

  void render(RenderPass* pass) override;
};

}  // namespace Terrain
