#pragma once

#include <cstdint>

#include "core_engine/misc/basic_types/managed_object.h"
#include "core_engine/misc/basic_types/string_hash_map.h"

// Bone name to bone index, letter case ignored; copies of a skeleton share
// one through a plain count.
class BoneNameMap : public IManagedObject {
 public:
  StringHashMapNoCase<int32_t> map;
};
