// The processor's frame, moves, position tests and rays on a real world.
#include <gtest/gtest.h>

#include <btBulletCollisionCommon.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/math/volumes/height_map_volume.h"
#include "core_engine/math/volumes/sphere_volume.h"
#include "core_engine/platform/manual_clock.h"
#include "core_engine/scene/logic/physics_processor/collision_constants.h"
#include "core_engine/scene/logic/physics_processor/collision_record.h"
#include "core_engine/scene/logic/physics_processor/movement_object_physics.h"
#include "core_engine/scene/logic/physics_processor/static_collision_volume_node.h"
#include "core_engine/scene/logic/scenegraph/dynamic_object_node.h"
#include "core_engine/scene/logic/scenegraph/move_options.h"
#include "core_engine/scene/logic/scenegraph/static_object_node.h"
#include "core_engine/scene/logic/spatial_index/grid_spatial_index.h"
#include "tests/core_engine/scene/logic/physics_processor/collision_world_fixture.h"

namespace Scene {
namespace {

// Installed before the processor, so its stopwatch reads this clock.
struct ClockFirst {
  ManualClock clock;
};

// The order of the bases matters. They are constructed from left to right, so the clock is there
// before the fixture makes the processor, and it is destroyed after it.
struct ProcessorMoves : ClockFirst, CollisionWorldFixture, ::testing::Test {
  // A static collision volume, or with `movable` a plain one that may move.
  CollisionVolumeNode* add_static_box(const Vector3D& min, const Vector3D& size,
                                      uint8_t collision_type = 0, bool movable = false) {
    // The box is centred on its node in x and z and stands on it in y, so the node goes to the
    // middle of the wanted footprint. For min (3, 0, -10) and size (1, 3, 20) the node stands at x
    // 3.5 and z 0, and the wall's near face at x 3. In y everything sits lower than asked by the
    // sweep margin.
    StaticObjectNode* holder = graph.create_static_object_node();
    holder->set_kind(2);
    room->add_child(holder, true);
    CollisionVolumeNode* node = movable ? graph.create_collision_volume_node(false)
                                        : graph.create_static_collision_volume_node(false);
    auto box = std::make_unique<BoxVolume>();
    box->set(Vector3D(-size.x * 0.5f, 0.0f, -size.z * 0.5f), size.x, size.y, size.z);
    node->set_original_own_volume(box.release());
    node->set_collision_type(collision_type);
    node->set_can_be_collided(true);
    // The position is set before the node enters the tree and the spatial index, so both take it
    // in at its final place.
    node->set_position(min.x + size.x * 0.5f, min.y - CONTROLLER_SWEEP_MARGIN,
                       min.z + size.z * 0.5f);
    holder->add_child(node, true);
    graph.get_spatial_index()->insert(node);
    return node;
  }
  void add_floor() { add_static_box(Vector3D(-50, -1, -50), Vector3D(100, 1, 100)); }

  // The body's origin is at its feet: the box reaches 0.4 to each side and 1.6 up. Walking towards
  // a face at x 3 it therefore stops near 2.6. A listed body is among the graph's physics nodes,
  // which process() goes through.
  DynamicObjectNode* add_body(const Vector3D& at, bool listed = true) {
    DynamicObjectNode* body = graph.create_dynamic_object_node();
    body->set_kind(1);
    CollisionVolumeNode* volume = graph.create_collision_volume_node(false);
    volume->set_kind(1);
    auto box = std::make_unique<BoxVolume>();
    box->set(Vector3D(-0.4f, 0, -0.4f), 0.8f, 1.6f, 0.8f);
    volume->set_original_own_volume(box.release());
    volume->set_can_slide(true);
    body->add_collision_volume(volume);
    body->set_position(at);
    room->add_child(body, true);
    if (listed) body->set_node_physics_active(true);
    return body;
  }
  // Walks a body down onto what is below it.
  void settle(DynamicObjectNode* body) {
    // At most 60 steps of 0.5, or 30 units down. A body with nothing below it is left in the air
    // without a failure, so put a floor there and refresh the boxes first.
    for (int i = 0; i < 60 && !body->is_on_ground(); ++i) {
      physics->move(body, Vector3D(0, -0.5f, 0), nullptr);
    }
  }
  // Files the boxes of nodes that were just placed. The request comes first because a refresh uses
  // it up; without it, a second call in the same test would have no full update to carry out.
  void refresh() {
    physics->request_full_update();
    physics->refresh_pending_boxes();
  }
  // The clock has to advance before process(), which takes its step from the time since the last
  // frame.
  void frame(int ms = 20) {
    clock.advance_milliseconds(ms);
    physics->process(2);
  }
};

TEST_F(ProcessorMoves, ProcessMeasuresTimeMovesLandsAndCounts) {
  EXPECT_DOUBLE_EQ(physics->get_step_time(), 1.0 / 60.0);
  // Flat ground at height 1: 33 samples, 1 apart, span 32 units, from -16 to 16 on both axes.
  std::vector<float> heights(33 * 33, 1.0f);
  auto map = std::make_unique<HeightMapVolume>();
  ASSERT_TRUE(map->set(Vector3D(-16, 0, -16), heights, 33, 33, 1.0f));
  CollisionVolumeNode* terrain = graph.create_collision_volume_node(false);
  terrain->set_original_own_volume(map.release());
  room->add_child(terrain, true);

  DynamicObjectNode* walker = add_body(Vector3D(0, 4, 0));
  MovementObjectPhysics movement;
  // A fall speed other than 0, so that landing can be seen to reset it.
  movement.set_fall_speed(5.0f);
  walker->set_movement(&movement, nullptr);
  DynamicObjectNode* idle = add_body(Vector3D(5, 4, 5));
  DynamicObjectNode* hidden = add_body(Vector3D(-5, 4, -5));
  hidden->set_visible(false);

  // Before the first frame a move takes 1/60 s: an airborne body's vertical
  // time runs down by that much.
  hidden->set_visible(true);
  hidden->set_vertical_time(1.0f);
  physics->move(hidden, Vector3D(0, -0.1f, 0), nullptr);
  EXPECT_NEAR(hidden->get_vertical_time(), 1.0f - 1.0f / 60.0f, 1e-6f);
  // Undoes the trial move, so that the later frames find this body at height 4 with no vertical
  // time left.
  hidden->set_vertical_time(0.0f);
  hidden->set_position(Vector3D(-5, 4, -5));
  hidden->set_visible(false);

  // The measured time replaces the 1/60 s: after 50 ms the step is 0.05, and the move below takes
  // the vertical time from 1 to 0.95.
  clock.advance_milliseconds(50);
  physics->process(2);
  EXPECT_NEAR(physics->get_step_time(), 0.05, 1e-9);
  hidden->set_vertical_time(1.0f);
  // The body is shown just for the direct move and hidden again before the next frame.
  hidden->set_visible(true);
  physics->move(hidden, Vector3D(0, -0.1f, 0), nullptr);
  EXPECT_NEAR(hidden->get_vertical_time(), 0.95f, 1e-6f);
  hidden->set_vertical_time(0.0f);
  hidden->set_position(Vector3D(-5, 4, -5));
  hidden->set_visible(false);
  clock.advance_milliseconds(20);
  physics->process(2);
  EXPECT_NEAR(physics->get_step_time(), 0.02, 1e-9);

  const Vector3D hidden_at = hidden->get_position();
  const float start_x = walker->get_position().x;
  // From height 4 to the ground at 1 is 3 units, ten steps of 0.3 by the displacement alone, so
  // the cap of 40 frames is ample.
  for (int i = 0; i < 40 && !walker->is_on_ground(); ++i) {
    // A frame uses up a shown body's displacement, so it has to be given again each time.
    walker->set_tentative_position(Vector3D(0.05f, -0.3f, 0));
    hidden->set_tentative_position(Vector3D(0.05f, -0.3f, 0));
    idle->set_tentative_position(Vector3D(0, -0.3f, 0));
    frame();
  }
  ASSERT_TRUE(walker->is_on_ground());
  // Landing must clear the speed, or the movement would still count as falling while the body
  // stands.
  EXPECT_EQ(movement.get_fall_speed(), 0.0f);
  EXPECT_GT(walker->get_position().x, start_x);
  EXPECT_FALSE(walker->has_tentative_position());
  EXPECT_EQ(hidden->get_position().x, hidden_at.x);
  EXPECT_EQ(hidden->get_position().y, hidden_at.y);

  // On ground without a displacement: left where it is, and not counted.
  for (int i = 0; i < 10 && !idle->is_on_ground(); ++i) {
    idle->set_tentative_position(Vector3D(0, -0.3f, 0));
    frame();
  }
  ASSERT_TRUE(idle->is_on_ground());
  const Vector3D idle_at = idle->get_position();
  // Three bodies are listed, but the idle one has no displacement and the hidden one is skipped
  // despite having one. That leaves a count of 1.
  walker->set_tentative_position(Vector3D(0.05f, 0, 0));
  hidden->set_tentative_position(Vector3D(0.05f, 0, 0));
  clock.advance_milliseconds(20);
  EXPECT_EQ(physics->process(2), 1);  // the walker, which keeps to the ground
  EXPECT_EQ(idle->get_position().x, idle_at.x);
  EXPECT_EQ(idle->get_position().y, idle_at.y);
  EXPECT_EQ(hidden->get_position().x, hidden_at.x);
}

TEST_F(ProcessorMoves, SlidesReportTheWallAndQuietMovesNothing) {
  add_floor();
  add_static_box(Vector3D(3, 0, -10), Vector3D(1, 3, 20));
  refresh();
  DynamicObjectNode* body = add_body(Vector3D(0, 0.5f, 0));
  settle(body);
  body->set_object_id(7);  // plain steps: mode 0 and not a walker by its id
  clock.advance_milliseconds(20);
  physics->process(0);

  std::vector<CollisionRecord> seen;
  // The slot keeps copies, so the checks below do not depend on how long the emitted record lives.
  body->collision.connect([&seen](CollisionRecord* r) { seen.push_back(*r); });
  const Vector3D start = body->get_world_position();
  // A slanted move: x is stopped at the wall after about 2.6 of the wanted 4, while z can slide
  // along it.
  const Vector3D wanted(4, 0, 2);
  EXPECT_TRUE(physics->move(body, wanted, nullptr));
  ASSERT_EQ(seen.size(), 1u);
  const CollisionRecord& r = seen[0];
  EXPECT_EQ(r.hit_kind, CollisionRecord::STATIC_NODE);
  // The normal points from the wall back to the body, which came from lower x.
  EXPECT_NEAR(r.contact_normal.x, -1.0f, 1e-3f);
  EXPECT_NEAR(r.start.x, start.x, 1e-5f);
  // The request is kept as given, beside what was achieved of it.
  EXPECT_EQ(r.requested.x, wanted.x);
  EXPECT_NEAR(r.achieved.x, body->get_world_position().x - start.x, 1e-4f);
  EXPECT_NEAR(r.achieved.z, body->get_world_position().z - start.z, 1e-4f);
  ASSERT_EQ(r.hit_nodes.size(), 1u);
  EXPECT_GT(body->get_movement_ratio(), 0.0f);
  EXPECT_LT(body->get_movement_ratio(), 1.0f);
  // Without options a move emits the signal but leaves the processor's last collision as it was.
  EXPECT_EQ(physics->get_last_collision().hit_kind, CollisionRecord::NONE);  // not stored

  // Stored when the options ask; nothing emitted for a free move.
  MoveOptions store;
  // The defaults ask for the signal only; storing the record has to be switched on.
  PhysicsProcessor::default_move_options(store);
  EXPECT_EQ(store.emit_signal, 1);
  store.store_record = 1;
  // Back to x 0 at the settled height, so that the next move runs into the same wall again.
  body->set_position(Vector3D(0, body->get_position().y, 0));
  EXPECT_TRUE(physics->move(body, Vector3D(5, 0, 0), &store));
  EXPECT_EQ(physics->get_last_collision().hit_kind, CollisionRecord::STATIC_NODE);
  EXPECT_EQ(physics->get_last_hit_nodes().size(), 1u);
  EXPECT_EQ(seen.size(), 2u);
  // False means that nothing was hit, and then no signal goes out either: the count stays at 2.
  EXPECT_FALSE(physics->move(body, Vector3D(-2, 0, 0), nullptr));
  EXPECT_EQ(seen.size(), 2u);

  // A purely vertical move went as far as it could: ratio 1.
  body->set_object_id(0);
  clock.advance_milliseconds(20);
  physics->process(2);
  physics->move(body, Vector3D(0, -0.3f, 0), nullptr);
  EXPECT_EQ(body->get_movement_ratio(), 1.0f);

  // A wall that may move is reported as a movable node.
  add_static_box(Vector3D(-4, 0, -10), Vector3D(1, 3, 20), 0, true);
  refresh();
  body->set_object_id(7);
  clock.advance_milliseconds(20);
  physics->process(0);
  EXPECT_TRUE(physics->move(body, Vector3D(-6, 0, 0), &store));
  EXPECT_EQ(physics->get_last_collision().hit_kind, CollisionRecord::MOVABLE_NODE);
  // This wall's near face is at x -3 and the body comes from higher x, so the normal points the
  // other way.
  EXPECT_NEAR(physics->get_last_collision().contact_normal.x, 1.0f, 1e-3f);
}

TEST_F(ProcessorMoves, CollisionSlotsMayMoveOrDestroyNodes) {
  add_floor();
  add_static_box(Vector3D(3, 0, -10), Vector3D(1, 3, 20));
  refresh();
  DynamicObjectNode* body = add_body(Vector3D(0, 0.5f, 0));
  settle(body);
  int calls = 0;
  // The slot moves the body into the wall once more from inside the emission. If that inner move
  // emitted as well, the slot would call itself without end; the count of 1 shows that it does
  // not.
  sigc::connection again = body->collision.connect([&](CollisionRecord*) {
    ++calls;
    physics->move(body, Vector3D(5, 0, 0), nullptr);  // collides too, emits nothing
  });
  physics->move(body, Vector3D(5, 0, 0), nullptr);
  EXPECT_EQ(calls, 1);
  // Disconnected before the frame below, where this body moves again and the slot would interfere.
  again.disconnect();

  // During a frame: one slot destroys its own node, another destroys a
  // different listed node; the rest of the list is still processed.
  std::vector<DynamicObjectNode*> bodies;
  // Spaced 2 apart in z, from -6 to 4, and only 0.8 wide, so the bodies do not touch each other
  // while they walk side by side.
  for (int i = 0; i < 6; ++i) {
    DynamicObjectNode* b = add_body(Vector3D(0, 0.5f, -6.0f + 2.0f * i));
    settle(b);
    bodies.push_back(b);
  }
  DynamicObjectNode* self_destroying = bodies[1];
  DynamicObjectNode* victim = bodies[4];
  // The node dies inside its own signal. After the emission the processor may not touch it again.
  self_destroying->collision.connect(
      [self_destroying](CollisionRecord*) { delete self_destroying; });
  // Here the slot deletes some other listed node. A frame that walked plain pointers taken
  // beforehand would come upon a freed one.
  bodies[2]->collision.connect([victim](CollisionRecord*) { delete victim; });
  for (DynamicObjectNode* b : bodies) b->set_tentative_position(Vector3D(4, 0, 0));
  body->set_tentative_position(Vector3D(0.5f, 0, 0));
  clock.advance_milliseconds(20);
  physics->process(2);
  // Seven bodies were listed, the first one and these six, and two of them are gone.
  EXPECT_EQ(graph.get_physics_nodes().size(), 5u);
  // Only the survivors are looked at; entries 1 and 4 are dangling by now. The limit of 1 is
  // loose: a body at the wall stops near 2.6, and one held up behind the first body, also at z 0,
  // would stop near 1.8.
  for (DynamicObjectNode* b : {bodies[0], bodies[2], bodies[3], bodies[5]}) {
    EXPECT_FALSE(b->has_tentative_position());
    EXPECT_GT(b->get_position().x, 1.0f);
  }
}

TEST_F(ProcessorMoves, TryMovePutsTheNodeBack) {
  add_floor();
  add_static_box(Vector3D(3, 0, -10), Vector3D(1, 3, 20));
  refresh();
  DynamicObjectNode* body = add_body(Vector3D(0, 0.5f, 0));
  settle(body);
  const Vector3D at = body->get_position();
  int emitted = 0;
  body->collision.connect([&emitted](CollisionRecord*) { ++emitted; });
  // The displacement goes in and out: on a hit, try_move writes back how far the body could have
  // gone, here about 2.6 instead of 6.
  Vector3D into_wall(6, 0, 0);
  EXPECT_TRUE(physics->try_move(body, into_wall, nullptr));
  EXPECT_GT(into_wall.x, 1.0f);
  EXPECT_LT(into_wall.x, 3.0f);
  // With null options try_move stays silent, where move() would emit.
  EXPECT_EQ(emitted, 0);
  EXPECT_EQ(body->get_position().x, at.x);
  EXPECT_EQ(body->get_position().y, at.y);
  body->set_object_id(3);
  clock.advance_milliseconds(20);
  physics->process(0);
  Vector3D away(-2, 0, 0);
  // On a free path the result is false and the displacement keeps its exact value.
  EXPECT_FALSE(physics->try_move(body, away, nullptr));
  EXPECT_EQ(away.x, -2.0f);
  EXPECT_EQ(body->get_position().x, at.x);
}

TEST_F(ProcessorMoves, TryMoveWhoseSlotDeletesTheBodyReturnsTheResult) {
  add_floor();
  add_static_box(Vector3D(3, 0, -10), Vector3D(1, 3, 20));
  refresh();
  MoveOptions emitting;
  PhysicsProcessor::default_move_options(emitting);
  // The signal is asked for explicitly, since this test needs a slot to run in the middle of
  // try_move.
  emitting.emit_signal = 1;
  emitting.store_record = 1;
  // The caller's displacement, and one the body itself owns.
  struct Case {
    const char* name;
    bool displacement_in_body;
  };
  for (const Case& c : {Case{"caller's vector", false}, Case{"body's own vector", true}}) {
    SCOPED_TRACE(c.name);
    DynamicObjectNode* body = add_body(Vector3D(0, 0.5f, 0));
    settle(body);
    auto* owned = new Vector3D(6, 0, 0);
    // Ties the vector's life to the body's. When the slot deletes the body, the displacement that
    // try_move was given by reference is freed too, so writing to it afterwards would hit freed
    // memory.
    body->destroyed.connect([owned] { delete owned; });
    int emitted = 0;
    body->collision.connect([body, &emitted](CollisionRecord*) {
      ++emitted;
      delete body;
    });
    Vector3D into_wall(6, 0, 0);
    // In the second case this reference dangles once try_move returns, so nothing below reads it.
    Vector3D& displacement = c.displacement_in_body ? *owned : into_wall;
    // The hit is still reported, although neither the body nor its place can be asked any more.
    EXPECT_TRUE(physics->try_move(body, displacement, &emitting));
    EXPECT_EQ(emitted, 1);
    // The caller's vector is left as it was: the move's node went.
    if (!c.displacement_in_body) {
      EXPECT_EQ(into_wall.x, 6.0f);
    }
    // This also leaves the next round without a body in the way.
    EXPECT_TRUE(graph.get_physics_nodes().empty());
    // The record stored before the emission still tells how far it went.
    EXPECT_GT(physics->get_last_collision().achieved.x, 1.0f);
  }
}

TEST_F(ProcessorMoves, FreeAndClearPlaces) {
  // Three cubes of side 4 with gaps of 6 between them, covering x 0 to 4, 10 to 14 and 20 to 24.
  // They differ in collision type only.
  add_static_box(Vector3D(0, 0, 0), Vector3D(4, 4, 4));
  add_static_box(Vector3D(10, 0, 0), Vector3D(4, 4, 4), 3);
  add_static_box(Vector3D(20, 0, 0), Vector3D(4, 4, 4), CollisionVolumeNode::NEVER_COLLIDES);
  refresh();
  DynamicObjectNode* probe = physics->get_probe_node();
  struct Case {
    Vector3D at;
    bool free;
  };
  // The points at x 2 and 12 lie inside cubes that count. The one at 22 is also inside a cube, but
  // of the type that never collides, so it is free.
  const Case cases[] = {{{2, 2, 2}, false},  {{8, 2, 2}, true},   {{2, 3, 2}, false},
                        {{-3, 2, -3}, true}, {{12, 2, 2}, false}, {{22, 2, 2}, true}};
  // The second round repeats every question, to show that neither call leaves anything behind that
  // changes a later answer. The probe must be out of the tree after each one.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      EXPECT_EQ(physics->is_position_free(c.at, nullptr, nullptr, 0), c.free) << c.at.x;
      EXPECT_EQ(probe->get_parent(), nullptr);
      EXPECT_EQ(physics->is_position_clear(c.at, nullptr, nullptr, 0), c.free) << c.at.x;
      EXPECT_EQ(probe->get_parent(), nullptr);
    }
  }
  // A list names the types that count; each call stands on its own list.
  const int32_t three[] = {3}, five[] = {5};
  // Inside the cube of type 3: taken when the list names 3, free when it names only 5.
  const Vector3D typed(12, 2, 2);
  EXPECT_FALSE(physics->is_position_free(typed, nullptr, three, 1));
  EXPECT_TRUE(physics->is_position_free(typed, nullptr, five, 1));
  EXPECT_FALSE(physics->is_position_clear(typed, nullptr, three, 1));
  EXPECT_TRUE(physics->is_position_clear(typed, nullptr, five, 1));

  // A volume of empty bounds is never clear, and says why.
  SphereVolume inverted(-1.0f);
  // There is no box anywhere near (40, 40), so only the volume's own bounds can make this false.
  EXPECT_FALSE(physics->is_position_clear(Vector3D(40, 2, 40), &inverted, nullptr, 0));
  EXPECT_EQ(physics->get_last_collision().status, CollisionRecord::EMPTY_BOUNDS);
  EXPECT_EQ(probe->get_parent(), nullptr);
}

TEST_F(ProcessorMoves, RaysMeetTheNearestAcceptedWall) {
  // Three walls across the ray with near faces at x 2, 4 and 6 and types 1, 5 and 6.
  CollisionVolumeNode* walls[3] = {add_static_box(Vector3D(2, 0, -5), Vector3D(0.5f, 4, 10), 1),
                                   add_static_box(Vector3D(4, 0, -5), Vector3D(0.5f, 4, 10), 5),
                                   add_static_box(Vector3D(6, 0, -5), Vector3D(0.5f, 4, 10), 6)};
  refresh();
  const Vector3D from(0, 2, 0), along(10, 0, 0);
  // The second list names the farther wall's type first. The hit must still be the nearer wall, at
  // 4, so the list's order has no say.
  const int32_t five[] = {5}, six_and_five[] = {6, 5};
  struct Case {
    const int32_t* types;
    int32_t count;
    bool hide_first;
    int wall;  // -1: nothing
    int32_t kind;
  };
  // With a null list, a count of 0 accepts every type and -1 accepts none. The hit kind is filled
  // in only when a list of types is given; the other hits leave it at NONE.
  const Case cases[] = {
      {nullptr, 0, false, 0, CollisionRecord::NONE},
      {nullptr, -1, false, -1, CollisionRecord::NONE},
      {five, 1, false, 1, CollisionRecord::STATIC_NODE},
      {six_and_five, 2, false, 1, CollisionRecord::STATIC_NODE},
      {nullptr, 0, true, 1, CollisionRecord::NONE},
  };
  for (const Case& c : cases) {
    // Set anew for each case, so that hiding the first wall does not carry over.
    walls[0]->set_visible(!c.hide_first);
    const bool hit = physics->ray_test(from, along, c.types, c.count);
    const CollisionRecord& r = physics->get_last_collision();
    ASSERT_EQ(hit, c.wall >= 0) << c.count;
    EXPECT_EQ(r.hit_kind, c.kind) << c.count;
    if (c.wall < 0) {
      // A miss reports the whole ray as its displacement, and the contact is reset to the origin
      // with an upward normal, so nothing of the previous hit shows through.
      EXPECT_EQ(physics->get_last_displacement().x, along.x);
      EXPECT_EQ(r.contact_point.x, 0.0f);
      EXPECT_EQ(r.contact_normal.y, 1.0f);
      EXPECT_TRUE(r.hit_nodes.empty());
      continue;
    }
    // Wall 1 gives 2 + 2 * 1 = 4. The ray starts at x 0, so its displacement and the contact point
    // have the same x.
    const float face = 2.0f + 2.0f * c.wall;
    EXPECT_NEAR(physics->get_last_displacement().x, face, 1e-3f) << c.count;
    EXPECT_NEAR(r.contact_point.x, face, 1e-3f);
    EXPECT_NEAR(r.contact_normal.x, -1.0f, 1e-3f);
    // Every accepted hit is listed, the nearest among them.
    EXPECT_NE(std::find(r.hit_nodes.begin(), r.hit_nodes.end(), walls[c.wall]), r.hit_nodes.end());
    for (Node* n : r.hit_nodes) {
      EXPECT_TRUE(n == walls[0] || n == walls[1] || n == walls[2]);
      // A hidden wall must be missing from the whole list, not just passed over as the nearest.
      if (c.hide_first) {
        EXPECT_NE(n, walls[0]);
      }
    }
  }
}

}  // namespace
}  // namespace Scene
