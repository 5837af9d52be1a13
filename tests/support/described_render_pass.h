#pragma once

#include <cstdint>

#include "core_engine/graphics/engine3d/renderer/render_pass_description.h"
#include "core_engine/graphics/engine3d/renderizer/render_pass.h"

// A pass that only carries its description, for custom renderers that read
// the pass's reserved value.
class DescribedRenderPass : public RenderPass {
 public:
  explicit DescribedRenderPass(int32_t reserved = 0) { description.reserved_value = reserved; }
  bool init(const RenderPassDescription& d, IShader*, int32_t) override {
    description = d;
    return true;
  }
  const RenderPassDescription& get_description() const override { return description; }
  RenderPassDescription description;
};
