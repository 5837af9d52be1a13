#pragma once

#include <cstdint>

class DynamicDataStruct;

// What an action keeps on an object of its own (ActionableObject::
// set_action_self_data); scripts ask it to describe itself for debugging.
class ActionSelfData {
 public:
  virtual ~ActionSelfData() = default;
  // Writes what it knows into the record at the detail level; true when it
  // answered.
  virtual bool debug(DynamicDataStruct* record, int32_t level) = 0;
};
