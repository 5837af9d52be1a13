#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <sigc++/sigc++.h>

#include "game_engine/fx_system/interfaces/i_effect.h"

class DynamicDataStruct;

namespace Effect {

// The effect manager's prototypes by EFFECT resource id, and the switches
// that decide which kinds the factory makes at all: "vg_enable_mesh_fx",
// "vg_enable_composite_fx" and "vg_enable_particle_fx" (non-zero: on; an
// unregistered one reads as on), read at construction and again whenever
// one of them changes. Kinds come from the creator registry. Main thread
// only.
class EffectFactory : public sigc::trackable {
 public:
  static constexpr const char* kMeshSwitch = "vg_enable_mesh_fx";
  static constexpr const char* kCompositeSwitch = "vg_enable_composite_fx";
  static constexpr const char* kParticleSwitch = "vg_enable_particle_fx";
  // The kind check's answer for a type it does not know.
  static constexpr int32_t kUnknownKind = 9;

  EffectFactory();
  ~EffectFactory();
  EffectFactory(const EffectFactory&) = delete;
  EffectFactory& operator=(const EffectFactory&) = delete;

  // A new effect of "mesh_fx", "composite_fx" or "particle_fx" with no
  // parent and id -1 while its switch is on; null otherwise.
  CSPEffect create_by_type(const std::string& type);
  // Builds a prototype of `type` loaded from `description` and files it
  // under `resource_id`, replacing an earlier one of the id. Nothing is
  // filed when the kind cannot be made or its load fails.
  void register_prototype(const std::string& type, int32_t resource_id,
                          const DynamicDataStruct& description);
  // Null for an id without prototype.
  CSPEffect get_prototype(int32_t resource_id) const;
  // Drops every prototype.
  void clear();
  size_t get_prototype_count() const { return prototypes.size(); }

  bool is_mesh_enabled() const { return mesh_enabled; }
  bool is_composite_enabled() const { return composite_enabled; }
  bool is_particle_enabled() const { return particle_enabled; }

  // The type-name kind check: kUnknownKind for a type no prototype may be.
  static int32_t check_kind(const std::string& type);

 private:
  void read_switches();

  std::unordered_map<int32_t, int32_t> index_by_resource;
  std::vector<CSPEffect> prototypes;
  bool particle_enabled = true;
  bool mesh_enabled = true;
  bool composite_enabled = true;
};

}  // namespace Effect
