#pragma once

#include <cstdint>
#include <string>

// The description of one object state in an ActionHandler's state table.
struct StateData {
  std::string name;
  // The category whose current state this state replaces; -1 for none (a
  // state with a value of its own).
  int32_t category = -1;
  int32_t priority = 0;
  // Whether objects report the state of themselves.
  bool broadcast = false;
};
