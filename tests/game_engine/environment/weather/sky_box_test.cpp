// The sky box's faces and texture slots, and the fog component, with no
// renderer: the frame timer they stop, the slot that is missing, the node a
// room holds and lets go.
#include "game_engine/environment/weather/sky_box.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/mesh/poly_array.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"
#include "core_engine/scene/logic/scenegraph/room_node.h"
#include "game_engine/environment/weather/ambient_fog.h"
#include "game_engine/environment/weather/sky_constants.h"
#include "tests/support/recording_logger.h"

namespace sky_box_test {

// Counts the updates its frame timer would run.
template <class Base>
class Counting : public Base {
 public:
  using Base::Base;
  // Only counts and does not pass the call on, so a component whose timer has stopped stays at 0.
  void update(float) override { ++updates; }
  int updates = 0;
};

class SkyBoxTest : public ::testing::Test {
 protected:
  void frames(int count) {
    for (int i = 0; i < count; ++i) {
      // The clock has to move before the timer updates, so each pass is a frame of 16 ms; three
      // passes give a running component three updates.
      clock.advance_milliseconds(16);
      timer.update();
    }
  }

  RecordingLogger logger;
  ManualClock clock;
  // Declared last, so it is built after the logger and clock and destroyed before them.
  CentralTimer timer{""};
};

TEST_F(SkyBoxTest, SixStripsOfFourCornersWithAnEmptySlot) {
  SkyBox box;
  EXPECT_EQ(box.get_name(), "Default SkyBox");
  EXPECT_EQ(SkyBox("SkyBox").get_name(), "SkyBox");
  EXPECT_EQ(box.color, RGBA_Color(0, 0, 0, 255));
  Mesh* mesh = box.get_mesh();
  ASSERT_NE(mesh, nullptr);
  ASSERT_EQ(mesh->get_surface_count(), 6u);
  // Corner order of the strip: its triangles use corners 0, 1, 3 and 1, 3, 2, which share the edge
  // between 1 and 3.
  const int strip[4] = {0, 1, 3, 2};
  const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (uint32_t k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    Surface* surface = mesh->get_surface(k);
    PolyArray* poly = surface->get_polyarray();
    EXPECT_EQ(poly->primitive_type, PolyArray::PRIM_TRIANGLE_STRIP);
    auto positions = poly->positions();
    auto coords = poly->texcoords(0);
    ASSERT_EQ(positions->size(), 4u);
    ASSERT_EQ(coords->size(), 4u);
    for (int v = 0; v < 4; ++v) {
      // Face k owns corners 4k to 4k + 3; for k = 2 and v = 2 this reads corner 8 + 3 = 11.
      const Vector3D want = sky_constants::kBoxCorners[4 * k + strip[v]] * sky_constants::kBoxScale;
      EXPECT_EQ((*positions)[v].x, want.x);
      EXPECT_EQ((*positions)[v].y, want.y);
      EXPECT_EQ((*positions)[v].z, want.z);
      EXPECT_EQ((*coords)[v].x, uv[v][0]);
      EXPECT_EQ((*coords)[v].y, uv[v][1]);
    }
    ASSERT_EQ(surface->texture_slots.size(), 1u);
    EXPECT_EQ(surface->get_texture_id(0), 0);
  }
}

TEST_F(SkyBoxTest, TexturesGoToTheirFaces) {
  SkyBox box;
  box.set_textures(1, 2, 3, 4, 5, 6);
  // Each id equals its argument's position, so the list tells which argument a face gets: surface
  // 0 takes the fifth, surface 5 the first.
  const std::vector<int32_t> want = {5, 6, 2, 3, 4, 1};
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(box.get_mesh()->get_surface(i)->get_texture_id(0), want[i]) << i;
  }
  EXPECT_EQ(box.texture_ids, (std::array<int32_t, 6>{1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(logger.take().empty());
}

TEST_F(SkyBoxTest, MissingSlotIsReportedByTheSurfaceAndTheRestIsSet) {
  SkyBox box;
  box.get_mesh()->get_surface(2)->texture_slots.clear();
  // Drops whatever was logged so far, so that the single call counted below comes from
  // set_textures.
  logger.take();
  box.set_textures(11, 12, 13, 14, 15, 16);
  const std::vector<RecordingLogger::Call> calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].module, "Mesh Surface");
  // Surfaces 0 and 5 lie on either side of the missing slot at 2, so setting must carry on past
  // the failure.
  EXPECT_EQ(box.get_mesh()->get_surface(0)->get_texture_id(0), 15);
  EXPECT_EQ(box.get_mesh()->get_surface(5)->get_texture_id(0), 11);
}

TEST_F(SkyBoxTest, BoxAndNamedFogStopTheirFrameTimer) {
  Counting<SkyBox> box;
  Counting<AmbientFog> fog("Fog");
  // Built without a name the fog keeps its timer.
  Counting<AmbientFog> unnamed;
  frames(3);
  EXPECT_EQ(box.updates, 0);
  EXPECT_EQ(fog.updates, 0);
  EXPECT_EQ(unnamed.updates, 3);
}

TEST_F(SkyBoxTest, FogIsOpaqueBlackAndLeavesTheRoomWithTheComponent) {
  Scene::RoomNode room;
  {
    // Destroyed at the end of this block while the room still lives; its influencer must leave the
    // room by then, or the room would keep a pointer to a dead object.
    AmbientFog fog("Fog");
    EXPECT_EQ(fog.get_name(), "Fog");
    EXPECT_EQ(AmbientFog().get_name(), "Default Ambient Fog");
    EXPECT_EQ(fog.get_fog().get_color(), RGBA_Color(0, 0, 0, 255));
    // The rest as a fog makes itself.
    EXPECT_EQ(fog.get_fog().get_mode(), Scene::FogInfluencer().fog.get_mode());
    EXPECT_EQ(fog.get_influencer().get_type_name(), "simple fog");
    room.add_influencer(&fog.get_influencer());
    EXPECT_EQ(room.get_influencer_count(), 1u);
  }
  EXPECT_EQ(room.get_influencer_count(), 0u);
}

}  // namespace sky_box_test
