#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "core_engine/misc/config/global_vars.h"
#include "tests/support/recording_logger.h"
#include "tests/support/temp_dir.h"

namespace global_vars_test {

// Opens up what the tests look at.
struct TestVars : GlobalVars {
  using GlobalVars::file_name;
};

inline void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A logger that records, and a temporary folder; the registry a test makes
// dies before them.
class GlobalVarsTest : public ::testing::Test {
 protected:
  RecordingLogger logger;
  TempDir dir;
};

}  // namespace global_vars_test
