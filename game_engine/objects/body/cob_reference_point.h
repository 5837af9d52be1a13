#pragma once

#include <cstdint>
#include <string>

#include <sigc++/sigc++.h>

#include "core_engine/math/vector3d.h"
#include "game_engine/fx_system/interfaces/effect_event_table.h"
#include "game_engine/fx_system/interfaces/node_reference_point.h"

class DynamicDataStruct;
class ObjectBody;

// A reference point on a body: the node point on the body's node and
// bones, answering for its body what effects ask of game objects. Outlives
// its body safely: once the body goes the point answers as a node point.
class COBReferencePoint : public Effect::NodeReferencePoint {
 public:
  static constexpr const char* kModule = "COBReferencePoint";

  COBReferencePoint();
  COBReferencePoint(const COBReferencePoint& other);
  COBReferencePoint& operator=(const COBReferencePoint& other);
  ~COBReferencePoint() override;

  // "object_body" (a pointer of this process) names the body; a
  // "bone_name" the body's skeleton lacks is logged and refused (false).
  // Then the node point's load.
  bool load(const DynamicDataStruct& description) override;
  // Tells the body's owner; nothing without one.
  void notify_arrival(int32_t projectile_id, const Vector3D& position, const Vector3D& direction,
                      int32_t projectile_type) override;
  // The EFFECT resource started by the effect manager on a point of the
  // body at that bone. The direction is not used.
  void launch_effect_at_bone(int32_t effect_id, const std::string& bone_name,
                             const Vector3D& direction, int32_t resource_id) override;
  // The point's own table, made on first request.
  Effect::CSPEffectEventTable get_event_table() override;
  // The body's final scale; the point's own without body.
  Vector3D get_scale() override;

  ObjectBody* get_body() const { return body; }

 private:
  void set_body(ObjectBody* new_body);
  void body_destroyed();

  ObjectBody* body = nullptr;
  sigc::connection body_watch;
  Effect::CSPEffectEventTable event_table;
};
