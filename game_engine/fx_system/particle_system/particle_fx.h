#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/graphics/engine3d/renderizer/i_material.h"
#include "core_engine/graphics/engine3d/renderizer/render_list.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/misc/timers/chronometer.h"
#include "game_engine/fx_system/interfaces/effect_base.h"
#include "game_engine/fx_system/particle_system/particle_pool.h"
#include "game_engine/fx_system/particle_system/particle_source.h"

class VertexBuffer;

namespace Effect {

// Camera-facing textured quads emitted from a shape on a reference point:
// each particle moves with its own velocity, acceleration, orbit and spin,
// fades and recolours over its life. All live particles of the effect are
// written, as one batch of quads, behind the manager's fill cursor into
// the vertex buffer all particle effects share in a tick, and drawn with
// one render list over the manager's shared buffers. Effect type
// "particle_fx". Main thread only.
class ParticleFX : public EffectBase {
 public:
  static constexpr const char* kType = "particle_fx";
  static constexpr const char* kSwitch = "vg_enable_particle_fx";
  static constexpr const char* kFadeRangeVariable = "vg_pfx_lod_fade_range";
  // A process call below this many ms is skipped for a distant effect...
  static constexpr float kThrottleStep = 100.0f;
  // ...one farther than this from the camera.
  static constexpr float kThrottleDistance = 60.0f;
  // The full-visibility distance inside the two dense world areas.
  static constexpr float kDenseVisibility = 40.0f;
  // Half a particle's size: the quad's half side and the bounds' margin.
  static constexpr float kHalfSize = 0.5f;
  // Margin around a birth position and the bounds' extra extent.
  static constexpr float kBirthMargin = 0.5f;
  static constexpr float kBoundsMargin = 0.2f;
  // Views closer than this to straight up or down build quads about z.
  static constexpr float kSteepView = 0.99f;
  // Vertices per quad and bytes per shared vertex.
  static constexpr uint32_t kQuadVertices = 4;
  static constexpr uint32_t kVertexBytes = 32;
  // The four shared materials, in blending mode order.
  static constexpr const char* kMaterialNames[4] = {"particle.additive", "particle.modulate",
                                                    "particle.lerp", "particle.replace"};

  enum Blending : int32_t { ADDITIVE = 0, MODULATE = 1, LERP = 2, REPLACE = 3 };

  // What load reads: copied whole by clones.
  struct Parameters {
    bool follow_transform = false;
    bool follow_point = false;
    float particle_life = 1000.0f;
    float life_spread = 0.0f;
    float emit_time = 0.0f;
    float emit_interval = 100.0f;
    float start_time = 0.0f;
    float blend_in = 0.0f;
    float blend_out = 0.0f;
    float size_start = 1.0f;
    float size_final = 1.0f;
    float sudden_dead_time = 2500.0f;
    int32_t batch_size = 1;
    int32_t capacity = 10;
    int32_t texture_id = -1;
    int32_t resource_mesh_id = -1;
    int32_t blending = ADDITIVE;
    uint8_t color_start[4] = {255, 255, 255, 255};
    uint8_t color_final[4] = {255, 255, 255, 0};
    Vector3D speed, speed_spread, acceleration, acceleration_spread;
    float orbit_angle_speed = 0.0f;
    float orbit_angle_accel = 0.0f;
    float orbit_radius_start = 0.0f;
    float orbit_radius_speed = 0.0f;
    float orbit_radius_accel = 0.0f;
    bool align_to_motion = false;
    float spin_start = 0.0f, spin_start_spread = 0.0f;
    float spin_speed = 0.0f, spin_speed_spread = 0.0f;
    float spin_accel = 0.0f, spin_accel_spread = 0.0f;
    int32_t source_type = ParticleSource::SPHERE;
  };

  // One shared vertex: position, colour bytes in the renderer's colour
  // order, u, v, expansion size and angle.
  struct Vertex {
    float position[3];
    uint8_t color[4];
    float u, v;
    float size;
    float angle;
  };
  static_assert(sizeof(Vertex) == kVertexBytes, "the shared vertex layout");

  explicit ParticleFX(IEffect* parent = nullptr, int32_t id = -1);
  ~ParticleFX() override;

  // The creator filed under kType.
  static CSPEffect create(IEffect* parent, int32_t id);

  // ---- IEffect ----
  bool load(const DynamicDataStruct& description) override;
  using EffectBase::load;
  // None while "vg_enable_particle_fx" is 0.
  CSPEffect clone(IEffect* parent, int32_t id) override;
  bool start(const CSPReferencePoint& point, const DynamicDataStruct* description,
             float offset) override;
  bool process(float elapsed) override;
  void draw(float elapsed, CustomRenderList& camera, const Matrix4D* camera_matrix,
            const Matrix4D& world) override;
  void stop_emitting_and_die() override;
  bool is_finished() override;
  int32_t get_duration() override;
  void reload() override;

  // Writes the live particles' quads behind the manager's fill cursor;
  // the number written (0 when the buffer has no room or cannot lock).
  uint32_t fill_quads(VertexBuffer& buffer);

  const std::string& get_name() const { return name; }
  const Parameters& get_parameters() const { return parameters; }
  const ParticlePool& get_pool() const { return pool; }
  ParticleSource* get_source() const { return source.get(); }
  float get_time() const { return time; }
  bool is_stopped() const { return stopped; }
  uint32_t get_first_vertex() const { return first_vertex; }
  int32_t get_particles_drawn() const { return particles_drawn; }
  float get_distance_fade() const { return distance_fade; }
  int32_t get_sub_point() const { return sub_point; }
  RenderList* get_render_list() const { return render_list.get(); }
  IMaterial* get_material() const { return material.get(); }
  size_t get_pending_births() const { return pending.size(); }

  // Process-wide: the particles every effect drew last, and the camera the
  // last draw recorded.
  static int32_t get_particles_drawn_total() { return particles_drawn_total; }
  static const Vector3D& get_shared_camera_position() { return shared_camera_position; }
  static void set_shared_camera(const Vector3D& position, const Matrix4D& view_projection);

 private:
  ParticleFX(const ParticleFX& source, IEffect* parent, int32_t id);

  void emit(float birth_time);
  // Advances one particle to the effect time; true when it died.
  bool step(Particle& p, float elapsed);
  void grow_bounds(const Vector3D& low, const Vector3D& high);
  void update_bounds();
  Vector3D reference_position();
  void apply_blending_flags();
  void build_render_list();
  static void ensure_shared_materials();

  CountedPtr<MaterialState> own_state;
  CountedPtr<RenderList> render_list;
  int32_t sub_point = 0;
  CSPReferencePoint reference_point;
  Chronometer chronometer{true};
  ParticlePool pool;
  std::vector<float> pending;
  int32_t particles_drawn = 0;
  CountedPtr<IMaterial> material;
  bool texture_ready = false;
  std::string name;
  int32_t size_flag = 0;
  Parameters parameters;
  bool orbit = false;
  CSPParticleSource source;
  Matrix4D orientation_matrix = IDENTITY;
  float orientation = 0.0f;
  float time = 0.0f;
  float last_batch_time = 0.0f;
  float effect_scale = 1.0f;
  bool stopped = false;
  Vector3D bounds_max;
  Vector3D bounds_min;
  uint32_t first_vertex = 0;
  float distance_fade = 1.0f;
  sigc::connection lost_watch;

  static int32_t particles_drawn_total;
  static Vector3D shared_camera_position;
  static Matrix4D shared_camera_matrix;
  static Matrix4D shared_view_projection;
};

}  // namespace Effect
