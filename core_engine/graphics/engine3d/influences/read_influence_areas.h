#pragma once

#include <memory>

#include "core_engine/graphics/engine3d/influences/influence_areas.h"
#include "core_engine/math/volumes/volume.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"

// The influence-area list of older mesh data: a packed count, then per
// area a volume (read_volume) followed by its name. A volume of a kind other
// than a polygon ends the list after that area's name; the result is then
// false and the areas added so far stay. Areas get the value 0. Cut data
// throws std::out_of_range("dynamic buffer out of range") as
// InfluenceAreas::read does, with the same checks and skips.
bool read_influence_areas(DynamicBuffer& buffer, InfluenceAreas& areas);

// A packed kind; kind 3 is a polygon volume in the fields of
// InfluenceAreas::read_polygon. Any other kind gives null without reading
// further. A polygon whose triangles name missing vertices is consumed and
// gives null too, with `indices_valid` (when given) set false.
std::unique_ptr<Volume> read_volume(DynamicBuffer& buffer, bool* indices_valid = nullptr);
