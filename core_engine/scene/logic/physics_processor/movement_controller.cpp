/*
 * Moves one convex object through a Bullet world by repeated sweeps. gravity_step and plain_step
 * copy the object's origin into `position`, let the sweeps change it and write it back at the end.
 * gravity_step runs step once or twice, and step chains an upward, a forward and a downward sweep,
 * with a last slide down steep slopes. The phases share members such as hit_normal, hit_object,
 * vertical_time and slope_limit, so a later phase reads the last hit of an earlier one.
 */
#include "core_engine/scene/logic/physics_processor/movement_controller.h"

#include <algorithm>
#include <cmath>

#include <btBulletCollisionCommon.h>

#include "core_engine/misc/logging/logger.h"
#include "core_engine/scene/logic/physics_processor/collision_volume_node.h"
#include "core_engine/scene/logic/physics_processor/movement_constants.h"

namespace Scene {

namespace {

const char* const MODULE = "MovementController";
const char* const SOURCE = "core_engine/scene/logic/physics_processor/movement_controller";

// Bodies sweep as group 4 against static collision (2) and terrain (0x100).
constexpr int SWEEP_GROUP = 4;
constexpr int SWEEP_MASK = 0x102;

btVector3 to_bt(const Vector3D& v) {
  return btVector3(v.x, v.y, v.z);
}

Vector3D from_bt(const btVector3& v) {
  return Vector3D(v.x(), v.y(), v.z());
}

bool is_zero(const Vector3D& v) {
  return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

bool finite(const Vector3D& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The qualified call reads Node's own visibility whatever the class overrides; beyond that only
// the direct parent is asked.
bool hidden(const CollisionVolumeNode* node) {
  if (!node->Node::is_visible()) return true;
  const Node* parent = node->get_parent();
  return parent && !parent->is_visible();
}

// The closest hit that is not the moved object, a hidden node's object or,
// while passing through, a passable volume.
class SweepCallback : public btCollisionWorld::ClosestConvexResultCallback {
 public:
  SweepCallback(const btCollisionObject* self, bool pass_through, const btVector3& from,
                const btVector3& to)
      : ClosestConvexResultCallback(from, to), self_(self), pass_through_(pass_through) {
    m_collisionFilterGroup = SWEEP_GROUP;
    m_collisionFilterMask = SWEEP_MASK;
  }

  // Returning m_closestHitFraction unchanged rejects a hit without shortening the sweep, so
  // something behind the rejected object can still be found. An object without a node passes both
  // node checks and counts as a hit.
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result,
                           bool normal_in_world_space) override {
    const btCollisionObject* hit = result.m_hitCollisionObject;
    if (hit == self_) return m_closestHitFraction;
    if (const auto* node = static_cast<const CollisionVolumeNode*>(hit->getUserPointer())) {
      if (hidden(node)) return m_closestHitFraction;
      if (pass_through_ && node->is_passable()) return m_closestHitFraction;
    }
    return ClosestConvexResultCallback::addSingleResult(result, normal_in_world_space);
  }

 private:
  const btCollisionObject* self_;
  bool pass_through_;
};

}  // namespace

MovementController::MovementController(btCollisionWorld* collision_world, float step, float snap,
                                       float slope)
    : world(collision_world),
      max_slope(slope),
      slope_limit(slope),
      step_height(step),
      sweep_margin(Movement::SWEEP_MARGIN),
      ground_snap(snap) {}

// For d (1, -1, 0) and n (0, 1, 0) the dot product is -1, which gives (1, 1, 0).
Vector3D MovementController::reflection(const Vector3D& d, const Vector3D& n) {
  return d - n * (2.0f * d.dot(n));
}

Vector3D MovementController::along_normal(const Vector3D& d, const Vector3D& n) {
  return n * d.dot(n);
}

Vector3D MovementController::across_normal(const Vector3D& d, const Vector3D& n) {
  return d - n * d.dot(n);
}

// Each pass sweeps from `position` towards a target; a hit stops the body short of the surface and
// turns the rest of the way into a slide, the next pass's target. True only means that there was a
// displacement to sweep; hits are told through hit_count, which the false return leaves alone.
bool MovementController::sweep(const Vector3D& displacement, float min_distance, int max_hits,
                               int* hit_count, int phase) {
  if (is_zero(displacement)) return false;
  if (phase == PHASE_DOWN) min_distance = Movement::DOWN_MIN_SWEEP_DISTANCE;
  Vector3D target = position + displacement;
  int hits = 0;

  btConvexShape* shape = nullptr;
  if (object && object->getCollisionShape() && object->getCollisionShape()->isConvex()) {
    shape = static_cast<btConvexShape*>(object->getCollisionShape());
  }
  if (max_hits > 0 && !shape) {
    log_message("Moved object without a convex shape, not swept\n", MODULE, Logger::WARNING, SOURCE,
                __LINE__);
    // The loop is then skipped: the position stays and the caller sees zero hits.
    max_hits = 0;
  }
  while (max_hits > 0 && world) {
    const Vector3D to_target = target - position;
    const float remaining = to_target.length();
    // The global minimum also keeps the division below finite when the caller passes a tiny
    // minimum.
    if (remaining < min_distance || remaining < Movement::GLOBAL_MIN_SWEEP_DISTANCE) break;
    const Vector3D direction = to_target * (1.0f / remaining);
    // A slide that has turned against the original displacement ends the sweep, so a corner cannot
    // push the body back.
    if (direction.dot(displacement) <= 0.0f) break;

    // The sweep looks one margin past the target, so a wall just behind it still holds the body at
    // that distance.
    const float length = remaining + sweep_margin;
    btTransform from = object->getWorldTransform();
    from.setOrigin(to_bt(position));
    btTransform to = from;
    to.setOrigin(to_bt(position + direction * length));
    SweepCallback callback(object, pass_through, from.getOrigin(), to.getOrigin());
    const btScalar margin = shape->getMargin();
    shape->setMargin(margin + Movement::MARGIN_ENLARGEMENT);
    world->convexSweepTest(shape, from, to, callback, Movement::MARGIN_ENLARGEMENT);
    // The shape belongs to the object, so the enlargement must come off again or it would grow
    // with each pass.
    shape->setMargin(margin);

    if (!callback.hasHit()) {
      position = target;
      break;
    }
    hit_normal = from_bt(callback.m_hitNormalWorld);
    hit_point = from_bt(callback.m_hitPointWorld);
    hit_object = callback.m_hitCollisionObject;
    has_hit = true;
    const float hit_distance = callback.m_closestHitFraction * length;
    // A hit closer than the margin leaves the body where it is rather than moving it backwards.
    if (hit_distance > sweep_margin)
      position = position + direction * (hit_distance - sweep_margin);
    hit_normal = hit_normal.normalized();
    Vector3D normal = hit_normal;
    // With a limit of 0.7 a normal of (0.8, 0.6, 0) becomes (1, 0, 0). With a limit of 0 no normal
    // can pass this test.
    if (phase == PHASE_FORWARD && normal.y >= 0.0f && normal.y < slope_limit) {
      // Too steep to walk up: met as a vertical wall.
      normal.y = 0.0f;
      normal = normal.normalized();
    }
    // The slope slide ends at an overhang or at walkable ground, after the body has been moved up
    // to it.
    if (phase == PHASE_SLOPE && (hit_normal.y < 0.0f || hit_normal.y > slope_limit)) {
      ++hits;
      break;
    }
    ++hits;
    // Direction (0.6, -0.8, 0) on level ground reflects to (0.6, 0.8, 0) and leaves a slide of
    // (0.6, 0, 0): the steeper the impact, the shorter the slide.
    const Vector3D reflected = reflection(direction, normal).normalized();
    Vector3D slide = across_normal(reflected, normal);
    slide = Vector3D(slide.x * Movement::TARGET_FACTOR.x, slide.y * Movement::TARGET_FACTOR.y,
                     slide.z * Movement::TARGET_FACTOR.z);
    if (slide.length() > 1.0f) slide = slide.normalized();
    // The target is still the old one on the right-hand side: 2 units asked and 0.5 travelled
    // leave 1.5, times a slide of 0.6 makes 0.9.
    target = position + slide * (target - position).length();
    if (hits >= max_hits) break;
  }
  if (hit_count) *hit_count = hits;
  return true;
}

// For d (0.2, -0.5, 0) and a step height of 0.5 the body goes up 0.5, forward 0.2 and down 1.0,
// which ends 0.5 below the start if nothing is hit.
void MovementController::step(const Vector3D& d, uint32_t& result_flags, bool can_slide,
                              bool can_slide_down) {
  const Vector3D start = position;
  stepped_too_high = false;
  const bool slope_check = can_slide && slope_limit != 0.0f;
  const bool rises = d.y > 0.0f;
  float up_amount = rises ? 0.0f : step_height;
  Vector3D up = d.y >= 0.0f ? Vector3D(0.0f, d.y, 0.0f) : Vector3D();
  Vector3D down = d.y < 0.0f ? Vector3D(0.0f, d.y, 0.0f) : Vector3D();
  const Vector3D horizontal(d.x, 0.0f, d.z);
  const bool moves = !is_zero(horizontal);
  if (moves) up.y = std::max(0.0f, d.y) + up_amount;
  uint32_t flags = 0;

  if (!skip_step_up) {
    int hits = 0;
    const float before = position.y;
    sweep(up, Movement::MIN_SWEEP_DISTANCE, Movement::MAX_PHASE_HITS, &hits, PHASE_UP);
    if (hits > 0) {
      flags = HIT_STEP_UP;
      // Under a ceiling only the height really gained is taken back later: 0.3 gained makes the
      // way down 0.8 instead of 1.0.
      up_amount = std::min(up_amount, position.y - before);
    }
  }

  has_hit = false;
  int forward_hits = 0;
  sweep(horizontal, Movement::MIN_SWEEP_DISTANCE, Movement::MAX_PHASE_HITS, &forward_hits,
        PHASE_FORWARD);
  if (forward_hits > 0) flags |= HIT_FORWARD;

  down.y = std::min(d.y, 0.0f) - (moves ? up_amount : 0.0f);
  const float reached = position.y;
  if (!skip_step_up) {
    // The downward sweep starts higher and is longer by the same amount, so its end point does not
    // change.
    position.y += Movement::LIFT_FRACTION * up_amount;
    down.y -= Movement::LIFT_FRACTION * up_amount;
  }
  int down_hits = 0;
  sweep(down, Movement::MIN_SWEEP_DISTANCE, 1, &down_hits, PHASE_DOWN);
  if (down_hits > 0) {
    flags |= HIT_STEP_DOWN;
    if (up_amount != 0.0f && position.y > reached + Movement::MIN_SWEEP_DISTANCE) {
      // Landed above the height the forward sweep ran at.
      if (!skip_step_up) {
        // Asks gravity_step for the second attempt; result_flags keeps the caller's value on this
        // return.
        stepped_too_high = true;
      } else {
        position = start;
      }
      return;
    }
  }
  result_flags = flags;

  // hit_normal is the last hit of this step, the downward one if there was one.
  if (slope_check && (forward_hits > 0 || down_hits > 0) && !rises &&
      hit_normal.y >= Movement::SLOPE_FLOOR) {
    const bool too_steep = vertical_time > 0.0f ? hit_normal.y < 1.0f : hit_normal.y < slope_limit;
    if (too_steep) {
      stepped_too_high = true;
      if (skip_step_up && can_slide_down) {
        // A running vertical time keeps the body off the ground and sends later moves straight to
        // the attempt without a step up, until step_time has counted it down.
        if (vertical_time <= 0.0f) vertical_time = 1.0f;
        const float length = std::fabs(d.y) * Movement::SLIDE_FACTOR;
        // A slide of 0.0005 gets a minimum of 0.00005; the usual 0.001 would drop it.
        const float minimum = length < Movement::MIN_SWEEP_DISTANCE
                                  ? length / Movement::SLIDE_DIVISOR
                                  : Movement::MIN_SWEEP_DISTANCE;
        sweep(Vector3D(0.0f, -length, 0.0f), minimum, Movement::MAX_PHASE_HITS, nullptr,
              PHASE_SLOPE);
      }
    }
  }
}

// The outputs are reset before the null check, so a null object reports no ground and no flags.
void MovementController::gravity_step(float step_time, btCollisionObject* moved,
                                      const Vector3D& displacement, bool can_slide,
                                      bool can_slide_down, float& vertical_time_io,
                                      uint32_t& result_flags, bool& on_ground,
                                      bool& ground_contact) {
  pass_through = false;
  hit_object = nullptr;
  object = moved;
  on_ground = false;
  ground_contact = false;
  result_flags = 0;
  if (!moved) return;
  position = from_bt(moved->getWorldTransform().getOrigin());
  vertical_time = vertical_time_io;
  slope_limit = can_slide_down ? max_slope : 0.0f;
  const Vector3D start = position;

  Vector3D d = displacement;
  // A level move is pulled down by the snap distance, which keeps the body on ground that falls
  // away.
  if (ground_snap != 0.0f && d.y == 0.0f) d.y = -ground_snap;
  skip_step_up = false;
  stepped_too_high = false;

  if (vertical_time <= 0.0f) {
    step(d, result_flags, can_slide, can_slide_down);
    vertical_time = 0.0f;
    if (d.y <= 0.0f && position.y > start.y + step_height) stepped_too_high = true;
  }
  if (stepped_too_high || vertical_time > 0.0f) {
    // Second attempt: no step up, so a slope too steep stays a slope.
    skip_step_up = true;
    position = start;
    step(d, result_flags, can_slide, can_slide_down);
    skip_step_up = false;
  }

  // Read before the countdown, so the step in which the vertical time runs out still reports no
  // ground.
  on_ground = (result_flags & (HIT_FORWARD | HIT_STEP_DOWN)) != 0 && vertical_time <= 0.0f;
  if (vertical_time > 0.0f) vertical_time -= step_time;
  // Without a step up the downward sweep still includes the step height; from 10 with d.y -0.5 the
  // body may end no lower than 9.5.
  if (d.y < 0.0f && position.y < start.y + d.y) position.y = start.y + d.y;

  btTransform transform;
  transform.setIdentity();
  // A position that is not finite would spoil the broad phase for everyone.
  transform.setOrigin(to_bt(finite(position) ? position : start));
  moved->setWorldTransform(transform);
  vertical_time_io = vertical_time;

  ground_contact = hit_object != nullptr && (hit_normal.y < 0.0f || hit_normal.y >= slope_limit);
  if (vertical_time > 0.0f && d.y > 0.0f && (result_flags & HIT_STEP_DOWN) == 0) {
    on_ground = false;
    ground_contact = false;
  }
}

// One sweep without step up or ground snap; without can_slide it ends at the first hit. Flags are
// only added, so the caller must clear them first.
void MovementController::plain_step(btCollisionObject* moved, const Vector3D& displacement,
                                    uint32_t& result_flags, bool can_slide, bool pass_through_on) {
  pass_through = pass_through_on;
  hit_object = nullptr;
  object = moved;
  if (!moved) return;
  btTransform transform = moved->getWorldTransform();
  position = from_bt(transform.getOrigin());
  const bool horizontal = displacement.x != 0.0f || displacement.z != 0.0f;
  int hits = 0;
  has_hit = false;
  // A purely vertical displacement, upward too, uses PHASE_DOWN and its smaller minimum distance.
  sweep(displacement, Movement::MIN_SWEEP_DISTANCE, can_slide ? Movement::MAX_PHASE_HITS : 1, &hits,
        horizontal ? PHASE_FORWARD : PHASE_DOWN);
  if (hits > 0) result_flags |= HIT_FORWARD;
  if (finite(position)) transform.setOrigin(to_bt(position));
  moved->setWorldTransform(transform);
}

}  // namespace Scene
