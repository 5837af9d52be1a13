#pragma once

#include <gtest/gtest.h>

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/resource_system_extension/shader_system/shader_manager.h"
#include "game_engine/fx_system/common/fx_manager.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"

namespace fx_test {

// The shader manager and the effect manager made as entities of the world,
// which then runs one frame; null, with a failure, when either is missing.
inline Effect::FXManager* start_shader_and_fx_managers(resource_test::World& world) {
  EntityManager& entities = *world.manager;
  entities.register_entity_type("shader_manager", &ShaderManager::create);
  entities.initialize_entity("shader_manager", 0, "shader_manager", nullptr);
  entities.register_entity_type(Effect::FXManager::kEntityType, &Effect::FXManager::create);
  entities.initialize_entity(Effect::FXManager::kEntityType, 0, Effect::FXManager::kEntityType,
                             nullptr);
  world.frames(1);
  Effect::FXManager* fx = Effect::FXManager::get_fx_manager();
  EXPECT_TRUE(ShaderManager::get_instance() && fx);
  return ShaderManager::get_instance() ? fx : nullptr;
}

}  // namespace fx_test
