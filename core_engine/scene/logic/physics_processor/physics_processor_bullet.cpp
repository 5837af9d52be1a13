/*
 * Mirrors the collision volume nodes of a scene graph in a Bullet collision world and moves
 * dynamic nodes through it. Registration builds a shape from a node's volume, places the object
 * and files it in the world. process then walks the graph's physics nodes, and move lets the
 * movement controller sweep each object and adds the achieved displacement to the node. Position
 * tests attach a reusable probe node for the length of one query. Rays and recorded moves leave
 * their results in shared members, which the next one overwrites.
 */
#include "core_engine/scene/logic/physics_processor/physics_processor_bullet.h"

#include <cmath>
#include <string>

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>

#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/math/volumes/height_map_volume.h"
#include "core_engine/math/volumes/polygon_volume.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/scene/logic/physics_processor/collision_constants.h"
#include "core_engine/scene/logic/physics_processor/collision_volume_node.h"
#include "core_engine/scene/logic/physics_processor/collision_world_bundle.h"
#include "core_engine/scene/logic/physics_processor/movement_constants.h"
#include "core_engine/scene/logic/physics_processor/movement_controller.h"
#include "core_engine/scene/logic/physics_processor/movement_object_physics.h"
#include "core_engine/scene/logic/physics_processor/volume_collision.h"
#include "core_engine/scene/logic/scenegraph/dynamic_object_node.h"
#include "core_engine/scene/logic/scenegraph/move_options.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/logic/scenegraph/scene_graph.h"
#include "core_engine/scene/logic/spatial_index/grid_spatial_index.h"

namespace Scene {

namespace {

const char* const MODULE = "PhysicsProcessorBullet";
const char* const SOURCE = "core_engine/scene/logic/physics_processor/physics_processor_bullet";

// Bullet's filter groups of the world.
constexpr int STATIC_GROUP = 2;
constexpr int BODY_GROUP = 4;
constexpr int TERRAIN_GROUP = 0x100;
// STATIC_GROUP and TERRAIN_GROUP together, 0x2 | 0x100. The movement controller sweeps with its
// own copies of this mask and of BODY_GROUP, so a change must be made in both places.
constexpr int BODY_MASK = 0x102;

bool finite(float v) {
  return std::isfinite(v);
}

bool finite(const Vector3D& v) {
  return finite(v.x) && finite(v.y) && finite(v.z);
}

// Checks the points and, for spheres and height maps, the one number that sizes them besides. A
// single NaN or infinity turns the volume down before a shape is built from it.
bool volume_is_finite(Volume& volume) {
  const Vector3D* points = volume.get_points();
  for (uint32_t i = 0; i < volume.get_num_points(); ++i) {
    if (!finite(points[i])) return false;
  }
  switch (volume.get_type()) {
    case Volume::SPHERE:
      return finite(static_cast<SphereVolume&>(volume).get_radius());
    case Volume::HEIGHT_MAP:
      return finite(static_cast<HeightMapVolume&>(volume).get_cell_size());
    default:
      return true;
  }
}

// Only x, y and z are read; a btVector3 carries a fourth component that says nothing about the
// box.
bool finite_box(const btVector3& lo, const btVector3& hi) {
  for (int i = 0; i < 3; ++i) {
    if (!std::isfinite(lo[i]) || !std::isfinite(hi[i])) return false;
  }
  return true;
}

void log_non_finite(const CollisionVolumeNode* node) {
  const char* name = node->get_name();
  log_message(std::string("Collision volume of node ") + (name ? name : "") +
                  " has a non-finite value, not registered\n",
              MODULE, Logger::WARNING, SOURCE, __LINE__);
}

bool is_zero(const Vector3D& v) {
  return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

Vector3D from_bt(const btVector3& v) {
  return Vector3D(v.x(), v.y(), v.z());
}

btVector3 to_bt(const Vector3D& v) {
  return btVector3(v.x, v.y, v.z);
}

bool hidden(const CollisionVolumeNode* node) {
  if (!node->Node::is_visible()) return true;
  const Node* parent = node->get_parent();
  return parent && !parent->is_visible();
}

// move and contact_test work with this first volume alone, while overlap_test goes through the
// whole list. Null for an empty list or a first entry of another class.
CollisionVolumeNode* first_volume(DynamicObjectNode* node) {
  const NodeList& volumes = node->get_collision_volumes();
  return volumes.empty() ? nullptr : dynamic_cast<CollisionVolumeNode*>(volumes.front());
}

// Whether the tested volume counts the other one: an untyped volume counts
// everything, a typed one the types of its collision groups.
bool passes_type_filter(const CollisionVolumeNode* tested, const CollisionVolumeNode* other) {
  // The filter is one-sided: the type and groups of the tested volume decide, and the other side
  // only supplies its type. A tested volume of COLLISION_TYPE_NEVER accepts nothing.
  const int32_t type = tested->get_collision_type();
  if (type == 0) return true;
  return type != COLLISION_TYPE_NEVER && tested->has_collision_group(other->get_collision_type());
}

int32_t hit_kind_of(const btCollisionObject* object) {
  // The shape is asked first because a height map's object carries a node as well and would
  // otherwise be taken for a static or movable one. An object without a node counts as static.
  if (object->getCollisionShape() &&
      object->getCollisionShape()->getShapeType() == TERRAIN_SHAPE_PROXYTYPE) {
    return CollisionRecord::TERRAIN;
  }
  const auto* node = static_cast<const CollisionVolumeNode*>(object->getUserPointer());
  return node && node->is_movable() ? CollisionRecord::MOVABLE_NODE : CollisionRecord::STATIC_NODE;
}

// The closest accepted hit of a ray: hidden nodes never count; with a type
// list only the listed collision types, and none for a negative count.
class RayCallback : public btCollisionWorld::ClosestRayResultCallback {
 public:
  RayCallback(const btVector3& from, const btVector3& to, const int32_t* types, int32_t count,
              std::vector<Node*>& hits)
      : ClosestRayResultCallback(from, to), types_(types), count_(count), hits_(hits) {
    m_collisionFilterGroup = BODY_GROUP;
    m_collisionFilterMask = BODY_MASK;
  }

  // Returning the closest fraction unchanged skips an object and lets the ray go on behind it.
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& result,
                           bool normal_in_world_space) override {
    const btCollisionObject* object = result.m_collisionObject;
    auto* node = static_cast<CollisionVolumeNode*>(object->getUserPointer());
    if (node && hidden(node)) return m_closestHitFraction;
    if (count_ != 0) {
      // With a type list an object without a node can't match and is passed over; with a count of
      // 0 it stops the ray like any other.
      if (count_ < 0 || !node || !types_) return m_closestHitFraction;
      bool listed = false;
      for (int32_t i = 0; i < count_ && !listed; ++i) {
        listed = types_[i] == node->get_collision_type();
      }
      if (!listed) return m_closestHitFraction;
    }
    // Bullet reports nearer hits step by step and each accepted one is appended, so the list can
    // also hold nodes behind the final closest hit, and the same node more than once.
    if (node) hits_.push_back(node);
    // Without a type list the kind stays NONE.
    if (count_ > 0) kind = hit_kind_of(object);
    return ClosestRayResultCallback::addSingleResult(result, normal_in_world_space);
  }

  int32_t kind = CollisionRecord::NONE;

 private:
  const int32_t* types_;
  int32_t count_;
  std::vector<Node*>& hits_;
};

}  // namespace

// Builds Bullet's objects from the bottom up, since each keeps plain pointers to those built
// before it. The controller needs the finished world, and the probe comes last because it goes
// through the scene graph, which already knows this processor by then.
PhysicsProcessorBullet::PhysicsProcessorBullet(SceneGraph* scene_graph)
    : scene_graph_(scene_graph), world_(std::make_unique<CollisionWorldBundle>()) {
  scene_graph_->set_physics(this);

  btDefaultCollisionConstructionInfo info;
  info.m_useEpaPenetrationAlgorithm = 1;
  world_->configuration = std::make_unique<btDefaultCollisionConfiguration>(info);
  world_->dispatcher = std::make_unique<btCollisionDispatcher>(world_->configuration.get());
  world_->broadphase = std::make_unique<btDbvtBroadphase>();
  // A changed box then only marks its proxy as moved; new pairs appear when
  // calculateOverlappingPairs runs.
  world_->broadphase->m_deferedcollide = true;
  world_->world = std::make_unique<btCollisionWorld>(
      world_->dispatcher.get(), world_->broadphase.get(), world_->configuration.get());
  world_->ghost = std::make_unique<btPairCachingGhostObject>();
  world_->ghost->setCollisionFlags(btCollisionObject::CF_KINEMATIC_OBJECT);
  world_->ghost_callback = std::make_unique<btGhostPairCallback>();
  // Without this callback Bullet would not fill the ghost's own pair cache, and contact_test would
  // find no pairs.
  world_->broadphase->getOverlappingPairCache()->setInternalGhostPairCallback(
      world_->ghost_callback.get());
  world_->ghost_shape = std::make_unique<btSphereShape>(PROBE_RADIUS);
  world_->ghost->setCollisionShape(world_->ghost_shape.get());
  // The mask holds STATIC_GROUP alone, so the ghost forms no pairs with terrain or with other
  // bodies.
  world_->world->addCollisionObject(world_->ghost.get(), BODY_GROUP, STATIC_GROUP);
  controller_ = std::make_unique<MovementController>(world_->world.get(), Movement::STEP_HEIGHT,
                                                     Movement::GROUND_SNAP, Movement::MAX_SLOPE);
  volume_tests_ = std::make_unique<VolumeCollision>();

  spatial_index_ = scene_graph_->get_spatial_index();
  probe_node_.reset(scene_graph_->create_dynamic_object_node());
  probe_node_->set_kind(1);
  probe_sphere_ = std::make_unique<SphereVolume>(PROBE_RADIUS);
  probe_volume_node_ = scene_graph_->create_collision_volume_node(false);
  probe_volume_node_->set_kind(1);
  probe_volume_node_->set_original_external_volume(probe_sphere_.get());
  probe_node_->add_collision_volume(probe_volume_node_);
  probe_volume_node_->set_can_slide(false);
  // While idle the probe must not turn up in the overlap tests of other nodes; probe_test switches
  // this on for the length of one query.
  probe_volume_node_->set_can_be_collided(false);
  if (spatial_index_) spatial_index_->insert(probe_volume_node_);
  // The first process call measures its step from here.
  time_last_ = stopwatch_.get_elapsed();
}

// The users of the world go first, then the objects in it, then Bullet's own parts in the reverse
// order of their construction.
PhysicsProcessorBullet::~PhysicsProcessorBullet() {
  controller_.reset();
  volume_tests_.reset();
  release_probe();
  btCollisionWorld& world = *world_->world;
  world.removeCollisionObject(world_->ghost.get());
  // Later removals still pass through the pair cache, so it must let go of the callback before
  // that is destroyed.
  world_->broadphase->getOverlappingPairCache()->setInternalGhostPairCallback(nullptr);
  world_->ghost_callback.reset();
  world_->ghost_shape.reset();
  world_->ghost.reset();
  // Nodes still registered give their objects up through themselves, so
  // only shapes they own go with them.
  while (world.getNumCollisionObjects() > 0) {
    // Taken from the back until the world is empty; both branches have to remove the object, or
    // the loop would not end.
    btCollisionObject* object = world.getCollisionObjectArray()[world.getNumCollisionObjects() - 1];
    auto* node = static_cast<CollisionVolumeNode*>(object->getUserPointer());
    // Only an object that its node still holds may be released through that node.
    if (node && node->get_collision_object() == object) {
      remove_object(node);
    } else {
      world.removeCollisionObject(object);
    }
  }
  while (!outside_world_.empty()) remove_object(*outside_world_.begin());
  scene_graph_->drop_physics(this);
  // Kept until the probe is gone, because the probe's volume node may point at this sphere.
  probe_sphere_.reset();
  world_->world.reset();
  world_->broadphase.reset();
  world_->dispatcher.reset();
  world_->configuration.reset();
}

btCollisionWorld* PhysicsProcessorBullet::get_collision_world() const {
  return world_->world.get();
}

btDbvtBroadphase* PhysicsProcessorBullet::get_broadphase() const {
  return world_->broadphase.get();
}

btPairCachingGhostObject* PhysicsProcessorBullet::get_ghost() const {
  return world_->ghost.get();
}

// Builds the shape in local variables first and hands everything to the node only when a shape
// exists, so a volume that gives none leaves the node untouched. The node then owns the object,
// the built shape and the buffers, while the world only refers to them.
void PhysicsProcessorBullet::register_collision_volume(CollisionVolumeNode* node) {
  if (!node) return;
  if (node->collision_object_) {
    // The first object stays: unregistration removes the one the node holds.
    log_message("Registering collision of an already registered node", MODULE, Logger::ERROR_SEVERE,
                SOURCE, 911);
    return;
  }
  Volume* volume = node->get_original_volume();
  if (!volume) return;
  if (!volume_is_finite(*volume)) {
    log_non_finite(node);
    return;
  }

  std::unique_ptr<btCollisionShape> built;
  btCollisionShape* shape = nullptr;
  // Static by default: bodies meet it, but static objects form no pairs with each other, as Bullet
  // wants both masks to agree.
  int group = STATIC_GROUP;
  int mask = BODY_GROUP;
  bool in_world = true;
  Vector3D offset;
  std::vector<float> data;
  std::unique_ptr<btTriangleIndexVertexArray> mesh;
  std::vector<uint32_t> indices;

  switch (volume->get_type()) {
    case Volume::BOX: {
      const AABB& box = volume->get_aabb();
      const float factor =
          node->can_slide_down() ? BOX_HEIGHT_FACTOR_SLIDE_DOWN : BOX_HEIGHT_FACTOR;
      const float half_height = box.get_height() * 0.5f * factor;
      built = std::make_unique<btBoxShape>(
          btVector3(box.get_width() * 0.5f, half_height, box.get_depth() * 0.5f));
      // Bullet centres a box on the object's origin, so half the height corresponds to a node
      // origin at the foot of the box; the sweep margin comes on top.
      offset = Vector3D(0.0f, half_height + CONTROLLER_SWEEP_MARGIN, 0.0f);
      const Node* parent = node->get_parent();
      // Boxes under a parent of kind 2 stay static. The others join the bodies, which the
      // controller's sweeps do not meet because their mask leaves that group out.
      if (!parent || parent->get_kind() != 2) {
        group = BODY_GROUP;
        mask = BODY_MASK;
      }
      break;
    }
    case Volume::POLYGON: {
      auto& polygon = static_cast<PolygonVolume&>(*volume);
      const std::vector<Vector3D>& vertices = polygon.get_vertices();
      // A shape already set on the node wins even over a polygon that is not convex. It is only
      // borrowed: `built` stays empty, so the node gets no built shape to own.
      if (polygon.is_convex() || node->shape_) {
        if (node->shape_) {
          shape = node->shape_;
        } else {
          if (vertices.empty()) return;
          data.reserve(vertices.size() * 3);
          for (const Vector3D& v : vertices) data.insert(data.end(), {v.x, v.y, v.z});
          built = std::make_unique<btConvexHullShape>(
              data.data(), static_cast<int>(vertices.size()), 3 * sizeof(float));
          // The hull shape has copied its points, so the buffer need not live on with the node.
          data.clear();
        }
      } else {
        // Faces of three or four indices; Bullet's triangles turn the other way.
        const std::vector<uint16_t>& source = polygon.get_indices();
        const size_t stride = polygon.get_stride();
        // Any other stride leaves the index list empty, and the node is not registered.
        if (stride == 3 || stride == 4) {
          for (size_t f = 0; f + stride <= source.size(); f += stride) {
            bool valid = true;
            // One index out of range drops its whole face, since Bullet reads the vertices by
            // index without a check.
            for (size_t k = 0; k < stride; ++k) valid = valid && source[f + k] < vertices.size();
            if (!valid) continue;
            // A quad 0, 1, 2, 3 becomes the triangles (2, 1, 0) and (3, 2, 0), which share the
            // diagonal from 0 to 2.
            indices.insert(indices.end(), {source[f + 2], source[f + 1], source[f]});
            if (stride == 4)
              indices.insert(indices.end(), {source[f + 3], source[f + 2], source[f]});
          }
        }
        if (indices.empty()) return;
        data.reserve(vertices.size() * 3);
        for (const Vector3D& v : vertices) data.insert(data.end(), {v.x, v.y, v.z});
        // Bullet keeps only pointers to these two buffers. They are moved into the node below,
        // which leaves their memory in place; a copy or a later change of size would break the
        // mesh.
        mesh = std::make_unique<btTriangleIndexVertexArray>(
            static_cast<int>(indices.size() / 3), reinterpret_cast<int*>(indices.data()),
            static_cast<int>(3 * sizeof(uint32_t)), static_cast<int>(vertices.size()), data.data(),
            static_cast<int>(3 * sizeof(float)));
        Matrix4D rotation = IDENTITY;
        Vector3D scale, shear;
        // Only the scale is used here and goes into the shape, because a Bullet object's transform
        // is meant to hold just rotation and origin.
        node->get_world_matrix().QDUDecomposition(rotation, scale, shear);
        auto bvh = std::make_unique<btBvhTriangleMeshShape>(mesh.get(), false, true);
        if (finite(scale)) bvh->setLocalScaling(btVector3(scale.x, scale.y, scale.z));
        built = std::move(bvh);
      }
      break;
    }
    case Volume::SPHERE:
      built = std::make_unique<btSphereShape>(static_cast<SphereVolume&>(*volume).get_radius());
      // Spheres get an object but never join the world, so rays and sweeps do not meet them;
      // outside_world_ remembers them for the teardown.
      in_world = false;
      break;
    case Volume::HEIGHT_MAP: {
      auto& map = static_cast<HeightMapVolume&>(*volume);
      const int32_t width = map.get_width();
      const int32_t depth = map.get_depth();
      const uint16_t* samples = map.get_samples();
      // Two samples each way make the smallest field with a cell in it.
      if (!samples || width < 2 || depth < 2) return;
      // Bullet reads the heights from here for the shape's whole life.
      data.resize(static_cast<size_t>(width) * depth);
      for (size_t i = 0; i < data.size(); ++i) data[i] = samples[i] * HEIGHT_UNIT;
      const float low = map.get_min_height();
      const float high = map.get_max_height();
      built = std::make_unique<btHeightfieldTerrainShape>(width, depth, data.data(), low, high, 1,
                                                          false);
      // Bullet centres the field on the object's origin.
      const float cell = map.get_cell_size();
      // For a width of 5 and a cell size of 2 the centre lies (5 - 1) * 2 * 0.5 = 4 from the map's
      // position; heights from 0 to 10 put it 5 up.
      offset = map.get_position() +
               Vector3D((width - 1) * cell * 0.5f, (low + high) * 0.5f, (depth - 1) * cell * 0.5f);
      group = TERRAIN_GROUP;
      break;
    }
    default:
      return;
  }
  if (built) shape = built.get();

  auto object = std::make_unique<btCollisionObject>();
  object->setCollisionShape(shape);
  // Hits find their way back to the node through this pointer. It is read with a static_cast to
  // CollisionVolumeNode, so it has to be stored as exactly that type.
  object->setUserPointer(node);
  node->built_shape_ = std::move(built);
  node->mesh_ = std::move(mesh);
  node->indices_ = std::move(indices);
  node->shape_data_ = std::move(data);
  node->offset_ = offset;
  node->collision_object_ = std::move(object);
  // Placed before it joins the world, so Bullet files its box where the
  // node stands.
  node->sync_collision_object();
  btVector3 lo, hi;
  shape->getAabb(node->collision_object_->getWorldTransform(), lo, hi);
  if (!finite_box(lo, hi)) {
    // A finite volume can still overflow under its node's matrix.
    node->release_collision_object();
    log_non_finite(node);
    return;
  }
  // Set only after the box has passed its check; unregistration compares it and ignores nodes that
  // belong to another processor.
  node->registered_with_ = this;
  if (in_world) {
    world_->world->addCollisionObject(node->collision_object_.get(), group, mask);
    if (node->get_tree()) update_collision_object_box(node);
  } else {
    outside_world_.insert(node);
  }
}

void PhysicsProcessorBullet::unregister_collision_volume(CollisionVolumeNode* node) {
  if (!node || !node->collision_object_ || node->registered_with_ != this) return;
  remove_object(node);
}

// Leaves the world before the node releases the object, as the world would otherwise keep a
// dangling pointer. Spheres have no broadphase handle and are only taken off outside_world_.
void PhysicsProcessorBullet::remove_object(CollisionVolumeNode* node) {
  btCollisionObject* object = node->collision_object_.get();
  if (object->getBroadphaseHandle()) world_->world->removeCollisionObject(object);
  outside_world_.erase(node);
  node->release_collision_object();
}

// Brings boxes and pairs up to date before the first node moves, then returns how many nodes
// collided.
int32_t PhysicsProcessorBullet::process(int32_t mode) {
  refresh_pending_boxes();
  world_->broadphase->calculateOverlappingPairs(world_->dispatcher.get());
  mode_ = mode;
  time_now_ = stopwatch_.get_elapsed();
  // A difference of 16,667 on the stopwatch gives a step time of 0.016667.
  step_time_ = static_cast<double>(time_now_ - time_last_) / 1e6;
  time_last_ = time_now_;
  int32_t collided = 0;
  // By position, re-reading the length: a collision slot may destroy its
  // node or another listed one, and a removal moves the last entry into
  // the hole, which is then processed in its place.
  std::vector<DynamicObjectNode*>& nodes = scene_graph_->get_physics_nodes();
  size_t i = 0;
  while (i < nodes.size()) {
    DynamicObjectNode* node = nodes[i];
    if (process_node(node, nullptr)) ++collided;
    // With A, B and C listed and A removed during its own move, C lands in slot 0 and is processed
    // next, then B.
    if (i < nodes.size() && nodes[i] != node) continue;
    ++i;
  }
  return collided;
}

bool PhysicsProcessorBullet::process_node(DynamicObjectNode* node, const MoveOptions* options) {
  if (!node || !node->is_visible()) return false;
  // Only a node that stands on the ground and asks for nothing is left out; one in the air goes on
  // even without a tentative position.
  if (!node->has_tentative_position() && node->is_on_ground()) return false;
  // Taken by value, because move clears the node's tentative position while it still reads the
  // displacement.
  const Vector3D displacement = node->get_tentative_position();
  return move(node, displacement, options);
}

// True means that something was hit, not that the node moved. A node without a registered first
// volume does not move at all.
bool PhysicsProcessorBullet::move(DynamicObjectNode* node, const Vector3D& displacement,
                                  const MoveOptions* options) {
  if (!node || is_zero(displacement) || !node->is_visible()) return false;
  CollisionVolumeNode* volume = first_volume(node);
  if (!volume || !volume->get_collision_object()) return false;
  btCollisionObject* object = volume->get_collision_object();
  const int shape_type = object->getCollisionShape()->getShapeType();
  // Mode 2 sends every node through the gravity step; in other modes only boxes and capsules with
  // object id 0 walk.
  const bool walker = node->get_object_id() == 0 &&
                      (shape_type == CAPSULE_SHAPE_PROXYTYPE || shape_type == BOX_SHAPE_PROXYTYPE);
  const bool gravity = mode_ == 2 || walker;

  Vector3D step = displacement;
  if (!gravity) {
    // On a long step, small sideways wishes of a node on the ground are dropped, not kept for the
    // next step. Both x and z must be below the threshold; y is not looked at.
    if (node->is_on_ground() && step_time_ > PLAIN_STEP_TIME_LIMIT &&
        std::fabs(displacement.x) < PLAIN_STEP_THRESHOLD &&
        std::fabs(displacement.z) < PLAIN_STEP_THRESHOLD) {
      node->clear_tentative_position();
      return false;
    }
  } else if (mode_ != 2) {
    const float length = displacement.length();
    // Keeps the direction: a displacement of twice the limit is halved on each axis. Mode 2 moves
    // are not shortened.
    if (length > MAX_MOVE_LENGTH) step = displacement * (MAX_MOVE_LENGTH / length);
  }

  const Vector3D start = node->get_world_position();
  // Read before the controller moves the object. Only the difference of the two origins reaches
  // the node, so a fixed offset between object and node drops out.
  const Vector3D old_origin = from_bt(object->getWorldTransform().getOrigin());
  uint32_t flags = 0;
  if (gravity) {
    // The controller is shared by all nodes, so the time that has to last from step to step lives
    // on the node.
    float vertical_time = node->get_vertical_time();
    bool on_ground = false;
    bool ground_contact = false;
    controller_->gravity_step(static_cast<float>(step_time_), object, step, volume->can_slide(),
                              volume->can_slide_down(), vertical_time, flags, on_ground,
                              ground_contact);
    node->set_on_ground(on_ground);
    // Otherwise the speed gathered in the fall would go on growing on the ground and act at the
    // next edge.
    if (on_ground && node->get_movement()) node->get_movement()->reset_fall_speed();
    node->set_ground_contact(ground_contact);
    node->set_vertical_time(vertical_time);
  } else {
    controller_->plain_step(object, step, flags, volume->can_slide(),
                            options && options->pass_through != 0);
  }

  const Vector3D achieved = from_bt(object->getWorldTransform().getOrigin()) - old_origin;
  last_achieved_ = achieved;
  if (!is_zero(achieved)) node->set_position(node->get_position() + achieved);
  // Measured against the displacement asked for, not the shortened step: (4, 0, 3) asked and (2,
  // 0, 1.5) achieved give sqrt(6.25 / 25) = 0.5.
  const float requested = displacement.x * displacement.x + displacement.z * displacement.z;
  // A purely vertical move has nothing to compare: it went as far as asked.
  node->set_movement_ratio(
      requested > 0.0f ? std::sqrt((achieved.x * achieved.x + achieved.z * achieved.z) / requested)
                       : 1.0f);
  // Cleared before the signal goes out, so a new wish set by a slot survives.
  node->clear_tentative_position();

  // A hit on the way up alone, such as a low ceiling, does not count as a collision.
  const bool collided =
      (flags & (MovementController::HIT_FORWARD | MovementController::HIT_STEP_DOWN)) != 0;
  const bool store = options && options->store_record != 0;
  // Without options a move emits its signal and stores nothing.
  const bool emit = !options || options->emit_signal != 0;
  // The record is built only when a slot listens or the caller wants it stored.
  if (!collided || (node->collision.empty() && !store)) return collided;

  CollisionRecord record;
  const btCollisionObject* hit = controller_->hit_object;
  if (hit) {
    record.hit_kind = hit_kind_of(hit);
    if (auto* hit_node = static_cast<CollisionVolumeNode*>(hit->getUserPointer())) {
      record.hit_nodes.push_back(hit_node);
    }
  }
  record.start = start;
  record.requested = displacement;
  record.achieved = achieved;
  record.contact_point = controller_->hit_point;
  record.contact_normal = controller_->hit_normal;
  if (store) {
    last_collision_ = record;
    last_hit_nodes_ = record.hit_nodes;
  }
  // The slot may destroy the node: nothing of it is touched afterwards.
  if (emit) node->emit_collision(&record);
  return collided;
}

// Makes a real move, signals included if the caller's options ask for them, and then puts the
// position back. The displacement is replaced by the achieved one only after a collision; the
// ground flags and the vertical time are not put back here.
bool PhysicsProcessorBullet::try_move(DynamicObjectNode* node, Vector3D& displacement,
                                      const MoveOptions* options) {
  if (!node || !node->is_visible()) return false;
  const Vector3D local = node->get_position();
  MoveOptions quiet;
  if (!options) {
    default_move_options(quiet);
    quiet.emit_signal = 0;
    options = &quiet;
  }
  // move can return before it sets this, and the result of an earlier move must not remain.
  last_achieved_ = Vector3D();
  // A collision slot may destroy the node: then nothing of it is put back.
  bool gone = false;
  sigc::connection watch = node->destroyed.connect([&gone] { gone = true; });
  const bool collided = move(node, displacement, options);
  // The displacement may be the node's own field.
  if (gone) return collided;
  // The slot refers to a local variable, so it has to be disconnected before this function returns
  // while the node lives on.
  watch.disconnect();
  if (collided) displacement = last_achieved_;
  node->set_position(local);
  return collided;
}

// Lends the shape and place of the node's first volume to the ghost, lets Bullet collide the ghost
// with its neighbours and looks for real contacts. The node's own object is not moved. False also
// when there is no registered volume to test.
bool PhysicsProcessorBullet::contact_test(DynamicObjectNode* node) {
  if (!node) return false;
  CollisionVolumeNode* volume = first_volume(node);
  if (!volume || !volume->get_collision_object()) return false;
  const btCollisionObject* object = volume->get_collision_object();
  btPairCachingGhostObject* ghost = world_->ghost.get();
  ghost->setCollisionShape(const_cast<btCollisionShape*>(object->getCollisionShape()));
  ghost->setWorldTransform(object->getWorldTransform());
  world_->world->updateSingleAabb(ghost);
  // With deferred collision Bullet adds a moved proxy's pairs only here; the
  // ghost's cache would still hold the pairs of its last place.
  world_->broadphase->calculateOverlappingPairs(world_->dispatcher.get());
  btHashedOverlappingPairCache* cache = ghost->getOverlappingPairCache();
  // Runs the exact shape tests for the ghost's pairs alone, not for the whole world.
  world_->dispatcher->dispatchAllCollisionPairs(cache, world_->world->getDispatchInfo(),
                                                world_->dispatcher.get());
  bool touching = false;
  btManifoldArray manifolds;
  btBroadphasePairArray& pairs = cache->getOverlappingPairArray();
  for (int p = 0; p < pairs.size() && !touching; ++p) {
    manifolds.clear();
    if (pairs[p].m_algorithm) pairs[p].m_algorithm->getAllContactManifolds(manifolds);
    for (int m = 0; m < manifolds.size() && !touching; ++m) {
      const btPersistentManifold* manifold = manifolds[m];
      // The boxes overlapped, but the shapes have no contact point.
      if (manifold->getNumContacts() == 0) continue;
      const btCollisionObject* other =
          manifold->getBody0() == ghost ? manifold->getBody1() : manifold->getBody0();
      const auto* other_node = static_cast<const CollisionVolumeNode*>(other->getUserPointer());
      // An object without a node has no type to filter by and counts as touching.
      if (!other_node) {
        touching = true;
      } else if (other_node->get_collision_type() != COLLISION_TYPE_NEVER &&
                 passes_type_filter(volume, other_node)) {
        touching = true;
      }
    }
  }
  // The ghost keeps its own sphere: the tested shape may go away before the
  // next full refresh reads the ghost's box.
  ghost->setCollisionShape(world_->ghost_shape.get());
  world_->world->updateSingleAabb(ghost);
  return touching;
}

// Compares bounding boxes through the spatial index, without Bullet, and gathers each hit in
// hit_nodes_ instead of stopping at the first.
bool PhysicsProcessorBullet::overlap_test(DynamicObjectNode* node) {
  if (!node || !node->is_visible()) return false;
  hit_nodes_.clear();
  if (overlap_results_.size() < OVERLAP_RESULT_LIMIT) overlap_results_.resize(OVERLAP_RESULT_LIMIT);
  bool any = false;
  for (Node* child : node->get_collision_volumes()) {
    auto* volume = dynamic_cast<CollisionVolumeNode*>(child);
    if (!volume) continue;
    const AABB bounds = volume->get_aabb();
    const Vector3D size = bounds.get_size();
    // A negative size marks empty bounds. empty_bounds_ lets probe_test tell a volume that cannot
    // be tested from one that hits nothing, as both return false here.
    if (size.x < 0.0f || size.y < 0.0f || size.z < 0.0f) {
      last_collision_.status = CollisionRecord::EMPTY_BOUNDS;
      empty_bounds_ = true;
      if (node == probe_node_.get()) node->set_transform(IDENTITY);
      return false;
    }
    if (!spatial_index_) continue;
    // The limit caps the candidates per volume, and the buffer was sized to it above.
    const uint32_t found = spatial_index_->query_layer_boxes(
        overlap_results_.data(), OVERLAP_RESULT_LIMIT, &bounds, 1, 0, false);
    for (uint32_t k = 0; k < found; ++k) {
      // Plain volume nodes are filed as type 0 too.
      auto* other = dynamic_cast<CollisionVolumeNode*>(overlap_results_[k]);
      // Volumes of the node itself, recognised by their parent, would otherwise always overlap.
      if (!other || !other->can_be_collided() || other->get_parent() == node ||
          other->get_collision_type() == COLLISION_TYPE_NEVER) {
        continue;
      }
      if (!passes_type_filter(volume, other)) continue;
      // The index only supplies candidates; the boxes decide.
      if (!bounds.intersects_with(other->get_aabb())) continue;
      hit_nodes_.push_back(other);
      any = true;
    }
  }
  return any;
}

// Places the probe, asks one of the two tests and turns the answer round: true means nothing was
// hit. Without a volume the probe's own sphere is used. The probe keeps its flags between calls,
// so each call sets up what it relies on.
bool PhysicsProcessorBullet::probe_test(const Vector3D& position, Volume* volume,
                                        const int32_t* types, int32_t type_count, bool contact) {
  DynamicObjectNode* probe = probe_node_.get();
  CollisionVolumeNode* probe_volume = probe_volume_node_;
  RootNode* root = scene_graph_->get_root_node();
  if (!probe || !probe_volume || !root) {
    log_message("Position test without its probe\n", MODULE, Logger::WARNING, SOURCE, __LINE__);
    return false;
  }
  probe_volume->set_original_external_volume(volume ? volume : probe_sphere_.get());
  // Groups of earlier calls go: the answer depends on this call's list only.
  uint32_t flags = probe_volume->get_collision_flags();
  // Keeps the bits below GROUP_SHIFT: a shift of 4, for example, would give the mask 0xF. The type
  // bits go next, so without a list the probe is untyped and counts everything.
  flags &= (uint32_t{1} << CollisionVolumeNode::GROUP_SHIFT) - 1;
  flags &= ~uint32_t{CollisionVolumeNode::TYPE_MASK};
  probe_volume->set_collision_flags(flags);
  if (types && type_count > 0) {
    // A type other than 0 makes passes_type_filter look at the groups, which are filled from the
    // list here.
    probe_volume->set_collision_type(2);
    for (int32_t i = 0; i < type_count; ++i) probe_volume->add_collision_group(types[i]);
  }
  probe_volume->set_can_be_collided(true);
  // Clears what an earlier test left in the transform before the position goes in.
  probe->set_transform(IDENTITY);
  probe->set_position(position);
  root->add_child(probe, true);
  empty_bounds_ = false;
  const bool hit = contact ? contact_test(probe) : overlap_test(probe);
  // The probe leaves the tree and becomes uncollidable again before any return, so later tests of
  // other nodes do not meet it.
  probe->detach_from_parent();
  probe_volume->set_can_be_collided(false);
  // A volume that cannot be tested is not reported as clear.
  if (empty_bounds_) return false;
  return !hit;
}

bool PhysicsProcessorBullet::is_position_free(const Vector3D& position, Volume* volume,
                                              const int32_t* types, int32_t type_count) {
  // Tests the shapes themselves, against static objects only, as the ghost's mask leaves out
  // terrain and bodies.
  return probe_test(position, volume, types, type_count, true);
}

bool PhysicsProcessorBullet::is_position_clear(const Vector3D& position, Volume* volume,
                                               const int32_t* types, int32_t type_count) {
  // Tests bounding boxes only, so a place can count as taken although the shapes inside would not
  // touch.
  return probe_test(position, volume, types, type_count, false);
}

// The outcome stays in last_collision_ and last_displacement_ after a miss too. A type count of 0
// accepts every visible object, a negative one accepts none.
bool PhysicsProcessorBullet::ray_test(const Vector3D& start, const Vector3D& displacement,
                                      const int32_t* types, int32_t type_count) {
  // The callback appends straight to this list, so hits of an earlier ray must go first.
  last_collision_.hit_nodes.clear();
  const btVector3 from = to_bt(start);
  const btVector3 to = to_bt(start + displacement);
  RayCallback callback(from, to, types, type_count, last_collision_.hit_nodes);
  world_->world->rayTest(from, to, callback);
  last_collision_.hit_kind = callback.kind;
  const bool hit = callback.hasHit();
  if (!hit) {
    // A miss reports the whole displacement and an upward normal.
    last_displacement_ = displacement;
    last_collision_.contact_point = Vector3D();
    last_collision_.contact_normal = Vector3D(0.0f, 1.0f, 0.0f);
  } else {
    // A ray of (0, -10, 0) that hits at fraction 0.3 leaves (0, -3, 0).
    last_displacement_ = displacement * callback.m_closestHitFraction;
    last_collision_.contact_point = from_bt(callback.m_hitPointWorld);
    last_collision_.contact_normal = from_bt(callback.m_hitNormalWorld);
  }
  last_hit_nodes_ = last_collision_.hit_nodes;
  return hit;
}

// Refiles the box of one object after a change. Before the first full refresh it does nothing,
// since refresh_pending_boxes will read every object's box then.
void PhysicsProcessorBullet::update_collision_object_box(CollisionVolumeNode* node) {
  if (first_update_ || !node || !node->collision_object_) return;
  const Volume* volume = node->get_original_volume();
  if (!volume) return;
  const int32_t type = volume->get_type();
  if (type != Volume::BOX && type != Volume::POLYGON && type != Volume::HEIGHT_MAP) return;
  btCollisionObject* object = node->collision_object_.get();
  // Without a handle the object is not in the world and has no box to refile.
  if (!object->getBroadphaseHandle()) return;
  btVector3 lo, hi;
  object->getCollisionShape()->getAabb(object->getWorldTransform(), lo, hi);
  // The box grows by Bullet's contact distance on each side, so that pairs form just before the
  // shapes touch.
  const btVector3 threshold(gContactBreakingThreshold, gContactBreakingThreshold,
                            gContactBreakingThreshold);
  lo -= threshold;
  hi += threshold;
  // For objects that are not static the box also covers the interpolation transform, so both
  // places lie inside it.
  if (!object->isStaticObject()) {
    btVector3 lo2, hi2;
    object->getCollisionShape()->getAabb(object->getInterpolationWorldTransform(), lo2, hi2);
    lo2 -= threshold;
    hi2 += threshold;
    lo.setMin(lo2);
    hi.setMax(hi2);
  }
  // One non-finite box in Bullet's tree spoils every later query.
  if (!finite_box(lo, hi)) return;
  // A squared diagonal below 1e12 means a box less than a million units across.
  if ((hi - lo).length2() < btScalar(1e12)) {
    world_->broadphase->setAabb(object->getBroadphaseHandle(), lo, hi, world_->dispatcher.get());
  } else {
    // Bullet's own handling of a box out of range.
    world_->world->updateSingleAabb(object);
  }
}

// Runs once: the full refresh covers what was registered before it, and from then on
// update_collision_object_box handles single objects.
void PhysicsProcessorBullet::refresh_pending_boxes() {
  if (!first_update_) return;
  world_->world->updateAabbs();
  first_update_ = false;
}

// Ends the deferral set in the constructor: after one full pass, a changed box adds its pairs at
// once.
void PhysicsProcessorBullet::recompute_pairs() {
  world_->broadphase->m_deferedcollide = false;
  world_->broadphase->calculateOverlappingPairs(world_->dispatcher.get());
}

void PhysicsProcessorBullet::release_probe() {
  // Cleared before the node goes, so the plain pointer never dangles.
  probe_volume_node_ = nullptr;
  probe_node_.reset();
}

}  // namespace Scene
