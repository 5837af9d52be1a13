// Projection and picking through the camera widget's active camera, on
// real scene graphs, spatial indices and a Bullet world.
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui_extension/camera_widget.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/scene/logic/physics_processor/physics_processor_bullet.h"
#include "core_engine/scene/logic/physics_processor/static_collision_volume_node.h"
#include "core_engine/scene/logic/scenegraph/room_node.h"
#include "core_engine/scene/logic/scenegraph/static_object_node.h"
#include "tests/core_engine/gui_extension/camera_widget_fixture.h"

namespace {

using Scene::Node;

// Registers the camera and draws once before the test body, so that the projection already has the
// aspect of the widget's area when points are projected.
class CameraWidgetPickTest : public CameraWidgetTest {
 protected:
  void SetUp() override {
    CameraWidgetTest::SetUp();
    widget->add_camera(camera, graph.get());
    screen->draw_tree();
  }
  // Where a world point shows in the widget, rounded to a pixel.
  std::pair<int32_t, int32_t> pixel_of(const Vector3D& point) {
    const Vector3D p = widget->project(point);
    return {static_cast<int32_t>(std::lround(p.x)), static_cast<int32_t>(std::lround(p.y))};
  }
  // Picks at the pixel where a world point shows, so that tests can name scene positions and not
  // pixels.
  std::vector<Node*> pick_at(const Vector3D& point) {
    // Starts with a null entry on purpose: the exact comparisons in the tests then also prove that
    // a pick replaces the old content of the list, even when it finds nothing.
    std::vector<Node*> out{nullptr};
    const auto [x, y] = pixel_of(point);
    widget->pick_objects(100.0f, out, x, y);
    return out;
  }
};

TEST_F(CameraWidgetPickTest, UnprojectUndoesProjectInsideTheFrustum) {
  // A fixed seed gives the same hundred points on each run with the same library.
  std::mt19937 random(11);
  std::uniform_real_distribution<float> unit(-0.9f, 0.9f);
  std::uniform_real_distribution<float> depth(1.5f, 95.0f);
  // Half of the 45 degree angle in radians, so the tangent is about 0.414: at distance d the view
  // reaches 0.414 × d above and below its axis.
  const float half_height = std::tan(45.0f * 3.14159265f / 360.0f);
  const Vector3D eye(0, 0, 10);
  for (int i = 0; i < 100; ++i) {
    // The distance from the eye along the axis, kept between near plane 1 and far plane 100. A
    // distance of 95 gives z = 10 - 95 = -85.
    const float d = depth(random);
    // The camera looks down -z; the width bound uses the height's, which
    // the aspect only widens.
    const Vector3D p(unit(random) * half_height * d, unit(random) * half_height * d, 10.0f - d);
    const Vector3D screen_point = widget->project(p);
    EXPECT_GE(screen_point.x, 0.0f);
    EXPECT_LE(screen_point.x, static_cast<float>(kW));
    EXPECT_GT(screen_point.z, 0.0f);
    EXPECT_LT(screen_point.z, 1.0f);
    const Vector3D back = widget->unproject(screen_point.x, screen_point.y, screen_point.z);
    // The allowed error grows with the distance from the eye, 0.05 at 50 units, since float depth
    // gets coarser further out.
    EXPECT_LE(back.distance_to(p), 1e-3f * p.distance_to(eye)) << i;
  }
  // The centre of the area lies on the view axis, in front of the eye.
  const Vector3D centre = widget->unproject(kW / 2.0f, kH / 2.0f, 0.5f);
  EXPECT_NEAR(centre.x, 0.0f, 1e-4f);
  EXPECT_NEAR(centre.y, 0.0f, 1e-4f);
  EXPECT_LT(centre.z, 10.0f);
}

TEST_F(CameraWidgetTest, WithoutAnActiveCameraOrAreaBothAnswerZero) {
  struct Case {
    const char* what;
    bool registered;
    bool with_area;
    size_t lines;
  };
  // A missing camera is logged once as an error, while a widget that was never added to a screen
  // answers zero without a word.
  const Case cases[] = {
      {"no camera", false, true, 1},
      {"no draw area", true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The new widget replaces the fixture's, so nothing registered earlier carries over from one
    // case to the next.
    widget = std::make_unique<CameraWidget>();
    if (c.with_area) {
      ASSERT_FALSE(screen->add_child(widget.get()));
    }
    widget->set_size(kW, kH);
    screen->draw_tree();
    if (c.registered) widget->add_camera(camera, graph.get());
    logger.take();
    const Vector3D u = widget->unproject(10, 10, 0.5f);
    // Read before project is called, so the line counted here comes from unproject. The module
    // name is spelled with a space here and without one for picking below, and the filter needs
    // each as it is.
    EXPECT_EQ(logged("Camera Widget", Logger::ERROR_MINOR),
              std::vector<std::string>(c.lines, "No active camera\n"));
    const Vector3D p = widget->project(Vector3D(1, 2, 3));
    for (const Vector3D& v : {u, p}) {
      EXPECT_EQ(v.x, 0.0f);
      EXPECT_EQ(v.y, 0.0f);
      EXPECT_EQ(v.z, 0.0f);
    }
  }
  // Picking says so under its own module and answers nothing.
  logger.take();
  std::vector<Node*> out{nullptr};
  widget = std::make_unique<CameraWidget>();
  ASSERT_FALSE(screen->add_child(widget.get()));
  widget->set_size(kW, kH);
  screen->draw_tree();
  widget->pick_objects(100.0f, out, 5, 5);
  // The null entry is gone, so the list is cleared even when there is no camera to pick with.
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(logged("CameraWidget", Logger::ERROR_MINOR),
            std::vector<std::string>{"No active camera\n"});
}

TEST_F(CameraWidgetPickTest, PickObjectsFindsOwnersAsTheSignalsSay) {
  Scene::DynamicObjectNode* left = add_owner(7, Vector3D(-2, 0, 0));
  Scene::DynamicObjectNode* near = add_owner(8, Vector3D(0, 0, 0));
  Scene::DynamicObjectNode* far = add_owner(9, Vector3D(0, 0, -5));

  EXPECT_EQ(pick_at(Vector3D(-2, 0, 0)), std::vector<Node*>{left});
  // Two owners on one ray: nearest first.
  EXPECT_EQ(pick_at(Vector3D(0, 0, 0)), (std::vector<Node*>{near, far}));
  EXPECT_EQ(pick_at(Vector3D(0, 3, 0)), std::vector<Node*>{});
  // Hidden owners are not picked.
  near->set_visible(false);
  EXPECT_EQ(pick_at(Vector3D(0, 0, 0)), std::vector<Node*>{far});
  near->set_visible(true);
  // A short ray stops before the far one.
  {
    std::vector<Node*> out;
    const auto [x, y] = pixel_of(Vector3D(0, 0, 0));
    // From the eye at z = 10 the front of near, at z = 0.5, is 9.5 away and that of far, at z =
    // -4.5, is 14.5 away, so a ray of 11 reaches the first alone.
    widget->pick_objects(11.0f, out, x, y);
    EXPECT_EQ(out, std::vector<Node*>{near});
  }

  // The sort signal, answering "a before b" for the larger id, reverses them.
  std::vector<std::pair<int, int>> asked;
  sigc::connection sorting =
      widget->pick_object_sort.connect([&](int a, int b, double da, double db) {
        EXPECT_GT(da, 0.0);
        EXPECT_GT(db, 0.0);
        asked.emplace_back(a, b);
        // With ids 8 and 9 on the ray this puts 9, the farther one, in front.
        return a > b;
      });
  EXPECT_EQ(pick_at(Vector3D(0, 0, 0)), (std::vector<Node*>{far, near}));
  EXPECT_FALSE(asked.empty());
  // Disconnected so that the picks below are ordered by distance again.
  sorting.disconnect();

  // The request signal sees each candidate's id; false drops it.
  std::set<int> requested;
  sigc::connection request = widget->pick_object_request.connect([&](int id) {
    requested.insert(id);
    return id == 9;
  });
  EXPECT_EQ(pick_at(Vector3D(0, 0, 0)), std::vector<Node*>{far});
  // Owner 7 is not on this ray, so its id is not asked for.
  EXPECT_EQ(requested, (std::set<int>{8, 9}));
  request.disconnect();
  // This slot stays connected to the end of the test, so each later pick here comes back empty.
  widget->pick_object_request.connect([](int) { return false; });
  EXPECT_EQ(pick_at(Vector3D(0, 0, 0)), std::vector<Node*>{});
  EXPECT_EQ(pick_at(Vector3D(-2, 0, 0)), std::vector<Node*>{});
}

// A slot that answers at random is no valid ordering, and std::sort would be undefined with it.
// The test therefore asks for no order, just that no owner is lost or doubled.
TEST_F(CameraWidgetPickTest, InconsistentSortSlotsStillGiveEveryOwnerOnce) {
  // All owners stand on one ray; the slot answers at random.
  for (int count : {2, 7, 15, 200}) {
    SCOPED_TRACE(count);
    // A new graph, camera and widget for each count, so that owners of the last round are not on
    // the ray. The camera has to be fetched anew, as the old one belonged to the replaced graph.
    graph = std::make_unique<Scene::ClientSceneGraph>();
    camera = add_camera_node();
    widget = std::make_unique<CameraWidget>();
    ASSERT_FALSE(screen->add_child(widget.get()));
    widget->set_size(kW, kH);
    widget->add_camera(camera, graph.get());
    screen->draw_tree();
    std::set<Node*> owners;
    // The boxes are 1 deep and only 0.1 apart, so neighbours overlap. The last of 200 stands at z
    // = -19.9, well within the 100 of the ray.
    for (int i = 0; i < count; ++i) owners.insert(add_owner(i, Vector3D(0, 0, -0.1f * i)));
    std::mt19937 random(static_cast<unsigned>(count));
    widget->pick_object_sort.connect(
        [&](int, int, double, double) { return (random() & 1u) != 0; });
    for (int round = 0; round < 5; ++round) {
      std::vector<Node*> out;
      widget->pick_objects(100.0f, out, kW / 2, kH / 2);
      ASSERT_EQ(out.size(), static_cast<size_t>(count));
      // With the size already checked, equal sets mean that each owner appears exactly once.
      EXPECT_EQ(std::set<Node*>(out.begin(), out.end()), owners);
    }
  }
}

TEST_F(CameraWidgetPickTest, NodePickStopsAtWallsAndVolumePickHonoursItsSwitch) {
  Scene::DynamicObjectNode* front = add_owner(1, Vector3D(0, 0, 0));
  Scene::DynamicObjectNode* behind = add_owner(2, Vector3D(0, 0, -6));
  std::vector<Node*> out;
  widget->pick_nodes(100.0f, out, kW / 2, kH / 2, Scene::SelectionVolumeNode::TYPE);
  // Without a wall both owners are found, nearest first, which shows that the wall below is what
  // removes the second.
  EXPECT_EQ(out, (std::vector<Node*>{front, behind}));

  // A wall between them, in the scene's Bullet world.
  auto* physics = new Scene::PhysicsProcessorBullet(graph.get());
  Scene::RoomNode* room = graph->get_room(0);
  if (!room) room = graph->create_room(0);
  Scene::StaticObjectNode* holder = graph->create_static_object_node();
  holder->set_kind(2);
  room->add_child(holder, true);
  Scene::StaticCollisionVolumeNode* wall = graph->create_static_collision_volume_node(false);
  auto box = std::make_unique<BoxVolume>();
  // Bullet stands a box on its node's origin.
  box->set(Vector3D(-10, 0, -0.25f), 20, 20, 0.5f);
  wall->set_original_own_volume(box.release());
  wall->set_can_be_collided(true);
  wall->set_position(0, -10, -3);
  holder->add_child(wall, true);
  // Asked for after the wall has its volume, place and parent, so that the Bullet world takes it
  // up as it finally stands.
  physics->request_full_update();
  physics->refresh_pending_boxes();

  widget->pick_nodes(100.0f, out, kW / 2, kH / 2, Scene::SelectionVolumeNode::TYPE);
  EXPECT_EQ(out, std::vector<Node*>{front});
  std::vector<std::pair<Node*, Scene::VolumeNode*>> volumes;
  widget->pick_volumes(100.0f, volumes, kW / 2, kH / 2, Scene::SelectionVolumeNode::TYPE);
  ASSERT_EQ(volumes.size(), 1u);
  EXPECT_EQ(volumes[0].first, front);
  // The pair holds the owner and the volume that was hit; add_owner made the volume a direct child
  // of its owner.
  EXPECT_EQ(volumes[0].second->get_parent(), front);

  vars.set_int_var("dbg_disable_picking", 1);
  widget->pick_volumes(100.0f, volumes, kW / 2, kH / 2, Scene::SelectionVolumeNode::TYPE);
  // The list still held a hit from the pick before, so the switched off pick has to clear it and
  // not just return.
  EXPECT_TRUE(volumes.empty());
  // The object pick is the precise one and sees no walls.
  vars.set_int_var("dbg_disable_picking", 0);
  widget->pick_objects(100.0f, out, kW / 2, kH / 2);
  EXPECT_EQ(out, (std::vector<Node*>{front, behind}));
}

}  // namespace
