/*
 * Covers lights from three sides: the manager that lists them by group, their registration in a
 * frame's light set, and the volumes by which a spatial index finds them. A light is filed in the
 * manager under its group name and leaves those lists from its own destructor. Registering it
 * places it in the set and gives it the index that render lists then store. The fixture at the end
 * joins a scene graph, a manager and a two-layer index, so that lights made by the graph's factory
 * can be looked up by position.
 */
#include "core_engine/scene/visual/nodes/light_node.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"
#include "core_engine/math/volumes/aabb.h"
#include "core_engine/math/volumes/sphere_volume.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/scene/logic/nodes/layer_chooser.h"
#include "core_engine/scene/logic/scenegraph/room_node.h"
#include "core_engine/scene/logic/scenegraph/scene_graph.h"
#include "core_engine/scene/logic/spatial_index/grid_spatial_index.h"
#include "core_engine/scene/visual/nodes/directional_light_influencer.h"
#include "core_engine/scene/visual/nodes/fog_influencer.h"
#include "core_engine/scene/visual/nodes/graphic_node.h"
#include "core_engine/scene/visual/nodes/light_manager.h"
#include "core_engine/scene/visual/nodes/light_volume_node.h"
#include "tests/support/matrix_checks.h"
#include "tests/support/recording_logger.h"

using namespace Scene;

namespace {

constexpr float kHalfPi = std::numbers::pi_v<float> / 2.0f;

// Files every volume in the index's second layer, which knows seven types
// as the client's does.
class SecondLayerChooser : public LayerChooser {
 public:
  float get_culling_distance(int32_t) override { return 1000.0f; }
  int32_t get_layer(VolumeNode*, const char*) override { return 1; }
};

std::vector<int32_t> states(const std::vector<std::unique_ptr<LightNode>>& lights) {
  std::vector<int32_t> out;
  for (const auto& l : lights) out.push_back(l->state);
  return out;
}

// A small box around point.
AABB around(const Vector3D& point) {
  // The box reaches half a unit to either side: around (105, 0, 100) it covers x from 104.5 to
  // 105.5.
  return AABB(point - Vector3D(0.5f, 0.5f, 0.5f), 1.0f, 1.0f, 1.0f);
}

}  // namespace

// New lights start at state 1, so a 1 in an expected list marks a light that the call left alone.
TEST(LightManager, GroupStateByNameForAllAndForAMissingGroup) {
  struct Case {
    std::string name;
    std::vector<int32_t> expected;
  };
  const std::vector<Case> cases = {{"a", {5, 5, 1}}, {"", {5, 5, 5}}, {"missing", {1, 1, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LightManager manager;
    std::vector<std::unique_ptr<LightNode>> lights;
    for (const char* group : {"a", "a", "b"}) {
      lights.push_back(std::make_unique<LightNode>());
      // The name has to be set first, because add_light files the light under the group it has at
      // that moment.
      lights.back()->group = group;
      manager.add_light(lights.back().get());
    }
    // An empty name reaches the lights of all groups here, whereas get_group("") returns just the
    // lights that were filed without a name.
    manager.set_group_state(5, c.name);
    EXPECT_EQ(states(lights), c.expected);
    ASSERT_NE(manager.get_group("a"), nullptr);
    EXPECT_EQ(manager.get_group("a")->size(), 2u);
    // Setting the state of an unknown group does not create that group.
    EXPECT_EQ(manager.get_group("missing"), nullptr);
  }
}

TEST(LightManager, DestroyedLightLeavesBothLists) {
  LightManager manager;
  auto kept = std::make_unique<LightNode>();
  auto gone = std::make_unique<LightNode>();
  kept->group = gone->group = "torches";
  manager.add_light(kept.get());
  manager.add_light(gone.get());
  // The destructor has to take the light out of the full list and out of its group; an entry left
  // behind would be a dangling pointer for the set_group_state call below.
  gone.reset();
  EXPECT_EQ(manager.get_all_lights().size(), 1u);
  EXPECT_EQ(manager.get_all_lights().front(), kept.get());
  EXPECT_EQ(manager.get_group("torches")->size(), 1u);
  manager.set_group_state(0, "torches");
  EXPECT_EQ(kept->state, 0);
}

TEST(LightManager, LightsKeepTheirPlaceWhenMoved) {
  LightManager manager;
  Node first, second;
  auto* light = new LightNode;
  first.add_child(light, false);
  manager.add_light(light);
  second.add_child(light, false);
  // No node owns the light after this, so the test deletes it by hand. The manager's lists do not
  // depend on the parent, so neither the move nor the detaching changes them.
  light->detach_from_parent();
  EXPECT_EQ(manager.get_all_lights().size(), 1u);
  delete light;
  EXPECT_TRUE(manager.get_all_lights().empty());
  // A group outlives its last light: the result is an empty list, not null.
  EXPECT_TRUE(manager.get_group("")->empty());
}

TEST(LightManager, OutlivedByItsLights) {
  auto light = std::make_unique<LightNode>();
  {
    LightManager manager;
    manager.add_light(light.get());
  }
  // The light is still whole and can go on its own.
  light->state = 3;
  // The light's destructor normally unlists it from its manager, so a manager that goes first has
  // to cut that link, or this would touch freed memory.
  light.reset();
}

TEST(LightNodeRegistration, ThirteenLightsGiveARenderListTwelve) {
  RenderListSet set;
  GraphicNode lit;
  std::vector<std::unique_ptr<LightNode>> lights;
  for (int i = 0; i < 13; ++i) {
    lights.push_back(std::make_unique<LightNode>());
    lights.back()->light.set_type(Light::POINT);
    // Registration comes first because it gives the light the index that add_to_render_list
    // stores.
    lights.back()->register_light(set);
    lights.back()->add_to_render_list(lit);
  }
  const auto& indices = lit.render_list->light_indices.indices;
  // Point lights are numbered from 2, so the twelve kept are 2 to 13. The thirteenth still gets
  // its own index, 14, but finds the render list full.
  ASSERT_EQ(indices.size(), 12u);
  EXPECT_EQ(indices.front(), 2u);
  EXPECT_EQ(indices.back(), 13u);
  EXPECT_EQ(lights[12]->light_index, 14);
}

TEST(LightNodeRegistration, PlacesTheLightByKindWithItsStateAsFlag) {
  RenderListSet set;
  Matrix4D view;
  view.load_rotate_z(kHalfPi);
  view.set_translation(Vector3D(10, 0, 0));
  Matrix4D projection;
  set.frame_state->cameras[0]->set_matrices(projection, view);

  LightNode point;
  point.light.set_type(Light::POINT);
  point.set_position(1, 2, 3);
  // A state of 0 does not keep the light out of the set; it becomes the flag of its entry.
  point.state = 0;
  point.register_light(set);
  // This is the node's world position, without the view's shift of 10 in x; the view matrix
  // travels beside it in the entry.
  expect_near(point.light.position, Vector3D(1, 2, 3), 1e-5f);
  LightSet& lights = *set.frame_state->lights;
  ASSERT_EQ(lights.other_lights.size(), 1u);
  EXPECT_EQ(point.light_index, 2);
  EXPECT_EQ(lights.other_lights[0].flag, 0);
  expect_near(lights.other_lights[0].matrix, view);

  // The node turns (0, 0, 1) to (1, 0, 0); the view turns that to (0, 1, 0).
  LightNode sun;
  sun.light.set_type(Light::DIRECTIONAL);
  sun.set_rotation(0, kHalfPi, 0);
  // A direction must not be affected by where the node stands, so the sun is placed well away from
  // the origin.
  sun.set_position(50, 60, 70);
  sun.register_light(set);
  expect_near(sun.light.direction, Vector3D(0, 1, 0), 1e-4f);
  EXPECT_EQ(sun.light_index, 0);
  ASSERT_EQ(lights.primary_lights.size(), 1u);
  EXPECT_EQ(lights.primary_lights[0].flag, 1);

  // A kind the registry does not know is registered unmoved.
  LightNode odd;
  odd.light.set_type(7);
  odd.set_position(9, 9, 9);
  odd.register_light(set);
  expect_near(odd.light.position, Vector3D(0, 0, 0), 1e-6f);
  expect_near(odd.light.direction, Vector3D(0, 0, 0), 1e-6f);
  // It takes the number after the point light's 2: the sun, with index 0 among the primary lights,
  // did not use one up.
  EXPECT_EQ(odd.light_index, 3);
}

TEST(DirectionalLightInfluencer, LightsAlongTheOrientationOrForward) {
  struct Case {
    std::string name;
    Matrix4D orientation;
    Vector3D expected;
  };
  Matrix4D turned;
  turned.load_rotate_y(kHalfPi);
  Matrix4D zero;
  // With all elements cleared, the turned forward axis has length zero and cannot be normalized,
  // which is the case that falls back to (0, 0, 1).
  for (float& v : zero.m) v = 0.0f;
  const std::vector<Case> cases = {{"turned", turned, Vector3D(1, 0, 0)},
                                   {"zero orientation", zero, Vector3D(0, 0, 1)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderListSet set;
    Matrix4D view;
    view.load_translate(0, 0, -5);
    set.frame_state->cameras[0]->set_matrices(Matrix4D(), view);
    DirectionalLightInfluencer sun;
    sun.orientation = c.orientation;
    sun.apply(set);
    expect_near(sun.light.direction, c.expected, 1e-5f);
    const LightSet& lights = *set.frame_state->lights;
    ASSERT_EQ(lights.primary_lights.size(), 1u);
    // The entry points at the influencer's own light, so the influencer has to stay alive for as
    // long as the set is read.
    EXPECT_EQ(lights.primary_lights[0].light, &sun.light);
    EXPECT_EQ(lights.primary_lights[0].flag, 1);
    expect_near(lights.primary_lights[0].matrix, set.frame_state->cameras[0]->inverse_view);
    EXPECT_EQ(sun.light_index, 0);
    std::vector<Vector3D> directions;
    sun.collect_light_directions(directions);
    ASSERT_EQ(directions.size(), 1u);
    expect_near(directions[0], c.expected, 1e-5f);
    EXPECT_EQ(sun.get_type_name(), "Directional Light");
  }
}

TEST(FogInfluencer, LinearAndInert) {
  FogInfluencer fog;
  EXPECT_EQ(fog.fog.get_mode(), Engine3D::Fog::FOG_LINEAR);
  EXPECT_EQ(fog.get_type_name(), "simple fog");
  RenderListSet set;
  fog.apply(set);
  EXPECT_TRUE(set.frame_state->lights->primary_lights.empty());
  std::vector<Vector3D> directions;
  fog.collect_light_directions(directions);
  EXPECT_TRUE(directions.empty());
}

class LightVolumes : public ::testing::Test {
 protected:
  LightVolumes() : sg(true, 32.0f, -512, -512, 1024, 1024, 8) {
    // The chooser sends volumes to layer index 1, so this layer has to exist before a light is
    // filed. Light volumes have type 5, which fits its seven types.
    sg.get_spatial_index()->add_layer(32.0f, 7, -512, -512, 1024, 1024, 8);
    sg.get_spatial_index()->set_layer_chooser(std::make_unique<SecondLayerChooser>());
    sg.set_light_manager(&manager);
    room = sg.create_room(0);
  }

  std::vector<VolumeNode*> lights_at(const Vector3D& point) {
    return sg.get_spatial_index()->query_box_copy(around(point), LightVolumeNode::TYPE);
  }

  // Declared before sg and so destroyed after it: lights freed along with the graph can still take
  // themselves off a living manager's lists.
  LightManager manager;
  SceneGraph sg;
  RoomNode* room;
};

TEST_F(LightVolumes, PointLightVolumeIsFoundAtTheLight) {
  LightNode* light = sg.create_light_node();
  ASSERT_NE(light->get_volume(), nullptr);
  EXPECT_EQ(light->get_volume()->get_parent(), light);
  EXPECT_EQ(light->get_volume()->get_type(), 5);
  EXPECT_EQ(manager.get_all_lights().size(), 1u);
  light->light.set_type(Light::POINT);
  light->light.range_end = 10.0f;
  light->set_position(100, 0, 100);
  room->add_child(light, true);
  const auto* sphere = dynamic_cast<const SphereVolume*>(light->get_volume()->get_volume());
  ASSERT_NE(sphere, nullptr);
  // The radius comes from range_end. Type and range were set before the light was moved and
  // attached, and no separate call to resize the volume was needed.
  EXPECT_FLOAT_EQ(sphere->get_radius(), 10.0f);
  // The sphere covers x from 90 to 110, so a box from 104.5 to 105.5 meets it, while the next one
  // starts at 129.5 and misses.
  EXPECT_EQ(lights_at(Vector3D(105, 0, 100)), std::vector<VolumeNode*>{light->get_volume()});
  EXPECT_TRUE(lights_at(Vector3D(130, 0, 100)).empty());
  // Nothing else answers a light query.
  EXPECT_TRUE(sg.get_spatial_index()->query_box_copy(around(Vector3D(100, 0, 100)), 3).empty());
}

TEST_F(LightVolumes, FactoryLightJoinsItsGroupWhenFiledAgain) {
  LightNode* light = sg.create_light_node();
  ASSERT_NE(manager.get_group(""), nullptr);
  EXPECT_EQ(manager.get_group("")->size(), 1u);
  light->group = "street";
  // Changing the name alone moves nothing. Filing the light again takes it out of its old group
  // and into the new one, without a second entry in the full list.
  manager.add_light(light);
  EXPECT_TRUE(manager.get_group("")->empty());
  EXPECT_EQ(manager.get_group("street")->size(), 1u);
  EXPECT_EQ(manager.get_all_lights().size(), 1u);
  manager.set_group_state(0, "street");
  EXPECT_EQ(light->state, 0);
  delete light;
  EXPECT_TRUE(manager.get_all_lights().empty());
}

TEST_F(LightVolumes, DirectionalLightVolumeSpansTheFirstLayer) {
  // A light from the factory is directional until told otherwise, so no type is set here.
  LightNode* sun = sg.create_light_node();
  sun->set_position(-400, 0, 300);
  room->add_child(sun, true);
  for (const Vector3D& corner : {Vector3D(-500, 0, -500), Vector3D(500, 0, 500),
                                 Vector3D(500, 0, -500), Vector3D(-500, 0, 500)}) {
    EXPECT_EQ(lights_at(corner).size(), 1u);
  }
  // Found everywhere, yet filed in no cell: a list of its own.
  GridSpatialIndex& index = *sg.get_spatial_index();
  EXPECT_TRUE(sun->get_volume()->is_unbounded());
  EXPECT_EQ(index.count_unbounded(), 1u);
  EXPECT_EQ(index.count_entries(), 0u);
  // Only queries of its type meet it.
  EXPECT_TRUE(index.query_box_copy(around(Vector3D(0, 0, 0)), 3).empty());

  // Made positional, it moves into the cells around it; and back.
  sun->light.set_type(Light::POINT);
  sun->light.range_end = 10.0f;
  // Carries the new type and range over to the volume, which leaves the unbounded list and is
  // filed in cells instead.
  sun->update_volume_size();
  EXPECT_EQ(index.count_unbounded(), 0u);
  EXPECT_GT(index.count_entries(), 0u);
  EXPECT_EQ(lights_at(Vector3D(-400, 0, 300)).size(), 1u);
  // The corner lies 900 units from the light in x, far outside a range of 10, though the same
  // light was found there while directional.
  EXPECT_TRUE(lights_at(Vector3D(500, 0, -500)).empty());
  sun->light.set_type(Light::DIRECTIONAL);
  sun->update_volume_size();
  EXPECT_EQ(index.count_entries(), 0u);
  EXPECT_EQ(lights_at(Vector3D(500, 0, -500)).size(), 1u);

  // Two of them: deleting the first leaves the second found.
  LightNode* moon = sg.create_light_node();
  room->add_child(moon, true);
  EXPECT_EQ(index.count_unbounded(), 2u);
  // The light takes its volume out of the index as it goes, and the entry that remains must still
  // lead to the moon's volume.
  delete sun;
  EXPECT_EQ(index.count_unbounded(), 1u);
  EXPECT_EQ(lights_at(Vector3D(500, 0, 500)), std::vector<VolumeNode*>{moon->get_volume()});
  delete moon;
  EXPECT_EQ(index.count_unbounded(), 0u);
  EXPECT_TRUE(lights_at(Vector3D(0, 0, 0)).empty());
}

TEST_F(LightVolumes, WithoutAManagerTheLightIsMadeUnfiled) {
  // Has to exist before the light is made, so that it receives the message.
  RecordingLogger logger;
  sg.set_light_manager(nullptr);
  // The missing manager costs one logged error, not the light: it is still returned, and having no
  // parent it belongs to the caller.
  std::unique_ptr<LightNode> light(sg.create_light_node());
  const auto calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, "Scene graph has no light manager\n");
  EXPECT_EQ(calls[0].module, "Scene Graph");
  EXPECT_EQ(calls[0].level, Logger::ERROR_MINOR);
  EXPECT_TRUE(manager.get_all_lights().empty());
  light.reset();
  EXPECT_TRUE(lights_at(Vector3D(0, 0, 0)).empty());
}
