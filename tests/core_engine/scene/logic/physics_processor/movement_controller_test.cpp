// The movement controller on a real collision world built through the
// processor's registration: floors, walls and steps of boxes, a convex-hull
// ramp, a height field, and bodies of box and capsule shapes.
#include "core_engine/scene/logic/physics_processor/movement_controller.h"

#include <gtest/gtest.h>

#include <btBulletCollisionCommon.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/math/volumes/height_map_volume.h"
#include "core_engine/math/volumes/polygon_volume.h"
#include "core_engine/scene/logic/physics_processor/movement_constants.h"
#include "core_engine/scene/logic/scenegraph/dynamic_object_node.h"
#include "core_engine/scene/logic/scenegraph/static_object_node.h"
#include "tests/core_engine/scene/logic/physics_processor/collision_world_fixture.h"

namespace Scene {
namespace {

enum class Body { BOX, CAPSULE };

std::string name_of(Body body) {
  return body == Body::BOX ? "box" : "capsule";
}

// Gathers what gravity_step writes through its reference parameters. vertical_time also goes in:
// walk seeds it with the caller's value before the step changes it.
struct StepOutcome {
  uint32_t flags = 0;
  bool on_ground = false;
  bool ground_contact = false;
  float vertical_time = 0.0f;
};

struct MovementControllerTest : CollisionWorldFixture, ::testing::Test {
  MovementController& controller() { return *physics->get_movement_controller(); }

  // A box under a static holder: min corner (x, y, z), so it is met by sweeps.
  CollisionVolumeNode* add_static_box(const Vector3D& min, const Vector3D& size) {
    StaticObjectNode* holder = graph.create_static_object_node();
    holder->set_kind(2);
    room->add_child(holder, true);
    // make_box's node sits at the middle of the box in x and z but at its bottom in y, so only x
    // and z get half the size added. Lowering the node by the sweep margin cancels the lift of the
    // shape: the floor, with min.y -1 and height 1, ends up with its top at 0.
    CollisionVolumeNode* node = make_box(size.x, size.y, size.z);
    // Box shapes stand the sweep margin above their node.
    node->set_position(min.x + size.x * 0.5f, min.y - CONTROLLER_SWEEP_MARGIN,
                       min.z + size.z * 0.5f);
    holder->add_child(node, true);
    return node;
  }
  // A floor whose top is at height 0.
  void add_floor() { add_static_box(Vector3D(-50, -1, -50), Vector3D(100, 1, 100)); }

  // A ramp rising along +x from (x0, 0) with the given slope normal's
  // vertical part, as a convex polygon the registration turns into a hull.
  void add_ramp(float x0, float normal_y, float length) {
    // normal_y is the cosine of the slope angle, so the square root is its sine and the quotient
    // its tangent. For normal_y 0.5 and length 4 this gives 4 * 0.866 / 0.5, a rise of about 6.93
    // at 60 degrees.
    const float height = length * std::sqrt(1.0f - normal_y * normal_y) / normal_y;
    auto wedge = std::make_unique<PolygonVolume>();
    wedge->set_vertices({{x0, 0, -10},
                         {x0 + length, 0, -10},
                         {x0 + length, 0, 10},
                         {x0, 0, 10},
                         {x0 + length, height, -10},
                         {x0 + length, height, 10}});
    wedge->set_stride(3);
    // Eight triangles close the wedge, in order: two for the bottom, two for the slope, two for
    // the upright back, and one for each side. A failed ASSERT here only leaves this helper, and
    // the calling test carries on.
    ASSERT_TRUE(wedge->set_indices(
        {0, 1, 2, 0, 2, 3, 0, 3, 5, 0, 5, 4, 1, 4, 5, 1, 5, 2, 0, 4, 1, 3, 2, 5}));
    wedge->update_is_convex();
    StaticObjectNode* holder = graph.create_static_object_node();
    holder->set_kind(2);
    room->add_child(holder, true);
    CollisionVolumeNode* node = graph.create_collision_volume_node(false);
    // release() ends the unique_ptr's ownership, so the raw pointer must be handed over in the
    // same expression. The volume is complete by then, convexity included, because joining the
    // graph below is what yields the collision object that the last two assertions look at.
    node->set_original_own_volume(wedge.release());
    holder->add_child(node, true);
    ASSERT_NE(node->get_collision_object(), nullptr);
    ASSERT_TRUE(node->get_collision_object()->getCollisionShape()->isConvex());
  }

  // A height field over x, z in [-16, 16], falling by `drop` per unit of x.
  float terrain_height(float x) const { return 4.0f - drop * (x + 16.0f); }
  void add_height_field(float fall) {
    // Must be stored before the loop, since terrain_height reads it for each sample. The 33
    // samples per side, one unit apart, span 32 units; with a fall of 0.1 the height runs from 4
    // at x = -16 to 0.8 at x = 16.
    drop = fall;
    std::vector<float> heights(33 * 33);
    for (int z = 0; z < 33; ++z) {
      for (int x = 0; x < 33; ++x) heights[z * 33 + x] = terrain_height(static_cast<float>(x - 16));
    }
    auto map = std::make_unique<HeightMapVolume>();
    ASSERT_TRUE(map->set(Vector3D(-16, 0, -16), heights, 33, 33, 1.0f));
    CollisionVolumeNode* node = graph.create_collision_volume_node(false);
    node->set_original_own_volume(map.release());
    room->add_child(node, true);
  }

  // A moving body's collision object, its origin at `at`.
  btCollisionObject* add_body(Body kind, const Vector3D& at) {
    DynamicObjectNode* body = graph.create_dynamic_object_node();
    body->set_kind(1);
    CollisionVolumeNode* volume = graph.create_collision_volume_node(false);
    volume->set_kind(1);
    if (kind == Body::BOX) {
      auto box = std::make_unique<BoxVolume>();
      box->set(Vector3D(-0.4f, 0, -0.4f), 0.8f, 1.6f, 0.8f);
      volume->set_original_own_volume(box.release());
    } else {
      auto hull = std::make_unique<PolygonVolume>();
      hull->set_vertices({{-0.4f, 0, -0.4f}, {0.4f, 0, 0.4f}, {0, 1.6f, 0}});
      volume->set_original_own_volume(hull.release());
      // Replaces the shape with a real capsule before the body joins the room. A Bullet capsule's
      // height excludes its caps, so 0.8 plus twice the radius 0.4 makes 1.6, the same height and
      // width as the box body.
      volume->set_shape(new btCapsuleShape(0.4f, 0.8f), true);
    }
    body->add_collision_volume(volume);
    room->add_child(body, true);
    btCollisionObject* object = volume->get_collision_object();
    // The function returns a value, so a fatal ASSERT would not compile here. On failure the
    // caller gets null and nothing is placed.
    EXPECT_NE(object, nullptr);
    if (object) place(object, at);
    return object;
  }
  // Writes the whole transform, so placing a body also resets its rotation to identity, not just
  // its position.
  static void place(btCollisionObject* object, const Vector3D& at) {
    btTransform t;
    t.setIdentity();
    t.setOrigin(btVector3(at.x, at.y, at.z));
    object->setWorldTransform(t);
  }
  static Vector3D origin_of(const btCollisionObject* object) {
    const btVector3& o = object->getWorldTransform().getOrigin();
    return Vector3D(o.x(), o.y(), o.z());
  }

  // Runs one gravity step of a sixtieth of a second. `d` is the displacement wanted for that step,
  // not a speed. The position carries over between calls in the object's transform, but the
  // vertical time does not: unless the caller passes it back in, each call starts from 0 again.
  StepOutcome walk(btCollisionObject* object, const Vector3D& d, bool can_slide = true,
                   bool can_slide_down = true, float vertical_time = 0.0f) {
    StepOutcome out;
    out.vertical_time = vertical_time;
    controller().gravity_step(1.0f / 60.0f, object, d, can_slide, can_slide_down, out.vertical_time,
                              out.flags, out.on_ground, out.ground_contact);
    return out;
  }
  // Lets a body fall onto what is below it.
  void settle(btCollisionObject* object) {
    // With a vertical time of 0, a step in free air drops the body by half a unit, so 40 steps
    // cover about 20 units. The loop ends silently if no ground is met, so start bodies lower than
    // that above their support.
    for (int i = 0; i < 40; ++i) {
      if (walk(object, Vector3D()).on_ground) break;
    }
  }

  void SetUp() override { physics->refresh_pending_boxes(); }
  // Boxes added after the first refresh wait for the next one.
  void refresh() {
    // The request has to come before the refresh for boxes added since SetUp to be taken in. Tests
    // call this once their static geometry is complete, and add the moving bodies afterwards.
    physics->request_full_update();
    physics->refresh_pending_boxes();
  }

  // Fall in height per unit of x, shared by add_height_field and terrain_height so that tests
  // compare against the same surface they built.
  float drop = 0.0f;
};

TEST_F(MovementControllerTest, WallsKeepTheMotionAlongThem) {
  add_floor();
  add_static_box(Vector3D(3, 0, -10), Vector3D(1, 2, 20));  // taller than a step
  refresh();
  for (Body kind : {Body::BOX, Body::CAPSULE}) {
    btCollisionObject* body = add_body(kind, Vector3D(0, 2, 0));
    settle(body);
    // Thirty steps of 0.2 ask for 6 units, twice the distance to the wall face at x = 3, so the
    // body is certain to be pressed against it before the oblique steps begin.
    for (int i = 0; i < 30; ++i) walk(body, Vector3D(0.2f, 0, 0));
    // The first oblique step closes in to the margin along its own direction.
    walk(body, Vector3D(0.3f, 0, 0.3f));
    const Vector3D against = origin_of(body);
    EXPECT_LT(against.x, 3.0f) << name_of(kind);
    const StepOutcome out = walk(body, Vector3D(0.3f, 0, 0.3f));
    // Measured over the second oblique step alone. Of the 0.3 asked for on each axis, x must gain
    // practically nothing while z keeps more than 0.2.
    const Vector3D moved = origin_of(body) - against;
    EXPECT_LT(std::fabs(moved.x), 1e-3f) << name_of(kind);
    EXPECT_GT(moved.z, 0.2f) << name_of(kind);
    EXPECT_NE(out.flags & MovementController::HIT_FORWARD, 0u) << name_of(kind);
    EXPECT_TRUE(out.on_ground) << name_of(kind);
    place(body, Vector3D(-20, 5, -20));  // out of the next body's way
  }
}

TEST_F(MovementControllerTest, LowStepsAreClimbedAndHighOnesStop) {
  add_floor();
  add_static_box(Vector3D(2, 0, -10), Vector3D(10, 0.3f, 4));  // low step, z in [-10, -6]
  add_static_box(Vector3D(2, 0, 6), Vector3D(10, 0.7f, 4));    // high step, z in [6, 10]
  refresh();
  for (Body kind : {Body::BOX, Body::CAPSULE}) {
    btCollisionObject* low = add_body(kind, Vector3D(0, 2, -8));
    settle(low);
    // The settled height of the origin serves as the reference for both bodies. Comparing with it
    // rather than with 0 keeps the checks independent of the sweep margin and of where a shape's
    // origin lies.
    const float ground = origin_of(low).y;
    StepOutcome out;
    // Sixteen steps of 0.25 ask for 4 units. The low step begins at x = 2, so ending beyond 3.5
    // means the body climbed it with hardly any loss. `out` holds the last step only, when the
    // body is already walking on top.
    for (int i = 0; i < 16; ++i) out = walk(low, Vector3D(0.25f, 0, 0));
    EXPECT_GT(origin_of(low).x, 3.5f) << name_of(kind);
    EXPECT_NEAR(origin_of(low).y, ground + 0.3f, 0.02f) << name_of(kind);
    EXPECT_NE(out.flags & MovementController::HIT_STEP_DOWN, 0u) << name_of(kind);
    EXPECT_TRUE(out.on_ground) << name_of(kind);

    btCollisionObject* high = add_body(kind, Vector3D(0, 2, 8));
    settle(high);
    for (int i = 0; i < 16; ++i) out = walk(high, Vector3D(0.25f, 0, 0));
    EXPECT_LT(origin_of(high).x, 2.0f) << name_of(kind);
    EXPECT_NEAR(origin_of(high).y, ground, 0.02f) << name_of(kind);
    EXPECT_NE(out.flags & MovementController::HIT_FORWARD, 0u) << name_of(kind);
    place(low, Vector3D(-30, 5, -30));
    place(high, Vector3D(-30, 5, 30));
  }
}

TEST_F(MovementControllerTest, GroundSnapFollowsAGentleSlopeDown) {
  add_height_field(0.1f);
  refresh();
  for (Body kind : {Body::BOX, Body::CAPSULE}) {
    btCollisionObject* body = add_body(kind, Vector3D(-10, 8, 0));
    settle(body);
    // The gap is taken from the settled body rather than assumed to be zero: a box on a slope
    // rests on its uphill edge, so its origin keeps a constant offset from the terrain below it.
    const float gap = origin_of(body).y - terrain_height(origin_of(body).x);
    for (int i = 0; i < 40; ++i) {
      // Each step goes 0.3 along x, where the terrain falls by 0.03, and starts with a vertical
      // time of 0. Staying on the ground at every step therefore depends on the downward snap, not
      // on accumulated falling.
      const StepOutcome out = walk(body, Vector3D(0.3f, 0, 0));
      const Vector3D at = origin_of(body);
      EXPECT_TRUE(out.on_ground) << name_of(kind) << " step " << i;
      EXPECT_NE(out.flags & MovementController::HIT_STEP_DOWN, 0u) << name_of(kind);
      EXPECT_NEAR(at.y - terrain_height(at.x), gap, 0.03f) << name_of(kind) << " step " << i;
    }
    EXPECT_GT(origin_of(body).x, 1.0f) << name_of(kind);
    place(body, Vector3D(-14, 20, 14));
  }
}

TEST_F(MovementControllerTest, SteepSlopeIsAWallThenASlide) {
  add_floor();
  add_ramp(0.0f, 0.5f, 4.0f);
  refresh();
  btCollisionObject* body = add_body(Body::BOX, Vector3D(2.0f, 8.0f, 0.0f));
  // Onto the ramp, without sliding yet.
  MovementController& c = controller();
  // sweep is called directly here, so the state it works from has to be filled in by hand: the
  // object, the starting position and the slope limit.
  c.object = body;
  c.position = origin_of(body);
  c.slope_limit = Movement::MAX_SLOPE;
  int hits = 0;
  ASSERT_TRUE(c.sweep(Vector3D(0, -10, 0), Movement::MIN_SWEEP_DISTANCE, 1, &hits,
                      MovementController::PHASE_DOWN));
  ASSERT_EQ(hits, 1);
  EXPECT_NEAR(c.hit_normal.y, 0.5f, 0.02f);
  // The sweep advanced the controller's own position; the collision object has to be moved there
  // separately. `start` then lets both attempts below begin from the same contact point.
  place(body, c.position);
  const Vector3D start = c.position;

  // First attempt: the forward sweep meets the slope as a wall and the step
  // ends too steep to stand on.
  c.vertical_time = 0.0f;
  c.skip_step_up = false;
  uint32_t flags = 0;
  // The downward part is written out because step takes the full displacement, whereas walk is
  // given only the horizontal part and the pull is added inside gravity_step.
  c.step(Vector3D(0.5f, -Movement::GROUND_SNAP, 0), flags, true, true);
  EXPECT_NE(flags & MovementController::HIT_FORWARD, 0u);
  EXPECT_TRUE(c.stepped_too_high);
  EXPECT_LE(c.position.x, start.x + 0.5f);

  place(body, start);
  const StepOutcome out = walk(body, Vector3D(0.5f, 0, 0));
  // Vertical time grew from 0, so the slide counts as falling even though the body touches the
  // ramp. The last check shows the direction: asked to go 0.5 towards +x, it ends further back
  // than it began.
  EXPECT_GT(out.vertical_time, 0.0f);
  EXPECT_FALSE(out.on_ground);
  EXPECT_FALSE(out.ground_contact);
  EXPECT_LT(origin_of(body).y, start.y - 0.05f);
  EXPECT_LT(origin_of(body).x, start.x);
}

TEST_F(MovementControllerTest, WithoutSlidingDownASlopeIsNeverAWall) {
  add_floor();
  add_ramp(0.0f, 0.5f, 6.0f);
  refresh();
  btCollisionObject* body = add_body(Body::BOX, Vector3D(-2.0f, 3.0f, 0.0f));
  settle(body);
  const Vector3D start = origin_of(body);
  StepOutcome out;
  // Twelve steps of 0.3 ask for 3.6 units from x = -2, enough to pass the ramp's foot at x = 0 and
  // gain height on it. The same 60 degree slope turns a body back when sliding down is allowed.
  for (int i = 0; i < 12; ++i) {
    out = walk(body, Vector3D(0.3f, 0, 0), true, false);
    EXPECT_FALSE(controller().stepped_too_high && out.vertical_time > 0.0f) << i;
    EXPECT_LE(out.vertical_time, 0.0f) << i;
  }
  // Up the slope, not stopped at its foot.
  EXPECT_GT(origin_of(body).y, start.y + 1.0f);
  EXPECT_GT(origin_of(body).x, 0.5f);
}

TEST_F(MovementControllerTest, NoHitMeansNoGroundContact) {
  add_floor();
  refresh();
  btCollisionObject* body = add_body(Body::BOX, Vector3D(0, 20, 0));
  const StepOutcome out = walk(body, Vector3D(0.2f, 0, 0));
  EXPECT_FALSE(out.ground_contact);
  EXPECT_FALSE(out.on_ground);
  EXPECT_EQ(controller().hit_object, nullptr);
  EXPECT_NEAR(origin_of(body).y, 19.5f, 1e-4f);  // the ground snap's pull
}

TEST_F(MovementControllerTest, PlainStepsStopOrSlideAndKeepTheRotation) {
  add_floor();
  add_static_box(Vector3D(3, 0, -10), Vector3D(1, 3, 20));
  refresh();
  struct Case {
    bool can_slide;
    bool slides;
  };
  for (const Case& c : {Case{false, false}, Case{true, true}}) {
    btCollisionObject* body = add_body(Body::BOX, Vector3D(0, 1.2f, 0));
    btTransform turned = body->getWorldTransform();
    turned.setRotation(btQuaternion(btVector3(0, 1, 0), 0.5f));
    body->setWorldTransform(turned);
    uint32_t flags = 0;
    // plain_step adds no downward pull, so the body stays at its height of 1.2 and the flags can
    // be compared for equality: HIT_FORWARD must be the only one set.
    controller().plain_step(body, Vector3D(4, 0, 4), flags, c.can_slide, false);
    const Vector3D at = origin_of(body);
    EXPECT_EQ(flags, MovementController::HIT_FORWARD);
    EXPECT_LT(at.x, 3.0f);
    if (c.slides) {
      EXPECT_GT(at.z, 3.0f);
    } else {
      // One hit: stopped where the wall was met.
      EXPECT_NEAR(at.z, at.x, 1e-3f);
    }
    const btQuaternion kept = body->getWorldTransform().getRotation();
    EXPECT_NEAR(kept.angle(btQuaternion(btVector3(0, 1, 0), 0.5f)), 0.0f, 1e-4f);

    // A gravity step puts the rotation back to identity.
    walk(body, Vector3D(-0.1f, 0, 0));
    EXPECT_NEAR(body->getWorldTransform().getRotation().angle(btQuaternion::getIdentity()), 0.0f,
                1e-4f);
    place(body, Vector3D(-30, 5, 30));
  }
}

TEST_F(MovementControllerTest, BadTargetsAndZeroMovesChangeNothing) {
  add_floor();
  refresh();
  btCollisionObject* body = add_body(Body::BOX, Vector3D(0, 3, 0));
  settle(body);
  const Vector3D start = origin_of(body);
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const Vector3D& d : {Vector3D(inf, 0, 0), Vector3D(0, 0, nan), Vector3D(nan, nan, nan),
                            Vector3D(-inf, 0, inf)}) {
    walk(body, d);
    const Vector3D after = origin_of(body);
    // Height only has to stay finite, since a gravity step may still shift the body vertically.
    // The horizontal coordinates must match exactly, because a bad target has to be dropped whole:
    // even (-inf, 0, inf) may not move one axis.
    EXPECT_TRUE(std::isfinite(after.x) && std::isfinite(after.y) && std::isfinite(after.z));
    EXPECT_EQ(after.x, start.x);
    EXPECT_EQ(after.z, start.z);
    uint32_t flags = 0;
    controller().plain_step(body, d, flags, true, false);
    EXPECT_EQ(origin_of(body).x, after.x);
    EXPECT_EQ(origin_of(body).z, after.z);
  }
  MovementController& c = controller();
  c.object = body;
  c.position = origin_of(body);
  // An arbitrary non-zero start value, so the check after the call can tell an untouched counter
  // from one reset to 0.
  int hits = 7;
  EXPECT_FALSE(c.sweep(Vector3D(), Movement::MIN_SWEEP_DISTANCE, 10, &hits,
                       MovementController::PHASE_FORWARD));
  EXPECT_EQ(hits, 7);
  EXPECT_EQ(c.position.y, origin_of(body).y);
  // A finite move still works afterwards.
  walk(body, Vector3D(0.5f, 0, 0));
  // Also shows that no infinity or NaN from the earlier calls lingers in the controller, which is
  // the same object throughout the test.
  EXPECT_NEAR(origin_of(body).x, start.x + 0.5f, 1e-3f);
}

TEST_F(MovementControllerTest, PassThroughIgnoresOnlyPassableVolumesAndHiddenOnesAreNotHit) {
  add_floor();
  CollisionVolumeNode* passable = add_static_box(Vector3D(2, 0, -10), Vector3D(0.5f, 3, 20));
  passable->set_passable(true);
  add_static_box(Vector3D(6, 0, -10), Vector3D(0.5f, 3, 20));
  CollisionVolumeNode* hidden = add_static_box(Vector3D(-4, 0, -10), Vector3D(0.5f, 3, 20));
  hidden->set_visible(false);
  refresh();
  btCollisionObject* body = add_body(Body::BOX, Vector3D(0, 1.2f, 0));
  struct Case {
    bool pass_through;
    float toward;
    float stop_below;
    float stop_above;
  };
  // Through the passable wall to the solid one; stopped at the passable one;
  // through the hidden one whatever the switch says.
  for (const Case& c : {Case{true, 10.0f, 6.0f, 2.5f}, Case{false, 10.0f, 2.0f, -1.0f},
                        Case{false, -10.0f, -9.9f, -10.1f}}) {
    place(body, Vector3D(0, 1.2f, 0));
    uint32_t flags = 0;
    controller().plain_step(body, Vector3D(c.toward, 0, 0), flags, false, c.pass_through);
    const float x = origin_of(body).x;
    EXPECT_LT(x, c.stop_below) << c.pass_through << " " << c.toward;
    EXPECT_GT(x, c.stop_above) << c.pass_through << " " << c.toward;
  }
}

TEST(MovementControllerVectors, ReflectionAndParts) {
  const Vector3D n(0, 1, 0);
  const Vector3D d(1, -2, 3);
  // Here d·n is -2, so the part along n is (0, -2, 0) and the part across is (1, 0, 3); together
  // they give d back. The reflection flips only the part along n, giving (1, 2, 3).
  const Vector3D r = MovementController::reflection(d, n);
  const Vector3D along = MovementController::along_normal(d, n);
  const Vector3D across = MovementController::across_normal(d, n);
  EXPECT_FLOAT_EQ(r.y, 2.0f);
  EXPECT_FLOAT_EQ(r.x, 1.0f);
  EXPECT_FLOAT_EQ(along.y, -2.0f);
  EXPECT_FLOAT_EQ(across.y, 0.0f);
  EXPECT_FLOAT_EQ((along + across).z, d.z);
}

}  // namespace
}  // namespace Scene
