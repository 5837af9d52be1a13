/*
 * Builds the client's engine parts in order, drives them once per frame and takes them down again.
 * init must come before register_program_entity, which needs the entity system. From then on frame
 * pumps Steam, timers and entities, while setting changes arrive through signals and end in
 * on_variable_changed. Quit and restart requests are read from the program entity while it exists,
 * and from two saved flags afterwards.
 */
#include "game_engine/core/client_base.h"

#include <algorithm>

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/entity_system.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/misc/timers/cycle_debugger.h"
#include "core_engine/misc/timers/timer_manager.h"
#include "core_engine/network/system_utilities.h"
#include "core_engine/platform/steamworks/steamworks_library.h"
#include "game_engine/core/local_database.h"
#include "game_engine/core/program_entity.h"

namespace {
const char* const kModule = "ClientBase";
const char* const kSource = "game_engine/core/client_base";
// Steam's bottom-right corner.
constexpr int32_t kOverlayBottomRight = 3;

// Measures the central timer's share of every frame.
CycleDebugger central_timer_probe("central_timer");

// Each name here needs its branch in on_variable_changed; without one the signal is connected but
// has no effect.
const char* const kWatchedSettings[] = {"cl_cpu_idle_time", "dbg_enable_cycle_debuggers",
                                        "net_fake_lag"};
}  // namespace

ClientBase::ClientBase()
    : overlay_callback_(kSteamOverlayActivatedId, [](const void*, uint32_t) {}) {
  overlay_callback_.register_callback();
}

ClientBase::~ClientBase() {
  SteamworksLibrary::get_instance().shutdown();
  if (TimerManager* timers = TimerManager::get_instance()) timers->clear();
  // The slots capture `this` and read the configuration, so they are cut before either goes away.
  for (sigc::connection& c : connections_) c.disconnect();
  program_removed_.disconnect();
  program_entity_ = nullptr;
  // The explicit resets fix the order: left to the members' reverse declaration order, the central
  // timer would be destroyed before the entity system.
  entity_system_.reset();
  global_vars_.reset();
  central_timer_.reset();
  overlay_callback_.unregister_callback();
}

bool ClientBase::init(int count, char** list) {
  SteamworksLibrary& steam = SteamworksLibrary::get_instance();
  steam.init();
  steam.set_overlay_notification_position(kOverlayBottomRight);

  for (int i = 0; i < count && list; ++i) arguments_.emplace_back(list[i] ? list[i] : "");

  central_timer_ = std::make_unique<CentralTimer>("");
  central_timer_->set_thread_safe(false);
  global_vars_ = create_global_vars();
  entity_system_ = std::make_unique<EntitySystem>();
  if (global_vars_) {
    for (const char* name : kWatchedSettings) {
      // The slot keeps only the pointer `name`, which is valid because it points to a string
      // literal. The signal's own argument is ignored; the value is read back from the
      // configuration.
      connections_.push_back(global_vars_->get_variable_signal(name).connect(
          [this, name](const char*) { on_variable_changed(name); }));
    }
  }
  initialised_ = true;
  return true;
}

void ClientBase::set_credentials(const std::string& account_name, const std::string& password) {
  account_name_ = account_name;
  password_ = password;
}

void ClientBase::shutdown() {
  initialised_ = false;
}

bool ClientBase::register_program_entity() {
  EntityManager* manager = entity_system_ ? entity_system_->get_entity_manager() : nullptr;
  if (!manager) return true;
  manager->register_entity_type("program", &make_program_entity);
  // A result of 0 counts as success here. On any other result the pointer stays null and
  // quit_requested falls back to the saved flag.
  if (manager->initialize_entity("program", 0, "program", nullptr) == 0) {
    program_entity_ = dynamic_cast<ProgramEntity*>(manager->get_entity("program", 0));
    if (program_entity_) {
      program_removed_ = program_entity_->removal_signal().connect(
          [this](const std::string&, int32_t) { forget_program_entity(); });
    }
  }
  log_message("Client build: " + std::to_string(kBuildNumber), kModule, Logger::INFO, kSource,
              __LINE__);
  return true;
}

void ClientBase::frame() {
  SteamworksLibrary& steam = SteamworksLibrary::get_instance();
  if (steam.is_steam_running()) steam.run_callbacks();
  CycleDebugger::new_frame();
  if (central_timer_) {
    central_timer_probe.begin();
    central_timer_->update();
    central_timer_probe.end();
  }
  if (entity_system_) entity_system_->update();
}

void ClientBase::shutdown_entity_system() {
  if (!entity_system_) return;
  if (EntityManager* manager = entity_system_->get_entity_manager(); manager && program_entity_) {
    // Saves the flags and disconnects the removal signal first, so the kill below cannot call back
    // into this object.
    forget_program_entity();
    manager->kill_entity("program", 0);
  }
  entity_system_->shutdown();
}

void ClientBase::on_variable_changed(const char* name) {
  if (!name || !global_vars_) return;
  const std::string setting = name;
  if (setting == "cl_cpu_idle_time") {
    set_extra_sleep(global_vars_->get_int_var(name));
  } else if (setting == "dbg_enable_cycle_debuggers") {
    CycleDebugger::set_enabled(global_vars_->get_int_var(name) != 0);
  } else if (setting == "net_fake_lag") {
    // Negative delays are cut to zero: -50 is stored as 0, 120 as 120.
    network_core_.artificial_delay.store(std::max(0, global_vars_->get_int_var(name)));
  }
}

bool ClientBase::quit_requested() const {
  return program_entity_ ? program_entity_->is_quit_requested() : quit_seen_;
}

bool ClientBase::restart_requested() const {
  return program_entity_ ? program_entity_->is_restart_requested() : restart_seen_;
}

// The flags must be copied before the pointer is dropped, or a quit requested just before the
// removal would be lost to the main loop. A second call returns at once and keeps them.
void ClientBase::forget_program_entity() {
  if (!program_entity_) return;
  quit_seen_ = program_entity_->is_quit_requested();
  restart_seen_ = program_entity_->is_restart_requested();
  program_removed_.disconnect();
  program_entity_ = nullptr;
}

void ClientBase::open_local_database() {
  const std::string folder =
      global_vars_ ? global_vars_->get_str_var("cl_sdb_path") : std::string();
  set_path_override(LocalDatabase::load_machine_token(folder));
}
