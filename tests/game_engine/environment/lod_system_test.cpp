/*
 * Drives a LodSystem entity through a real entity system and checks how its factor follows the
 * client variables and the "set_lod_of_cluster_object_system" message. Integer settings feed the
 * factor as a percentage, while a message sets it directly and is announced through
 * factor_changed, which the fixture records in a vector. The variables have to exist before an
 * entity is created, because its constructor reads them. The remaining tests cover which entity
 * get_instance publishes as entities come and go.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/entity_system.h"
#include "core_engine/entity_system/message.h"
#include "game_engine/core/client_global_vars.h"
#include "game_engine/environment/lod_system.h"

namespace {

// Reports success without writing anything, so changing settings in a test leaves no file behind.
class QuietClientVars : public ClientGlobalVars {
 public:
  bool save(const std::string&) override { return true; }
};

// The client's variables and a real entity system with "lod_system":0 made
// through its factory, as start-up makes it.
class LodSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vars = std::make_unique<QuietClientVars>();
    system = std::make_unique<EntitySystem>();
    manager = system->get_entity_manager();
    manager->register_entity_type("lod_system", &make_lod_system);
  }
  void TearDown() override {
    // The entity system goes first, so entities still alive are destroyed while the variables
    // exist.
    system.reset();
    vars.reset();
  }

  LodSystem* create(int32_t instance = 0) {
    // A return value other than the requested instance counts as failure and gives the caller
    // nullptr.
    if (manager->initialize_entity("lod_system", instance, "lod_system", nullptr) != instance) {
      return nullptr;
    }
    auto* lod = dynamic_cast<LodSystem*>(manager->get_entity("lod_system", instance));
    // Connected only after construction, so the vector holds just what is announced later in the
    // entity's life.
    if (lod) lod->factor_changed.connect([this](float& f) { announced.push_back(f); });
    return lod;
  }
  // Delivers "set_lod_of_cluster_object_system", with the payload when given.
  void set_lod(LodSystem& lod, const float* factor) {
    Message msg;
    if (factor) msg.set_float_var("co_system_factor", *factor);
    lod.input_message("set_lod_of_cluster_object_system", &msg);
  }

  std::unique_ptr<QuietClientVars> vars;
  std::unique_ptr<EntitySystem> system;
  EntityManager* manager = nullptr;
  std::vector<float> announced;
};

TEST_F(LodSystemTest, StartsAtTheSettingOverOneHundredAndIsTheInstance) {
  struct Case {
    int setting;
    float factor;
  };
  for (const Case& c : {Case{100, 1.0f}, Case{50, 0.5f}, Case{250, 2.5f}, Case{0, 0.0f}}) {
    SCOPED_TRACE(c.setting);
    vars->set_int_var("vg_cluster_object_factor", c.setting);
    LodSystem* lod = create();
    ASSERT_NE(lod, nullptr);
    EXPECT_FLOAT_EQ(lod->get_factor(), c.factor);
    EXPECT_EQ(LodSystem::get_instance(), lod);
    // Each round reuses instance 0, so the entity must be gone before the next setting is tried.
    manager->kill_entity("lod_system", 0);
  }
}

TEST_F(LodSystemTest, SettingsRecomputeTheFactorWithoutAnnouncingIt) {
  struct Case {
    const char* name;
    int enabled;
    int force_sm2;
    int setting;
    float factor;
  };
  const Case cases[] = {
      {"disabled", 0, 0, 100, 0.0f},
      {"forced sm2", 1, 1, 100, 0.0f},
      {"enabled", 1, 0, 80, 0.8f},
  };
  LodSystem* lod = create();
  ASSERT_NE(lod, nullptr);
  for (const Case& c : cases) {
    // One entity lives through all rows, so values carry over and each row sets all three
    // variables. The last row must undo the forced shader model of the second before 80 / 100
    // gives 0.8.
    SCOPED_TRACE(c.name);
    vars->set_int_var("vg_d3d9_force_sm2_shaders", c.force_sm2);
    vars->set_int_var("vg_cluster_object_factor", c.setting);
    vars->set_int_var("vg_cluster_object_enabled", c.enabled);
    EXPECT_FLOAT_EQ(lod->get_factor(), c.factor);
  }
  EXPECT_TRUE(announced.empty());
}

TEST_F(LodSystemTest, MessageSetsOrReannouncesTheFactor) {
  LodSystem* lod = create();
  ASSERT_NE(lod, nullptr);
  // Without a payload the factor stays at 1.0 and is announced again; the second message then
  // stores and announces 0.5.
  set_lod(*lod, nullptr);
  const float half = 0.5f;
  set_lod(*lod, &half);
  EXPECT_EQ(announced, (std::vector<float>{1.0f, 0.5f}));
  EXPECT_FLOAT_EQ(lod->get_factor(), 0.5f);
}

TEST_F(LodSystemTest, DirectFactorOverridesTheIntegerSettingsOnlyOnUpdate) {
  vars->set_float_var("co_system_factor", 0.25f);
  vars->set_int_var("vg_cluster_object_factor", 40);
  LodSystem* lod = create();
  ASSERT_NE(lod, nullptr);
  // The constructor still reads the integer setting.
  EXPECT_FLOAT_EQ(lod->get_factor(), 0.4f);
  // Disabling alone would give 0, but this change triggers a recompute in which the direct 0.25
  // wins.
  vars->set_int_var("vg_cluster_object_enabled", 0);
  EXPECT_FLOAT_EQ(lod->get_factor(), 0.25f);
  vars->set_int_var("vg_cluster_object_factor", 90);
  EXPECT_FLOAT_EQ(lod->get_factor(), 0.25f);
}

TEST_F(LodSystemTest, NewestInstanceIsPublishedAndADeadOneIsNotLeftBehind) {
  LodSystem* first = create(0);
  LodSystem* second = create(1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(LodSystem::get_instance(), second);
  // Killing the older entity must not clear the pointer, which by now belongs to the second one.
  manager->kill_entity("lod_system", 0);
  EXPECT_EQ(LodSystem::get_instance(), second);
  manager->kill_entity("lod_system", 1);
  EXPECT_EQ(LodSystem::get_instance(), nullptr);
}

}  // namespace
