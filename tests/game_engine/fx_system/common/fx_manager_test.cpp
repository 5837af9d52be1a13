// The effect manager in a running entity system: ids, the release list,
// the tick and its idle gap on the central timer, disabled effects, a
// second manager, the creating paths and their failures, the light of a
// description, the library table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/entity_system/message.h"
#include "core_engine/math/volumes/sphere_volume.h"
#include "core_engine/scene/visual/nodes/light_node.h"
#include "core_engine/scene/visual/nodes/light_volume_node.h"
#include "game_engine/fx_system/interfaces/effect_library.h"
#include "game_engine/fx_system/interfaces/effect_node.h"
#include "tests/game_engine/fx_system/common/fx_manager_fixture.h"

using Effect::CSPEffect;
using Effect::FXManager;
using fx_manager_test::as_probe;
using fx_manager_test::effect_log;
using fx_manager_test::FXManagerTest;
using fx_manager_test::ProbeCreators;
using fx_manager_test::ProbeEffect;
using fx_manager_test::record;

namespace {

// Exercises the effect manager inside a small entity system with a hand-driven clock, using probe
// effects that record their starts, ticks and destruction. Effects enter either ready-made or
// through descriptions, names and resource ids, and leave by a kill, by finishing or with the
// manager itself. A killed effect is out of the registry at once but stays on a release list until
// the next tick, so many checks depend on how many ticks have run. Probe creators and one-name
// libraries are filed per test, because the creating paths answer -1 without them. Log checks
// first empty the recorder, since reading it also clears it.
CSPEffect probe() {
  return ProbeEffect::make(nullptr, -1);
}

// Registers and starts a probe as the creating paths do; its id.
int32_t add_started(FXManager& manager) {
  // The local reference ends with this function, so afterwards the manager alone keeps the effect
  // alive. Adding does not set the id or start the effect, hence the two separate calls.
  CSPEffect effect = probe();
  const int32_t id = manager.add_effect(effect);
  effect->set_id(id);
  effect->start(Effect::CSPReferencePoint(), nullptr, 0.0f);
  return id;
}

// The line the probe's destructor will log. It needs the serial, so it has to be built while the
// effect still exists.
std::string destroyed(const CSPEffect& effect) {
  return "destroy " + std::to_string(effect->get_serial());
}

// A library that knows one name.
class OneNameLibrary : public Effect::EffectLibrary {
 public:
  explicit OneNameLibrary(std::string known) : EffectLibrary("test_library.xml", 0), name(known) {}
  bool load() override {
    ++loads;
    return true;
  }
  bool save() override {
    ++saves;
    return true;
  }
  // An unknown name gives an empty pointer, which lets the manager fall back to the default kind.
  // The label tells library effects from those made by a filed creator, whose label stays empty.
  CSPEffect create_effect(const std::string& wanted, Effect::IEffect* parent, int32_t id) override {
    if (wanted != name) return {};
    CSPEffect made = ProbeEffect::make(parent, id);
    as_probe(made.get())->label = "library";
    return made;
  }
  std::string name;
  int loads = 0;
  int saves = 0;
};

TEST_F(FXManagerTest, IdsGrowAndAreNeverReused) {
  int32_t last = -1;
  for (int i = 0; i < 10000; ++i) {
    const int32_t id = manager->add_effect(probe());
    ASSERT_GT(id, last);
    last = id;
    // Keeps every third effect, i = 0, 3, ... 9999, which makes the 3334 registered at the end.
    if (i % 3 != 0) manager->kill_effect(id);
    // Ticks along the way empty the release list, so the growing ids are checked while earlier
    // effects have really gone.
    if (i % 500 == 0) tick_after(33);
  }
  EXPECT_EQ(last, 9999);
  EXPECT_EQ(manager->get_registered_count(), 3334u);
}

TEST_F(FXManagerTest, EffectKilledDuringATickGoesAtTheStartOfTheNext) {
  CSPEffect victim = probe();
  const int32_t victim_id = add_started(*manager);
  (void)victim_id;
  const int32_t killer_id = add_started(*manager);
  // The victim gets id 2, after a bystander with id 0 and the killer with id 1.
  const int32_t target = manager->add_effect(victim);
  victim->set_id(target);
  victim->start(Effect::CSPReferencePoint(), nullptr, 0.0f);
  auto* killer = as_probe(manager->get_effect(killer_id));
  killer->on_process = [&](ProbeEffect& self) {
    // This kill comes while the manager is processing its effects, so the target may not be
    // destroyed on the spot.
    manager->kill_effect(target);
    self.on_process = nullptr;
  };
  const std::string victim_gone = destroyed(victim);
  // Without dropping the test's own reference the victim would outlive the release and never log
  // its end.
  victim = {};
  tick_after(33);
  EXPECT_EQ(std::count(effect_log().begin(), effect_log().end(), victim_gone), 0);
  // Right after the tick the victim can't be found by id, yet the release list still holds it and
  // no destruction is logged.
  EXPECT_EQ(manager->get_effect(target), nullptr);
  EXPECT_EQ(manager->get_release_count(), 1u);
  // With an empty log, the first entry after the next tick shows what that tick did first.
  effect_log().clear();
  tick_after(33);
  // Released once, before anything of the next tick ran.
  ASSERT_FALSE(effect_log().empty());
  EXPECT_EQ(effect_log().front(), victim_gone);
  EXPECT_EQ(std::count(effect_log().begin(), effect_log().end(), victim_gone), 1);
  EXPECT_EQ(manager->get_release_count(), 0u);
}

TEST_F(FXManagerTest, FinishedEffectsLeaveAndNullEntriesAreCounted) {
  const int32_t id = add_started(*manager);
  as_probe(manager->get_effect(id))->finished = true;
  manager->add_effect(CSPEffect());
  manager->add_effect(CSPEffect());
  // Drops messages from the setup so that the search below sees those of the tick.
  logger.take();
  tick_after(33);
  EXPECT_EQ(manager->get_effect(id), nullptr);
  EXPECT_EQ(manager->get_last_null_count(), 2u);
  bool seen = false;
  for (const auto& call : logger.take()) {
    if (call.message == "Null FX Found: 2") {
      seen = true;
      EXPECT_EQ(call.module, "Effects");
      EXPECT_EQ(call.level, 0);
    }
  }
  EXPECT_TRUE(seen);
  // Three entries less the finished one: null entries are counted and reported but stay
  // registered.
  EXPECT_EQ(manager->get_registered_count(), 2u);
}

TEST_F(FXManagerTest, UnknownIdsChangeNothing) {
  const int32_t id = add_started(*manager);
  auto* effect = as_probe(manager->get_effect(id));
  // Two negative ids, the first id not yet given out and the largest possible one.
  for (const int32_t unknown : {-1, -7, id + 1, std::numeric_limits<int32_t>::max()}) {
    SCOPED_TRACE(unknown);
    manager->kill_effect(unknown);
    manager->stop_emitting_and_die(unknown);
    manager->update_effect(unknown, record("x"));
    EXPECT_EQ(manager->get_effect(unknown), nullptr);
    EXPECT_EQ(manager->get_effect_duration(unknown), 0);
    // The calls above may have logged too; clearing here ties the next check to the action alone.
    logger.take();
    manager->execute_action(unknown, record("x"));
    // The result holds one module name per matching message, so a list of one also proves that it
    // was logged once.
    EXPECT_EQ(logged("Try to execute an action on an unexisting effect\n"),
              std::vector<std::string>{"FXManager"});
  }
  EXPECT_EQ(manager->get_registered_count(), 1u);
  EXPECT_EQ(manager->get_release_count(), 0u);
  EXPECT_EQ(effect->stops, 0);
  EXPECT_EQ(effect->actions, 0);
}

TEST_F(FXManagerTest, IdOperationsReachTheEffect) {
  const int32_t id = add_started(*manager);
  auto* effect = as_probe(manager->get_effect(id));
  effect->duration = 1234;
  EXPECT_EQ(manager->get_effect_duration(id), 1234);
  manager->execute_action(id, record("x"));
  EXPECT_EQ(effect->actions, 1);
  manager->reload_effects();
  EXPECT_EQ(effect->reloads, 1);
  manager->stop_emitting_and_die(id);
  EXPECT_EQ(effect->stops, 1);
  // Asking an effect to stop leaves it registered; it goes when it reports that it has finished,
  // or when it is killed.
  EXPECT_EQ(manager->get_effect(id), effect);
  manager->kill_effect(id);
  // A kill also tells the effect to stop, hence the second count. Reading the pointer is still
  // valid because the release list holds the effect until the next tick.
  EXPECT_EQ(effect->stops, 2);
  EXPECT_EQ(manager->get_effect(id), nullptr);
}

TEST_F(FXManagerTest, DisabledManagerCreatesNothingAndKeepsUpdating) {
  ProbeCreators kinds({"projectile", "particle_fx", "trail_fx", "beam_fx", "light_fx"});
  manager->set_library(FXManager::kTrailLibrary, std::make_unique<OneNameLibrary>("trail_a"));
  manager->set_library(FXManager::kBeamLibrary, std::make_unique<OneNameLibrary>("beam_a"));
  manager->set_library(FXManager::kLightLibrary, std::make_unique<OneNameLibrary>("light_a"));
  // Lights need a rendering quality of 3, and the light row must succeed in the second pass.
  vars.set_int_var("vg_rendering_quality", 3);
  // Files a prototype under 77, so the calls by resource id can answer at once when enabled.
  manager->update_fx_from_editor("particle_fx", 77, record("particle_fx"));
  const int32_t running = add_started(*manager);
  manager->set_effects_enabled(false);
  EXPECT_FALSE(manager->are_effects_enabled());
  const auto rp = point();
  // The table runs twice, disabled and then enabled. The second pass shows that the -1 answers
  // came from the switch and not from a missing library, kind or prototype.
  const std::vector<std::pair<const char*, std::function<int32_t()>>> calls = {
      {"effect", [&] { return manager->add_effect(probe()); }},
      {"description", [&] { return manager->add_effect(record("projectile"), nullptr); }},
      {"resource id", [&] { return manager->add_effect(77, nullptr, rp, nullptr, 0.0f); }},
      {"trail name", [&] { return manager->add_effect("trail_a", nullptr, rp, nullptr, 0.0f); }},
      {"light name", [&] { return manager->add_effect("light_a", nullptr, rp, nullptr, 0.0f); }},
      {"from", [&] { return manager->add_effect_from(77, rp); }},
      {"test trail", [&] { return manager->add_test_effect("tfx", nullptr, rp, nullptr, 0.0f); }},
      {"test beam", [&] { return manager->add_test_effect("beam_fx", nullptr, rp, nullptr, 0.f); }},
      {"beam", [&] { return manager->test_beam("beam_a", rp, rp); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(), -1);
  }
  EXPECT_EQ(manager->get_registered_count(), 1u);
  tick_after(33);
  tick_after(33);
  // Disabling blocks new effects but the running one still gets both ticks, each with its 33 ms.
  EXPECT_EQ(as_probe(manager->get_effect(running))->processed, (std::vector<float>{33, 33}));
  // Once enabled again every path gives an id.
  manager->set_effects_enabled(true);
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    EXPECT_GE(call(), 0);
  }
}

TEST_F(FXManagerTest, DescriptionsTakeOnlyProjectilesAndBillboards) {
  // The two refused kinds are filed as well, so their -1 comes from the manager's choice of types
  // and not from a missing creator.
  ProbeCreators kinds({"projectile", "info_billboard", "mesh_fx", "particle_fx"});
  DynamicDataStruct numeric;
  numeric.set_int_var("effect_type", 3);
  DynamicDataStruct failing_load = record("projectile");
  failing_load.set_int_var("fail_load", 1);
  DynamicDataStruct failing_start = record("info_billboard");
  failing_start.set_int_var("fail_start", 1);
  struct Case {
    const char* name;
    DynamicDataStruct description;
    bool made;
  };
  const std::vector<Case> cases = {
      {"projectile", record("projectile"), true},
      {"info billboard", record("info_billboard"), true},
      {"mesh effect", record("mesh_fx"), false},
      {"particle effect", record("particle_fx"), false},
      {"no type", DynamicDataStruct(), false},
      {"type not a text", numeric, false},
      {"load fails", failing_load, false},
      {"start fails", failing_start, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Successful rows leave their effects behind, so each row compares with the count just before
    // it.
    const size_t before = manager->get_registered_count();
    const int32_t id = manager->add_effect(c.description, nullptr);
    EXPECT_EQ(id >= 0, c.made);
    EXPECT_EQ(manager->get_registered_count(), before + (c.made ? 1 : 0));
    if (c.made) {
      EXPECT_EQ(manager->get_effect(id)->get_id(), id);
    }
  }
}

TEST_F(FXManagerTest, NamesReachTheirLibraryOrTheDefaultKind) {
  ProbeCreators kinds({"trail_fx", "light_fx", "beam_fx"});
  const auto rp = point();
  // Without the libraries there is no trail or light.
  EXPECT_EQ(manager->add_effect("trail_a", nullptr, rp, nullptr, 0.0f), -1);
  manager->set_library(FXManager::kTrailLibrary, std::make_unique<OneNameLibrary>("trail_a"));
  manager->set_library(FXManager::kLightLibrary, std::make_unique<OneNameLibrary>("light_a"));
  manager->set_library(FXManager::kBeamLibrary, std::make_unique<OneNameLibrary>("beam_a"));
  vars.set_int_var("vg_rendering_quality", 3);
  struct Case {
    const char* name;
    std::function<int32_t()> call;
    const char* label;  // null: -1
  };
  // Names the library knows give the label "library"; my_tfx, x_lfx and other are unknown to it
  // and give a probe with an empty label. Rows with a null label expect -1: a missing point or
  // target, or a name that leads nowhere.
  const std::vector<Case> cases = {
      {"library trail", [&] { return manager->add_effect("trail_a", nullptr, rp, nullptr, 5.f); },
       "library"},
      {"default trail", [&] { return manager->add_effect("my_tfx", nullptr, rp, nullptr, 0.f); },
       ""},
      {"trail without point",
       [&] { return manager->add_effect("trail_a", nullptr, {}, nullptr, 0.f); }, nullptr},
      {"library light", [&] { return manager->add_effect("light_a", nullptr, rp, nullptr, 0.f); },
       "library"},
      {"default light", [&] { return manager->add_effect("x_lfx", nullptr, rp, nullptr, 0.f); },
       ""},
      {"test trail", [&] { return manager->add_test_effect("trail_a", nullptr, rp, nullptr, 9.f); },
       "library"},
      {"test default beam",
       [&] { return manager->add_test_effect("beam_fx", nullptr, rp, nullptr, 0.f); }, ""},
      {"test other", [&] { return manager->add_test_effect("spark", nullptr, rp, nullptr, 0.f); },
       nullptr},
      {"test without point",
       [&] { return manager->add_test_effect("beam_fx", nullptr, {}, nullptr, 0.f); }, nullptr},
      {"library beam", [&] { return manager->test_beam("beam_a", rp, rp); }, "library"},
      {"default beam", [&] { return manager->test_beam("other", rp, rp); }, ""},
      {"beam without target", [&] { return manager->test_beam("beam_a", rp, {}); }, nullptr},
      {"unknown resource name",
       [&] { return manager->add_effect("no such effect", nullptr, rp, nullptr, 0.f); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t id = c.call();
    if (!c.label) {
      EXPECT_EQ(id, -1);
      continue;
    }
    ASSERT_GE(id, 0);
    auto* made = as_probe(manager->get_effect(id));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->label, c.label);
    EXPECT_EQ(made->get_id(), id);
    // A second start would go unnoticed in the label and the id, so the count is checked too.
    EXPECT_EQ(made->starts, 1);
  }
  // The add_test_effect float is not an offset.
  const int32_t test_id = manager->add_test_effect("trail_a", nullptr, rp, nullptr, 9.f);
  // The probe's offset begins at -1, so 0 proves that start ran and that the 9 did not reach it.
  EXPECT_EQ(as_probe(manager->get_effect(test_id))->start_offset, 0.0f);
}

TEST_F(FXManagerTest, SettingsCloseTheirPaths) {
  ProbeCreators kinds({"trail_fx", "light_fx", "beam_fx"});
  manager->set_library(FXManager::kTrailLibrary, std::make_unique<OneNameLibrary>("t"));
  manager->set_library(FXManager::kLightLibrary, std::make_unique<OneNameLibrary>("l"));
  manager->set_library(FXManager::kBeamLibrary, std::make_unique<OneNameLibrary>("b"));
  const auto rp = point();
  struct Case {
    const char* variable;
    int value;
    std::function<int32_t()> call;
    bool made;
  };
  // Each setting is tried with a closing and then an opening value while the call stays the same,
  // so the setting alone decides the answer. For lights the border lies between quality 2 and 3.
  // The names trail and light are unknown to their libraries and end in the default kinds.
  const std::vector<Case> cases = {
      {"vg_enable_trail", 0, [&] { return manager->add_effect("trail", nullptr, rp, nullptr, 0); },
       false},
      {"vg_enable_trail", 1, [&] { return manager->add_effect("trail", nullptr, rp, nullptr, 0); },
       true},
      {"vg_rendering_quality", 2,
       [&] { return manager->add_effect("light", nullptr, rp, nullptr, 0); }, false},
      {"vg_rendering_quality", 3,
       [&] { return manager->add_effect("light", nullptr, rp, nullptr, 0); }, true},
      {"vg_enable_beams", 0, [&] { return manager->test_beam("b", rp, rp); }, false},
      {"vg_enable_beams", 1, [&] { return manager->test_beam("b", rp, rp); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + " " + std::to_string(c.value));
    vars.set_int_var(c.variable, c.value);
    EXPECT_EQ(c.call() >= 0, c.made);
  }
}

// The reverse of having kinds without libraries: both libraries are set, but they don't know the
// names and no creator is filed for the default kind, so nothing can be made.
TEST_F(FXManagerTest, NoKindFiledAnswersMinusOne) {
  manager->set_library(FXManager::kTrailLibrary, std::make_unique<OneNameLibrary>("t"));
  manager->set_library(FXManager::kBeamLibrary, std::make_unique<OneNameLibrary>("b"));
  const auto rp = point();
  EXPECT_EQ(manager->add_effect("other_trail", nullptr, rp, nullptr, 0), -1);
  EXPECT_EQ(manager->add_test_effect("beam_fx", nullptr, rp, nullptr, 0), -1);
  EXPECT_EQ(manager->test_beam("x", rp, rp), -1);
  EXPECT_EQ(manager->get_registered_count(), 0u);
}

TEST_F(FXManagerTest, FailedStartsAreRemoved) {
  ProbeCreators kinds({"beam_fx"});
  manager->set_library(FXManager::kBeamLibrary, std::make_unique<OneNameLibrary>("b"));
  const auto rp = point();
  DynamicDataStruct fail;
  fail.set_int_var("fail_start", 1);
  EXPECT_EQ(manager->add_test_effect("beam_fx", &fail, rp, nullptr, 0), -1);
  EXPECT_EQ(manager->get_registered_count(), 0u);
  // The effect was registered before its start failed, so it leaves like a killed one, through the
  // release list.
  EXPECT_EQ(manager->get_release_count(), 1u);
}

TEST_F(FXManagerTest, LibrariesLoadAndSaveInSlotOrder) {
  auto* beams = new OneNameLibrary("b");
  auto* lights = new OneNameLibrary("l");
  // Ownership passes to the manager. The raw pointers stay usable for reading the counters as long
  // as the libraries remain in their slots.
  manager->set_library(FXManager::kBeamLibrary, std::unique_ptr<Effect::EffectLibrary>(beams));
  manager->set_library(FXManager::kLightLibrary, std::unique_ptr<Effect::EffectLibrary>(lights));
  // The count is one past the last slot; a library offered there is not kept, and asking for it
  // gives null.
  manager->set_library(FXManager::kLibraryCount, std::make_unique<OneNameLibrary>("ignored"));
  manager->load_effect_libraries();
  manager->save_effect_libraries();
  EXPECT_EQ(beams->loads, 1);
  EXPECT_EQ(lights->saves, 1);
  EXPECT_EQ(manager->get_library(FXManager::kBeamLibrary), beams);
  EXPECT_EQ(manager->get_library(FXManager::kLibraryCount), nullptr);
  EXPECT_EQ(manager->get_library(0), nullptr);
}

TEST_F(FXManagerTest, BeamsNeedTheSettingAndShaderLevel) {
  // No renderer here: no beams, whatever the setting.
  vars.set_int_var("vg_enable_beams", 1);
  // Under this setting test_beam still hands out ids, so a false answer here does not mean that
  // beam creation is closed.
  EXPECT_FALSE(manager->has_beam_fx());
}

TEST_F(FXManagerTest, TimerTicksEvery33Milliseconds) {
  const int32_t id = add_started(*manager);
  manager->get_timer().start();
  // 330 steps of 1 ms bring ticks at 33, 66 and so on, with the tenth on the very last step.
  run_ms(33 * 10);
  auto* effect = as_probe(manager->get_effect(id));
  EXPECT_EQ(effect->processed, std::vector<float>(10, 33.0f));
  EXPECT_EQ(manager->get_tick_counter(), 10u);
  EXPECT_EQ(manager->get_effect_count_snapshot(), 1u);
}

TEST_F(FXManagerTest, IdleGapsBelowTheLimitReachTheNextEffect) {
  struct Case {
    const char* name;
    int64_t idle_ms;  // before the effect is added
    float first;      // what its first tick hands it
  };
  // Ticks fall every 33 ms. Added at 190 ms, the effect's first tick at
  // 198 ms hands it the whole gap; added at 240 ms, the gap was dropped by
  // the tick at 231 ms and the tick at 264 ms hands it 33 ms, not 264.
  const std::vector<Case> cases = {
      {"short gap carried", 190, 198.0f},
      {"long gap dropped", 240, 33.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row needs a manager whose timer has not run yet, so the entity system is rebuilt. The
    // clock is not set back; the row's times count from the start of the new timer.
    TearDown();
    SetUp();
    manager->get_timer().start();
    run_ms(c.idle_ms);
    const int32_t id = add_started(*manager);
    // A stretch of 33 ms holds one tick wherever it begins: 190 to 223 contains 198, and 240 to
    // 273 contains 264.
    run_ms(33);
    auto* effect = as_probe(manager->get_effect(id));
    // Calling front on an empty vector is undefined, so the test must stop here if no tick came.
    ASSERT_FALSE(effect->processed.empty());
    EXPECT_FLOAT_EQ(effect->processed.front(), c.first);
  }
}

TEST_F(FXManagerTest, SecondManagerLogsOnceAndIsGone) {
  logger.take();
  // SetUp has already made instance 0; this adds another of the same type under instance 1. The
  // message is expected before any further frame has run.
  entities->initialize_entity(FXManager::kEntityType, 1, FXManager::kEntityType, nullptr);
  EXPECT_EQ(logged("Multiple instances of FXManager\n"), std::vector<std::string>{"FXManager"});
  // Its creation notification asked for the removal; the next frame does it.
  EXPECT_NE(entities->get_entity(FXManager::kEntityType, 1), nullptr);
  frame();
  EXPECT_EQ(entities->get_entity(FXManager::kEntityType, 1), nullptr);
  EXPECT_EQ(FXManager::get_fx_manager(), manager);
  EXPECT_EQ(entities->get_entity(FXManager::kEntityType, 0), manager);
}

TEST_F(FXManagerTest, KilledManagerLetsGoOfItsEffects) {
  ProbeCreators kinds({"particle_fx"});
  manager->update_fx_from_editor("particle_fx", 5, record("particle_fx"));
  add_started(*manager);
  manager->kill_effect(add_started(*manager));
  const int32_t live = Effect::IEffect::get_live_count();
  // The prototype under 5, the running effect and the killed one still waiting on the release
  // list. All three holders must let go when the manager ends.
  EXPECT_EQ(live, 3);
  entities->kill_entity(FXManager::kEntityType, 0);
  // The removal is carried out in this update. The fixture's manager pointer is dangling from here
  // on.
  system->update();
  EXPECT_EQ(Effect::IEffect::get_live_count(), 0);
  EXPECT_EQ(Effect::IFXManager::get_instance(), nullptr);
}

TEST_F(FXManagerTest, LightHangsUnderTheEffectNode) {
  ProbeCreators kinds({"projectile"});
  DynamicDataStruct lit = record("projectile");
  lit.set_bool_var("light", true);
  lit.set_float_var("light_range", 3.0f);
  lit.set_float_var("light_range_start", 2.0f);
  lit.set_float_var("light_intensity", 0.5f);
  lit.set_float_var("light_color_g", 0.25f);
  lit.set_int_var("light_flickering_texture", 900);
  lit.set_float_var("light_flickering_speed", 4.0f);
  // Keeps all the light values and turns off just the flag, so the missing light is due to the
  // flag alone.
  DynamicDataStruct plain = lit;
  plain.set_bool_var("light", false);
  // A range that is not a number and a negative start must not reach the light, which takes the
  // default range instead. Without a texture it does not flicker, although a speed is still given.
  DynamicDataStruct hostile = lit;
  hostile.set_float_var("light_range", std::nanf(""));
  hostile.set_float_var("light_range_start", -8.0f);
  hostile.delete_var("light_flickering_texture");
  struct Case {
    const char* name;
    DynamicDataStruct description;
    bool light;
    float radius;
    bool flickering;
  };
  // The radius is the sum of range and start range: 3 + 2 = 5 in the first row.
  const std::vector<Case> cases = {
      {"light", lit, true, 5.0f, true},
      {"light off", plain, false, 0, false},
      {"bad numbers", hostile, true, FXManager::kDefaultLightRange, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t id = manager->add_effect(c.description, nullptr);
    ASSERT_GE(id, 0);
    // The probe attaches its node in start because the fixture has given the manager a scene
    // graph.
    Effect::EffectNode* node = manager->get_effect(id)->get_node();
    ASSERT_NE(node, nullptr);
    Scene::LightNode* light = nullptr;
    for (Scene::Node* child : node->get_children()) {
      if (auto* found = dynamic_cast<Scene::LightNode*>(child)) light = found;
    }
    ASSERT_EQ(light != nullptr, c.light);
    if (!light) continue;
    const Light& l = light->get_light();
    EXPECT_EQ(l.get_type(), Light::POINT);
    EXPECT_TRUE(l.is_positional());
    EXPECT_FLOAT_EQ(l.range_end, c.radius);
    EXPECT_EQ(l.flickering, c.flickering);
    ASSERT_NE(light->get_volume(), nullptr);
    // The volume around the light has to match its range, so the sphere is checked against the
    // same radius.
    auto* sphere = dynamic_cast<SphereVolume*>(light->get_volume()->get_original_volume());
    ASSERT_NE(sphere, nullptr);
    EXPECT_FLOAT_EQ(sphere->get_radius(), c.radius);
    // The values below belong to the first row, the one that flickers. Green was given as 0.25,
    // while red was left out and stays at 1.
    if (c.flickering) {
      EXPECT_EQ(l.flickering_texture, 900);
      EXPECT_FLOAT_EQ(l.flickering_speed, 4.0f);
      EXPECT_FLOAT_EQ(l.flickering_offset, 0.0f);
      EXPECT_FLOAT_EQ(l.intensity, 0.5f);
      EXPECT_FLOAT_EQ(l.get_second_color().g, 0.25f);
      EXPECT_FLOAT_EQ(l.get_second_color().r, 1.0f);
    }
    // The light goes with the effect.
    manager->kill_effect(id);
  }
}

TEST_F(FXManagerTest, ShutdownStopsTheTicksAndEmptiesTheReleaseList) {
  const int32_t id = add_started(*manager);
  manager->kill_effect(id);
  manager->get_timer().start();
  EXPECT_EQ(manager->get_release_count(), 1u);
  // The timer is running but the central timer is not updated in this test, so no tick can empty
  // the release list. That it ends up empty is the work of the shutdown message, which the next
  // update delivers.
  system->post_message("shutdown_entity", FXManager::kEntityType, 0, new Message, "entity_manager",
                       0);
  system->update();
  EXPECT_EQ(manager->get_release_count(), 0u);
  EXPECT_FALSE(manager->get_timer().is_started());
}

TEST_F(FXManagerTest, WindAndSceneGraphAreKept) {
  manager->set_wind(1.0f, -2.0f, 3.5f);
  EXPECT_FLOAT_EQ(manager->get_wind().y, -2.0f);
  EXPECT_EQ(manager->get_scene_graph(), &graph);
  // Null is accepted and means no scene graph; a probe started after this would attach no node.
  manager->set_scene_graph(nullptr);
  EXPECT_EQ(manager->get_scene_graph(), nullptr);
  EXPECT_NE(manager->get_mutex(), nullptr);
}

}  // namespace
