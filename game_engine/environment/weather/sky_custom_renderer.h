#pragma once

#include <array>
#include <cstddef>

#include "core_engine/graphics/engine3d/render_lists/custom_render_list.h"
#include "core_engine/graphics/engine3d/renderizer/custom_renderer.h"
#include "core_engine/misc/basic_types/counted_ptr.h"

class RenderPass;

// Draws the sky: list 0 holds the normal drawables of the dome layers and
// the sky bodies, list 1 their reflected ones; a pass draws the list its
// reserved value names. Registered under its name (the registry holds the
// creator's reference) and published as the process-wide instance.
class SkyCustomRenderer : public CustomRenderer {
 public:
  static constexpr const char* kName = "SkyCustomRenderer";
  static constexpr size_t kNormalList = 0;
  static constexpr size_t kReflectedList = 1;
  static constexpr size_t kListCount = 2;

  SkyCustomRenderer();
  ~SkyCustomRenderer() override;
  SkyCustomRenderer(const SkyCustomRenderer&) = delete;
  SkyCustomRenderer& operator=(const SkyCustomRenderer&) = delete;

  // The live renderer, or none.
  static SkyCustomRenderer* get_instance() { return instance; }

  // The list a pass of reserved value `index` draws; none past the two.
  CustomRenderList* get_list(size_t index);

  // A pass whose reserved value names no list draws nothing.
  void render(RenderPass* pass) override;
  // Empties both lists for the next frame.
  void end_frame() override;

  std::array<CountedPtr<CustomRenderList>, kListCount> lists;

 private:
  static SkyCustomRenderer* instance;
};
