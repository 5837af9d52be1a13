#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/graphics/api/opengl/render_pass_gl.h"
#include "core_engine/graphics/engine3d/renderer/render_pass_description.h"
#include "core_engine/graphics/engine3d/renderer/render_pass_list.h"
#include "core_engine/graphics/engine3d/renderizer/render_mode.h"
#include "core_engine/misc/basic_types/counted_ptr.h"

// A render mode on OpenGL: the pass descriptions of a named pass list and
// the passes made from them (entries may be null until made).
class RenderPathGL : public RenderMode {
 public:
  RenderPathGL() = default;
  RenderPathGL(const RenderPathGL&) = delete;
  RenderPathGL& operator=(const RenderPathGL&) = delete;

  // Takes the list's descriptions and name; the passes become null entries.
  void set_description(const RenderPassList& list) override;
  void set_description(const std::vector<RenderPassDescription>& list, const std::string& name);
  void set_pass(uint32_t index, const CSPRenderPass& pass) override;
  // Null past the end.
  CSPRenderPass get_pass(uint32_t index) const override;
  uint32_t pass_count() const override { return static_cast<uint32_t>(passes.size()); }
  void clear_passes() override;
  // The descriptions, the name and a clone of every pass.
  std::unique_ptr<IManagedObject> clone() const override;

  const std::vector<RenderPassDescription>& get_descriptions() const { return descriptions; }
  const std::string& get_name() const { return name; }

 private:
  std::vector<RenderPassDescription> descriptions;
  std::string name = "Unknown";
  std::vector<CSPRenderPass> passes;
};

using CSPRenderPathGL = CountedPtr<RenderPathGL>;
