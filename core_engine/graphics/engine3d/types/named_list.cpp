/*
 * Empties keys and name together, so the object can be reused.
 */
#include "core_engine/graphics/engine3d/types/named_list.h"

void NamedList::clear() {
  keys.clear();
  name.clear();
}
