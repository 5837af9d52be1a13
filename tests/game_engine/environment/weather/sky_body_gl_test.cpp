// Sky bodies on the OpenGL back end with the real shader manager: their
// materials, the motion over the game day, the light that follows them, the
// billboards in the sky renderer's two lists and what goes with the sky.
#include "game_engine/environment/weather/sky_body.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/renderizer/instance_render_state.h"
#include "core_engine/graphics/engine3d/renderizer/render_operation.h"
#include "core_engine/scene/logic/scenegraph/room_node.h"
#include "game_engine/environment/weather/sky_dome.h"
#include "tests/game_engine/environment/weather/sky_gl_fixture.h"

namespace sky_body_gl_test {

// Each component may differ by less than 0.0001. A NaN component makes the result false, so a
// negated check passes on it.
bool close_to(const Vector3D& a, const Vector3D& b) {
  return std::fabs(a.x - b.x) < 1e-4f && std::fabs(a.y - b.y) < 1e-4f &&
         std::fabs(a.z - b.z) < 1e-4f;
}

// Adds two look-ups to the OpenGL sky fixture, which supplies the shader manager, renderer,
// variables and sky that the tests use. A rendered body leaves drawables in the sky's lists until
// end_frame, so the tests end the frame between renders.
class SkyBodyGLThreads : public sky_gl::SkyGLTest {
 protected:
  // The shader manager's requests by material id.
  int requests(int32_t id) {
    const auto& table = shaders->get_material_table();
    auto found = table.find(id);
    // An id that is not in the table counts as 0 requests, so a released material reads the same
    // whether its entry is erased or kept at zero.
    return found == table.end() ? 0 : found->second.request_count;
  }
  // The light's direction once the frame applied it.
  Vector3D lit_direction(SkyBody& body) {
    body.get_light_influencer().apply(*set);
    return body.get_light_influencer().light.direction;
  }
};

TEST_F(SkyBodyGLThreads, MaterialsByNameAndTheQuadsTheyDraw) {
  struct Case {
    const char* name;
    int32_t disc;
    int32_t glare;
  };
  // The comet expects the sun's two ids, so of these names only the moon has materials of its own.
  // Running it after the sun also checks the release: a request left over from the sun would make
  // its count 2.
  const std::vector<Case> cases = {
      {"moon", 68124, 77711}, {"sun", 68125, 77712}, {"comet", 68125, 77712}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // Lives in its own scope so that its destructor has run before the counts are read again.
      SkyBody body(c.name);
      EXPECT_EQ(body.get_name(), c.name);
      EXPECT_EQ(requests(c.disc), 1);
      EXPECT_EQ(requests(c.glare), 1);
      for (SkyBody::Group g : {SkyBody::DISC, SkyBody::GLARE}) {
        const SkyBody::Billboard& b = body.get_billboard(g);
        ASSERT_TRUE(b.quad);
        ASSERT_EQ(b.quad->operations.size(), 1u);
        EXPECT_EQ(b.quad->operations[0]->name, "SkyBody");
        EXPECT_EQ(b.quad->chunk->vertex_count, 4u);
        EXPECT_EQ(b.quad->chunk->index_count, 6u);
        EXPECT_EQ(b.quad->operations[0]->material.get(), b.material.get());
      }
    }
    // Given back with the body.
    EXPECT_EQ(requests(c.disc), 0);
    EXPECT_EQ(requests(c.glare), 0);
  }
}

TEST_F(SkyBodyGLThreads, OnlyTheSunMovesTheRenderersSunPosition) {
  const Vector3D untouched(7.0f, 8.0f, 9.0f);
  renderer->sun_position = untouched;
  SkyBody moon("moon");
  moon.set_motion(24.0f, 0.0f, 1.0f, 1.0f, Vector3D(0, 1, 0), false);
  moon.render(*set);
  EXPECT_TRUE(close_to(renderer->sun_position, untouched));
  renderer->end_frame();

  SkyBody sun("sun");
  sun.set_motion(24.0f, 0.0f, 1.0f, 1.0f, Vector3D(0, 1, 0), false);
  sun.set_disc_scale(2.0f);
  sun.render(*set);
  const Vector3D at =
      sun.get_billboard(SkyBody::DISC).instances[0]->state->world_matrix.get_translation();
  EXPECT_FALSE(close_to(renderer->sun_position, untouched));
  EXPECT_TRUE(close_to(
      renderer->sun_position,
      sun.get_billboard(SkyBody::GLARE).instances[0]->state->world_matrix.get_translation()));
  // Disc and glare share one centre: the disc's scale of 2 must change its size without moving it
  // away from the glare.
  EXPECT_TRUE(close_to(at, renderer->sun_position));
  renderer->end_frame();
}

TEST_F(SkyBodyGLThreads, PhaseFollowsTheGameDayOrItsOwnSpeed) {
  SkyBody sun("sun");
  // With the last argument true the phase is the hour in env_time_of_day; the step of 0 shows that
  // it does not advance by itself.
  sun.set_motion(24.0f, 0.0f, 0.0f, 1.0f, Vector3D(0, 1, 0), true);
  std::vector<Vector3D> seen;
  for (float hour : {6.0f, 12.0f, 18.0f}) {
    SCOPED_TRACE(hour);
    vars->set_float_var("env_time_of_day", hour);
    sun.render(*set);
    renderer->end_frame();
    EXPECT_FLOAT_EQ(sun.get_phase(), hour);
    seen.push_back(sun.get_position());
  }
  EXPECT_FALSE(close_to(seen[0], seen[1]));
  EXPECT_FALSE(close_to(seen[1], seen[2]));

  SkyBody moon("moon");
  moon.set_motion(3.0f, 0.0f, 1.25f, 1.0f, Vector3D(0, 1, 0), false);
  // The phase grows by 1.25 with each render and restarts at 0 once past the period of 3: 1.25,
  // 2.5, then 3.75 becomes 0 and not 0.75, then 1.25 again.
  const float phases[] = {1.25f, 2.5f, 0.0f, 1.25f};
  for (float want : phases) {
    moon.render(*set);
    renderer->end_frame();
    EXPECT_FLOAT_EQ(moon.get_phase(), want);
  }
  // A period of 0 leaves the body where phase 0 puts it.
  moon.set_motion(0.0f, 0.0f, 1.0f, 1.0f, Vector3D(0, 1, 0), false);
  moon.render(*set);
  renderer->end_frame();
  EXPECT_TRUE(std::isfinite(moon.get_position().x));
}

TEST_F(SkyBodyGLThreads, LightFollowsTheBodyAndLeavesTheRoomWithIt) {
  Scene::RoomNode room;
  auto dome = std::make_unique<SkyDome>("SkyDome");
  SkyBody* sun = dome->add_body("sun");
  sun->set_motion(24.0f, 0.0f, 0.0f, 1.0f, Vector3D(0, 1, 0), true);
  room.add_influencer(&sun->get_influencer());
  room.add_influencer(&sun->get_light_influencer());
  ASSERT_EQ(room.get_influencer_count(), 2u);

  for (float hour : {5.0f, 9.0f, 15.0f}) {
    SCOPED_TRACE(hour);
    vars->set_float_var("env_time_of_day", hour);
    // As the frame set-up runs the room's influencers.
    for (auto it = room.influencers_begin(); it != room.influencers_end(); ++it) {
      // The body is not rendered in this loop, so the apply calls alone must bring its matrix and
      // light direction to the new hour.
      if ((*it)->applies()) (*it)->apply(*set);
    }
    const Vector3D& axis = sun->get_light_direction();
    EXPECT_TRUE(close_to(sun->get_light_influencer().light.direction, axis));
    EXPECT_TRUE(close_to(axis, sun->get_matrix().get_x_versor().normalized()));
    renderer->end_frame();
  }

  sun->set_fixed_direction(true, Vector3D(0.0f, -3.0f, 0.0f));
  sun->render(*set);
  // The given direction is normalised, so (0, -3, 0) lights as (0, -1, 0).
  EXPECT_TRUE(close_to(lit_direction(*sun), Vector3D(0.0f, -1.0f, 0.0f)));

  // Queued drawables outlive the sky until the frame ends.
  dome.reset();
  // Destroying the dome destroys its body, whose two influencers leave the room with it; the sun
  // pointer dangles from here on.
  EXPECT_EQ(room.get_influencer_count(), 0u);
  renderer->end_frame();
  EXPECT_TRUE(sky->get_list(0)->instances.empty());
}

TEST_F(SkyBodyGLThreads, BillboardsGoToBothListsWithTheirColourAndPriority) {
  vars->set_float_var("env_time_of_day", 10.0f);
  view->set_matrices(IDENTITY, IDENTITY);
  Matrix4D raised;
  raised.load_translate(0.0f, 4.0f, 0.0f);
  // The mirror is taken at the reflection camera's height.
  mirror_view->set_matrices(IDENTITY, raised.get_as_inverse(), &raised);
  SkyBody moon("moon");
  moon.set_disc_color(RGBA_Color(255, 0, 51, 255));
  moon.set_glare(0.5f, RGBA_Color(0, 255, 0, 102));
  moon.set_render_priority(20);
  moon.set_glare_scale(3.0f);
  moon.set_motion(24.0f, 0.0f, 0.0f, 0.5f, Vector3D(1, 0, 0), true);
  moon.render(*set);

  const auto& normal = sky->get_list(0)->instances;
  const auto& reflected = sky->get_list(1)->instances;
  ASSERT_EQ(normal.size(), 2u);
  ASSERT_EQ(reflected.size(), 2u);
  // The glare's render value is one below the disc's, while the instances of both keep the
  // priority of 20 as set.
  EXPECT_EQ(moon.get_billboard(SkyBody::DISC).state.render_value, 20u);
  EXPECT_EQ(moon.get_billboard(SkyBody::GLARE).state.render_value, 19u);
  for (SkyBody::Group g : {SkyBody::DISC, SkyBody::GLARE}) {
    SCOPED_TRACE(g);
    const SkyBody::Billboard& b = moon.get_billboard(g);
    // The group value is also the index in the list, so the disc is queued before the glare;
    // instance 0 serves the normal list and instance 1 the reflected one.
    EXPECT_EQ(normal[g], b.instances[0].get());
    EXPECT_EQ(reflected[g], b.instances[1].get());
    for (const auto& instance : b.instances) EXPECT_EQ(instance->state->priority, 20u);
    // The mirror: y' = 2h - y with h = 4.
    const Vector3D p = b.instances[0]->state->world_matrix.get_translation();
    const Vector3D q = b.instances[1]->state->world_matrix.get_translation();
    EXPECT_TRUE(close_to(q, Vector3D(p.x, 8.0f - p.y, p.z)));
  }
  // Colour bytes are divided by 255: 51 gives 0.2 and the alpha of 102 gives 0.4. The 0.5 passed
  // to set_glare does not show in the components checked here.
  const Vector4D disc = moon.get_billboard(SkyBody::DISC).instances[0]->state->color;
  EXPECT_FLOAT_EQ(disc.x, 1.0f);
  EXPECT_FLOAT_EQ(disc.z, 0.2f);
  const Vector4D glare = moon.get_billboard(SkyBody::GLARE).instances[1]->state->color;
  EXPECT_FLOAT_EQ(glare.y, 1.0f);
  EXPECT_FLOAT_EQ(glare.w, 0.4f);
  // The glare is scaled by its own factor.
  const Matrix4D& m = moon.get_billboard(SkyBody::GLARE).instances[0]->state->world_matrix;
  // The first three matrix elements are one scaled axis, so their length is the scale factor.
  EXPECT_NEAR(Vector3D(m.m[0], m.m[1], m.m[2]).length(), 3.0f, 1e-4f);
  renderer->end_frame();
}

}  // namespace sky_body_gl_test
