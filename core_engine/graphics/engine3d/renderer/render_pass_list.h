#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core_engine/graphics/engine3d/renderer/render_pass_description.h"

// A named, ordered list of passes: a render mode or a reusable pass block.
class RenderPassList {
 public:
  RenderPassList() = default;
  // The name and `count` default passes.
  RenderPassList(std::string name, size_t count);

  // Drops passes from the end, or appends default ones, down or up to `count`.
  void resize(size_t count);
  // Copies `description` into slot `index` (0 <= index < size).
  void set_pass(size_t index, const RenderPassDescription& description);
  void add_pass(const RenderPassDescription& description);

  std::vector<RenderPassDescription> passes;
  std::string name;
};
