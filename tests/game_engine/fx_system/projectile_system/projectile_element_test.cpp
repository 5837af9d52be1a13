// Projectile elements made by a real effect manager from descriptions:
// the required keys, the body's nodes, straight flight and landing, the
// arrival notice, following a moving target, the carried effects stopped
// on arrival, actions and the second initialisation.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/render_lists/custom_render_list.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/visual/nodes/static_mesh_node.h"
#include "game_engine/fx_system/interfaces/effect_node.h"
#include "game_engine/fx_system/projectile_system/go_to_bone_modifier.h"
#include "tests/game_engine/fx_system/projectile_system/projectile_fixture.h"

namespace projectile_test {
namespace {

using Effect::ProjectileElement;

// A null type leaves the key out altogether, which is how the log test gets a modifier that must
// be skipped.
DynamicDataStruct modifier(const char* type) {
  DynamicDataStruct d;
  if (type) d.set_str_var("type", type);
  return d;
}

// The tolerance absorbs the rounding of normalised directions and repeated steps.
void near(const Vector3D& a, const Vector3D& b) {
  EXPECT_NEAR(a.x, b.x, 1e-4f);
  EXPECT_NEAR(a.y, b.y, 1e-4f);
  EXPECT_NEAR(a.z, b.z, 1e-4f);
}

// Each round removes one key from a description that is otherwise complete, so a refusal can only
// come from that key. The registered count of 0 at the end shows that a refused projectile leaves
// nothing behind in the manager.
TEST_F(ProjectileTest, MissingRequiredKeysRefuseTheProjectile) {
  for (const char* key :
       {"mesh_id", "speed", "source_position_x", "source_position_y", "source_position_z"}) {
    SCOPED_TRACE(key);
    DynamicDataStruct d = flight(Vector3D(), Vector3D(1, 0, 0), 1.0f);
    d.delete_var(key);
    EXPECT_EQ(fx->add_effect(d, nullptr), -1);
  }
  EXPECT_EQ(fx->get_registered_count(), 0u);
  ProjectileElement unloaded;
  // An element that was never initialised already counts as finished, with no duration.
  EXPECT_TRUE(unloaded.is_finished());
  EXPECT_EQ(unloaded.get_duration(), 0);
}

TEST_F(ProjectileTest, TheBodyShowsTheVisualMeshUnderTheEffectNode) {
  fx->register_projectile_type("rock", 600, DynamicDataStruct());
  deliver_mesh(600, 1.0f);
  DynamicDataStruct d = flight(Vector3D(1, 2, 3), Vector3D(9, 2, 3), 1.0f);
  // The description takes the visual handle kept by the registered type, not the number 600 under
  // which the mesh was delivered.
  d.set_int_var("mesh_id", fx->get_projectile_types().get(0)->visual);
  d.set_float_var("override_color_r", 10.0f);
  d.set_float_var("override_color_g", 20.0f);
  // Channels are clamped and then cut to whole bytes: 300 gives 255, and the 40.9 below gives 40.
  d.set_float_var("override_color_b", 300.0f);
  d.set_float_var("override_color_a", 40.9f);
  ProjectileElement* p = add(d);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->is_active());
  EXPECT_FALSE(p->is_finished());
  Effect::EffectNode* node = p->get_node();
  ASSERT_NE(node, nullptr);
  EXPECT_STREQ(node->get_name(), ProjectileElement::kNodeName);
  EXPECT_EQ(node->get_parent(), graph.get_root_node());
  Scene::StaticMeshNode* body = p->get_projectile_node();
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->get_parent(), node);
  ASSERT_NE(body->get_mesh(0), nullptr);
  EXPECT_EQ(body->get_mesh(0)->get_surface_count(), meshes->get_mesh(600)->get_surface_count());
  // Pairs with the get_mesh call in the comparison above.
  meshes->release_mesh(600);
  const MaterialState& state = *body->rendering_parameters;
  EXPECT_FALSE(state.tail_flags[0]);
  EXPECT_TRUE(state.flag_after_transparent);
  EXPECT_TRUE(state.color_enabled);
  EXPECT_EQ(state.color, RGBA_Color(10, 20, 255, 40));
  // Without "box_volume": the mesh's own bounds.
  EXPECT_FLOAT_EQ(p->get_box().get_max_x(), 1.0f);
  near(p->get_position(), Vector3D(1, 2, 3));
  // Three of four colours: no override.
  d.delete_var("override_color_a");
  ProjectileElement* plain = add(d);
  ASSERT_NE(plain, nullptr);
  // The override needs all four channels; with one missing the body keeps its own colours instead
  // of taking a default for the gap.
  EXPECT_FALSE(plain->get_projectile_node()->rendering_parameters->color_enabled);
  // A billboard's texture: 0 means the default.
  d.set_int_var("billboard", 1);
  d.set_int_var("texture_id", 0);
  ProjectileElement* board = add(d);
  ASSERT_NE(board, nullptr);
  EXPECT_EQ(board->get_texture_id(), ProjectileElement::kDefaultTexture);
  // A billboard turns with the viewer, so its node has to ask for the camera matrix.
  EXPECT_TRUE(board->get_node()->get_camera_matrix());
}

// A step covers speed times time. A distance of 3 at speed 1 lands in exactly 3 ms, so reaching
// the target counts as landing, while 2.9 ms falls short and needs a second step. At speed 0.5 a
// step of 8 covers 4 of the 8 units. Speed 0 never gets anywhere, but lands at once when it starts
// on its target.
TEST_F(ProjectileTest, FlightLandsOnTheStepThatReachesTheTarget) {
  struct Case {
    const char* label;
    Vector3D from, to;
    float speed, step;
    int steps_to_land;  // 0: never within ten steps
  };
  const Case cases[] = {
      {"exactly one step", Vector3D(0, 0, 0), Vector3D(3, 0, 0), 1.0f, 3.0f, 1},
      {"just short", Vector3D(0, 0, 0), Vector3D(3, 0, 0), 1.0f, 2.9f, 2},
      {"two steps", Vector3D(0, 0, 0), Vector3D(0, 0, -8), 0.5f, 8.0f, 2},
      {"speed 0, target elsewhere", Vector3D(0, 0, 0), Vector3D(1, 0, 0), 0.0f, 100.0f, 0},
      {"speed 0, target at the source", Vector3D(2, 0, 0), Vector3D(2, 0, 0), 0.0f, 100.0f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto target = recording_point(c.to);
    // The description carries the address of this counted pointer, not of the point, so the
    // pointer must stay alive while the element is being made.
    Effect::CSPReferencePoint held(target.get());
    DynamicDataStruct d = flight(c.from, c.to, c.speed);
    // Written as a float on purpose: the arrival notice must report the truncated 5.
    d.set_float_var("projectile_type", 5.7f);
    d.set_pointer_var("reference_point", &held);
    ProjectileElement* p = add(d);
    ASSERT_NE(p, nullptr);
    int landed_at = 0;
    for (int i = 1; i <= 10 && landed_at == 0; ++i) {
      p->process(c.step);
      if (p->has_arrived()) landed_at = i;
      // Landing alone does not switch the element off; it stays active on the very step that
      // arrives.
      EXPECT_TRUE(p->is_active());
    }
    EXPECT_EQ(landed_at, c.steps_to_land);
    if (c.steps_to_land == 0) {
      EXPECT_TRUE(target->arrivals.empty());
      // With speed 0 and the target elsewhere ten steps leave it exactly at its source, and no
      // arrival is announced.
      near(p->get_position(), c.from);
      continue;
    }
    // Exactly on the target, told once with the unit direction.
    expect_same(p->get_position(), c.to);
    ASSERT_EQ(target->arrivals.size(), 1u);
    const RecordingPoint::Arrival& a = target->arrivals[0];
    EXPECT_EQ(a.id, p->get_id());
    expect_same(a.position, c.to);
    EXPECT_EQ(a.type, 5);
    const Vector3D d_to = c.to - c.from;
    // With source and target in one place there is no direction to normalise, so the notice
    // carries a zero vector.
    near(a.direction, d_to.squared_length() > 0 ? d_to / d_to.length() : Vector3D());
    // Finished from the next step on.
    EXPECT_FALSE(p->is_finished());
    // One more step separates arriving from being finished, and it must not announce the arrival a
    // second time.
    p->process(1.0f);
    EXPECT_TRUE(p->is_finished());
    EXPECT_EQ(target->arrivals.size(), 1u);
  }
}

// Only a billboard that is given a camera matrix takes the camera's turn. A plain body ignores the
// matrix, and a billboard without one falls back to no rotation. Scale and position apply in all
// four cases.
TEST_F(ProjectileTest, DrawPlacesTheNodeScaledAtThePositionOrFacingTheCamera) {
  DynamicDataStruct d = flight(Vector3D(1, 2, 3), Vector3D(11, 2, 3), 1.0f);
  d.set_float_var("scale_x", 2.0f);
  d.set_float_var("scale_y", 3.0f);
  d.set_float_var("scale_z", 4.0f);
  CustomRenderList list;
  Matrix4D turned;
  turned.load_rotate_y(1.5707963f);
  // The camera gets a place far from the projectile, so that any of its translation leaking into
  // the node would show.
  turned.set_translation(Vector3D(50, 60, 70));
  struct Case {
    bool billboard;
    const Matrix4D* camera;
  };
  const Case cases[] = {{false, nullptr}, {false, &turned}, {true, &turned}, {true, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.billboard);
    d.set_int_var("billboard", c.billboard ? 1 : 0);
    ProjectileElement* p = add(d);
    ASSERT_NE(p, nullptr);
    // Two milliseconds at speed 1 move it from x = 1 to x = 3, the place expected in both
    // matrices.
    p->process(2.0f);
    p->draw(0.0f, list, c.camera, IDENTITY);
    const Matrix4D& world_matrix = p->get_world_matrix();
    expect_same(world_matrix.get_translation(), Vector3D(3, 2, 3));
    // Scale on each axis; a billboard takes the camera's own turn.
    Matrix4D expected;
    if (c.billboard && c.camera) {
      expected = turned;
      expected.clear_translation();
    } else {
      expected.load_identity();
    }
    // Applied after the turn has been set, so the expected matrix scales the projectile's own
    // axes.
    expected.scale(2.0f, 3.0f, 4.0f);
    // The first twelve entries hold turn and scale; the position is compared separately through
    // get_translation.
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(world_matrix.m[i], expected.m[i], 1e-5f) << i;
    const Matrix4D& placed = p->get_node()->get_transform();
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(placed.m[i], expected.m[i], 1e-5f) << i;
    expect_same(placed.get_translation(), Vector3D(3, 2, 3));
  }
}

TEST_F(ProjectileTest, GoToBoneFollowsAMovingTargetRaisedOnTheVerticalAxis) {
  auto target = recording_point(Vector3D(10, 0, 0));
  Effect::CSPReferencePoint held(target.get());
  // The target given here is deliberately wrong, so that reaching any other place proves that the
  // modifier supplied it.
  DynamicDataStruct d = flight(Vector3D(), Vector3D(50, 50, 50), 1.0f);
  d.set_pointer_var("reference_point", &held);
  std::vector<DynamicDataStruct> list;
  DynamicDataStruct follow = modifier("go_to_bone");
  follow.set_float_var("height", 2.0f);
  follow.set_float_var("id", 4.0f);
  list.push_back(follow);
  list.push_back(modifier("spin_around"));  // no such kind: ignored
  d.set_dynamic_data_struct_array_var("modifiers", &list);
  // Empties the log, so that the lines read below come from making this projectile alone.
  world->logger.take();
  ProjectileElement* p = add(d);
  ASSERT_NE(p, nullptr);
  for (const auto& call : world->logger.take()) {
    // rfind with position 0 tests for a prefix: no module whose name begins with Projectile may
    // have logged, so an unknown kind of modifier is dropped silently.
    EXPECT_NE(call.module.rfind("Projectile", 0), 0u) << call.message;
  }
  ASSERT_EQ(p->get_step_modifiers().size(), 1u);
  EXPECT_TRUE(p->get_draw_modifiers().empty());
  auto* go = dynamic_cast<Effect::GoToBoneModifier*>(p->get_step_modifiers()[0].get());
  ASSERT_NE(go, nullptr);
  EXPECT_EQ(go->get_name(), "projmodifier");
  EXPECT_EQ(go->get_id(), 4);
  EXPECT_TRUE(go->is_enabled() && go->is_transforming() && !go->is_replacing());
  // The zero step of the initialisation took the point's position.
  near(p->get_target_position(), Vector3D(10, 2, 0));
  near(p->get_position(), Vector3D());

  p->process(1.0f);
  near(p->get_target_position(), Vector3D(10, 2, 0));
  const Vector3D first = p->get_position();
  // One millisecond at speed 1 is a step of length 1, so the position equals the unit vector
  // towards the raised target (10, 2, 0).
  near(first, Vector3D(10, 2, 0) / Vector3D(10, 2, 0).length());
  // The target moves: the next step heads for where it is now.
  target->where = Vector3D(first.x, 5, 0);
  p->process(1.0f);
  near(p->get_target_position(), Vector3D(first.x, 7, 0));
  // The target now stands straight above the projectile, at height 5 + 2 = 7, so the whole step
  // goes into y.
  near(p->get_position(), first + Vector3D(0, 1, 0));
  EXPECT_TRUE(target->arrivals.empty());
  // Reached where the target stands, raised by the height.
  p->process(100.0f);
  // The long step would overshoot by far; the flight ends on the raised target and reports that
  // point, not the target's own position.
  ASSERT_EQ(target->arrivals.size(), 1u);
  near(target->arrivals[0].position, Vector3D(first.x, 7, 0));

  // A disabled one changes nothing.
  follow.set_float_var("enabled", 0.0f);
  list = {follow};
  d.set_dynamic_data_struct_array_var("modifiers", &list);
  ProjectileElement* idle = add(d);
  ASSERT_NE(idle, nullptr);
  // With the modifier disabled the description's own target remains in force.
  near(idle->get_target_position(), Vector3D(50, 50, 50));
}

// Three outcomes are told apart by their log lines: no modifier list at all, an entry without a
// type, and a usable entry. The untyped entry is skipped with one line and does not stop the next
// one from being made.
TEST_F(ProjectileTest, ModifierLogLines) {
  DynamicDataStruct d = flight(Vector3D(), Vector3D(1, 0, 0), 1.0f);
  world->logger.take();
  ASSERT_NE(add(d), nullptr);
  EXPECT_EQ(logged("Projectile"), std::vector<std::string>{"No Modifiers"});
  std::vector<DynamicDataStruct> list = {modifier(nullptr), modifier("go_to_bone")};
  d.set_dynamic_data_struct_array_var("modifiers", &list);
  ProjectileElement* p = add(d);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(logged("Projectile"),
            std::vector<std::string>{"Skipping Modifier: type was not found\n"});
  EXPECT_EQ(p->get_step_modifiers().size(), 1u);
  // A modifier with no projectile cannot start.
  Effect::CSPProjectileModifier alone = Effect::ProjectileModifier::create("go_to_bone");
  ASSERT_TRUE(alone);
  EXPECT_FALSE(alone->init(nullptr, DynamicDataStruct()));
  // Kinds are matched by their full name; one letter too many yields an empty pointer.
  EXPECT_FALSE(Effect::ProjectileModifier::create("go_to_bones"));
}

TEST_F(ProjectileTest, ArrivalStopsTheCarriedEffects) {
  auto library = std::make_unique<CarriedLibrary>();
  // The manager takes ownership two lines below, so this plain pointer is kept for looking into
  // the library later. The library has to be in place before the projectile is added, because that
  // is when the child effect is requested.
  CarriedLibrary* trails = library.get();
  fx->set_library(Effect::FXManager::kTrailLibrary, std::move(library));
  DynamicDataStruct d = flight(Vector3D(), Vector3D(2, 0, 0), 1.0f);
  // The name is looked up in the trail library, and the effect made from it is started together
  // with the projectile.
  d.set_str_var("child_fx", "fire_trail");
  d.set_float_var("orientation", 45.0f);
  ProjectileElement* p = add(d);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(trails->names, std::vector<std::string>{"fire_trail"});
  ASSERT_EQ(p->get_child_effect_ids().size(), 1u);
  auto* trail = dynamic_cast<CarriedEffect*>(fx->get_effect(p->get_child_effect_ids()[0]));
  ASSERT_NE(trail, nullptr);
  // Started on a point that follows the projectile, at its orientation.
  EXPECT_EQ(trail->start_offset, 45.0f);
  ASSERT_TRUE(trail->started_at);
  // The point knows the projectile by its id, which ties the trail to that effect instead of to a
  // fixed place.
  EXPECT_EQ(trail->started_at->get_effect_id(), p->get_id());

  p->process(1.0f);
  // Half way, at 1 of 2 units, the trail has seen nothing but its start.
  EXPECT_EQ(trail->events, std::vector<std::string>{"start"});
  p->process(1.0f);
  EXPECT_TRUE(p->has_arrived());
  // The order matters to a carried effect: it first learns which parent has finished, and only
  // then is told to stop. Both happen within the arriving step, while the projectile itself
  // finishes one step later.
  EXPECT_EQ(trail->events, (std::vector<std::string>{"start", "parent_finished", "stop"}));
  EXPECT_EQ(trail->finished_parent, p);
  EXPECT_FALSE(p->is_finished());
  p->process(1.0f);
  EXPECT_TRUE(p->is_finished());
  EXPECT_EQ(trail->events.back(), "stop");
  // The manager removes it with its next tick.
  world->frame(40);
  fx->tick();
  EXPECT_EQ(fx->get_effect(p->get_id()), nullptr);
}

TEST_F(ProjectileTest, ActionTwoPutsTheProjectileAndItsChildrenOut) {
  DynamicDataStruct d = flight(Vector3D(), Vector3D(100, 0, 0), 1.0f);
  // A projectile carried as a child effect.
  std::vector<DynamicDataStruct> children = {flight(Vector3D(), Vector3D(0, 100, 0), 1.0f)};
  // The array is passed by address, so the vector must live until the projectile has been added.
  d.set_dynamic_data_struct_array_var("child_effects", &children);
  ProjectileElement* p = add(d);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->get_children().size(), 1u);
  ProjectileElement* child = projectile(p->get_children()[0]);
  ASSERT_NE(child, nullptr);
  // The child is a full projectile with its own flight, linked back to its parent; through this
  // tie the parent's end reaches it.
  EXPECT_EQ(child->get_parent_effect(), p);

  world->logger.take();
  p->execute_action(DynamicDataStruct());
  EXPECT_EQ(logged("Projectile Launcher"), std::vector<std::string>{"Execution action empty\n"});
  // None of these is action 2: 1.9 is cut to 1, where rounding would have put the projectile out.
  // The step that follows shows it still flying.
  for (const float action : {1.0f, 3.0f, 1.9f}) {
    DynamicDataStruct other;
    other.set_float_var("action", action);
    p->execute_action(other);
  }
  p->process(1.0f);
  EXPECT_TRUE(p->is_active());
  near(p->get_position(), Vector3D(1, 0, 0));

  // Truncated: 2.9 is action 2.
  DynamicDataStruct stop;
  stop.set_float_var("action", 2.9f);
  // Sent by id through the manager this time, where the calls above went straight to the element.
  fx->execute_action(p->get_id(), stop);
  EXPECT_FALSE(p->is_active());
  EXPECT_TRUE(p->is_finished());
  EXPECT_FALSE(child->is_active());
}

// A landed projectile can be started again in place. The second description may be thinner than
// the first: it has no speed, which a first initialisation would refuse, and the flight below
// still covers its distance.
TEST_F(ProjectileTest, SecondInitialisationRetargetsThroughReferencePoint) {
  auto first = recording_point(Vector3D(5, 0, 0));
  Effect::CSPReferencePoint first_held(first.get());
  DynamicDataStruct d = flight(Vector3D(), Vector3D(5, 0, 0), 1.0f);
  d.set_pointer_var("reference_point", &first_held);
  ProjectileElement* p = add(d);
  ASSERT_NE(p, nullptr);
  p->process(10.0f);
  ASSERT_TRUE(p->has_arrived());

  auto second = recording_point(Vector3D(0, 0, 7));
  Effect::CSPReferencePoint second_held(second.get());
  DynamicDataStruct again;
  again.set_int_var("mesh_id", 0);
  again.set_float_var("source_position_x", 1.0f);
  again.set_float_var("source_position_y", 0.0f);
  again.set_float_var("source_position_z", 0.0f);
  again.set_pointer_var("reference_point", &second_held);
  ASSERT_TRUE(p->reinitialise(again));
  EXPECT_TRUE(p->is_active());
  EXPECT_FALSE(p->has_arrived());
  EXPECT_EQ(p->get_target_point().get(), second.get());
  expect_same(p->get_position(), Vector3D(1, 0, 0));
  ASSERT_NE(p->get_node(), nullptr);
  EXPECT_STREQ(p->get_node()->get_name(), ProjectileElement::kNodeName);
  // The new flight runs from (1, 0, 0) to here, a distance of 3, so one step of 10 ms must reach
  // it.
  p->set_target_position(Vector3D(1, 0, 3));
  p->process(10.0f);
  ASSERT_EQ(second->arrivals.size(), 1u);
  // The earlier point keeps its single notice; the second landing is told only to the point that
  // replaced it.
  EXPECT_EQ(first->arrivals.size(), 1u);

  // The old key names nothing; a null point counts as absent.
  auto third = recording_point();
  Effect::CSPReferencePoint third_held(third.get());
  again.delete_var("reference_point");
  again.set_pointer_var("reference_pointer", &third_held);
  ASSERT_TRUE(p->reinitialise(again));
  // Without a usable reference_point a running projectile keeps the point it already has.
  EXPECT_EQ(p->get_target_point().get(), second.get());
  Effect::CSPReferencePoint none;
  again.set_pointer_var("reference_point", &none);
  ASSERT_TRUE(p->reinitialise(again));
  EXPECT_EQ(p->get_target_point().get(), second.get());
  DynamicDataStruct fresh = flight(Vector3D(), Vector3D(1, 0, 0), 1.0f);
  fresh.set_pointer_var("reference_point", &none);
  ProjectileElement* own = add(fresh);
  ASSERT_NE(own, nullptr);
  // A new projectile has no earlier point to keep, so a null one makes it create its own instead
  // of being left without a target.
  EXPECT_NE(own->get_target_point().get(), nullptr);
  EXPECT_NE(own->get_target_point().get(), second.get());
}

}  // namespace
}  // namespace projectile_test
