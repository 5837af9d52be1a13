// Colour and alpha overrides, alpha blends and blinking on a manual clock,
// in the timers' own steps.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"
#include "core_engine/scene/visual/nodes/static_mesh_node.h"
#include "game_engine/objects/body/bindable_object.h"
#include "game_engine/objects/body/object_body.h"
#include "tests/game_engine/objects/body/body_fixture.h"

namespace {

// The clock and the central timer come before any body, whose timers and
// chronometer take the timer when they are made.
class BodyOverridesTest : public body_test::BodyFixture {
 protected:
  // The owner's node goes under the root and into `owner` before the body is made, since the blend
  // tests expect the body to hide and show that node too. With a shield bound as well, one call
  // can be checked on the body mesh and on a bound object.
  void SetUp() override {
    BodyFixture::SetUp();
    owner_node = graph->create_static_mesh_node();
    graph->get_root_node()->add_child(owner_node, true);
    owner.node = owner_node;
    body = make_body();
    body->set_bindable_object("shield", meshes.sword.get(), "grip_right");
  }
  // The body goes first, while the graph, the meshes and the central timer it was made with still
  // exist.
  void TearDown() override { body.reset(); }

  // Moving the clock does nothing to the body by itself; its timers run in the update that
  // follows. Each call makes one update, so the tests loop in steps of 40 ms for blends and 100 ms
  // for blinks.
  void advance(int64_t ms) {
    clock.advance_milliseconds(ms);
    timer.update();
  }
  MaterialState& state() { return *body->static_mesh_node->rendering_parameters; }
  // Looks the shield up afresh and dereferences the result unchecked, so the shield must still be
  // bound.
  MaterialState& shield_state() {
    return *body->get_bindable_objects().find("shield")->get_node()->rendering_parameters;
  }
  static bool shown(Scene::Node* node) { return node->is_visible(); }
  // Blend values are fractions of 255, so the wanted alpha may be off by 2, but body and shield
  // must agree exactly.
  void expect_alpha(int alpha) {
    EXPECT_NEAR(state().alpha, alpha, 2);
    EXPECT_NEAR(shield_state().alpha, alpha, 2);
    EXPECT_EQ(state().alpha, shield_state().alpha);
  }

  ManualClock clock;
  CentralTimer timer;
  Scene::StaticMeshNode* owner_node = nullptr;
  std::unique_ptr<ObjectBody> body;
};

TEST_F(BodyOverridesTest, AlphaAndColourOverridesReachEveryBoundObject) {
  body->set_overriding_alpha(120);
  EXPECT_TRUE(state().alpha_enabled);
  EXPECT_TRUE(shield_state().alpha_enabled);
  expect_alpha(120);
  // A later bind takes the alpha state too.
  body->set_bindable_object("cape", meshes.cape.get(), "");
  EXPECT_EQ(body->get_bindable_objects().find("cape")->get_node()->rendering_parameters->alpha,
            120);
  // This switches alpha off but keeps the stored 120, whereas reset_overriding_color below also
  // puts the stored colour back to white.
  body->reset_overriding_alpha();
  EXPECT_FALSE(state().alpha_enabled);
  EXPECT_FALSE(shield_state().alpha_enabled);
  EXPECT_EQ(body->get_overriding_alpha(), 120);

  const RGBA_Color red(255, 0, 0, 255), white(255, 255, 255, 255);
  body->set_overriding_color(red);
  EXPECT_TRUE(state().color_enabled);
  EXPECT_EQ(state().color, red);
  EXPECT_EQ(body->get_bindable_object_color("shield"), red);
  // A new body mesh keeps the override.
  body->set_mesh(meshes.body.get(), 0);
  EXPECT_TRUE(state().color_enabled);
  EXPECT_EQ(state().color, red);
  body->reset_overriding_color();
  EXPECT_FALSE(state().color_enabled);
  EXPECT_EQ(body->get_overriding_color(), white);
  EXPECT_EQ(body->get_bindable_object_color("shield"), white);
}

TEST_F(BodyOverridesTest, ABlendOutReachesZeroAndHidesTheNodes) {
  body->alpha_blend_out(400, 1.0f);
  EXPECT_TRUE(body->is_blending());
  EXPECT_TRUE(state().alpha_enabled);
  // The blend has begun, yet alpha stays at 255 until the timer first runs.
  expect_alpha(255);
  // Overrides wait while the blend runs.
  body->set_overriding_alpha(10);
  body->reset_overriding_alpha();
  EXPECT_TRUE(state().alpha_enabled);
  // Five steps of 40 ms are 200 of the 400 ms, so alpha is 255 * 0.5 = 127.5, about 128. The next
  // five bring it to 0, and only then are the nodes hidden.
  for (int i = 0; i < 5; ++i) advance(40);
  expect_alpha(128);
  body->set_overriding_alpha(10);
  expect_alpha(128);
  for (int i = 0; i < 5; ++i) advance(40);
  expect_alpha(0);
  EXPECT_FALSE(body->is_blending());
  EXPECT_FALSE(body->alpha_timer.is_started());
  EXPECT_FALSE(shown(owner_node));
  EXPECT_FALSE(shown(body->static_mesh_node));
  EXPECT_FALSE(shown(body->get_bindable_objects().find("shield")->get_node()));
  // Done: the overrides work again.
  body->set_overriding_alpha(10);
  expect_alpha(10);
}

TEST_F(BodyOverridesTest, ABlendInShowsAHiddenOwnerFirstAndEndsWithoutOverride) {
  // A 40 ms blend ends in one step, a quick way to a hidden owner. The ASSERT matters: with the
  // owner still shown, the checks after alpha_blend_in would prove nothing.
  body->alpha_blend_out(40, 1.0f);
  advance(40);
  ASSERT_FALSE(shown(owner_node));
  body->alpha_blend_in(400);
  EXPECT_TRUE(shown(owner_node));
  EXPECT_TRUE(shown(body->static_mesh_node));
  EXPECT_TRUE(shown(body->get_bindable_objects().find("shield")->get_node()));
  // 40 of 400 ms is a tenth, 25.5 of 255. Nine more steps complete the time, and the override is
  // then switched off, not left on at 255.
  advance(40);
  expect_alpha(26);
  for (int i = 0; i < 9; ++i) advance(40);
  EXPECT_FALSE(body->is_blending());
  EXPECT_FALSE(state().alpha_enabled);
  EXPECT_FALSE(shield_state().alpha_enabled);
}

TEST_F(BodyOverridesTest, ALimitedBlendStopsAtItsCapAndKeepsTheNodes) {
  // The cap of 0.5 stops alpha at 255 * (1 - 0.5), about 128. Eight steps are only 320 ms, so the
  // blend must be over before its 400 ms have passed.
  body->alpha_blend_out(400, 0.5f);
  for (int i = 0; i < 8; ++i) advance(40);
  EXPECT_FALSE(body->is_blending());
  expect_alpha(128);
  EXPECT_TRUE(state().alpha_enabled);
  EXPECT_TRUE(shown(body->static_mesh_node));
}

TEST_F(BodyOverridesTest, StoppingABlendEndsItAtOnce) {
  body->alpha_blend_out(400, 1.0f);
  advance(40);
  advance(40);
  advance(40);
  // After 120 of 400 ms alpha would be near 178. Stopping does not freeze it there but jumps to
  // the end state: alpha 0 and hidden nodes.
  body->stop_alpha_blend();
  EXPECT_FALSE(body->is_blending());
  EXPECT_FALSE(body->alpha_timer.is_started());
  expect_alpha(0);
  EXPECT_FALSE(shown(body->static_mesh_node));
  // Nothing runs: stopping again does nothing.
  body->stop_alpha_blend();
  advance(40);
  expect_alpha(0);
}

TEST_F(BodyOverridesTest, BlinkRunsThreeTimesTheCountLessOneSteps) {
  const RGBA_Color red(255, 0, 0, 255);
  body->blink(2, red);
  EXPECT_TRUE(body->is_blinking());
  // A second blink while one runs changes nothing.
  body->blink(5, RGBA_Color(0, 0, 255, 255));
  // A count of 2 gives 3 * 2 - 1 = 5 steps; had the second call been taken, its 5 would give 14.
  EXPECT_EQ(body->blink_steps, 5);
  std::vector<bool> flashes;
  for (int i = 0; i < 5; ++i) {
    advance(100);
    flashes.push_back(state().secondary_color_enabled);
    if (state().secondary_color_enabled) {
      EXPECT_EQ(state().secondary_color, red);
      EXPECT_TRUE(state().color_enabled);
      EXPECT_EQ(state().color, RGBA_Color(255, 255, 255, 255));
    }
  }
  // The flash is on after steps 1 and 3 and off after 2 and 4; step 5 ends the blink.
  EXPECT_EQ(flashes, (std::vector<bool>{true, false, true, false, false}));
  EXPECT_FALSE(body->is_blinking());
  EXPECT_EQ(state().secondary_color, RGBA_Color(255, 255, 255, 0));
  EXPECT_FALSE(state().color_enabled);
  advance(100);
  EXPECT_FALSE(state().secondary_color_enabled);

  // A count below 1 counts as 1: two steps.
  body->blink(0, red);
  EXPECT_EQ(body->blink_steps, 2);
  advance(100);
  advance(100);
  EXPECT_FALSE(body->is_blinking());
}

TEST_F(BodyOverridesTest, FlashKeepsTheStoredColour) {
  const RGBA_Color green(0, 255, 0, 255), blue(0, 0, 255, 255);
  body->set_overriding_color(green);
  body->flash_on(blue);
  EXPECT_TRUE(state().secondary_color_enabled);
  EXPECT_EQ(state().secondary_color, blue);
  EXPECT_EQ(state().color, RGBA_Color(255, 255, 255, 255));
  // Turns the colour off along with the flash. The green stays stored, but flash_off does not
  // switch it back on.
  body->flash_off();
  EXPECT_FALSE(state().secondary_color_enabled);
  EXPECT_FALSE(state().color_enabled);
  EXPECT_EQ(body->get_overriding_color(), green);
}

}  // namespace
