#include "core_engine/scene/logic/physics_processor/physics_processor_bullet.h"

#include <cmath>
#include <string>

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
#include "core_engine/scene/logic/physics_processor/volume_collision.h"
#include "core_engine/scene/logic/scenegraph/dynamic_object_node.h"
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
constexpr int BODY_MASK = 0x102;

bool finite(float v) {
  return std::isfinite(v);
}

bool finite(const Vector3D& v) {
  return finite(v.x) && finite(v.y) && finite(v.z);
}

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

}  // namespace

PhysicsProcessorBullet::PhysicsProcessorBullet(SceneGraph* scene_graph)
    : scene_graph_(scene_graph), world_(std::make_unique<CollisionWorldBundle>()) {
  scene_graph_->set_physics(this);

  btDefaultCollisionConstructionInfo info;
  info.m_useEpaPenetrationAlgorithm = 1;
  world_->configuration = std::make_unique<btDefaultCollisionConfiguration>(info);
  world_->dispatcher = std::make_unique<btCollisionDispatcher>(world_->configuration.get());
  world_->broadphase = std::make_unique<btDbvtBroadphase>();
  world_->broadphase->m_deferedcollide = true;
  world_->world = std::make_unique<btCollisionWorld>(
      world_->dispatcher.get(), world_->broadphase.get(), world_->configuration.get());
  world_->ghost = std::make_unique<btPairCachingGhostObject>();
  world_->ghost->setCollisionFlags(btCollisionObject::CF_KINEMATIC_OBJECT);
  world_->ghost_callback = std::make_unique<btGhostPairCallback>();
  world_->broadphase->getOverlappingPairCache()->setInternalGhostPairCallback(
      world_->ghost_callback.get());
  world_->ghost_shape = std::make_unique<btSphereShape>(PROBE_RADIUS);
  world_->ghost->setCollisionShape(world_->ghost_shape.get());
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
  probe_volume_node_->set_can_be_collided(false);
  if (spatial_index_) spatial_index_->insert(probe_volume_node_);
  time_last_ = stopwatch_.get_elapsed();
}

PhysicsProcessorBullet::~PhysicsProcessorBullet() {
  controller_.reset();
  volume_tests_.reset();
  release_probe();
  btCollisionWorld& world = *world_->world;
  world.removeCollisionObject(world_->ghost.get());
  world_->broadphase->getOverlappingPairCache()->setInternalGhostPairCallback(nullptr);
  world_->ghost_callback.reset();
  world_->ghost_shape.reset();
  world_->ghost.reset();
  // Nodes still registered give their objects up through themselves, so
  // only shapes they own go with them.
  while (world.getNumCollisionObjects() > 0) {
    btCollisionObject* object = world.getCollisionObjectArray()[world.getNumCollisionObjects() - 1];
    auto* node = static_cast<CollisionVolumeNode*>(object->getUserPointer());
    if (node && node->get_collision_object() == object) {
      remove_object(node);
    } else {
      world.removeCollisionObject(object);
    }
  }
  while (!outside_world_.empty()) remove_object(*outside_world_.begin());
  scene_graph_->drop_physics(this);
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
      offset = Vector3D(0.0f, half_height + CONTROLLER_SWEEP_MARGIN, 0.0f);
      const Node* parent = node->get_parent();
      if (!parent || parent->get_kind() != 2) {
        group = BODY_GROUP;
        mask = BODY_MASK;
      }
      break;
    }
    case Volume::POLYGON: {
      auto& polygon = static_cast<PolygonVolume&>(*volume);
      const std::vector<Vector3D>& vertices = polygon.get_vertices();
      if (polygon.is_convex() || node->shape_) {
        if (node->shape_) {
          shape = node->shape_;
        } else {
          if (vertices.empty()) return;
          data.reserve(vertices.size() * 3);
          for (const Vector3D& v : vertices) data.insert(data.end(), {v.x, v.y, v.z});
          built = std::make_unique<btConvexHullShape>(
              data.data(), static_cast<int>(vertices.size()), 3 * sizeof(float));
          data.clear();
        }
      } else {
        // Faces of three or four indices; Bullet's triangles turn the other way.
        const std::vector<uint16_t>& source = polygon.get_indices();
        const size_t stride = polygon.get_stride();
        if (stride == 3 || stride == 4) {
          for (size_t f = 0; f + stride <= source.size(); f += stride) {
            bool valid = true;
            for (size_t k = 0; k < stride; ++k) valid = valid && source[f + k] < vertices.size();
            if (!valid) continue;
            indices.insert(indices.end(), {source[f + 2], source[f + 1], source[f]});
            if (stride == 4)
              indices.insert(indices.end(), {source[f + 3], source[f + 2], source[f]});
          }
        }
        if (indices.empty()) return;
        data.reserve(vertices.size() * 3);
        for (const Vector3D& v : vertices) data.insert(data.end(), {v.x, v.y, v.z});
        mesh = std::make_unique<btTriangleIndexVertexArray>(
            static_cast<int>(indices.size() / 3), reinterpret_cast<int*>(indices.data()),
            static_cast<int>(3 * sizeof(uint32_t)), static_cast<int>(vertices.size()), data.data(),
            static_cast<int>(3 * sizeof(float)));
        Matrix4D rotation = IDENTITY;
        Vector3D scale, shear;
        node->get_world_matrix().QDUDecomposition(rotation, scale, shear);
        auto bvh = std::make_unique<btBvhTriangleMeshShape>(mesh.get(), false, true);
        if (finite(scale)) bvh->setLocalScaling(btVector3(scale.x, scale.y, scale.z));
        built = std::move(bvh);
      }
      break;
    }
    case Volume::SPHERE:
      built = std::make_unique<btSphereShape>(static_cast<SphereVolume&>(*volume).get_radius());
      in_world = false;
      break;
    case Volume::HEIGHT_MAP: {
      auto& map = static_cast<HeightMapVolume&>(*volume);
      const int32_t width = map.get_width();
      const int32_t depth = map.get_depth();
      const uint16_t* samples = map.get_samples();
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

void PhysicsProcessorBullet::remove_object(CollisionVolumeNode* node) {
  btCollisionObject* object = node->collision_object_.get();
  if (object->getBroadphaseHandle()) world_->world->removeCollisionObject(object);
  outside_world_.erase(node);
  node->release_collision_object();
}

bool PhysicsProcessorBullet::process_node(DynamicObjectNode*, const MoveOptions*) {
  return false;
}

bool PhysicsProcessorBullet::move(DynamicObjectNode*, const Vector3D&, const MoveOptions*) {
  return false;
}

bool PhysicsProcessorBullet::contact_test(DynamicObjectNode*) {
  return false;
}

bool PhysicsProcessorBullet::overlap_test(DynamicObjectNode*) {
  return false;
}

void PhysicsProcessorBullet::update_collision_object_box(CollisionVolumeNode* node) {
  if (first_update_ || !node || !node->collision_object_) return;
  const Volume* volume = node->get_original_volume();
  if (!volume) return;
  const int32_t type = volume->get_type();
  if (type != Volume::BOX && type != Volume::POLYGON && type != Volume::HEIGHT_MAP) return;
  btCollisionObject* object = node->collision_object_.get();
  if (!object->getBroadphaseHandle()) return;
  btVector3 lo, hi;
  object->getCollisionShape()->getAabb(object->getWorldTransform(), lo, hi);
  const btVector3 threshold(gContactBreakingThreshold, gContactBreakingThreshold,
                            gContactBreakingThreshold);
  lo -= threshold;
  hi += threshold;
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
  if ((hi - lo).length2() < btScalar(1e12)) {
    world_->broadphase->setAabb(object->getBroadphaseHandle(), lo, hi, world_->dispatcher.get());
  } else {
    // Bullet's own handling of a box out of range.
    world_->world->updateSingleAabb(object);
  }
}

void PhysicsProcessorBullet::refresh_pending_boxes() {
  if (!first_update_) return;
  world_->world->updateAabbs();
  first_update_ = false;
}

void PhysicsProcessorBullet::recompute_pairs() {
  world_->broadphase->m_deferedcollide = false;
  world_->broadphase->calculateOverlappingPairs(world_->dispatcher.get());
}

void PhysicsProcessorBullet::release_probe() {
  probe_volume_node_ = nullptr;
  probe_node_.reset();
}

}  // namespace Scene
