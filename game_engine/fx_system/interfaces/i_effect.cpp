/*
 * Implements the life of an effect: construction gives it a serial and a small box, attach_node
 * puts it into the scene, and update feeds it time until it is dead. The effect owns its node, but
 * the scene may destroy that node first, so a destroyed signal resets the pointers. Children are
 * known by manager id rather than by pointer and report their end through Callback_child_is_dead.
 * Named events sit in a vector with an index from name to position.
 */
#include "game_engine/fx_system/interfaces/i_effect.h"

#include <algorithm>
#include <utility>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/scene/logic/nodes/node.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "game_engine/fx_system/interfaces/c_reference_point.h"
#include "game_engine/fx_system/interfaces/effect_node.h"
#include "game_engine/fx_system/interfaces/i_fx_manager.h"

namespace Effect {

namespace {

const char* const SOURCE = "game_engine/fx_system/interfaces/i_effect";

// A fresh box spans -0.1 to 0.1 on each axis, a cube with edges of 0.2.
constexpr float kDefaultHalfBox = 0.1f;

// Without a manager this gives 0, which equals a fresh effect's last_tick, so update then does
// nothing.
uint32_t current_tick() {
  IFXManager* manager = IFXManager::get_instance();
  return manager ? manager->get_tick_counter() : 0;
}

}  // namespace

std::atomic<int32_t> IEffect::serial_counter{0};
std::atomic<int32_t> IEffect::live_count{0};

IEffect::IEffect(IEffect* parent, int32_t id)
    : LoadableObject(-1),
      manager_id(id),
      serial(serial_counter.fetch_add(1, std::memory_order_relaxed) + 1),
      parent_effect(parent) {
  box.set(Vector3D(-kDefaultHalfBox), Vector3D(kDefaultHalfBox));
  live_count.fetch_add(1, std::memory_order_relaxed);
}

// Delegating gives the copy its own serial and live count, with no node, children or events from
// the source.
IEffect::IEffect(const IEffect& source, IEffect* parent, int32_t id) : IEffect(parent, id) {
  set_resource_id(source.get_resource_id());
}

IEffect::~IEffect() {
  // The node refers to this effect and its box, so it has to go while both still exist.
  destroy_node();
  live_count.fetch_sub(1, std::memory_order_relaxed);
}

const Vector3D& IEffect::get_position() const {
  return box_centre;
}

void IEffect::set_position(const Vector3D& position) {
  // The box and the node stay as they are; the node picks up the new position at its next place
  // call.
  box_centre = position;
}

void IEffect::die() {
  dead = true;
}

void IEffect::parent_finished(IEffect*) {}

void IEffect::execute_action(const DynamicDataStruct&) {}

CSPEffect IEffect::clone(IEffect*, int32_t) {
  return {};
}

void IEffect::reload() {}

bool IEffect::is_finished() {
  return dead;
}

int32_t IEffect::get_duration() {
  return 0;
}

void IEffect::stop_emitting_and_die() {
  // Calls the virtual die, so a kind's override runs here as well.
  die();
}

bool IEffect::load(const DynamicDataStruct&) {
  return true;
}

bool IEffect::start(const CSPReferencePoint&, const DynamicDataStruct*, float) {
  return false;
}

bool IEffect::start_between(const CSPReferencePoint&, const CSPReferencePoint&) {
  return false;
}

void IEffect::update(float elapsed) {
  const uint32_t tick = current_tick();
  // A second call in the same tick is dropped together with its elapsed time.
  if (dead || last_tick == tick) return;
  accumulated_time += elapsed;
  // Time also gathers while the node is missing or inactive: two ticks of 16 that are not consumed
  // make process receive 48 on a third.
  if (node && node->is_active() && process(accumulated_time)) accumulated_time = 0.0f;
  last_tick = tick;
}

bool IEffect::attach_node(Scene::Node* parent, bool follow, Scene::Node* child, bool camera_matrix,
                          bool render) {
  auto* root = parent ? dynamic_cast<Scene::RootNode*>(parent->get_tree()) : nullptr;
  // Checked before destroy_node, so a refused parent leaves an earlier node in place. A null
  // parent is refused here too.
  if (!root || !root->get_scene_graph()) return false;
  destroy_node();
  scene_graph = root->get_scene_graph();
  parent_node = parent;
  node = new EffectNode(scene_graph, parent, this, follow, child, render);
  node->set_camera_matrix(camera_matrix);
  // The scene may delete the node along with its parent; the watch keeps this effect from using it
  // afterwards.
  node_watch = node->destroyed.connect(sigc::mem_fun(*this, &IEffect::node_destroyed));
  return true;
}

void IEffect::node_destroyed() {
  node_watch.disconnect();
  node = nullptr;
  parent_node = nullptr;
  scene_graph = nullptr;
}

void IEffect::destroy_node() {
  if (!node) return;
  // The node's destructor detaches it from the scene and, through the
  // watch, clears the pointers.
  delete node;
  // Harmless after the watch has already run, since it only resets the same pointers.
  node_destroyed();
}

void IEffect::box_changed() {
  if (node) node->box_changed();
}

void IEffect::add_child(IEffect* child) {
  if (!child || child->get_id() == -1) return;
  children.push_back(child->get_id());
  ++live_children;
}

void IEffect::Callback_child_is_dead(int32_t id) {
  auto found = std::find(children.begin(), children.end(), id);
  // The test for -1 is needed because ended children leave that value in the list, where the
  // search would match it. With children 7 and 9, the end of 7 leaves -1 and 9 and one live child.
  if (id == -1 || found == children.end()) {
    log_message("Callback_child_is_dead try to send an invalid ID\n", "IEffect", Logger::WARNING,
                SOURCE, __LINE__);
    return;
  }
  *found = -1;
  --live_children;
}

void IEffect::add_child_effects(const DynamicDataStruct& description) {
  const DynamicDataStruct::Var* list = description.lookup("child_effects");
  IFXManager* manager = IFXManager::get_instance();
  if (!list || list->type() != DynamicDataStruct::T_DDS_ARRAY || !manager) return;
  // A copy: creating children may run code that edits the description.
  const std::vector<DynamicDataStruct> records =
      std::get<std::vector<DynamicDataStruct>>(list->value);
  for (const DynamicDataStruct& record : records) {
    const int32_t id = manager->add_effect(record, this);
    // The manager answers -1 when it made no effect; such a record is skipped and the rest still
    // go ahead.
    if (id == -1) continue;
    children.push_back(id);
    ++live_children;
  }
}

CSPReferencePoint IEffect::make_reference_point() {
  auto point = CSPReferencePoint::adopt(new CReferencePoint(1.0f));
  // The point stores the id as it is now, so a later set_id does not reach points already made.
  point->set_effect_id(manager_id);
  return point;
}

void IEffect::register_event(const CSPEffectEvent& event) {
  if (!event) return;
  if (event_index.count(event->get_name()) != 0) {
    log_message("Evento ya registrado: " + event->get_name(), "FXManager", Logger::WARNING, SOURCE,
                __LINE__);
    return;
  }
  // The size before the push is the position the event is about to take, so index and vector must
  // grow together.
  event_index.emplace(event->get_name(), events.size());
  events.push_back(event);
}

void IEffect::process_event(const std::string& event_name) {
  auto found = event_index.find(event_name);
  if (found == event_index.end()) {
    log_message(" IEffect::process_event error:  event not found " + event_name, "FXManager",
                Logger::WARNING, SOURCE, __LINE__);
    return;
  }
  // Held, so an event that changes the table while it runs stays alive.
  CSPEffectEvent event = events[found->second];
  // The enabled flag is not consulted here, unlike in EffectEventTable::run_events.
  event->run();
}

// The fallback covers an absent key only; a key that is present with value 0 yields 0.
float IEffect::read_float(const DynamicDataStruct& description, const char* key, float fallback) {
  const DynamicDataStruct::Var* value = description.lookup(key);
  return value ? value->to_float() : fallback;
}

int32_t IEffect::read_int(const DynamicDataStruct& description, const char* key, int32_t fallback) {
  const DynamicDataStruct::Var* value = description.lookup(key);
  return value ? value->to_int() : fallback;
}

int32_t IEffect::get_serial_counter() {
  return serial_counter.load(std::memory_order_relaxed);
}

int32_t IEffect::get_live_count() {
  return live_count.load(std::memory_order_relaxed);
}

}  // namespace Effect
