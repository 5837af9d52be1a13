#pragma once

#include <cstdint>
#include <string>

#include <sigc++/sigc++.h>

#include "core_engine/graphics/engine3d/influences/influence_area.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/managed_object.h"
#include "game_engine/fx_system/interfaces/aligned_object.h"
#include "game_engine/fx_system/interfaces/effect_event_table.h"

class DynamicDataStruct;
class Volume;

namespace Scene {
class SceneGraph;
class StaticMeshNode;
}  // namespace Scene

namespace Effect {

class IEffect;

// The anchor of an effect: a scene node, an influence area of the node's
// mesh, or another effect (by manager id), with a relative offset. Effects
// ask it for a position and a transform every frame; once the anchor is
// lost the point answers its last position. Game objects derive their own
// points. Plain count starting at the creator's 1; main thread only.
class CReferencePoint : public IManagedObject, public sigc::trackable, public AlignedObject {
 public:
  // Per-axis share of an area box's extent that loading adds to the
  // relative position: the box's centre.
  static constexpr float kAreaFactorX = 0.5f;
  static constexpr float kAreaFactorY = 0.5f;
  static constexpr float kAreaFactorZ = 0.5f;
  // What get_full_visibility_distance answers.
  static constexpr float kFullVisibilityDistance = 40.0f;

  explicit CReferencePoint(float point_scale = 1.0f);
  CReferencePoint(const CReferencePoint& other);
  // Copies the anchor, the effect id, the area, the offsets, the cached
  // position (and for node points the attachments) and watches the new
  // node.
  CReferencePoint& operator=(const CReferencePoint& other);
  ~CReferencePoint() override;

  // Configures the point: "static_mesh_node" (a pointer; null or absent
  // leaves the node), "id_influence" (area index, default 0),
  // "relative_position_x", "_y", "_z" (each overwrites its component when
  // present). Pointers come only from records made in this process:
  // records read from bytes hold null ones. Answers true.
  virtual bool load(const DynamicDataStruct& description);

  // Virtual operations, in their slot order.

  // The position for an attachment index (the base has none), relative to
  // the world position of the anchor's scene root, except for points that
  // follow an effect.
  virtual Vector3D get_position(int32_t index = -1);
  virtual const Matrix4D& get_transform(int32_t index = -1);
  // Effects on this point are drawn unfaded within this camera distance.
  virtual float get_full_visibility_distance();
  virtual Scene::StaticMeshNode* get_node();
  // A projectile reached the point; the base does nothing.
  virtual void notify_arrival(int32_t projectile_id, const Vector3D& position,
                              const Vector3D& direction, int32_t projectile_type);
  // Launches an impact effect at a bone of the anchor; the base does nothing.
  virtual void launch_effect_at_bone(int32_t effect_id, const std::string& bone_name,
                                     const Vector3D& direction, int32_t resource_id);
  // The attachment index of a named bone with an offset; -1 when the
  // point cannot attach, as the base cannot.
  virtual int32_t add_bone_point(const std::string& name, const Vector3D& offset);
  // The anchor's scene graph, null when it is in no scene tree.
  virtual Scene::SceneGraph* get_scene_graph();
  // Null for a point without table, as the base is.
  virtual CSPEffectEventTable get_event_table();
  // The base answers the point's scale on every axis.
  virtual Vector3D get_scale();

  // Follows the effect's manager id (null: none).
  void set_effect(const IEffect* effect);
  // Leaving an effect (id -1) loses the anchor.
  void set_effect_id(int32_t id);
  int32_t get_effect_id() const { return effect_id; }
  Volume* get_area_volume() const { return area ? area->volume.get() : nullptr; }
  const Vector3D& get_relative_position() const { return relative_position; }
  void set_relative_position(const Vector3D& position) { relative_position = position; }
  const Vector3D& get_cached_position() const { return cached_position; }
  float get_point_scale() const { return scale; }

  // Emitted when the point loses its anchor.
  sigc::signal<void> lost;

 protected:
  // Hangs the point on `new_node` (null: none), watching its destruction.
  void set_node(Scene::StaticMeshNode* new_node);
  // Clears the anchor and emits lost, when `from` is the point's node.
  virtual void anchor_lost(Scene::StaticMeshNode* from);
  // The world position of the anchor's scene root; zero without one.
  Vector3D root_position();
  // The absolute position of an area anchor, cached.
  Vector3D area_position();

  int32_t effect_id = -1;
  Scene::StaticMeshNode* node = nullptr;
  // Held, so the volume outlives a change of the node's mesh.
  CountedPtr<InfluenceArea> area;
  Vector3D relative_position;
  Vector3D cached_position;
  Matrix4D transform = IDENTITY;
  float scale;

 private:
  sigc::connection destroyed_watch;
};

using CSPReferencePoint = CountedPtr<CReferencePoint>;

// Reads a pointer key of a description: null when absent, not a pointer,
// or null (as every pointer of a record read from bytes is).
void* read_local_pointer(const DynamicDataStruct& description, const char* key);

}  // namespace Effect
