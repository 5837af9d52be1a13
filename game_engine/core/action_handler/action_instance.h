#pragma once

#include <cstdint>
#include <vector>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "game_engine/core/action_handler/action_info.h"
#include "game_engine/core/action_handler/trigger_data.h"

// One action running on one object: made by ActionHandler::
// create_action_instance, filled and used by the acting object. Apart from
// the definition, the triggers and the record, the fields are the object's
// to give meaning to; the handler only sets their first values.
struct ActionInstance {
  std::vector<TriggerData>& get_triggers() { return triggers; }
  const std::vector<TriggerData>& get_triggers() const { return triggers; }
  bool has_triggers() const { return !triggers.empty(); }

  // The definition; null for an unknown name.
  ActionInfo* action = nullptr;
  std::vector<TriggerData> triggers;
  uint64_t values[2] = {0, 0};
  // Two flag bits (0 and 1).
  uint8_t flags = 0;
  int32_t number = -1;
  // Visits of its list left before the next send, sends left (0 or below:
  // unlimited), the count asked for, visits between two sends.
  int16_t countdown = 0;
  int16_t runs_left = 0;
  int16_t repetitions = 0;
  int16_t period = 0;
  // 1 in an instance the handler makes.
  int16_t count = 0;
  DynamicDataStruct data;
};
