#pragma once

#include <string>

#include "core_engine/misc/config/global_vars.h"

// Configuration that never writes its file.
class QuietVars : public GlobalVars {
 public:
  bool save(const std::string&) override { return true; }
};
