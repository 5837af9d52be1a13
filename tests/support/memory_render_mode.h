/*
 * Records a pass list and keeps one slot for each of its passes, default constructed until
 * set_pass fills it. set_description has to come first, as it sizes the slots and drops earlier
 * contents.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "core_engine/graphics/engine3d/renderizer/render_mode.h"

// A pass list without graphics: the list it was given and a pass per index.
class MemoryRenderMode : public RenderMode {
 public:
  void set_description(const RenderPassList& list) override {
    description = list;
    passes.assign(list.passes.size(), CSPRenderPass());
  }
  void set_pass(uint32_t index, const CSPRenderPass& pass) override {
    // An index past the end is ignored here and reads as a default pass in get_pass.
    if (index < passes.size()) passes[index] = pass;
  }
  CSPRenderPass get_pass(uint32_t index) const override {
    return index < passes.size() ? passes[index] : CSPRenderPass();
  }
  uint32_t pass_count() const override { return static_cast<uint32_t>(passes.size()); }
  void clear_passes() override { passes.clear(); }

  RenderPassList description;
  std::vector<CSPRenderPass> passes;
};
