#pragma once

#include <cstdint>

#include "core_engine/graphics/engine3d/renderer/render_pass_description.h"
#include "core_engine/graphics/engine3d/renderizer/i_shader.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/managed_object.h"

// One pass of a render mode; the back end implements it.
class RenderPass : public IManagedObject {
 public:
  // `shader` may be null.
  virtual bool init(const RenderPassDescription& description, IShader* shader,
                    int32_t technique) = 0;
  virtual const RenderPassDescription& get_description() const = 0;
};

using CSPRenderPass = CountedPtr<RenderPass>;
