#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/math/matrix4d.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/resource_system/loadable_object.h"
#include "game_engine/fx_system/interfaces/aligned_object.h"
#include "game_engine/fx_system/interfaces/effect_event.h"

class CustomRenderList;
class DynamicDataStruct;

namespace Scene {
class Node;
class SceneGraph;
}  // namespace Scene

namespace Effect {

class CReferencePoint;
class EffectNode;
class IEffect;

using CSPEffect = CountedPtr<IEffect>;
using CSPReferencePoint = CountedPtr<CReferencePoint>;

// What every effect kind offers the manager, and what all kinds share: ids,
// the bounding box, parent and child links, the per-tick time accumulation
// and the scene node that places the effect in the world. Kinds derive from
// EffectBase. Atomic count; everything else runs on the main thread.
//
// The manager calls update once per tick; update hands the time gathered
// since the last consumed update to process while the effect's node is
// active. The node calls draw each frame while active and while effects are
// enabled.
class IEffect : public LoadableObject, public AlignedObject {
 public:
  ~IEffect() override;
  IEffect(const IEffect&) = delete;
  IEffect& operator=(const IEffect&) = delete;

  // Virtual operations, in their slot order.

  // Draws one frame: `elapsed` ms since the node's last draw, the
  // transparent list to queue drawables into (its camera is the view's),
  // the camera node's world matrix when the node asks for it, else null,
  // and the node's world matrix. Every kind provides it.
  virtual void draw(float elapsed, CustomRenderList& camera, const Matrix4D* camera_matrix,
                    const Matrix4D& world) = 0;
  // Advances by `elapsed` accumulated ms; true when the time was consumed
  // (false keeps it for the next tick). Every kind provides it.
  virtual bool process(float elapsed) = 0;
  // The effect's world position; the base answers the box centre.
  virtual const Vector3D& get_position() const;
  virtual void set_position(const Vector3D& position);
  // Sets the dead flag only.
  virtual void die();
  // A parent that ends hands itself to each child, then stops the child.
  virtual void parent_finished(IEffect* parent);
  virtual void execute_action(const DynamicDataStruct& description);
  // A new instance of a prototype with `parent` and manager id `id`; the
  // base answers null.
  virtual CSPEffect clone(IEffect* parent, int32_t id);
  virtual void reload();
  // The base answers the dead flag.
  virtual bool is_finished();
  // Milliseconds; the base answers 0.
  virtual int32_t get_duration();
  // Moves the effect towards finished; the base, with nothing to stop, dies.
  virtual void stop_emitting_and_die();
  // Reads the kind's keys; the base reads none and answers true.
  virtual bool load(const DynamicDataStruct& description);
  // Loading from another object stays reachable.
  using LoadableObject::load;
  // Starts at a reference point (may be null) with an optional description
  // and a start offset in ms; kinds attach their node here. The base
  // cannot start and answers false.
  virtual bool start(const CSPReferencePoint& point, const DynamicDataStruct* description,
                     float offset);
  // Starts between two points (beams); the base answers false.
  virtual bool start_between(const CSPReferencePoint& source, const CSPReferencePoint& target);

  // The per-tick driver: nothing when dead or already updated in this
  // manager tick; otherwise gathers `elapsed` and hands the gathered time to
  // process while the node is active.
  void update(float elapsed);
  // Creates the effect's node under `parent` (which must be in a scene
  // tree; false otherwise, leaving the effect without node), replacing an
  // earlier node. `follow`: the node itself moves with the effect;
  // `child`: an optional node hung under it; `camera_matrix`: draw receives
  // the camera's matrix; `render`: the node is drawn at all.
  bool attach_node(Scene::Node* parent, bool follow, Scene::Node* child, bool camera_matrix,
                   bool render);
  // Records a child's manager id (nothing for null or id -1).
  void add_child(IEffect* child);
  // A child reports its end: its entry becomes -1. An id that is no child
  // is logged.
  void Callback_child_is_dead(int32_t id);
  // Creates the records of the description's "child_effects" through the
  // manager, with this effect as parent, and records their ids.
  void add_child_effects(const DynamicDataStruct& description);
  // A new reference point that follows this effect's manager id.
  CSPReferencePoint make_reference_point();
  // Registers a named event; a second event of a registered name is
  // refused with a log line and the first stays.
  void register_event(const CSPEffectEvent& event);
  // Runs the named event; an unknown name is logged.
  void process_event(const std::string& event_name);

  bool is_dead() const { return dead; }
  int32_t get_id() const { return manager_id; }
  void set_id(int32_t id) { manager_id = id; }
  int32_t get_serial() const { return serial; }
  IEffect* get_parent_effect() const { return parent_effect; }
  EffectNode* get_node() const { return node; }
  Scene::Node* get_parent_node() const { return parent_node; }
  Scene::SceneGraph* get_scene_graph() const { return scene_graph; }
  const std::vector<int32_t>& get_children() const { return children; }
  int32_t get_live_children() const { return live_children; }
  float get_scale() const { return scale; }
  void set_scale(float value) { scale = value; }
  float get_accumulated_time() const { return accumulated_time; }
  uint32_t get_last_tick() const { return last_tick; }
  BoxVolume& get_box() { return box; }
  const BoxVolume& get_box() const { return box; }
  // Refreshes the node's visibility volume after the kind changed the box.
  void box_changed();

  // IEffect objects constructed so far, and those alive now (prototypes
  // and unregistered effects included).
  static int32_t get_serial_counter();
  static int32_t get_live_count();

 protected:
  // A fresh effect with manager id `id`.
  IEffect(IEffect* parent, int32_t id);
  // The clone path: a fresh effect that takes only the source's resource id.
  IEffect(const IEffect& source, IEffect* parent, int32_t id);

  // Shared parameter readers: the key's value, or `fallback` when absent.
  static float read_float(const DynamicDataStruct& description, const char* key, float fallback);
  static int32_t read_int(const DynamicDataStruct& description, const char* key, int32_t fallback);

  bool dead = false;
  Vector3D box_centre;
  BoxVolume box;

 private:
  void node_destroyed();
  void destroy_node();

  int32_t manager_id;
  int32_t serial;
  Scene::Node* parent_node = nullptr;
  EffectNode* node = nullptr;
  Scene::SceneGraph* scene_graph = nullptr;
  IEffect* parent_effect;
  std::vector<int32_t> children;
  int32_t live_children = 0;
  float scale = 1.0f;
  uint32_t last_tick = 0;
  float accumulated_time = 0.0f;
  std::unordered_map<std::string, size_t> event_index;
  std::vector<CSPEffectEvent> events;
  sigc::connection node_watch;

  static std::atomic<int32_t> serial_counter;
  static std::atomic<int32_t> live_count;
};

}  // namespace Effect
