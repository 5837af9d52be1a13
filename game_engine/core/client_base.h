#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/misc/utilities/loop_client.h"
#include "core_engine/network/network_core.h"
#include "core_engine/platform/steamworks/steam_callback.h"
#include "core_engine/platform/stopwatch.h"

class CentralTimer;
class EntitySystem;
class GlobalVars;
class ProgramEntity;

// The engine side of the client application: the argument copy, the
// configuration, the central timer, the entity system with the "program"
// entity that carries quit and restart requests, the network core, the
// Steam hooks, the core of every frame, the entity system's shutdown and
// the machine token of the local database. The game's client derives from
// it and supplies its own steps. Main thread only.
class ClientBase : public LoopClient {
 public:
  static constexpr int32_t kBuildNumber = 40531;

  ClientBase();

  // Steam callbacks (while the Steam client runs), the cycle debuggers'
  // frame mark, the central timer, then the entity system's step.
  void frame() override;
  // Steam, the argument copy, the central timer, the configuration, the
  // entity system and the setting signals; then initialised. True.
  virtual bool init(int count, char** list);
  // Steam down, every named timer stopped, then the entity system, the
  // configuration and the central timer destroyed.
  virtual ~ClientBase();
  // Clears the initialised flag; the game's client shuts its parts down
  // first.
  virtual void shutdown();
  // The configuration registry of the client.
  virtual std::unique_ptr<GlobalVars> create_global_vars() = 0;
  // Kills "program", then shuts the entity system down.
  virtual void shutdown_entity_system();
  // "cl_cpu_idle_time", "dbg_enable_cycle_debuggers" and "net_fake_lag"
  // take effect; other names do nothing.
  virtual void on_variable_changed(const char* name);

  bool quit_requested() const override;
  bool restart_requested() const override;
  bool is_initialised() const { return initialised_; }

  // Registers the type "program" and creates "program":0. True.
  bool register_program_entity();
  // Reads the machine token from cl_sdb_path (made and stored when there
  // is none) and publishes it as the process's identity text.
  void open_local_database();

  const std::vector<std::string>& get_arguments() const { return arguments_; }
  // The account the run logs in with; a restart hands it on to the next run.
  void set_credentials(const std::string& account_name, const std::string& password);
  const std::string& get_account_name() const { return account_name_; }
  const std::string& get_password() const { return password_; }
  bool has_credentials() const { return !account_name_.empty() || !password_.empty(); }
  GlobalVars* get_global_vars() const { return global_vars_.get(); }
  EntitySystem* get_entity_system() const { return entity_system_.get(); }
  CentralTimer* get_central_timer() const { return central_timer_.get(); }
  NetworkCore& get_network_core() { return network_core_; }
  const Stopwatch& get_stopwatch() const { return stopwatch_; }

 protected:
  std::vector<std::string> arguments_;
  bool initialised_ = false;
  std::string account_name_;
  std::string password_;
  std::unique_ptr<GlobalVars> global_vars_;
  std::unique_ptr<EntitySystem> entity_system_;
  std::unique_ptr<CentralTimer> central_timer_;
  ProgramEntity* program_entity_ = nullptr;
  NetworkCore network_core_{1, true};
  Stopwatch stopwatch_{true};
  SteamCallback overlay_callback_;

 private:
  // The program entity went away: its flags are kept.
  void forget_program_entity();

  std::vector<sigc::connection> connections_;
  sigc::connection program_removed_;
  bool quit_seen_ = false;
  bool restart_seen_ = false;
};
