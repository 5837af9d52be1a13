/*
 * Forwards to the area's own test after turning nil into an exception.
 */
#include "core_engine/gui/scripting/geometry_script_api.h"

#include <stdexcept>

bool contains(const Area* self, const Point* p) {
  if (p == nullptr) throw std::invalid_argument("contains: a point is needed");
  return self->contains(*p);
}
