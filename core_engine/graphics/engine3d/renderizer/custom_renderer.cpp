/*
 * Ties registration to the object's lifetime: the constructor adds it to the renderer and the
 * destructor removes it, both skipped without a renderer.
 */
#include "core_engine/graphics/engine3d/renderizer/custom_renderer.h"

#include "core_engine/graphics/engine3d/renderizer/renderizer.h"

CustomRenderer::CustomRenderer(const std::string& renderer_name) : name(renderer_name) {
  if (Renderizer* r = Renderizer::get_instance()) r->register_custom_renderer(this);
}

CustomRenderer::~CustomRenderer() {
  if (Renderizer* r = Renderizer::get_instance()) r->unregister_custom_renderer(this);
}
