// The manager's lock, held by one thread, keeps another thread's shader
// creation out until it is released.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "tests/core_engine/resource_system_extension/shader_system/shader_manager_fixture.h"

namespace {

class ShaderManagerThreads : public ShaderManagerFixture {};

TEST_F(ShaderManagerThreads, CreateShaderWaitsForTheHeldLock) {
  ShaderManager* manager = start(2);
  ASSERT_NE(manager, nullptr);
  std::atomic<bool> released{false};
  std::atomic<bool> made_while_held{false};
  recording->shader_factory = [&] {
    if (!released.load()) made_while_held = true;
    return CountedPtr<IShader>::adopt(new MemoryShader("", {}));
  };
  std::atomic<int32_t> id{-2};
  manager->lock();
  std::thread other([&] { id = manager->create_shader("k", "default", false); });
  // A chance for the other thread to reach the lock; the checks hold
  // however the threads run.
  std::this_thread::yield();
  released = true;
  manager->unlock();
  other.join();
  EXPECT_FALSE(made_while_held.load());
  EXPECT_GE(id.load(), 0);
  EXPECT_EQ(manager->get_shader_table().count("k"), 1u);
}

}  // namespace
