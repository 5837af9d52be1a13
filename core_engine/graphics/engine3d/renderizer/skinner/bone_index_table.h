#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core_engine/misc/basic_types/managed_object.h"

// Maps a vertex's bone byte i to skeleton bone bytes[i]; carried by an
// operation as its bone palette.
class BoneIndexTable : public IManagedObject {
 public:
  BoneIndexTable() = default;
  explicit BoneIndexTable(std::vector<uint8_t> table) : bytes(std::move(table)) {}
  std::vector<uint8_t> bytes;
};
