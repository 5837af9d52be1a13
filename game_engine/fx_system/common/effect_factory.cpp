/*
 * Keeps one loaded effect per resource id as a prototype and refuses effect types whose switch is
 * off. Registration makes an effect through create_by_type, loads it and files it in prototypes,
 * while index_by_resource maps the id to its place there. The switches are cached in three flags
 * that creation reads, so turning one off stops new effects of that type but leaves filed
 * prototypes in use.
 */
#include "game_engine/fx_system/common/effect_factory.h"

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/config/global_vars.h"
#include "game_engine/fx_system/interfaces/effect_creator_registry.h"

namespace Effect {

namespace {

bool switch_on(const char* name) {
  int value = 1;
  // An unregistered switch counts as its registered default, on.
  if (!GlobalVars::read_locked_int(name, value)) return true;
  return value != 0;
}

}  // namespace

EffectFactory::EffectFactory() {
  index_by_resource.max_load_factor(1.0f);
  read_switches();
  if (GlobalVars* vars = GlobalVars::get_instance()) {
    // A change of one switch rereads all three. hide drops the signal's argument, and the
    // trackable base disconnects the slots when the factory dies.
    for (const char* name : {kParticleSwitch, kMeshSwitch, kCompositeSwitch}) {
      vars->get_variable_signal(name).connect(
          sigc::hide(sigc::mem_fun(*this, &EffectFactory::read_switches)));
    }
  }
}

EffectFactory::~EffectFactory() = default;

void EffectFactory::read_switches() {
  particle_enabled = switch_on(kParticleSwitch);
  mesh_enabled = switch_on(kMeshSwitch);
  composite_enabled = switch_on(kCompositeSwitch);
}

CSPEffect EffectFactory::create_by_type(const std::string& type) {
  const bool allowed = (type == "mesh_fx" && mesh_enabled) ||
                       (type == "composite_fx" && composite_enabled) ||
                       (type == "particle_fx" && particle_enabled);
  if (!allowed) return {};
  return EffectCreatorRegistry::create(type, nullptr, -1);
}

int32_t EffectFactory::check_kind(const std::string& type) {
  if (type == "particle_fx" || type == "projectile") return 0;
  if (type == "info_billboard") return 2;
  if (type == "mesh_fx") return 3;
  if (type == "composite_fx") return 5;
  return kUnknownKind;
}

void EffectFactory::register_prototype(const std::string& type, int32_t resource_id,
                                       const DynamicDataStruct& description) {
  CSPEffect effect = create_by_type(type);
  if (!effect) return;
  if (!effect->load(description) || check_kind(type) == kUnknownKind) return;
  auto found = index_by_resource.find(resource_id);
  // A known id keeps its index: with ids 70 and 90 at 0 and 1, registering 70 again overwrites
  // prototypes[0] and leaves 90 alone.
  if (found != index_by_resource.end() && found->second != -1) {
    prototypes[static_cast<size_t>(found->second)] = effect;
    return;
  }
  index_by_resource[resource_id] = static_cast<int32_t>(prototypes.size());
  prototypes.push_back(effect);
}

CSPEffect EffectFactory::get_prototype(int32_t resource_id) const {
  auto found = index_by_resource.find(resource_id);
  if (found == index_by_resource.end() || found->second < 0) return {};
  return prototypes[static_cast<size_t>(found->second)];
}

void EffectFactory::clear() {
  index_by_resource.clear();
  // The effects are released when old leaves scope, after both members are empty, so code run by a
  // release finds no stale index.
  std::vector<CSPEffect> old;
  old.swap(prototypes);
}

}  // namespace Effect
