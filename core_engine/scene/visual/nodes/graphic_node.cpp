/*
 * Gives a drawable node its own render list and material state, and copies material values into
 * that state, either whole or by the groups set in inherit_mask. The state object stays in place
 * and only its contents change, whereas sharing a render list replaces the pointer. Both queue
 * methods are empty, so a node with nothing to draw can still be asked to queue itself.
 */
#include "core_engine/scene/visual/nodes/graphic_node.h"

#include "core_engine/misc/logging/logger.h"

namespace Scene {

namespace {

const char* const MODULE = "GraphicNode";
const char* const SOURCE = "core_engine/scene/visual/nodes/graphic_node";
constexpr float FULL_ALPHA = 255.0f;

void warn_null(int line) {
  log_message("NULL rendering parameters\n", MODULE, Logger::WARNING, SOURCE, line);
}

}  // namespace

GraphicNode::GraphicNode()
    : render_list(CountedPtr<RenderList>::adopt(new RenderList())),
      rendering_parameters(CountedPtr<MaterialState>::adopt(new MaterialState())) {}

GraphicNode::~GraphicNode() = default;

void GraphicNode::inherit_rendering_parameters(const MaterialState* source) {
  if (!source) {
    warn_null(__LINE__);
    return;
  }
  MaterialState& target = *rendering_parameters;
  const uint32_t mask = inherit_mask;
  if (mask & GROUP_SWITCHES) {
    target.switches[1] = source->switches[1];
    target.switches[2] = source->switches[2];
  }
  if (mask & GROUP_SWITCH_4) target.switches[4] = source->switches[4];
  if (mask & GROUP_TRANSPARENT) target.transparent = source->transparent;
  if (mask & GROUP_COLOR) {
    target.color_enabled = source->color_enabled;
    target.color = source->color;
  }
  // This must follow the colour group: with both bits set, the test and the scale below use the
  // colour just taken from the source. A colour alpha of 128 and a source alpha of 200 give 128 /
  // 255 * 200 = 100.39, stored as 100.
  if (mask & GROUP_ALPHA) {
    target.alpha_enabled = source->alpha_enabled;
    // A coloured target scales the source's opacity by its own.
    target.alpha = target.color_enabled
                       ? static_cast<uint8_t>(static_cast<float>(target.color.alpha) / FULL_ALPHA *
                                              static_cast<float>(source->alpha))
                       : source->alpha;
  }
  if (mask & GROUP_TEXTURE_MATRIX) {
    target.texture_matrix_enabled = source->texture_matrix_enabled;
    target.texture_matrix_stage = source->texture_matrix_stage;
    target.texture_matrix = source->texture_matrix;
  }
}

void GraphicNode::set_rendering_parameters(const MaterialState* source) {
  if (!source) {
    warn_null(__LINE__);
    return;
  }
  rendering_parameters->assign(*source);
}

void GraphicNode::share_render_list(GraphicNode& other) {
  render_list = other.render_list;
}

void GraphicNode::queue_meshes(RenderListSet&) {}

void GraphicNode::queue_for_pass(uint32_t, CustomRenderList&) {}

}  // namespace Scene
