#include "core_engine/graphics/engine3d/renderizer/custom_render_instance.h"

std::atomic<uint32_t> CustomRenderInstance::created_count{0};
std::atomic<uint32_t> CustomRenderInstance::alive_count{0};

CustomRenderInstance::CustomRenderInstance(uint32_t kind, uint32_t param)
    : state(CountedPtr<InstanceRenderState>::adopt(new InstanceRenderState())),
      draw_kind(kind),
      draw_param(param) {
  ++created_count;
  ++alive_count;
}

CustomRenderInstance::~CustomRenderInstance() {
  --alive_count;
}
