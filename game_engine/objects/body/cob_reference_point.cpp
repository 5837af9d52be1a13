/*
 * Ties an effect's reference point to a body, so that arrivals, bone effects and scale are
 * answered by the body or its owner. A description is loaded by checking its bone, taking the body
 * and then loading the node part. The point does not own the body: it listens for the body's
 * destroying signal and drops the pointer when it comes. From then on arrivals and bone effects do
 * nothing and the scale is the node point's.
 */
#include "game_engine/objects/body/cob_reference_point.h"

#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/skeleton.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/scene/visual/nodes/static_mesh_node.h"
#include "game_engine/fx_system/common/fx_manager.h"
#include "game_engine/objects/body/body_owner.h"
#include "game_engine/objects/body/object_body.h"

COBReferencePoint::COBReferencePoint() = default;

COBReferencePoint::COBReferencePoint(const COBReferencePoint& other) : NodeReferencePoint(other) {
  // The connection is not copied; the copy subscribes for itself. The event table is left out too,
  // so the copy makes its own.
  set_body(other.body);
}

COBReferencePoint& COBReferencePoint::operator=(const COBReferencePoint& other) {
  if (this == &other) return *this;
  NodeReferencePoint::operator=(other);
  set_body(other.body);
  return *this;
}

COBReferencePoint::~COBReferencePoint() = default;

void COBReferencePoint::set_body(ObjectBody* new_body) {
  // The old connection must go first, or the end of the former body would clear the pointer to the
  // new one.
  body_watch.disconnect();
  body = new_body;
  if (body) {
    body_watch = body->destroying.connect(sigc::mem_fun(*this, &COBReferencePoint::body_destroyed));
  }
}

void COBReferencePoint::body_destroyed() {
  body_watch.disconnect();
  body = nullptr;
}

bool COBReferencePoint::load(const DynamicDataStruct& description) {
  auto* anchor = static_cast<Scene::StaticMeshNode*>(
      Effect::read_local_pointer(description, "static_mesh_node"));
  const DynamicDataStruct::Var* name = description.lookup("bone_name");
  const std::string bone_name = name ? name->c_str() : "";
  // Checked before set_body, so a refused bone leaves the current body in place. An empty name
  // skips the check.
  if (!bone_name.empty()) {
    Mesh* mesh = anchor ? anchor->get_mesh_if_exists(0) : nullptr;
    Skeleton* skeleton = mesh ? mesh->get_skeleton() : nullptr;
    if (!skeleton || !skeleton->has_bone(bone_name)) {
      log_message("Invalid bone name " + bone_name, kModule, Logger::WARNING, __FILE__, __LINE__);
      return false;
    }
  }
  set_body(static_cast<ObjectBody*>(Effect::read_local_pointer(description, "object_body")));
  return NodeReferencePoint::load(description);
}

void COBReferencePoint::notify_arrival(int32_t projectile_id, const Vector3D& position,
                                       const Vector3D& direction, int32_t projectile_type) {
  BodyOwner* owner = body ? body->get_owner() : nullptr;
  if (owner) owner->projectile_arrived(projectile_id, position, direction, projectile_type);
}

void COBReferencePoint::launch_effect_at_bone(int32_t, const std::string& bone_name,
                                              const Vector3D&, int32_t resource_id) {
  Effect::FXManager* manager = Effect::FXManager::get_fx_manager();
  if (!body || !manager) return;
  // Empty when the body's skeleton lacks the bone; no effect is started then.
  const Effect::CSPReferencePoint at = body->get_bone_reference_point(bone_name.c_str());
  if (at) manager->add_effect(resource_id, nullptr, at, nullptr, 0.0f);
}

Effect::CSPEffectEventTable COBReferencePoint::get_event_table() {
  if (!event_table)
    event_table = Effect::CSPEffectEventTable::adopt(new Effect::EffectEventTable());
  return event_table;
}

Vector3D COBReferencePoint::get_scale() {
  return body ? body->get_final_scale() : NodeReferencePoint::get_scale();
}
