#pragma once

#include <string>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "tests/support/recording_renderer_fixture.h"

// A fresh Lua state with the standard libraries, the core package and the
// GUI package open, the shared Lua test helpers (tests/support), the
// manifest helper and the constants table as the global `gui_constants`;
// widgets draw on the recording back end.
class GuiPackageTest : public RecordingRendererFixture<> {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs a chunk; "" when it ran, else its error text.
  std::string run(const std::string& chunk);

  lua_State* L = nullptr;
};
