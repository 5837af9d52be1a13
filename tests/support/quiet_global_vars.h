#pragma once

#include <string>

#include "core_engine/misc/config/global_vars.h"

// A configuration registry that never writes its file: the tests' settings
// stay out of the working folder.
class QuietGlobalVars : public GlobalVars {
 public:
  bool save(const std::string&) override { return true; }
};
