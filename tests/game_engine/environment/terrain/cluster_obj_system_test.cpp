// The cluster-object table's density from the "lod_system" entity of a real
// entity system, and the cluster-object node that places nothing.
#include "game_engine/environment/terrain/cluster_obj_system.h"

#include <gtest/gtest.h>

#include <memory>

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/entity_system.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/scene/logic/nodes/volume_node.h"
#include "core_engine/scene/logic/scenegraph/scene_graph.h"
#include "game_engine/environment/lod_system.h"
#include "game_engine/environment/terrain/cluster_object_node.h"
#include "game_engine/environment/terrain/mesh_generator.h"
#include "game_engine/environment/terrain/types/region_base.h"
#include "tests/support/quiet_global_vars.h"

namespace Terrain {
namespace cluster_test {

// Gives each test its own entity system with the "lod_system" type registered but no entity made,
// so a test decides whether the table finds one.
class ClusterObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    system = std::make_unique<EntitySystem>();
    system->get_entity_manager()->register_entity_type("lod_system", &make_lod_system);
  }
  void TearDown() override { system.reset(); }

  // Creates instance 0 and returns a borrowed pointer; the entity system owns the entity, so the
  // pointer dies with it.
  LodSystem* make_lod() {
    EntityManager* manager = system->get_entity_manager();
    manager->initialize_entity("lod_system", 0, "lod_system", nullptr);
    return dynamic_cast<LodSystem*>(manager->get_entity("lod_system", 0));
  }

  QuietGlobalVars vars;
  std::unique_ptr<EntitySystem> system;
};

TEST_F(ClusterObjects, DensityZeroWithoutALevelOfDetailEntity) {
  // The instance pointer is global, so this confirms that no earlier test left an entity behind
  // before the fallback of 0 is checked.
  ASSERT_EQ(LodSystem::get_instance(), nullptr);
  CountedPtr<ClusterObjSystem> table = ClusterObjSystem::acquire();
  ASSERT_TRUE(table);
  EXPECT_EQ(table->get_density(), 0.0f);
}

TEST_F(ClusterObjects, DensityFollowsTheFactor) {
  LodSystem* lod = make_lod();
  ASSERT_NE(lod, nullptr);
  // Written straight to the field, so nothing is announced: the table has to read the factor
  // itself when it is acquired.
  lod->factor = 0.75f;
  CountedPtr<ClusterObjSystem> table = ClusterObjSystem::acquire();
  EXPECT_FLOAT_EQ(table->get_density(), 0.75f);

  Message msg;
  msg.set_float_var("co_system_factor", 0.5f);
  // The table is already held here, so the new factor has to reach it without another acquire.
  lod->input_message("set_lod_of_cluster_object_system", &msg);
  EXPECT_FLOAT_EQ(table->get_density(), 0.5f);

  // The entity goes first: the table keeps its last value.
  system.reset();
  EXPECT_FLOAT_EQ(table->get_density(), 0.5f);
}

TEST_F(ClusterObjects, OneCountedTableWhileHeld) {
  CountedPtr<ClusterObjSystem> first = ClusterObjSystem::acquire();
  CountedPtr<ClusterObjSystem> second = ClusterObjSystem::acquire();
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(ClusterObjSystem::get_instance(), first.get());
  // Both handles count on the same object, and get_instance adds no reference of its own.
  EXPECT_EQ(first->get_ref_count(), 2);
  // Dropping one handle leaves the table alive through the other; only the second reset destroys
  // it and clears the instance pointer.
  first.reset();
  second.reset();
  EXPECT_EQ(ClusterObjSystem::get_instance(), nullptr);
  // Made anew, now with the entity's factor.
  LodSystem* lod = make_lod();
  // The entity has to exist before the next acquire, because the new table takes its starting
  // density from it. The earlier table was made without one.
  ASSERT_NE(lod, nullptr);
  CountedPtr<ClusterObjSystem> third = ClusterObjSystem::acquire();
  EXPECT_FLOAT_EQ(third->get_density(), lod->get_factor());
}

TEST_F(ClusterObjects, NodeBuildsNothing) {
  // The graph, region and generator are real objects, so the false returned by build comes from
  // the node itself and not from missing arguments.
  Scene::SceneGraph graph(false, 32.0f, 0, 0, 256, 256, 8);
  auto region = CountedPtr<RegionBase>::adopt(new RegionBase);
  region->set_size(4, 4);
  MeshGenerator generator;
  auto subregion = std::make_unique<Scene::Node>();
  auto node = std::make_unique<ClusterObjectNode>();
  EXPECT_STREQ(node->get_name(), "Cluster Object Node");
  ASSERT_NE(node->get_volume_node(), nullptr);
  EXPECT_EQ(node->get_volume_node()->get_parent(), node.get());
  EXPECT_FALSE(node->build(graph, *region, generator, subregion.get(), 1, 7));
  // The one child is the volume node checked above, so build has added nothing.
  EXPECT_EQ(node->get_child_count(), 1u);
}

}  // namespace cluster_test
}  // namespace Terrain
