#pragma once

// Files of the source tree and of this build that tests read, by their path
// relative to either. The two folders are compiled into one small source of
// the test support, so that the tests' own objects are the same in every
// clone and the compiler cache serves them from one to the next.
// orv_test_path (cmake/orvane.cmake) names such paths for a test binary.
const char* orv_test_source_path(const char* relative);
const char* orv_test_build_path(const char* relative);
