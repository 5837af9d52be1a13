#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/entity_system/scripting/lua_entity.h"
#include "core_engine/graphics/engine3d/renderizer/custom_renderer.h"
#include "core_engine/graphics/engine3d/resources/index_buffer.h"
#include "core_engine/graphics/engine3d/resources/vertex_buffer.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/misc/timers/chronometer.h"
#include "core_engine/misc/timers/timer_event.h"
#include "core_engine/platform/mutex.h"
#include "game_engine/fx_system/common/effect_factory.h"
#include "game_engine/fx_system/common/effect_registry.h"
#include "game_engine/fx_system/common/i_beam_renderer.h"
#include "game_engine/fx_system/common/projectile_type_table.h"
#include "game_engine/fx_system/interfaces/c_reference_point.h"
#include "game_engine/fx_system/interfaces/effect_library.h"
#include "game_engine/fx_system/interfaces/i_effect.h"
#include "game_engine/fx_system/interfaces/i_fx_manager.h"

class BoxVolume;
class DynamicDataStruct;
class Entity;
class Mesh;
class Message;

namespace Effect {

// The owner of every live effect: hands out ids, keeps the effects by id,
// ticks them on "fx_timer" and removes those that report themselves
// finished. An entity ("fx_manager") and, at the same time, the object
// that effects, game objects and scripts call through the process-wide
// instance: the first manager made publishes itself; a second one logs
// and asks to be removed once registered.
//
// Ids start at 0, grow strictly and are never reused; -1 means no effect.
// An effect removed from the registry (finished, killed, failed) waits in
// the release list and is let go at the start of the next tick, so no
// effect dies inside the walk or inside the call that removed it.
//
// Main thread only, as every effect.
class FXManager : public LuaEntity, public IFXManager {
 public:
  static constexpr const char* kEntityType = "fx_manager";
  // The Lua class name and the log module.
  static constexpr const char* kClassName = "FXManager";
  static constexpr const char* kModule = "FXManager";
  static constexpr const char* kTimerName = "fx_timer";
  static constexpr const char* kMutexName = "fx_manager_mutex";
  static constexpr const char* kProbeName = "fx_system";
  static constexpr uint32_t kTickMilliseconds = 33;
  // An idle gap this long is dropped rather than handed to the next tick.
  static constexpr int64_t kIdleGapMilliseconds = 201;
  // The library table and its filled slots.
  static constexpr size_t kLibraryCount = 8;
  static constexpr size_t kBeamLibrary = 4;
  static constexpr size_t kTrailLibrary = 6;
  static constexpr size_t kLightLibrary = 7;
  // "light_range" of a description's light when it gives none.
  static constexpr float kDefaultLightRange = 5.0f;

  FXManager();
  ~FXManager() override;

  // The factory of the entity type.
  static std::unique_ptr<Entity> create();
  // The published manager as an FXManager; null while there is none or
  // another kind of manager is published.
  static FXManager* get_fx_manager();

  // ---- Entity ----
  // A second manager asks for its removal here, once it is registered.
  void inner_creation_notify(Message* init_msg) override;
  // Lets go of every effect, the release list and the prototypes.
  void inner_deletion_notify() override;
  // Stops the ticks and empties the release list before answering.
  void shutdown_entity(Message* msg) override;

  // ---- IFXManager ----
  uint32_t get_tick_counter() const override { return tick_counter; }
  IEffect* get_effect(int32_t id) const override;
  // A projectile or info billboard made from its description with
  // `parent` (may be null), loaded and started; with "light" set a light
  // hangs under its node. -1 when disabled, for another type or when the
  // effect fails.
  int32_t add_effect(const DynamicDataStruct& description, IEffect* parent) override;
  bool are_effects_enabled() const override { return effects_enabled; }
  Scene::ClientSceneGraph* get_scene_graph() const override { return scene_graph; }

  // ---- creating ----
  // Registers `effect` under the next id (the effect's own id is left to
  // the caller); -1 while disabled.
  int32_t add_effect(const CSPEffect& effect);
  // A clone of the prototype of the EFFECT resource, started at `point`
  // with `description` (may be null) and `offset` ms. Without prototype
  // the resource is requested and the answer is -1.
  int32_t add_effect(int32_t resource_id, const DynamicDataStruct* description,
                     const CSPReferencePoint& point, IEffect* parent, float offset);
  // A trail ("trail" or "tfx" in the name) or light ("light" or "lfx")
  // from its library, else the EFFECT resource the resource list names so.
  int32_t add_effect(const std::string& name, const DynamicDataStruct* description,
                     const CSPReferencePoint& point, IEffect* parent, float offset);
  int32_t add_effect_from(int32_t resource_id, const CSPReferencePoint& point);
  // Editor aid: a library trail (or the default trail) for a name with
  // "trail" or "tfx", the default beam for "beam_fx", else -1; started at
  // `point`, which it needs. The float is not used.
  int32_t add_test_effect(const std::string& name, const DynamicDataStruct* description,
                          const CSPReferencePoint& point, IEffect* parent, float unused);
  // The beam library's beam of that name (or the default beam) between the
  // two points; -1 without both points, the library or "vg_enable_beams".
  int32_t test_beam(const std::string& name, const CSPReferencePoint& source,
                    const CSPReferencePoint& target);

  // ---- projectile types ----
  // A mesh type on the visual of `mesh_id`; a registered name is replaced
  // in place.
  void register_projectile_type(const std::string& name, int32_t mesh_id,
                                const DynamicDataStruct& description);
  // A type whose visual its description chooses; the flag and the base
  // name are not used.
  void register_projectile_type(const std::string& name, bool flag, const std::string& base_name,
                                const DynamicDataStruct& description);
  // A projectile of the named type from source to target; names holding
  // "beam" are beams (test_beam). A speed of 0 or below keeps the type's.
  // -1 when disabled, for an unknown type or a failed projectile.
  int32_t launch(const std::string& name, const CSPReferencePoint& source,
                 const CSPReferencePoint& target, float speed, float orientation);
  // As above by the type's registration index; -1 outside the list.
  int32_t launch(int32_t index, const CSPReferencePoint& source, const CSPReferencePoint& target,
                 float speed, float orientation);
  // The visual index of a mesh id, made on first use.
  int32_t get_projectile_visual(int32_t mesh_id);
  // Null for an index without visual or a visual without mesh.
  Mesh* get_projectile_mesh(int32_t visual) const;
  BoxVolume* get_projectile_box(int32_t visual) const;
  const ProjectileTypeTable& get_projectile_types() const { return projectile_types; }

  // ---- ids ----
  // Stops the effect and removes it at once; unknown or negative ids are
  // ignored.
  void kill_effect(int32_t id);
  // Stops the effect, which stays registered until it has finished.
  void stop_emitting_and_die(int32_t id);
  // 0 for unknown ids.
  int32_t get_effect_duration(int32_t id);
  // Effects alive in the process, prototypes and unregistered ones
  // included.
  int32_t get_effect_count() const;
  // An unknown id is logged.
  void execute_action(int32_t id, const DynamicDataStruct& description);
  // Changes nothing: effects take their changes through actions.
  void update_effect(int32_t id, const DynamicDataStruct& description);
  void reload_effects();
  // Registered effects (the registry's size).
  size_t get_registered_count() const { return registry.size(); }
  // Removed effects waiting for the next tick.
  size_t get_release_count() const { return release_list.size(); }

  // ---- prototypes, shaders, settings ----
  // Replaces the prototype of the resource by one of `type` built from
  // `description`.
  void update_fx_from_editor(const std::string& type, int32_t resource_id,
                             const DynamicDataStruct& description);
  // Has the shader manager make the material `name` on `shader_name`.
  void register_shader(const std::string& shader_name, const std::string& name);
  void set_wind(float x, float y, float z) { wind = Vector3D(x, y, z); }
  const Vector3D& get_wind() const { return wind; }
  void set_scene_graph(Scene::ClientSceneGraph* graph) { scene_graph = graph; }
  void set_effects_enabled(bool on) { effects_enabled = on; }
  // "vg_enable_beams" non-zero and the renderer's shader level above 2.
  bool has_beam_fx() const;
  EffectFactory& get_factory() { return *factory; }

  // ---- libraries and the beam renderer ----
  void load_effect_libraries();
  void save_effect_libraries();
  // Fills (or empties, with null) a slot of the library table; an index
  // outside it is ignored.
  void set_library(size_t index, std::unique_ptr<EffectLibrary> library);
  EffectLibrary* get_library(size_t index) const;
  // The beam renderer: a custom renderer that serves beams; the manager
  // holds it while it lives. One that is no beam renderer is held but
  // serves nothing.
  void set_beam_renderer(const CSPCustomRenderer& renderer);
  // Null without one.
  IBeamRenderer* get_beam_renderer() const { return beam_face; }
  const CSPCustomRenderer& get_beam_render_pass() const { return beam_renderer; }

  // ---- the shared quad buffers ----
  // The vertex buffer particle effects fill each tick and the static index
  // buffer of its quads; made at start-up. Setting them resets the cursor.
  void set_quad_buffers(const CountedPtr<VertexBuffer>& vertices,
                        const CountedPtr<IndexBuffer>& indices);
  const CountedPtr<VertexBuffer>& get_quad_vertex_buffer() const { return quad_vertices; }
  const CountedPtr<IndexBuffer>& get_quad_index_buffer() const { return quad_indices; }
  // Shared vertices filled in this tick; reset at every tick.
  uint32_t get_quad_fill_cursor() const { return quad_fill_cursor; }
  void set_quad_fill_cursor(uint32_t vertices) { quad_fill_cursor = vertices; }

  // ---- the tick ----
  // Runs the tick; "fx_timer" calls it while started.
  void tick();
  // The timer is started by the manager's start-up.
  TimerEvent& get_timer() { return timer; }
  // Null entries met by the last tick that walked the registry.
  size_t get_last_null_count() const { return last_null_count; }
  // The registry size at the start of the last tick.
  uint32_t get_effect_count_snapshot() const { return effect_count_snapshot; }
  // Made by the first manager only.
  Mutex* get_mutex() const { return mutex.get(); }
  bool is_duplicate() const { return duplicate; }

 private:
  // Takes the id out of the registry into the release list.
  void remove_effect(int32_t id);
  // Registers a new effect, writes its id and runs `begin`; a failed start
  // removes it again. -1 for a null effect or a failure.
  template <typename Begin>
  int32_t register_and_start(const CSPEffect& effect, Begin&& begin);
  // The library's effect of the name, else one of the default kind.
  CSPEffect from_library(size_t index, const std::string& name, const char* default_kind,
                         IEffect* parent) const;
  void attach_light(IEffect& effect, const DynamicDataStruct& description);
  // Lets go of the effects, the release list and the prototypes.
  void clear_effects();

  std::unique_ptr<Mutex> mutex;
  Chronometer tick_chronometer{true};
  Scene::ClientSceneGraph* scene_graph = nullptr;
  std::unique_ptr<EffectFactory> factory;
  bool effects_enabled = true;
  bool duplicate = false;
  CountedPtr<VertexBuffer> quad_vertices;
  CountedPtr<IndexBuffer> quad_indices;
  uint32_t quad_fill_cursor = 0;
  TimerEvent timer{kTimerName, kTickMilliseconds, kTickMilliseconds};
  Vector3D wind{0.0f, 0.0f, 0.0f};
  uint32_t effect_count_snapshot = 0;
  EffectRegistry registry;
  std::vector<CSPEffect> release_list;
  int32_t next_id = 0;
  uint32_t tick_counter = 0;
  size_t last_null_count = 0;
  std::array<std::unique_ptr<EffectLibrary>, kLibraryCount> libraries;
  CSPCustomRenderer beam_renderer;
  ProjectileTypeTable projectile_types;
  IBeamRenderer* beam_face = nullptr;
};

}  // namespace Effect
