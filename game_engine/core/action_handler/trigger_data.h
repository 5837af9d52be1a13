#pragma once

#include <cstdint>
#include <string>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

// A trigger attached to a running action: when it fires, the object calls
// its script function "trigger_" + name with the record.
struct TriggerData {
  bool operator==(const TriggerData& other) const = default;

  // The action the trigger belongs to.
  std::string action;
  std::string action_function_name;
  int32_t action_function_type = 0;
  std::string name;
  DynamicDataStruct data_dds;
};
