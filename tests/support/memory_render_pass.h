/*
 * Records the arguments of the last init call in place of earlier ones, and holds the shader by a
 * counted pointer so that it lives as long as the pass needs it.
 */
#pragma once

#include <cstdint>

#include "core_engine/graphics/engine3d/renderizer/render_pass.h"

// A pass without graphics: keeps its description, shader and technique.
class MemoryRenderPass : public RenderPass {
 public:
  bool init(const RenderPassDescription& d, IShader* s, int32_t t) override {
    description = d;
    shader = CountedPtr<IShader>(s);
    technique = t;
    return true;
  }
  const RenderPassDescription& get_description() const override { return description; }

  RenderPassDescription description;
  CountedPtr<IShader> shader;
  int32_t technique = 0;
};
