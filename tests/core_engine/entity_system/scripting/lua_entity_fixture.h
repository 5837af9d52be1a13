#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/entity_system.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/scripting/lua_entity.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"
#include "tests/support/recording_logger.h"

// A running entity system with the entity type "lua" (a plain LuaEntity),
// a recording logger, and the Lua helpers of the package tests in every
// state that run() is given:
//   eq(got, want, what)      fails unless got == want
//   fails(f, want, what)     fails unless f() raises exactly `want` (the
//                            chunk position stripped; any error when nil)
//   arg_error(name, n, got, want), value_error(got, want)
//                            tolua++'s texts for failed checks
class LuaEntityTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Creates a Lua entity, activated; `init` passes to the manager.
  LuaEntity* add(const char* name, int32_t instance, Message* init = nullptr);
  // A second entity on `shared`'s state.
  LuaEntity* add_sharing(const char* name, int32_t instance, LuaEntity* shared);
  // Runs a chunk in the entity's current state; "" when it ran, else its
  // error text.
  std::string run(LuaEntity* entity, const std::string& chunk);
  // Log lines at `level` since the last call, as "module: message".
  std::vector<std::string> logged(int level);
  static bool contains(const std::vector<std::string>& lines, const std::string& line);

  RecordingLogger logger;
  ManualClock clock;
  CentralTimer timer;
  int32_t start_messages = 0;
  std::unique_ptr<EntitySystem> system;
  EntityManager* manager = nullptr;
};
