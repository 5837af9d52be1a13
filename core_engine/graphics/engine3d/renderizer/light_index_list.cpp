/*
 * Caps the list at twelve indices; reset leaves the two value fields untouched.
 */
#include "core_engine/graphics/engine3d/renderizer/light_index_list.h"

void LightIndexList::add(uint32_t index) {
  if (indices.size() >= kCapacity) return;
  indices.push_back(index);
}

void LightIndexList::reset() {
  indices.clear();
  indices.reserve(kCapacity);
}
