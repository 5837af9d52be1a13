/*
 * Boots a real client inside a test and puts the process back as it found it afterwards. The
 * fixture's constructor fixes the Steam library path, then builds the client, runs init() and
 * registers the program entity, so a test body begins with a client ready to be started. The
 * clock, logger and temporary directory live beside it, and the log helpers compare whole messages
 * under the logger's mutex.
 */
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "core_engine/entity_system/entity_system.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/utilities/application_loop.h"
#include "core_engine/network/system_utilities.h"
#include "core_engine/platform/manual_clock.h"
#include "core_engine/platform/steamworks/steamworks_library.h"
#include "game_engine/core/client_base.h"
#include "tests/support/quiet_global_vars.h"
#include "tests/support/recording_logger.h"
#include "tests/support/temp_dir.h"

// A client on the engine's base: it counts its frames and registers the
// settings the base reads.
class TestClient : public ClientBase {
 public:
  void frame() override {
    // Counted before the base runs, so code called from within ClientBase::frame() already sees
    // the current frame included.
    ++frames;
    ClientBase::frame();
  }

  std::unique_ptr<GlobalVars> create_global_vars() override {
    auto vars = std::make_unique<QuietGlobalVars>();
    vars->set_int_var("cl_cpu_idle_time", 0, GlobalVars::VAR);
    vars->set_int_var("dbg_enable_cycle_debuggers", 0, GlobalVars::VAR);
    vars->set_int_var("net_fake_lag", 0, GlobalVars::VAR);
    vars->set_str_var("cl_sdb_path", "", GlobalVars::VAR);
    return vars;
  }

  int frames = 0;
};

// A started client on a manual clock, without Steam unless a test points
// the layer at a library before start(); the process-wide settings it
// changes go back afterwards.
class ClientFixture {
 public:
  explicit ClientFixture(const std::string& steam_library = std::string()) {
    SteamworksLibrary::get_instance().set_path_override(
        steam_library.empty() ? temp.file("no_steam/libsteam_api.so") : steam_library);
    client = std::make_unique<TestClient>();
    char program[] = "orvane";
    char* list[] = {program, nullptr};
    client->init(1, list);
    client->register_program_entity();
  }

  ~ClientFixture() {
    ApplicationLoop::destroy();
    // A test may end before the entity system or its manager entity exists, so both are checked
    // before the shutdown.
    if (client && client->get_entity_system() &&
        client->get_entity_system()->get_entity_manager_entity()) {
      client->shutdown_entity_system();
    }
    client.reset();
    set_extra_sleep(0);
    set_path_override("");
    SteamworksLibrary::get_instance().set_path_override("");
  }

  bool logged(const std::string& text) {
    std::lock_guard<std::mutex> hold(logger.calls_mutex);
    for (const auto& call : logger.calls) {
      if (call.message == text) return true;
    }
    return false;
  }

  int count_logged(const std::string& text) {
    std::lock_guard<std::mutex> hold(logger.calls_mutex);
    int n = 0;
    for (const auto& call : logger.calls) n += call.message == text ? 1 : 0;
    return n;
  }

  // Members are destroyed in reverse order, so these three are built before the client and outlive
  // it.
  ManualClock clock;
  RecordingLogger logger;
  TempDir temp;
  std::unique_ptr<TestClient> client;
};
