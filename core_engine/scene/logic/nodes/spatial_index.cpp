/*
 * Supplies the base index's neutral answers: queries find nothing and updates do nothing, while
 * insert_many feeds insert one node at a time, so overriding insert also covers batches.
 */
#include "core_engine/scene/logic/nodes/spatial_index.h"

#include <utility>

namespace Scene {

SpatialIndex::SpatialIndex() = default;

SpatialIndex::~SpatialIndex() = default;

void SpatialIndex::insert(VolumeNode*) {}

void SpatialIndex::insert_many(VolumeNode* const* nodes, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) insert(nodes[i]);
}

const std::vector<VolumeNode*>& SpatialIndex::query_box(const AABB&, int32_t, bool) {
  static const std::vector<VolumeNode*> none;
  return none;
}

uint32_t SpatialIndex::query_layer_boxes(VolumeNode**, uint32_t, const AABB*, uint32_t, int32_t,
                                         bool) {
  return 0;
}

uint32_t SpatialIndex::get_layer_count() const {
  return 0;
}

void SpatialIndex::update(SpatialObject*) {}

void SpatialIndex::remove(SpatialObject*) {}

void SpatialIndex::set_layer_chooser(std::unique_ptr<LayerChooser> chooser) {
  // Stored before the hook runs, so installed can already find itself through get_layer_chooser;
  // null just drops the old chooser.
  layer_chooser_ = std::move(chooser);
  if (layer_chooser_) layer_chooser_->installed(*this);
}

}  // namespace Scene
