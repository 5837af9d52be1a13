/*
 * Keeps the level-of-detail factor and makes it reachable through a process-wide pointer. Changes
 * of two configuration variables recompute it silently, while the message handler stores a factor
 * and emits the signal. Listeners of `factor_changed` therefore hear of messages and not of
 * configuration changes.
 */
#include "game_engine/environment/lod_system.h"

#include "core_engine/entity_system/message.h"
#include "core_engine/misc/config/global_vars.h"
#include "game_engine/environment/environment_constants.h"

namespace {

const char* const kFactorVar = "vg_cluster_object_factor";
const char* const kEnabledVar = "vg_cluster_object_enabled";
const char* const kForceSm2Var = "vg_d3d9_force_sm2_shaders";
const char* const kDirectFactor = "co_system_factor";

float scaled_factor(GlobalVars& vars) {
  // The variable counts percent, so 50 gives 0.5.
  return static_cast<float>(vars.get_int_var(kFactorVar)) /
         environment_constants::kClusterObjectFactorScale;
}

}  // namespace

LodSystem* LodSystem::instance = nullptr;

LodSystem::LodSystem() {
  instance = this;
  GlobalVars* vars = GlobalVars::get_instance();
  if (!vars) return;
  // Without the variable the factor keeps its default of 1.0.
  if (vars->is_var(kFactorVar)) factor = scaled_factor(*vars);
  auto follow = [this](const char*) { update_from_settings(); };
  factor_connection = vars->get_variable_signal(kFactorVar).connect(follow);
  enabled_connection = vars->get_variable_signal(kEnabledVar).connect(follow);
}

LodSystem::~LodSystem() {
  // Both slots capture this and must not fire after destruction.
  factor_connection.disconnect();
  enabled_connection.disconnect();
  // Readers of the instance must not reach a dead entity.
  if (instance == this) instance = nullptr;
}

void LodSystem::register_message_handlers() {
  Entity::register_message_handlers();
  add_message_handler("set_lod_of_cluster_object_system", &LodSystem::on_set_lod);
}

void LodSystem::update_from_settings() {
  GlobalVars* vars = GlobalVars::get_instance();
  if (!vars) return;
  // A direct factor wins over the percentage: it is taken unscaled, and the two switches below are
  // not consulted.
  if (vars->is_var(kDirectFactor)) {
    factor = vars->get_float_var(kDirectFactor);
  } else if (vars->is_var(kFactorVar)) {
    const bool off = vars->get_int_var(kEnabledVar) == 0 || vars->get_int_var(kForceSm2Var) != 0;
    factor = off ? 0.0f : scaled_factor(*vars);
  }
}

void LodSystem::on_set_lod(Message* msg) {
  if (msg && msg->is_var(kDirectFactor)) factor = msg->get_float_var(kDirectFactor);
  // Emitted even when the message carries no factor; listeners then receive the current one again.
  factor_changed.emit(factor);
}

std::unique_ptr<Entity> make_lod_system() {
  return std::make_unique<LodSystem>();
}
