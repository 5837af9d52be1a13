/*
 * Supplies the chooser's default installation hook, which ignores the index.
 */
#include "core_engine/scene/logic/nodes/layer_chooser.h"

namespace Scene {

void LayerChooser::installed(SpatialIndex&) {}

LayerChooser::~LayerChooser() = default;

}  // namespace Scene
