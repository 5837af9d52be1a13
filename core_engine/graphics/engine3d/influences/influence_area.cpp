/*
 * Takes over the volume given to the constructor and, on copying or assigning, asks Volume::clone
 * for a separate one; a null volume stays null.
 */
#include "core_engine/graphics/engine3d/influences/influence_area.h"

#include <utility>

InfluenceArea::InfluenceArea(std::string area_name, std::unique_ptr<Volume> area_volume,
                             int32_t area_value)
    : value(area_value), name(std::move(area_name)), volume(std::move(area_volume)) {}

InfluenceArea::InfluenceArea(const InfluenceArea& other)
    : IManagedObject(other),
      value(other.value),
      name(other.name),
      volume(other.volume ? other.volume->clone() : nullptr) {}

InfluenceArea& InfluenceArea::operator=(const InfluenceArea& other) {
  if (this == &other) return *this;
  // The IManagedObject base is not assigned, so the target keeps its own base state.
  value = other.value;
  name = other.name;
  volume = other.volume ? other.volume->clone() : nullptr;
  return *this;
}

InfluenceArea::~InfluenceArea() = default;
