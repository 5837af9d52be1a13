/*
 * Runs the script manager against a real resource manager that is fed from a memory store holding
 * one script and the list that names it. A test requests an id and runs frames until the manager
 * holds a script under it, because the answer comes by way of another thread after an unknown
 * number of frames. A listed id ends as its source text, and one that the list lacks ends as an
 * empty script.
 */
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/resource_system/manager/resource_manager.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system/retrievers/memory_retriever.h"
#include "core_engine/resource_system_extension/bindings/script_manager/script_manager.h"
#include "core_engine/resource_system_extension/types/base/base_resource_types.h"
#include "tests/core_engine/resource_system/manager/list_resource.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/core_engine/resource_system/manager/start_resource_manager.h"
#include "tests/support/run_frames_until.h"

namespace {

// 91 is both in the list and in the store; 92 is in neither.
constexpr int32_t kScript = 91, kUnlisted = 92;
const std::string kSource = "g = 'served'";

// The manager asking a real resource manager for SCRIPT resources, as a
// client's own code would on its behalf.
class ScriptManagerLoadingThreads : public testing::Test {
 protected:
  void SetUp() override {
    // The memory store is the memory cache: asked only while it is on.
    world.vars.set_int_var("res_cache_enabled", 1);
    store = std::make_unique<MemoryRetriever>("memory retriever");
    // The row's id, type, description and version match the resource offered next, so the list and
    // the store agree about the script.
    store->offer(resource_test::list_resource(
        {resource_test::ListRow(kScript, "menu script", "SCRIPT", "scripts/menu.lua", 1, 10)}));
    Resource script;
    script.set_id(kScript);
    script.set_version(1);
    script.set_name("SCRIPT");
    script.set_description("menu script");
    script.set_data_var("script", kSource.data(), static_cast<int32_t>(kSource.size()));
    store->offer(script);

    resources =
        resource_test::start_resource_manager(world, *store, 20, register_base_resource_types);
    ASSERT_NE(resources, nullptr);
    ASSERT_TRUE(resources->is_ready());
    world.manager->register_entity_type("script_manager", &ScriptManager::create);
    world.manager->initialize_entity("script_manager", 0, "script_manager", nullptr);
    manager = static_cast<ScriptManager*>(world.manager->get_entity("script_manager", 0));
    ASSERT_NE(manager, nullptr);
  }
  void TearDown() override { world.system.reset(); }

  // Gives false when the condition has not come true by the time the frames stop, so a missing
  // answer fails the test instead of hanging it.
  bool run_until(const std::function<bool()>& done) {
    return run_frames_until(done, [this] { world.frame(20); });
  }

  // The store outlives the world, whose end stops the manager's thread.
  std::unique_ptr<MemoryRetriever> store;
  resource_test::World world;
  ResourceManager* resources = nullptr;
  ScriptManager* manager = nullptr;
};

TEST_F(ScriptManagerLoadingThreads, ServedScriptIsKeptAndItsEntityGoes) {
  request_resource(manager, kScript);
  ASSERT_TRUE(run_until([&] { return manager->get_script(kScript) != nullptr; }));
  const LuaScript* script = manager->get_script(kScript);
  // The text is built from pointer and size together, so the comparison does not rely on a
  // terminating zero.
  EXPECT_EQ(std::string(script->get_data(), script->get_size()), kSource);
  // Given back, the resource has no holder left and the manager kills it.
  EXPECT_TRUE(run_until([&] { return world.manager->get_entity("resource", kScript) == nullptr; }));
}

// A null script means that no answer has come yet, while an empty one means the request has ended
// without a source. The wait therefore ends for an unknown id as well.
TEST_F(ScriptManagerLoadingThreads, UnknownScriptLeavesAnEmptyOne) {
  request_resource(manager, kUnlisted);
  ASSERT_TRUE(run_until([&] { return manager->get_script(kUnlisted) != nullptr; }));
  EXPECT_EQ(manager->get_script(kUnlisted)->get_size(), 0u);
}

}  // namespace
