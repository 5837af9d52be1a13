/*
 * Gives the abstract beam renderer's virtual destructor its out-of-line definition.
 */
#include "game_engine/fx_system/common/i_beam_renderer.h"

namespace Effect {

IBeamRenderer::~IBeamRenderer() = default;

}  // namespace Effect
