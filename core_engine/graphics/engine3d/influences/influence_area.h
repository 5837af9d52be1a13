#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core_engine/math/volumes/volume.h"
#include "core_engine/misc/basic_types/managed_object.h"

// A named volume of a mesh's model space (in practice a polygon volume),
// with a number stored beside it. The area owns its volume; copies clone it.
class InfluenceArea : public IManagedObject {
 public:
  InfluenceArea(std::string area_name, std::unique_ptr<Volume> area_volume, int32_t area_value);
  InfluenceArea(const InfluenceArea& other);
  InfluenceArea& operator=(const InfluenceArea& other);
  ~InfluenceArea() override;

  const std::string& get_name() const { return name; }

  // An unsigned number kept with the area (0 in data of the oldest layout).
  int32_t value;
  std::string name;
  std::unique_ptr<Volume> volume;
};
