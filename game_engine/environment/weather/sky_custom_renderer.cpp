/*
 * Collects the sky's drawables in two lists, draws whichever one a pass selects and empties both
 * at the end of the frame, so drawables must be added again for each frame.
 */
#include "game_engine/environment/weather/sky_custom_renderer.h"

#include "core_engine/graphics/engine3d/renderer/render_pass_description.h"
#include "core_engine/graphics/engine3d/renderizer/render_pass.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"

SkyCustomRenderer* SkyCustomRenderer::instance = nullptr;

SkyCustomRenderer::SkyCustomRenderer() : CustomRenderer(kName) {
  for (auto& list : lists) list = CountedPtr<CustomRenderList>::adopt(new CustomRenderList());
  instance = this;
}

SkyCustomRenderer::~SkyCustomRenderer() {
  // If another renderer has been published since, it stays the instance.
  if (instance == this) instance = nullptr;
}

CustomRenderList* SkyCustomRenderer::get_list(size_t index) {
  return index < kListCount ? lists[index].get() : nullptr;
}

void SkyCustomRenderer::render(RenderPass* pass) {
  if (!pass) return;
  const int32_t value = pass->get_description().reserved_value;
  // A negative value is turned away before the unsigned cast; one past the lists yields a null
  // list below.
  if (value < 0) return;
  CustomRenderList* list = get_list(static_cast<size_t>(value));
  Renderizer* renderer = Renderizer::get_instance();
  if (list && renderer) renderer->draw_custom_instances(pass, *list);
}

void SkyCustomRenderer::end_frame() {
  for (auto& list : lists) list->clear();
}
