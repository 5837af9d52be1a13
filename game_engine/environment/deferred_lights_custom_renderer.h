#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include <sigc++/connection.h>

#include "core_engine/graphics/engine3d/render_lists/custom_render_list.h"
#include "core_engine/graphics/engine3d/renderizer/custom_render_instance.h"
#include "core_engine/graphics/engine3d/renderizer/custom_renderer.h"
#include "core_engine/graphics/engine3d/renderizer/render_list.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "game_engine/environment/local_light_record.h"

class RenderPass;

// Draws the view's local lights over the G-buffer, each as a sphere scaled
// to its influence radius, with "PP.DeferredLighting" when vg_lighting_mode
// is 1 and "PP.DeferredShading" otherwise. Registered under its name (the
// registry holds the creator's reference); lives on 16-byte aligned storage.
class alignas(16) DeferredLightsCustomRenderer : public CustomRenderer {
 public:
  static constexpr const char* kName = "DeferredLightsCustomRenderer";
  static constexpr size_t kReservedRecords = 50;
  enum TemplateIndex : size_t { SHADING = 0, LIGHTING = 1 };

  DeferredLightsCustomRenderer();
  ~DeferredLightsCustomRenderer() override;
  DeferredLightsCustomRenderer(const DeferredLightsCustomRenderer&) = delete;
  DeferredLightsCustomRenderer& operator=(const DeferredLightsCustomRenderer&) = delete;

  static void* operator new(size_t size);
  static void operator delete(void* block);

  void render(RenderPass* pass) override;

  bool has_templates() const { return templates[SHADING] && templates[LIGHTING]; }

  bool lighting = false;
  CountedPtr<CustomRenderList> batch;
  std::array<CountedPtr<CustomRenderInstance>, 2> templates;
  std::vector<CountedPtr<LocalLightRecord>> records;

 private:
  void read_lighting_mode();

  // The spheres the templates draw; they own the operations and geometry.
  std::array<CountedPtr<RenderList>, 2> spheres;
  sigc::connection mode_connection;
};
