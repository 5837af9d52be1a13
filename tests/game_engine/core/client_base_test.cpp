/*
 * Drives a test client through its life: start, frames, changed settings, quit or restart
 * requests, shutdown, and Steam callbacks. Each test builds a ClientFixture, which provides an
 * initialised client, a captured log and a clock the test can move. The loop tests reach the
 * client through the single global loop holder, the others call it directly. Requests travel as
 * messages to the "program" entity and show up in the result of a later frame.
 */
#include "game_engine/core/client_base.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/entity_system.h"
#include "core_engine/misc/timers/cycle_debugger.h"
#include "core_engine/platform/steamworks/steam_callback.h"
#include "game_engine/core/program_entity.h"
#include "tests/game_engine/core/client_test_support.h"
#include "tests/support/fake_steamworks/fake_steamworks.h"
#include "tests/support/fake_steamworks/fake_steamworks_paths.h"

namespace {

// Both requests end the loop; restart tells which of them must also raise the restart flag.
struct LoopCase {
  const char* request;
  bool restart;
};

TEST(ClientBaseLoop, ARequestEndsTheLoopDrivenThroughTheHolder) {
  const LoopCase cases[] = {{"request_quit", false}, {"request_restart", true}};
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(c.request);
    ClientFixture f;
    // set_client refuses while a holder exists, so the holder of the first case must be gone by
    // the time the second case gets here.
    ASSERT_TRUE(ApplicationLoop::set_client(f.client.get()));
    ApplicationLoop* loop = get_main_loop_holder();
    ASSERT_NE(loop, nullptr);
    // run_frame returns true once the loop should end, so false means carry on.
    EXPECT_FALSE(loop->run_frame());
    EXPECT_FALSE(loop->restart_requested());
    EXPECT_EQ(f.client->frames, 1);

    f.client->get_entity_system()->post_message(c.request, "program", 0);
    // The frame that handles the request still runs in full, hence the count of 2.
    EXPECT_TRUE(loop->run_frame());
    EXPECT_EQ(loop->restart_requested(), c.restart);
    EXPECT_EQ(f.client->frames, 2);

    // Neither flag ever falls back, whatever comes later.
    f.client->get_entity_system()->post_message("request_quit", "program", 0);
    EXPECT_TRUE(loop->run_frame());
    EXPECT_EQ(loop->restart_requested(), c.restart);
    // Shutting down the entity system removes the program entity that received the requests, yet
    // the client must still report both flags.
    f.client->shutdown_entity_system();
    EXPECT_TRUE(f.client->quit_requested());
    EXPECT_EQ(f.client->restart_requested(), c.restart);
  }
}

TEST(ClientBaseLoop, OnlyOneHolderAtATime) {
  ClientFixture f;
  TestClient other;
  ASSERT_TRUE(ApplicationLoop::set_client(f.client.get()));
  ApplicationLoop* first = get_main_loop_holder();
  // A refused client must not replace the first one: the frame run below counts for f.client and
  // leaves other at 0.
  EXPECT_FALSE(ApplicationLoop::set_client(&other));
  EXPECT_EQ(get_main_loop_holder(), first);
  first->run_frame();
  EXPECT_EQ(f.client->frames, 1);
  EXPECT_EQ(other.frames, 0);

  ApplicationLoop::destroy();
  EXPECT_EQ(get_main_loop_holder(), nullptr);
  // With no holder left, destroying again has no effect.
  ApplicationLoop::destroy();
  EXPECT_EQ(get_main_loop_holder(), nullptr);
}

TEST(ClientBaseLoop, ALoopConstructedDirectlyKeepsTheHolderFromSetClient) {
  // Constructing a loop directly makes it the holder, and its destructor clears that again.
  struct OwnLoop : ApplicationLoop {
    bool run_frame() override { return true; }
  };
  ClientFixture f;
  {
    OwnLoop own;
    EXPECT_EQ(get_main_loop_holder(), &own);
    EXPECT_FALSE(ApplicationLoop::set_client(f.client.get()));
    // destroy() must leave alone a loop that set_client did not create; this one lives on the
    // stack and ends with its scope.
    ApplicationLoop::destroy();
    EXPECT_EQ(get_main_loop_holder(), &own);
  }
  EXPECT_EQ(get_main_loop_holder(), nullptr);
  EXPECT_TRUE(ApplicationLoop::set_client(f.client.get()));
}

TEST(ClientBaseSettings, ChangedSettingsTakeEffect) {
  ClientFixture f;
  GlobalVars* vars = f.client->get_global_vars();
  ASSERT_NE(vars, nullptr);
  f.client->frame();

  // A negative delay is stored as 0. Both changes are read back with no frame in between.
  vars->set_int_var("net_fake_lag", -5);
  EXPECT_EQ(f.client->get_network_core().artificial_delay.load(), 0);
  vars->set_int_var("net_fake_lag", 40);
  EXPECT_EQ(f.client->get_network_core().artificial_delay.load(), 40);

  EXPECT_EQ(get_extra_sleep(), 0);
  // A frame runs between this change and the check, unlike for the delay above.
  vars->set_int_var("cl_cpu_idle_time", 300);
  f.client->frame();
  EXPECT_EQ(get_extra_sleep(), 300);

  EXPECT_TRUE(CycleDebugger::get_names().empty());
  vars->set_int_var("dbg_enable_cycle_debuggers", 1);
  const std::vector<std::string> names = CycleDebugger::get_names();
  EXPECT_NE(std::find(names.begin(), names.end(), "central_timer"), names.end());
  vars->set_int_var("dbg_enable_cycle_debuggers", 0);
  EXPECT_TRUE(CycleDebugger::get_names().empty());
}

TEST(ClientBaseStart, InitKeepsTheArgumentsAndRegistersTheProgram) {
  ClientFixture f;
  EXPECT_TRUE(f.client->is_initialised());
  EXPECT_EQ(f.client->get_arguments(), std::vector<std::string>{"orvane"});
  EXPECT_NE(f.client->get_central_timer(), nullptr);
  bool build_logged = false;
  // Module, level and source must fit as well as the text. The flag is assigned each time, so if
  // the line were logged twice the last one would decide.
  for (const auto& call : f.logger.take()) {
    if (call.message == "Client build: 40531") {
      build_logged = call.module == "ClientBase" && call.level == Logger::INFO &&
                     call.source == "game_engine/core/client_base";
    }
  }
  EXPECT_TRUE(build_logged);
  f.client->shutdown();
  EXPECT_FALSE(f.client->is_initialised());
}

TEST(ClientBaseShutdown, TheEntitySystemShutsDownWithoutTheProgram) {
  ClientFixture f;
  f.client->frame();
  // The pointer is used again after shutdown_entity_system, which removes the entities but leaves
  // their manager in place.
  EntityManager* manager = f.client->get_entity_system()->get_entity_manager();
  ASSERT_NE(dynamic_cast<ProgramEntity*>(manager->get_entity("program", 0)), nullptr);
  f.client->shutdown_entity_system();
  EXPECT_EQ(manager->get_entity("program", 0), nullptr);
  EXPECT_TRUE(f.logged("Entity system ready to shutdown"));
  // The program entity answered the request, so no wait ran out. Shutting down is also no quit
  // request.
  EXPECT_FALSE(f.logged("Forcing shutdown.\n"));
  EXPECT_FALSE(f.client->quit_requested());
}

// Never answers the shutdown request.
class SilentEntity : public Entity {
 public:
  void shutdown_entity(Message*) override {}
};

TEST(ClientBaseShutdown, AnEntityThatNeverAnswersIsForcedAfterTheWait) {
  ClientFixture f;
  EntityManager* manager = f.client->get_entity_system()->get_entity_manager();
  // The type has to be known before an entity of it can be initialised; 0 means success.
  manager->register_entity_type("silent", [] { return std::make_unique<SilentEntity>(); });
  ASSERT_EQ(manager->initialize_entity("silent", 0, "silent", nullptr), 0);
  f.client->frame();

  // Each pass of the shutdown's wait moves the clock a second on.
  constexpr int64_t kStepMs = 1000;
  int64_t waited_ms = 0;
  bool forced_early = false;
  // Nothing else in this test moves the clock during the wait. The log is checked before each
  // step, so a pass that runs after the forcing would set forced_early.
  sigc::connection pass = f.client->get_entity_system()->frame_processed_signal().connect([&] {
    forced_early = forced_early || f.logged("Forcing shutdown.\n");
    f.clock.advance_milliseconds(kStepMs);
    waited_ms += kStepMs;
  });
  f.client->shutdown_entity_system();
  // The slot refers to local variables that are destroyed before the fixture, so it must not be
  // called by later frames.
  pass.disconnect();

  EXPECT_FALSE(forced_early);
  EXPECT_EQ(f.count_logged("Forcing shutdown.\n"), 1);
  EXPECT_TRUE(f.logged("Entity system ready to shutdown"));
  // The wait must exceed 60000 ms. With steps of 1000 ms, 60 passes are too few, 61 give 61000,
  // and the upper limit of 62001 allows one pass more.
  EXPECT_GE(waited_ms, 60001);
  EXPECT_LE(waited_ms, 60001 + 2 * kStepMs);
}

TEST(ClientBaseSteam, WithoutSteamFramesRunNoCallbacks) {
  ClientFixture f;
  int deliveries = 0;
  SteamCallback overlay(kSteamOverlayActivatedId, [&](const void*, uint32_t) { ++deliveries; });
  overlay.register_callback();
  for (int i = 0; i < 3; ++i) f.client->frame();
  EXPECT_EQ(deliveries, 0);
  EXPECT_EQ(f.client->frames, 3);
}

TEST(ClientBaseSteam, OverlayCallbacksArriveOnlyInsideFramesWhileSteamRuns) {
  FakeSteamworks fake(fake_steamworks_path());
  ASSERT_TRUE(fake.is_loaded());
  // The client starts while Steam is not running, yet it must still initialise the library once
  // and register its own overlay callback.
  fake.set_running(false);
  ClientFixture f(fake_steamworks_path());
  EXPECT_EQ(fake.init_calls(), 1);
  EXPECT_EQ(fake.overlay_position(), 3);
  EXPECT_EQ(fake.registered(kSteamOverlayActivatedId), 1);

  int deliveries = 0;
  SteamCallback overlay(kSteamOverlayActivatedId, [&](const void*, uint32_t) { ++deliveries; });
  overlay.register_callback();
  const SteamOverlayActivated record{1};
  fake.queue_callback(kSteamOverlayActivatedId, &record, sizeof record);

  // The queued record waits as long as Steam is not running. Starting Steam delivers nothing by
  // itself; the next frame does, and exactly once.
  f.client->frame();
  EXPECT_EQ(deliveries, 0);
  fake.set_running(true);
  EXPECT_EQ(deliveries, 0);
  f.client->frame();
  EXPECT_EQ(deliveries, 1);
  f.client->frame();
  EXPECT_EQ(deliveries, 1);

  // Taken out first, so that the final count of 0 speaks for the client's own callback.
  overlay.unregister_callback();
  // The count so far is the baseline; destroying the client must add exactly one shutdown call.
  const int shutdowns = fake.shutdown_calls();
  f.client->shutdown_entity_system();
  f.client.reset();
  EXPECT_EQ(fake.shutdown_calls(), shutdowns + 1);
  EXPECT_EQ(fake.registered(kSteamOverlayActivatedId), 0);
}

}  // namespace
