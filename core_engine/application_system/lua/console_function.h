#pragma once

#include <string>

// A function the console lists and completes: a gameplay one is completed
// with the gameplay prefix "-" instead of "/".
struct ConsoleFunction {
  std::string name;
  std::string description;
  std::string help;
  bool gameplay = false;
};
