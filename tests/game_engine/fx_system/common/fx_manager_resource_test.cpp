// The manager with a real resource manager, list manager and memory store:
// an EFFECT id without prototype is requested and answers -1; once a
// prototype is filed under it, every call answers a new clone.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/resource_system/manager/data_resource_entity.h"
#include "core_engine/resource_system/manager/resource_manager.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system/retrievers/memory_retriever.h"
#include "game_engine/fx_system/common/fx_manager.h"
#include "tests/core_engine/resource_system/manager/list_resource.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/core_engine/resource_system/manager/start_resource_manager.h"
#include "tests/game_engine/fx_system/common/fx_manager_fixture.h"
#include "tests/support/run_frames_until.h"

using Effect::FXManager;
using fx_manager_test::as_probe;
using fx_manager_test::ProbeCreators;

namespace {

// Runs the effect manager beside a resource manager that serves one EFFECT resource, the spell,
// from a memory store. The setup fills the store, starts the resource and list managers, posts the
// list and then creates the effect manager, running frames so that the entity exists before it is
// fetched. The tests ask for the spell by id or name and file prototypes through the editor call,
// so they don't depend on when the stored data arrives. Labels carried from prototype to clone
// show which prototype an effect came from.
constexpr int32_t kSpell = 500;
const char* const kSpellName = "fire spell";

class FXManagerResourceThreads : public testing::Test {
 protected:
  void SetUp() override {
    world.vars.set_int_var("res_cache_enabled", 1);
    // The same rows serve twice: as the list resource in the store and as the list posted to the
    // list manager. They tie the spell's name to its id.
    const std::vector<resource_test::ListRow> rows = {
        resource_test::ListRow(kSpell, kSpellName, "EFFECT", "fx/fire.fx", 1, 10)};
    store = std::make_unique<MemoryRetriever>("memory retriever");
    store->offer(resource_test::list_resource(rows));
    Resource spell;
    spell.set_id(kSpell);
    spell.set_version(1);
    // The resource's name field carries the type, and its description carries the spell's name.
    spell.set_name("EFFECT");
    spell.set_description(kSpellName);
    DynamicDataStruct info = fx_manager_test::record("particle_fx");
    spell.set_dynamic_data_struct_var("effect_info", &info);
    store->offer(spell);
    // The callback registers the entity type for EFFECT resources.
    resources = resource_test::start_resource_manager(world, *store, 20, [](EntityManager& types) {
      types.register_entity_type("resource_EFFECT",
                                 [] { return std::make_unique<DataResourceEntity>(); });
    });
    // A fatal failure in SetUp makes the test body be skipped, so the tests can use the pointers
    // without checking them.
    ASSERT_NE(resources, nullptr);
    resource_test::start_list_manager(world);
    resource_test::post_list(world, rows);
    world.manager->register_entity_type(FXManager::kEntityType, &FXManager::create);
    world.manager->initialize_entity(FXManager::kEntityType, 0, FXManager::kEntityType, nullptr);
    world.frames();
    manager = dynamic_cast<FXManager*>(world.manager->get_entity(FXManager::kEntityType, 0));
    ASSERT_NE(manager, nullptr);
  }
  // Ends the entities while the store and the filed kinds still exist. The raw manager pointers
  // must not be used after this.
  void TearDown() override { world.system.reset(); }

  bool run_until(const std::function<bool()>& done) {
    return run_frames_until(done, [this] { world.frame(20); });
  }
  // The resource manager made the id's resource entity: the request reached it.
  bool requested(int32_t id) {
    return run_until([&] { return world.manager->get_entity("resource", id) != nullptr; });
  }
  // The probe's load reads the label and its clone copies it, so the label on a clone names its
  // prototype.
  DynamicDataStruct labelled(const char* label) {
    DynamicDataStruct d = fx_manager_test::record("particle_fx");
    d.set_str_var("label", label);
    return d;
  }

  // Declared first and so destroyed last: the creator stays filed for as long as the world exists.
  ProbeCreators kinds{{"particle_fx"}};
  // The store outlives the world, whose end stops the manager's thread.
  std::unique_ptr<MemoryRetriever> store;
  resource_test::World world;
  ResourceManager* resources = nullptr;
  FXManager* manager = nullptr;
  Effect::CSPReferencePoint point =
      Effect::CSPReferencePoint::adopt(new Effect::CReferencePoint(1.0f));
};

TEST_F(FXManagerResourceThreads, UnloadedIdIsRequestedThenCloned) {
  EXPECT_EQ(manager->add_effect(kSpell, nullptr, point, nullptr, 0.0f), -1);
  EXPECT_EQ(manager->get_registered_count(), 0u);
  ASSERT_TRUE(requested(kSpell));

  // Files the prototype directly; the wait above covers the request and not the arrival of its
  // data.
  manager->update_fx_from_editor("particle_fx", kSpell, labelled("first"));
  const int32_t first = manager->add_effect(kSpell, nullptr, point, nullptr, 12.0f);
  ASSERT_GE(first, 0);
  auto* clone = as_probe(manager->get_effect(first));
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->label, "first");
  EXPECT_EQ(clone->get_resource_id(), kSpell);
  EXPECT_EQ(clone->get_id(), first);
  EXPECT_TRUE(clone->started_with_point);
  // The probe's copy constructor leaves out the offset and the point flag, so both values come
  // from the clone's own start.
  EXPECT_FLOAT_EQ(clone->start_offset, 12.0f);
  EXPECT_NE(clone, manager->get_factory().get_prototype(kSpell).get());

  // A second prototype for the id replaces the first.
  manager->update_fx_from_editor("particle_fx", kSpell, labelled("second"));
  EXPECT_EQ(manager->get_factory().get_prototype_count(), 1u);
  const int32_t second = manager->add_effect_from(kSpell, point);
  ASSERT_GT(second, first);
  EXPECT_EQ(as_probe(manager->get_effect(second))->label, "second");
}

TEST_F(FXManagerResourceThreads, NamesResolveThroughTheResourceList) {
  EXPECT_EQ(manager->add_effect(kSpellName, nullptr, point, nullptr, 0.0f), -1);
  // The request runs under id 500, which shows that the name was resolved before the resource was
  // asked for.
  ASSERT_TRUE(requested(kSpell));
  manager->update_fx_from_editor("particle_fx", kSpell, labelled("named"));
  const int32_t id = manager->add_effect(kSpellName, nullptr, point, nullptr, 0.0f);
  ASSERT_GE(id, 0);
  EXPECT_EQ(as_probe(manager->get_effect(id))->label, "named");
  EXPECT_EQ(manager->add_effect("no such spell", nullptr, point, nullptr, 0.0f), -1);
}

TEST_F(FXManagerResourceThreads, FailedStartOfACloneIsNotKept) {
  DynamicDataStruct failing = labelled("failing");
  // The flag travels from the description through load into the prototype and from there into each
  // clone, whose start then fails.
  failing.set_int_var("fail_start", 1);
  manager->update_fx_from_editor("particle_fx", kSpell, failing);
  EXPECT_EQ(manager->add_effect(kSpell, nullptr, point, nullptr, 0.0f), -1);
  EXPECT_EQ(manager->get_registered_count(), 0u);
  // The start's description can fail it too.
  manager->update_fx_from_editor("particle_fx", kSpell, labelled("fine"));
  // Here the prototype is sound and the description handed to start carries the flag. The
  // prototype is left unmarked, so the next call without a description succeeds.
  EXPECT_EQ(manager->add_effect(kSpell, &failing, point, nullptr, 0.0f), -1);
  EXPECT_EQ(manager->get_registered_count(), 0u);
  EXPECT_GE(manager->add_effect(kSpell, nullptr, point, nullptr, 0.0f), 0);
}

TEST_F(FXManagerResourceThreads, CountIncludesPrototypesAndUnregisteredEffects) {
  // The count covers all live effects in the process, so the test compares with a baseline instead
  // of fixed numbers.
  const int32_t before = manager->get_effect_count();
  manager->update_fx_from_editor("particle_fx", kSpell, labelled("p"));
  EXPECT_EQ(manager->get_effect_count(), before + 1);
  const int32_t id = manager->add_effect(kSpell, nullptr, point, nullptr, 0.0f);
  ASSERT_GE(id, 0);
  Effect::CSPEffect loose = fx_manager_test::ProbeEffect::make(nullptr, -1);
  // Prototype, clone and the loose probe, which the manager has never seen, make three.
  EXPECT_EQ(manager->get_effect_count(), before + 3);
  EXPECT_EQ(manager->get_effect_count(), Effect::IEffect::get_live_count());
  // Killed and let go by the next tick, the clone no longer counts.
  manager->kill_effect(id);
  // The kill only moves the clone to the release list; this tick drops the last reference, leaving
  // the prototype and the loose probe.
  manager->tick();
  EXPECT_EQ(manager->get_effect_count(), before + 2);
}

}  // namespace
