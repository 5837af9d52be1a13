#pragma once

#include <string>

#include "core_engine/graphics/engine3d/renderizer/render_target.h"

// A render target without graphics: keeps what it was created from.
class MemoryRenderTarget : public RenderTarget {
 public:
  bool create(const RenderTargetTemplate& descriptor, const char* target_name) override {
    if (fail_create) return false;
    record = descriptor;
    name = target_name ? target_name : "";
    created = true;
    return true;
  }
  const std::string& get_name() const override { return name; }
  const RenderTargetTemplate& get_descriptor() const override { return record; }

  RenderTargetTemplate record;
  std::string name;
  bool created = false;
  // Test switch: create answers false.
  bool fail_create = false;
};
