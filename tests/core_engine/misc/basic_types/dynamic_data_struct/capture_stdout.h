#pragma once

#include <string>

#include <gtest/gtest.h>

// Runs `f` and returns what it printed on standard output.
template <typename F>
std::string capture_stdout(F&& f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}
