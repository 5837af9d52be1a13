// The prototype factory: which kinds it makes under which switches, the
// switches followed at run time, prototypes filed, replaced and refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_engine/misc/config/global_vars.h"
#include "game_engine/fx_system/common/effect_factory.h"
#include "tests/game_engine/fx_system/common/fx_manager_fixture.h"

using Effect::EffectFactory;
using fx_manager_test::as_probe;
using fx_manager_test::ProbeCreators;
using fx_manager_test::record;

namespace {

// The label shows which registration a prototype came from. The record is made for particle_fx
// even when a test files it under another kind.
DynamicDataStruct labelled(const char* label) {
  DynamicDataStruct d = record("particle_fx");
  d.set_str_var("label", label);
  return d;
}

TEST(EffectFactoryTest, KindsFollowTheirSwitches) {
  // The factory is not handed the variables, so they are created before it and outlive it.
  GlobalVars vars;
  // All five kinds get a creator, so a refused beam_fx or projectile is the factory's own decision
  // and not the lack of a creator.
  ProbeCreators kinds({"mesh_fx", "composite_fx", "particle_fx", "beam_fx", "projectile"});
  EffectFactory factory;
  struct Case {
    const char* type;
    const char* variable;  // null: no switch
    bool made_when_on;
  };
  const std::vector<Case> cases = {
      {"mesh_fx", EffectFactory::kMeshSwitch, true},
      {"composite_fx", EffectFactory::kCompositeSwitch, true},
      {"particle_fx", EffectFactory::kParticleSwitch, true},
      {"beam_fx", nullptr, false},
      {"projectile", nullptr, false},
      {"", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // Unregistered switches read as on.
    Effect::CSPEffect made = factory.create_by_type(c.type);
    EXPECT_EQ(static_cast<bool>(made), c.made_when_on);
    if (made) {
      // A newly made effect belongs to nobody yet: its id is -1 and it has no parent.
      EXPECT_EQ(made->get_id(), -1);
      EXPECT_EQ(made->get_parent_effect(), nullptr);
    }
    if (!c.variable) continue;
    // Set after the factory was built, so the factory has to follow the change at run time.
    vars.set_int_var(c.variable, 0);
    EXPECT_FALSE(factory.create_by_type(c.type));
    // Any value other than 0 should switch the kind on, so 2 is tried instead of 1.
    vars.set_int_var(c.variable, 2);
    EXPECT_TRUE(factory.create_by_type(c.type));
  }
}

TEST(EffectFactoryTest, SwitchReadAtConstruction) {
  GlobalVars vars;
  ProbeCreators kinds({"particle_fx"});
  // Both calls come before the factory exists, so its constructor must pick up the value; no later
  // change will tell it.
  vars.set_int_var(EffectFactory::kParticleSwitch, 0, GlobalVars::VAR);
  vars.set_int_var(EffectFactory::kParticleSwitch, 0);
  EffectFactory factory;
  EXPECT_FALSE(factory.is_particle_enabled());
  // The mesh switch was never set and so reads as on.
  EXPECT_TRUE(factory.is_mesh_enabled());
  factory.register_prototype("particle_fx", 3, labelled("off"));
  EXPECT_FALSE(factory.get_prototype(3));
}

TEST(EffectFactoryTest, SwitchingOffKeepsPrototypes) {
  GlobalVars vars;
  ProbeCreators kinds({"particle_fx"});
  EffectFactory factory;
  factory.register_prototype("particle_fx", 3, labelled("kept"));
  // Switching off stops new registrations but does not drop what is filed: id 3 stays and id 4 is
  // refused.
  vars.set_int_var(EffectFactory::kParticleSwitch, 0);
  factory.register_prototype("particle_fx", 4, labelled("refused"));
  EXPECT_EQ(as_probe(factory.get_prototype(3).get())->label, "kept");
  EXPECT_FALSE(factory.get_prototype(4));
}

TEST(EffectFactoryTest, PrototypesFiledReplacedAndRefused) {
  GlobalVars vars;
  ProbeCreators kinds({"particle_fx", "mesh_fx"});
  EffectFactory factory;
  factory.register_prototype("particle_fx", 10, labelled("a"));
  factory.register_prototype("mesh_fx", 11, labelled("b"));
  factory.register_prototype("particle_fx", 10, labelled("c"));
  // Three registrations leave two prototypes, because the third reuses id 10 and replaces "a" with
  // "c".
  EXPECT_EQ(factory.get_prototype_count(), 2u);
  EXPECT_EQ(as_probe(factory.get_prototype(10).get())->label, "c");
  EXPECT_EQ(as_probe(factory.get_prototype(11).get())->label, "b");
  // A failed load files nothing and keeps what the id had.
  DynamicDataStruct broken = labelled("d");
  broken.set_int_var("fail_load", 1);
  // The same failing record is tried on a taken id and on a free one, as the first must keep "c"
  // and the second must stay empty.
  factory.register_prototype("particle_fx", 10, broken);
  factory.register_prototype("particle_fx", 12, broken);
  // No creator was set up for this kind, so nothing can be filed under 13.
  factory.register_prototype("light_fx", 13, labelled("e"));
  EXPECT_EQ(as_probe(factory.get_prototype(10).get())->label, "c");
  EXPECT_FALSE(factory.get_prototype(12));
  EXPECT_FALSE(factory.get_prototype(13));
  EXPECT_FALSE(factory.get_prototype(-1));
  factory.clear();
  EXPECT_FALSE(factory.get_prototype(10));
  EXPECT_EQ(factory.get_prototype_count(), 0u);
}

TEST(EffectFactoryTest, KindCheck) {
  // Names must match exactly, including case: "Mesh_fx" gets 9 like the empty name, and so does
  // beam_fx. Two names may share a number, as particle_fx and projectile do.
  const std::vector<std::pair<const char*, int32_t>> cases = {
      {"particle_fx", 0},
      {"projectile", 0},
      {"info_billboard", 2},
      {"mesh_fx", 3},
      {"composite_fx", 5},
      {"beam_fx", 9},
      {"", 9},
      {"Mesh_fx", 9},
  };
  for (const auto& [type, kind] : cases) EXPECT_EQ(EffectFactory::check_kind(type), kind) << type;
}

}  // namespace
