#pragma once

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/capabilities_gl.h"
#include "core_engine/graphics/api/opengl/renderizer_gl_extensions_loader.h"
#include "tests/support/gl_test_window.h"
#include "tests/support/recording_logger.h"

// A 64 x 64 offscreen window whose context detection has run on (entry
// points loaded, `caps` filled with the real strings and 4 samples), and a
// logger that keeps the lines.
class DetectedContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.emplace(64, 64);
    ASSERT_TRUE(window->is_open());
    loader.load_extensions(caps, false, 4);
    logger.take();
  }
  void TearDown() override { window.reset(); }

  // The driver's extension names, in its order.
  static std::vector<std::string> driver_extensions() {
    std::vector<std::string> names;
    std::string list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    size_t start = 0;
    while (start < list.size()) {
      size_t end = list.find(' ', start);
      if (end == std::string::npos) end = list.size();
      if (end > start) names.push_back(list.substr(start, end - start));
      start = end + 1;
    }
    return names;
  }
  // The driver's list without the names given, joined by spaces.
  static std::string driver_extensions_without(const std::vector<std::string>& left_out) {
    std::string list;
    for (const std::string& name : driver_extensions()) {
      bool keep = true;
      for (const std::string& out : left_out) keep = keep && name != out;
      if (keep) list += (list.empty() ? "" : " ") + name;
    }
    return list;
  }

  RecordingLogger logger;
  std::optional<GlTestWindow> window;
  ExtensionLoaderGL loader;
  CapabilitiesGL caps;
};
