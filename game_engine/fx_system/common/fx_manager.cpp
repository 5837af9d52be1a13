/*
 * Runs the game's effects: hands out ids, starts effects, updates them on a timer and lets them
 * go. Creation calls take an effect from a library, a factory prototype or the creator registry,
 * and register_and_start registers it before starting it. Removal goes through remove_effect,
 * which moves the reference from the registry to release_list, where the next tick drops it. A
 * manager that cannot publish itself has no mutex and asks for its own removal. A creation that
 * fails returns -1.
 */
#include "game_engine/fx_system/common/fx_manager.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "core_engine/entity_system/message.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/graphics/engine3d/types/light.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/timers/cycle_debugger.h"
#include "core_engine/resource_system/manager/resource_list_manager.h"
#include "core_engine/resource_system/manager/resource_manager.h"
#include "core_engine/resource_system_extension/shader_system/shader_manager.h"
#include "core_engine/scene/logic/scenegraph/scene_graph.h"
#include "core_engine/scene/visual/nodes/light_node.h"
#include "game_engine/fx_system/interfaces/effect_creator_registry.h"
#include "game_engine/fx_system/interfaces/effect_node.h"

namespace Effect {

namespace {

const char* const SOURCE = "game_engine/fx_system/common/fx_manager";

// An unregistered client setting counts as its registered default.
int read_setting(const char* name, int fallback) {
  int value = fallback;
  return GlobalVars::read_locked_int(name, value) ? value : fallback;
}

// A finite value of the description, else `fallback`.
float read_finite(const DynamicDataStruct& description, const char* key, float fallback) {
  const DynamicDataStruct::Var* value = description.lookup(key);
  if (!value) return fallback;
  const float read = value->to_float();
  return std::isfinite(read) ? read : fallback;
}

int32_t read_int(const DynamicDataStruct& description, const char* key, int32_t fallback) {
  const DynamicDataStruct::Var* value = description.lookup(key);
  return value ? value->to_int() : fallback;
}

bool contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// The manager's lock, when it has one (a second manager has none).
std::optional<MutexLock> lock_of(Mutex* mutex) {
  if (!mutex) return std::nullopt;
  // Built in place inside the optional, so no lock has to be moved. Callers keep the result in a
  // named local, since a discarded one would end the lock at once.
  return std::optional<MutexLock>(std::in_place, *mutex);
}

void register_probe() {
  // Registered once per process; no section is measured with it.
  static CycleDebugger probe(FXManager::kProbeName);
  (void)probe;
}

}  // namespace

FXManager::FXManager() {
  set_class_name(kClassName);
  register_probe();
  timer.event.connect(sigc::mem_fun(*this, &FXManager::tick));
  // publish decides which instance IFXManager offers to others. The mutex belongs to that one; a
  // manager that loses here goes without, and lock_of then yields no lock.
  if (IFXManager::publish(this)) {
    mutex = std::make_unique<Mutex>(kMutexName);
    factory = std::make_unique<EffectFactory>();
    return;
  }
  duplicate = true;
  factory = std::make_unique<EffectFactory>();
  log_message("Multiple instances of FXManager\n", kModule, Logger::ERROR_MINOR, SOURCE, __LINE__);
}

FXManager::~FXManager() {
  timer.stop();
  // Effects let go below must not find this manager half destroyed.
  IFXManager::withdraw(this);
  // The manager's references to effects go before the libraries that may have made them.
  clear_effects();
  // beam_face points into the object that beam_renderer holds, so it is cleared first.
  beam_face = nullptr;
  beam_renderer = {};
  for (auto& library : libraries) library.reset();
}

std::unique_ptr<Entity> FXManager::create() {
  return std::make_unique<FXManager>();
}

FXManager* FXManager::get_fx_manager() {
  return dynamic_cast<FXManager*>(IFXManager::get_instance());
}

// ---- Entity ----

void FXManager::inner_creation_notify(Message* init_msg) {
  LuaEntity::inner_creation_notify(init_msg);
  // The entity manager answers a suicide only for an entity it registered,
  // which this one is by now.
  if (duplicate) suicide();
}

void FXManager::inner_deletion_notify() {
  timer.stop();
  // The timer is stopped first so that no tick runs during the teardown. The destructor repeats
  // both steps on containers that are already empty.
  clear_effects();
  LuaEntity::inner_deletion_notify();
}

void FXManager::shutdown_entity(Message* msg) {
  timer.stop();
  // Drops only effects that were already removed; registered ones stay until inner_deletion_notify
  // or the destructor clears them.
  std::vector<CSPEffect> released;
  released.swap(release_list);
  released.clear();
  LuaEntity::shutdown_entity(msg);
}

void FXManager::set_quad_buffers(const CountedPtr<VertexBuffer>& vertices,
                                 const CountedPtr<IndexBuffer>& indices) {
  quad_vertices = vertices;
  quad_indices = indices;
  quad_fill_cursor = 0;
}

void FXManager::clear_effects() {
  registry.clear();
  quad_vertices = {};
  std::vector<CSPEffect> released;
  // Taken after the registry is emptied, so effects that reach release_list during that step are
  // released as well.
  released.swap(release_list);
  released.clear();
  // Prototypes go last. next_id is left as it is, so ids handed out earlier do not name a later
  // effect.
  if (factory) factory->clear();
}

// ---- the tick ----

void FXManager::tick() {
  {
    // Effects removed since the last tick go now, once nobody else holds
    // them; taken out first, as their release may reach the manager.
    std::vector<CSPEffect> released;
    released.swap(release_list);
  }
  quad_fill_cursor = 0;
  const auto elapsed_ms = tick_chronometer.get_time();
  // Taken before the walk, so it still counts effects that finish in this tick.
  effect_count_snapshot = static_cast<uint32_t>(registry.size());
  // Zero elapsed time skips the update without a reset, so the time is not lost but added to a
  // later tick.
  if (elapsed_ms == 0 || registry.empty()) {
    // Short idle gaps keep gathering for the next tick with effects.
    if (elapsed_ms >= kIdleGapMilliseconds) tick_chronometer.reset();
    return;
  }
  tick_chronometer.reset();
  ++tick_counter;
  const auto elapsed = static_cast<float>(elapsed_ms);
  size_t nulls = 0;
  // The walk allows update to add or remove effects. A finished effect leaves the registry here,
  // but the reference moved to release_list holds it until the next tick.
  registry.for_each([&](int32_t id, IEffect* effect) {
    if (!effect) {
      ++nulls;
      return;
    }
    // If update removes its own effect, the slot's reference keeps the pointer valid for
    // is_finished, and the second remove_effect finds no entry.
    effect->update(elapsed);
    if (effect->is_finished()) remove_effect(id);
  });
  last_null_count = nulls;
  if (nulls > 0) {
    log_message("Null FX Found: " + std::to_string(nulls), "Effects", Logger::INFO, SOURCE,
                __LINE__);
  }
}

void FXManager::remove_effect(int32_t id) {
  CSPEffect effect;
  // Unknown or already removed ids are ignored, so removing twice does no harm. The reference is
  // moved rather than dropped, since the caller may be inside one of the effect's own methods.
  if (registry.take(id, effect)) release_list.push_back(std::move(effect));
}

// ---- ids ----

IEffect* FXManager::get_effect(int32_t id) const {
  if (id < 0) return nullptr;
  // This local reference ends on return, so the pointer then depends on the registry's own. A
  // caller about to run code that may remove the effect takes a CSPEffect first, as kill_effect
  // does.
  CSPEffect effect;
  return registry.find(id, effect) ? effect.get() : nullptr;
}

void FXManager::kill_effect(int32_t id) {
  IEffect* effect = get_effect(id);
  if (!effect) return;
  // Held across the call: stopping may reach the registry.
  CSPEffect held(effect);
  held->stop_emitting_and_die();
  // Removes at once without waiting for is_finished, so the effect gets no further update from
  // tick. The method below instead leaves it registered until tick sees it finished.
  remove_effect(id);
}

void FXManager::stop_emitting_and_die(int32_t id) {
  IEffect* effect = get_effect(id);
  if (!effect) return;
  CSPEffect held(effect);
  held->stop_emitting_and_die();
}

int32_t FXManager::get_effect_duration(int32_t id) {
  IEffect* effect = get_effect(id);
  return effect ? effect->get_duration() : 0;
}

int32_t FXManager::get_effect_count() const {
  return IEffect::get_live_count();
}

void FXManager::execute_action(int32_t id, const DynamicDataStruct& description) {
  IEffect* effect = get_effect(id);
  if (!effect) {
    log_message("Try to execute an action on an unexisting effect\n", kModule, Logger::WARNING,
                SOURCE, __LINE__);
    return;
  }
  CSPEffect held(effect);
  held->execute_action(description);
}

void FXManager::update_effect(int32_t id, const DynamicDataStruct&) {
  (void)get_effect(id);
}

void FXManager::reload_effects() {
  registry.for_each([](int32_t, IEffect* effect) {
    if (effect) effect->reload();
  });
}

// ---- creating ----

int32_t FXManager::add_effect(const CSPEffect& effect) {
  if (!effects_enabled) return -1;
  if (next_id == std::numeric_limits<int32_t>::max()) {
    // Ids are never reused; the last one stays unused rather than wrap.
    log_message("No effect ids left\n", kModule, Logger::ERROR_MINOR, SOURCE, __LINE__);
    return -1;
  }
  const int32_t id = next_id++;
  registry.insert(id, effect);
  return id;
}

// The id is set before begin runs, so the effect can already be found by it while loading or
// starting. If begin refuses, the entry is removed and the id is spent: when 12 fails, the next
// effect gets 13. The caller's reference keeps the effect alive throughout.
template <typename Begin>
int32_t FXManager::register_and_start(const CSPEffect& effect, Begin&& begin) {
  if (!effect) return -1;
  const int32_t id = add_effect(effect);
  if (id < 0) return -1;
  effect->set_id(id);
  if (!begin(*effect)) {
    remove_effect(id);
    return -1;
  }
  return id;
}

int32_t FXManager::add_effect(const DynamicDataStruct& description, IEffect* parent) {
  if (!effects_enabled) return -1;
  const DynamicDataStruct::Var* type = description.lookup("effect_type");
  if (!type || type->type() != DynamicDataStruct::T_STRING) return -1;
  const std::string kind = type->c_str();
  // Only these two kinds can be made from a description alone; "mesh_fx", for example, gives -1
  // here and comes by resource id.
  if (kind != "projectile" && kind != "info_billboard") return -1;
  const CSPEffect effect = EffectCreatorRegistry::create(kind, parent, -1);
  const int32_t id = register_and_start(effect, [&](IEffect& made) {
    // start is tried only after load succeeds. No reference point is given, so a projectile's
    // points come through the description, as launch arranges.
    return made.load(description) && made.start(CSPReferencePoint(), &description, 0.0f);
  });
  if (id < 0) return -1;
  const DynamicDataStruct::Var* light = description.lookup("light");
  // Done after start, since the light hangs on the effect's node. If it cannot be attached, only a
  // warning is logged; the effect keeps running and its id is returned.
  if (light && light->to_bool()) attach_light(*effect, description);
  return id;
}

int32_t FXManager::add_effect(int32_t resource_id, const DynamicDataStruct* description,
                              const CSPReferencePoint& point, IEffect* parent, float offset) {
  if (!effects_enabled) return -1;
  const CSPEffect prototype = factory ? factory->get_prototype(resource_id) : CSPEffect();
  if (!prototype) {
    // The effect is not made later by this call: the caller asks again.
    request_resource(this, resource_id);
    return -1;
  }
  // The clone is started, not the prototype, which stays as loaded for the next request.
  const CSPEffect effect = prototype->clone(parent, -1);
  if (!effect) return -1;
  effect->set_resource_id(resource_id);
  return register_and_start(effect,
                            [&](IEffect& made) { return made.start(point, description, offset); });
}

int32_t FXManager::add_effect(const std::string& name, const DynamicDataStruct* description,
                              const CSPReferencePoint& point, IEffect* parent, float offset) {
  if (!effects_enabled) return -1;
  auto start_at_point = [&](IEffect& made) { return made.start(point, description, offset); };
  // The order matters: a name such as "light_trail" matches here first and becomes a trail.
  // Matching is by substring and case-sensitive. A matched name that cannot be made returns -1 and
  // is not looked up as a resource.
  if (contains(name, "trail") || contains(name, "tfx")) {
    if (read_setting("vg_enable_trail", 1) == 0 || !point || !libraries[kTrailLibrary]) return -1;
    return register_and_start(from_library(kTrailLibrary, name, "trail_fx", parent),
                              start_at_point);
  }
  if (contains(name, "light") || contains(name, "lfx")) {
    // An unregistered quality setting reads as 1, below the 3 needed, and so yields no light
    // effects.
    if (read_setting("vg_rendering_quality", 1) < 3 || !point || !libraries[kLightLibrary]) {
      return -1;
    }
    return register_and_start(from_library(kLightLibrary, name, "light_fx", parent),
                              start_at_point);
  }
  ResourceListManager* list = ResourceListManager::get_instance();
  const int32_t resource_id = list ? list->get_type_id(name) : -1;
  if (resource_id < 0) return -1;
  return add_effect(resource_id, description, point, parent, offset);
}

int32_t FXManager::add_effect_from(int32_t resource_id, const CSPReferencePoint& point) {
  return add_effect(resource_id, nullptr, point, nullptr, 0.0f);
}

// Unlike the add_effect that takes a name, this does not read vg_enable_trail, and it ignores the
// offset and starts at 0.
int32_t FXManager::add_test_effect(const std::string& name, const DynamicDataStruct* description,
                                   const CSPReferencePoint& point, IEffect* parent, float) {
  if (!effects_enabled || !point) return -1;
  CSPEffect effect;
  if (contains(name, "trail") || contains(name, "tfx")) {
    if (!libraries[kTrailLibrary]) return -1;
    effect = from_library(kTrailLibrary, name, "trail_fx", parent);
  } else if (name == "beam_fx") {
    effect = EffectCreatorRegistry::create("beam_fx", parent, -1);
  } else {
    return -1;
  }
  return register_and_start(effect,
                            [&](IEffect& made) { return made.start(point, description, 0.0f); });
}

int32_t FXManager::test_beam(const std::string& name, const CSPReferencePoint& source,
                             const CSPReferencePoint& target) {
  // A beam spans two points, so both are required. The library is checked here because
  // from_library uses it without a test of its own.
  if (!effects_enabled || !source || !target || !libraries[kBeamLibrary] ||
      read_setting("vg_enable_beams", 1) == 0) {
    return -1;
  }
  return register_and_start(from_library(kBeamLibrary, name, "beam_fx", nullptr),
                            [&](IEffect& made) { return made.start_between(source, target); });
}

// ---- projectile types ----

void FXManager::register_projectile_type(const std::string& name, int32_t mesh_id,
                                         const DynamicDataStruct& description) {
  const std::optional<MutexLock> lock = lock_of(mutex.get());
  projectile_types.register_type(name, mesh_id, description);
}

void FXManager::register_projectile_type(const std::string& name, bool, const std::string&,
                                         const DynamicDataStruct& description) {
  const std::optional<MutexLock> lock = lock_of(mutex.get());
  projectile_types.register_type(name, description);
}

int32_t FXManager::get_projectile_visual(int32_t mesh_id) {
  const std::optional<MutexLock> lock = lock_of(mutex.get());
  return projectile_types.mesh_visual(mesh_id);
}

Mesh* FXManager::get_projectile_mesh(int32_t visual) const {
  ProjectileVisual* found = projectile_types.get_visual(visual);
  return found ? found->get_mesh() : nullptr;
}

BoxVolume* FXManager::get_projectile_box(int32_t visual) const {
  ProjectileVisual* found = projectile_types.get_visual(visual);
  return found ? &found->get_box() : nullptr;
}

int32_t FXManager::launch(const std::string& name, const CSPReferencePoint& source,
                          const CSPReferencePoint& target, float speed, float orientation) {
  if (!effects_enabled) return -1;
  // A name containing "beam" goes to the beam library even if a projectile type is called that;
  // speed and orientation are then unused.
  if (contains(name, "beam")) return test_beam(name, source, target);
  const int32_t index = projectile_types.find(name);
  if (index < 0) {
    log_message("Projectile Type was not found: " + name, kModule, Logger::WARNING, SOURCE,
                __LINE__);
    return -1;
  }
  return launch(index, source, target, speed, orientation);
}

int32_t FXManager::launch(int32_t index, const CSPReferencePoint& source,
                          const CSPReferencePoint& target, float speed, float orientation) {
  if (!effects_enabled) return -1;
  const ProjectileType* type = projectile_types.get(index);
  if (!type) {
    // Scripts pass the index; one past the list names no type.
    log_message("Projectile Type index out of range: " + std::to_string(index), kModule,
                Logger::WARNING, SOURCE, __LINE__);
    return -1;
  }
  // A copy, so the values of this launch do not stay in the type's record.
  DynamicDataStruct description = type->description;
  const Vector3D from =
      source ? source->get_position(0) + source->get_relative_position() : Vector3D();
  // Each key replaced whole, whatever type the type's record gave it.
  auto put_int = [&](const char* key, int32_t value) {
    description.delete_var(key);
    description.set_int_var(key, value);
  };
  auto put_float = [&](const char* key, float value) {
    description.delete_var(key);
    description.set_float_var(key, value);
  };
  auto put_pointer = [&](const char* key, void* value) {
    description.delete_var(key);
    description.set_pointer_var(key, value);
  };
  description.delete_var("effect_type");
  description.set_str_var("effect_type", "projectile");
  // This key carries the visual's index, the number get_projectile_box takes, not the mesh id
  // given at registration.
  put_int("mesh_id", type->visual);
  put_float("source_position_x", from.x);
  put_float("source_position_y", from.y);
  put_float("source_position_z", from.z);
  if (type->billboard) put_int("billboard", 1);
  put_float("orientation", orientation);
  put_pointer("box_volume", get_projectile_box(type->visual));
  // Read while add_effect runs, which the target outlives.
  put_pointer("reference_point", const_cast<CSPReferencePoint*>(&target));
  // A zero, negative or NaN speed keeps the type's own: with 20 in the record, a launch speed of 0
  // leaves 20 and 35 replaces it.
  if (speed > 0.0f) put_float("speed", speed);
  return add_effect(description, nullptr);
}

CSPEffect FXManager::from_library(size_t index, const std::string& name, const char* default_kind,
                                  IEffect* parent) const {
  // The library at index must be set, which the callers check. When it yields nothing for the
  // name, a plain effect of default_kind is made; if that is null too, register_and_start returns
  // -1.
  CSPEffect effect = libraries[index]->create_effect(name, parent, -1);
  if (!effect) effect = EffectCreatorRegistry::create(default_kind, parent, -1);
  return effect;
}

void FXManager::attach_light(IEffect& effect, const DynamicDataStruct& description) {
  // Both the node and its scene graph are needed: the graph makes the light node, and the effect's
  // node becomes its parent.
  EffectNode* node = effect.get_node();
  Scene::SceneGraph* graph = node ? node->get_scene_graph() : nullptr;
  if (!graph) {
    log_message("An effect without node cannot carry a light\n", kModule, Logger::WARNING, SOURCE,
                __LINE__);
    return;
  }
  Scene::LightNode* light_node = graph->create_light_node();
  Light& light = light_node->get_light();
  light.set_type(Light::POINT);
  light.set_flag(true);
  // light_range is a length added to the start, so start 2 and range 5 end at 7. Clamping both at
  // 0 keeps the end from falling below the start.
  const float range_start = std::max(0.0f, read_finite(description, "light_range_start", 1.0f));
  const float range = std::max(0.0f, read_finite(description, "light_range", kDefaultLightRange));
  light.range_start = range_start;
  light.range_end = range_start + range;
  light.intensity = read_finite(description, "light_intensity", 1.0f);
  light.set_second_color(read_finite(description, "light_color_r", 1.0f),
                         read_finite(description, "light_color_g", 1.0f),
                         read_finite(description, "light_color_b", 1.0f), 1.0f);
  const int32_t texture = read_int(description, "light_flickering_texture", -1);
  // A missing key also reads as -1 and means no flickering; the offset and speed are read only
  // when a texture is named.
  if (texture != -1) {
    light.flickering = true;
    light.flickering_texture = texture;
    light.flickering_offset = read_finite(description, "light_flickering_offset", 0.0f);
    light.flickering_speed = read_finite(description, "light_flickering_speed", 1.0f);
  }
  light_node->update_volume_size();
  node->add_child(light_node, true);
}

// ---- prototypes, shaders, settings ----

void FXManager::update_fx_from_editor(const std::string& type, int32_t resource_id,
                                      const DynamicDataStruct& description) {
  if (factory) factory->register_prototype(type, resource_id, description);
}

void FXManager::register_shader(const std::string& shader_name, const std::string& name) {
  ShaderManager* shaders = ShaderManager::get_instance();
  if (!shaders) return;
  shaders->get_material_for_shader(name.c_str(), shader_name.c_str());
}

bool FXManager::has_beam_fx() const {
  const Renderizer* renderer = Renderizer::get_instance();
  return read_setting("vg_enable_beams", 1) != 0 && renderer && renderer->shader_model > 2;
}

// ---- libraries ----

void FXManager::load_effect_libraries() {
  for (auto& library : libraries) {
    if (library) library->load();
  }
}

void FXManager::save_effect_libraries() {
  for (auto& library : libraries) {
    if (library) library->save();
  }
}

void FXManager::set_library(size_t index, std::unique_ptr<EffectLibrary> library) {
  // Setting a place again destroys the library held there. With an index out of range, the
  // argument is destroyed and nothing else changes.
  if (index < libraries.size()) libraries[index] = std::move(library);
}

void FXManager::set_beam_renderer(const CSPCustomRenderer& renderer) {
  beam_renderer = renderer;
  // Null when the renderer is null or has no beam interface. beam_renderer keeps the object behind
  // this pointer alive, so the two must change together.
  beam_face = dynamic_cast<IBeamRenderer*>(renderer.get());
}

EffectLibrary* FXManager::get_library(size_t index) const {
  return index < libraries.size() ? libraries[index].get() : nullptr;
}

}  // namespace Effect
