#pragma once

#include "core_engine/gui/widgets/area.h"
#include "core_engine/gui/widgets/point.h"

// Area:contains for scripts: the argument check lets nil through, which
// throws (a Lua error) instead of reaching the record.
bool contains(const Area* self, const Point* p);
