/*
 * Simulates and draws one particle effect. load fills the parameters and the source, a clone
 * copies them, and start binds the effect to a reference point and a scene node. After that,
 * process ages the particles, frees the dead ones and emits due births, while draw works out the
 * distance fade, writes the quads into a shared vertex buffer and queues a render list. Drawing
 * also records a camera in static fields that the stepping and quad building of all effects read.
 * Once stopped, an effect is finished when its pool is empty.
 */
#include "game_engine/fx_system/particle_system/particle_fx.h"

#include <algorithm>
#include <cmath>

#include "core_engine/graphics/engine3d/render_lists/custom_render_list.h"
#include "core_engine/graphics/engine3d/renderizer/geometry_chunk.h"
#include "core_engine/graphics/engine3d/renderizer/render_operation.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/graphics/engine3d/resources/vertex_buffer.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/config/engine_global_vars.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system_extension/bindings/texture_manager.h"
#include "core_engine/resource_system_extension/shader_system/shader_manager.h"
#include "core_engine/scene/logic/nodes/node.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"
#include "core_engine/scene/visual/nodes/static_mesh_node.h"
#include "game_engine/fx_system/common/fx_manager.h"
#include "game_engine/fx_system/interfaces/effect_node.h"
#include "game_engine/fx_system/particle_system/particle_random.h"

namespace Effect {

namespace {

const char* const SOURCE = "game_engine/fx_system/particle_system/particle_fx";

// Outside input sizes the pool: no more particles than the shared index
// buffer holds quads (16384), or the effect's draw would be refused whole.
constexpr int32_t kMaxCapacity = 16384;
constexpr int32_t kTexturePriority = -10;
// "vg_pfx_lod_fade_range" where no registry has it.
constexpr float kDefaultFadeRange = 20.0f;
// The material state's fixed pattern: drawn after the opaque geometry with
// this sort priority, without depth writes.
constexpr uint32_t kRenderValue = 20;
constexpr size_t kDepthWriteSwitch = 1;

// NaN and infinity count as missing, so a bad number in the description keeps the current value
// and cannot spread into positions or times.
float param_float(const DynamicDataStruct& d, const char* key, float field) {
  const DynamicDataStruct::Var* v = d.lookup(key);
  if (!v) return field;
  const float value = v->to_float();
  return std::isfinite(value) ? value : field;
}

int32_t param_int(const DynamicDataStruct& d, const char* key, int32_t field) {
  const DynamicDataStruct::Var* v = d.lookup(key);
  return v ? v->to_int() : field;
}

bool param_bool(const DynamicDataStruct& d, const char* key, bool field) {
  const DynamicDataStruct::Var* v = d.lookup(key);
  return v ? v->to_bool() : field;
}

// Limits the value before the cast, since converting a float outside the byte range is undefined.
// Fractions are cut off: 191.25 becomes 191.
uint8_t to_byte(float value) {
  if (!(value > 0.0f)) return 0;  // NaN too
  return value >= 255.0f ? 255 : static_cast<uint8_t>(value);
}

// Channels are read one by one as prefix plus letter, such as "color_start_r", on a 0 to 255
// scale. A channel without a key keeps its value.
void read_color(const DynamicDataStruct& d, const char* prefix, uint8_t* color) {
  static const char* const channels[4] = {"r", "g", "b", "a"};
  for (int i = 0; i < 4; ++i) {
    const std::string key = std::string(prefix) + channels[i];
    if (const DynamicDataStruct::Var* v = d.lookup(key.c_str())) color[i] = to_byte(v->to_float());
  }
}

Vector3D read_vector(const DynamicDataStruct& d, const char* prefix, const Vector3D& field) {
  const std::string p(prefix);
  return {param_float(d, (p + "x").c_str(), field.x), param_float(d, (p + "y").c_str(), field.y),
          param_float(d, (p + "z").c_str(), field.z)};
}

// x and y are drawn into locals first, which fixes the order of the random calls; as constructor
// arguments their order would be open. A base of 2, a range of 1 and a draw of -0.5 give 1.5.
Vector3D spread(const Vector3D& base, const Vector3D& range) {
  const float x = base.x + range.x * signed_random();
  const float y = base.y + range.y * signed_random();
  return {x, y, base.z + range.z * signed_random()};
}

// Height is ignored, and a point exactly on a border counts as outside.
bool inside_dense_area(const Vector3D& p) {
  const bool first = p.x > EffectNode::kDenseAreaMinX && p.x < EffectNode::kDenseAreaMaxX &&
                     p.z > EffectNode::kDenseAreaMinZ && p.z < EffectNode::kDenseAreaMaxZ;
  const bool second = p.x > EffectNode::kDenseSquareMin && p.x < EffectNode::kDenseSquareMax &&
                      p.z > EffectNode::kDenseSquareMin && p.z < EffectNode::kDenseSquareMax;
  return first || second;
}

// The engine's own typed field wins, then a registry that knows the variable by name, then the
// default. The cast gives null for a null registry too, so the second test has to check the
// pointer again.
float fade_range() {
  GlobalVars* vars = GlobalVars::get_instance();
  if (auto* engine = dynamic_cast<EngineGlobalVars*>(vars)) return engine->vg_pfx_lod_fade_range;
  if (vars && vars->is_var(ParticleFX::kFadeRangeVariable)) {
    return vars->get_float_var(ParticleFX::kFadeRangeVariable);
  }
  return kDefaultFadeRange;
}

Vector3D cross(const Vector3D& a, const Vector3D& b) {
  Vector3D out;
  out.set_as_cross_of(a, b);
  return out;
}

}  // namespace

// Kept up to date by differences: each effect takes its old count out before adding the new one,
// and its destructor takes out the last.
int32_t ParticleFX::particles_drawn_total = 0;
Vector3D ParticleFX::shared_camera_position;
Matrix4D ParticleFX::shared_camera_matrix = IDENTITY;
Matrix4D ParticleFX::shared_view_projection = IDENTITY;

// Each effect owns its material state, so changing blending flags here leaves other effects alone.
ParticleFX::ParticleFX(IEffect* parent, int32_t id)
    : EffectBase(parent, id), own_state(CountedPtr<MaterialState>::adopt(new MaterialState)) {
  own_state->transparent = true;
  own_state->render_value = kRenderValue;
  own_state->switches[kDepthWriteSwitch] = false;
  set_material_state(own_state);
  pending.reserve(64);
  ensure_shared_materials();
}

// Copies the configuration but no running state: time, pending births and live particles start
// fresh. The source is cloned because start writes a reference point into it, which a shared
// source would pass on to the other effect.
ParticleFX::ParticleFX(const ParticleFX& source_effect, IEffect* parent, int32_t id)
    : ParticleFX(parent, id) {
  name = source_effect.name;
  parameters = source_effect.parameters;
  size_flag = source_effect.size_flag;
  own_state->assign(*source_effect.own_state);
  if (source_effect.source) source = source_effect.source->clone_source();
  pool.reset(static_cast<size_t>(parameters.capacity));
}

ParticleFX::~ParticleFX() {
  // The connection calls into this object, so it is cut before the members go away.
  lost_watch.disconnect();
  particles_drawn_total -= particles_drawn;
  pool.release_all();
}

CSPEffect ParticleFX::create(IEffect* parent, int32_t id) {
  return CSPEffect::adopt(new ParticleFX(parent, id));
}

// Fills empty slots only, so repeated calls are cheap and existing materials stay. The slot index
// is the blending mode, which build_render_list relies on. Without a renderer nothing happens, and
// build_render_list tries again later.
void ParticleFX::ensure_shared_materials() {
  Renderizer* renderer = Renderizer::get_instance();
  if (!renderer) return;
  for (size_t i = 0; i < renderer->particle_materials.size(); ++i) {
    if (!renderer->particle_materials[i]) {
      renderer->particle_materials[i] = renderer->create_material(kMaterialNames[i]);
    }
  }
}

void ParticleFX::set_shared_camera(const Vector3D& position, const Matrix4D& view_projection) {
  shared_camera_position = position;
  shared_view_projection = view_projection;
}

// Writes both settings either way, so flags left from an earlier blending mode are cleared.
void ParticleFX::apply_blending_flags() {
  // The additive marker, or the two blended-mode flags.
  const bool additive = parameters.blending == ADDITIVE;
  own_state->flag_after_transparent = additive;
  own_state->tail_flags = {!additive, !additive};
}

// ---- load and clone ----

bool ParticleFX::load(const DynamicDataStruct& description) {
  const DynamicDataStruct::Var* name_var = description.lookup("name");
  if (!name_var) return false;
  name = name_var->c_str();
  // The shapes may add keys they default: to a copy, not to the caller's
  // record (prototypes share theirs).
  DynamicDataStruct d = description;
  Parameters& p = parameters;
  p.follow_transform = param_bool(d, "follow_ref_point_transform", p.follow_transform);
  p.follow_point = param_bool(d, "follow_ref_point", p.follow_point);
  p.particle_life = param_float(d, "particle_duration", p.particle_life);
  p.life_spread = param_float(d, "part_rnd_live_factor", p.life_spread);
  p.emit_time = param_float(d, "emit_time", p.emit_time);
  p.emit_interval = param_float(d, "emit_interval", p.emit_interval);
  p.start_time = param_float(d, "start_time", p.start_time);
  p.blend_in = param_float(d, "blend_in", p.blend_in);
  p.blend_out = param_float(d, "blend_out", p.blend_out);
  p.size_start = param_float(d, "size_start", p.size_start);
  p.size_final = param_float(d, "size_final", p.size_final);
  p.sudden_dead_time = param_float(d, "sudden_dead_time", p.sudden_dead_time);
  // Negative counts become 0 here; a negative capacity would turn into a huge size when cast for
  // the pool.
  p.batch_size = std::clamp(param_int(d, "emit_count_per_step", p.batch_size), 0, kMaxCapacity);
  p.capacity = std::clamp(param_int(d, "max_particle_count", p.capacity), 0, kMaxCapacity);
  p.texture_id = param_int(d, "texture_id", p.texture_id);
  p.resource_mesh_id = param_int(d, "resource_mesh_id", p.resource_mesh_id);
  // Clamped because the mode later indexes the shared materials.
  p.blending =
      std::clamp(param_int(d, "blending_mode", p.blending), 0, static_cast<int32_t>(REPLACE));
  read_color(d, "color_start_", p.color_start);
  read_color(d, "color_final_", p.color_final);
  p.speed = read_vector(d, "speed_", p.speed);
  p.speed_spread = read_vector(d, "speed_rnd_", p.speed_spread);
  p.acceleration = read_vector(d, "accel_", p.acceleration);
  p.acceleration_spread = read_vector(d, "accel_rnd_", p.acceleration_spread);
  p.orbit_angle_speed = param_float(d, "rotate_ang_speed", p.orbit_angle_speed);
  p.orbit_angle_accel = param_float(d, "rotate_ang_accel", p.orbit_angle_accel);
  p.orbit_radius_start = param_float(d, "rotate_rad_start", p.orbit_radius_start);
  p.orbit_radius_speed = param_float(d, "rotate_rad_speed", p.orbit_radius_speed);
  p.orbit_radius_accel = param_float(d, "rotate_rad_accel", p.orbit_radius_accel);
  p.align_to_motion = param_bool(d, "rotate_by_speed", p.align_to_motion);
  p.spin_start = param_float(d, "rotate_start", p.spin_start);
  p.spin_start_spread = param_float(d, "rotate_start_rnd", p.spin_start_spread);
  p.spin_speed = param_float(d, "rotate_speed", p.spin_speed);
  p.spin_speed_spread = param_float(d, "rotate_speed_rnd", p.spin_speed_spread);
  p.spin_accel = param_float(d, "rotate_accel", p.spin_accel);
  p.spin_accel_spread = param_float(d, "rotate_accel_rnd", p.spin_accel_spread);
  if (const DynamicDataStruct::Var* type = d.lookup("source_type")) {
    if (type->type() == DynamicDataStruct::T_FLOAT) {
      const float value = type->to_float();
      // The limit keeps the cast to an integer defined. A value that is neither float nor int
      // leaves the source type unchanged.
      if (std::isfinite(value) && std::fabs(value) < 1e6f)
        p.source_type = static_cast<int32_t>(value);
    } else if (type->type() == DynamicDataStruct::T_INT) {
      p.source_type = type->to_int();
    }
  }
  source = ParticleSource::create(p.source_type);
  source->init(d);
  if (p.blending != ADDITIVE) own_state->tail_flags = {true, true};
  size_flag = (p.size_start != 1.0f || p.size_final != 1.0f) ? 1 : 0;
  return true;
}

// Cloning is refused with an empty pointer only when the switch can be read and is 0; an
// unreadable switch counts as on.
CSPEffect ParticleFX::clone(IEffect* parent, int32_t id) {
  int enabled = 1;
  if (GlobalVars::read_locked_int(kSwitch, enabled) && enabled == 0) return {};
  return CSPEffect::adopt(new ParticleFX(*this, parent, id));
}

// Asks for the texture ahead of drawing. The result is not kept, as draw polls the manager until
// the texture is loaded.
void ParticleFX::reload() {
  if (TextureManager* textures = TextureManager::get_singleton_instance();
      textures && parameters.texture_id >= 0) {
    textures->get_texture(parameters.texture_id, kTexturePriority);
  }
  apply_blending_flags();
}

// ---- start ----

bool ParticleFX::start(const CSPReferencePoint& point, const DynamicDataStruct* description,
                       float) {
  reload();
  reference_point = point;
  orientation = 0.0f;
  orientation_matrix = IDENTITY;
  if (description) {
    const float duration = param_float(*description, "duration", 0.0f);
    // A duration of 0, or none, keeps the emit time from load.
    if (duration != 0.0f) parameters.emit_time = duration;
    effect_scale = param_float(*description, "scale", effect_scale);
    if (point) {
      const DynamicDataStruct::Var* bone = description->lookup("source");
      const Vector3D offset = read_vector(*description, "relative_position_", Vector3D());
      // The returned index selects the bone point in later position and transform queries; -1
      // means there is none, and the start fails.
      sub_point = point->add_bone_point(bone ? bone->c_str() : "default", offset);
      if (sub_point == -1) return false;
    }
    if (description->lookup("orientation")) {
      orientation = param_float(*description, "orientation", 0.0f);
      orientation_matrix.load_rotate_y(orientation);
    }
  }
  Scene::Node* parent = nullptr;
  // Prefers the tree that the point's node lives in and falls back to the client scene's root, so
  // an effect without a point can still be attached.
  if (point && point->get_node()) parent = point->get_node()->get_tree();
  if (!parent) {
    IFXManager* manager = IFXManager::get_instance();
    Scene::ClientSceneGraph* graph = manager ? manager->get_scene_graph() : nullptr;
    if (graph) parent = graph->get_root_node();
  }
  // Drawn: the effect node's render flag decides whether it is drawn at all.
  if (!parent || !attach_node(parent, false, nullptr, true, true)) return false;
  if (!source) source = ParticleSource::create(parameters.source_type);
  // A clone already has a pool of the right size. This covers an effect that was loaded directly
  // or whose capacity has changed since.
  if (pool.capacity() != static_cast<size_t>(parameters.capacity)) {
    pool.reset(static_cast<size_t>(parameters.capacity));
  }
  if (point) {
    source->set_reference_point(point);
    // Drops the earlier connection first, so a second start does not leave two handlers. Losing
    // the point ends emission but lets live particles play out.
    lost_watch.disconnect();
    lost_watch = point->lost.connect(sigc::mem_fun(*this, &ParticleFX::stop_emitting_and_die));
  }
  // The bounds begin at a real position, because they only grow from here; starting from zero
  // would stretch the box to the origin.
  bounds_max = bounds_min = pool.head() ? pool.head()->position : reference_position();
  update_bounds();
  // Makes the first batch due just after the start time. With start 200 and interval 100 this is
  // 100, so a process call reaching time 216 emits with a lateness of 16.
  last_batch_time = parameters.start_time - parameters.emit_interval;
  // Cached so that step can skip the trigonometry for particles without an orbit.
  orbit = parameters.orbit_angle_speed != 0.0f || parameters.orbit_angle_accel != 0.0f ||
          parameters.orbit_radius_start != 0.0f || parameters.orbit_radius_speed != 0.0f ||
          parameters.orbit_radius_accel != 0.0f;
  return true;
}

Vector3D ParticleFX::reference_position() {
  return reference_point ? reference_point->get_position(sub_point) : Vector3D();
}

// ---- the simulation ----

bool ParticleFX::process(float elapsed) {
  EffectNode* node = get_node();
  // A skipped call leaves time untouched and reports false. A step of 100 ms or more is processed
  // at any distance.
  if (node && elapsed < kThrottleStep && node->get_camera_distance() > kThrottleDistance) {
    return false;
  }
  // Advanced before the loop, since step derives each particle's age from it.
  time += elapsed;
  for (Particle* p = pool.head(); p;) {
    // Fetched before the release, which takes the particle out of the list being walked.
    Particle* next = p->next;
    if (step(*p, elapsed)) pool.release(p);
    p = next;
  }
  // One call queues at most one batch, and all its births share the same lateness. With interval
  // 100, last batch 0 and time 130, the lateness is 30 and the births are dated 100. The next
  // interval counts from 130.
  if (!stopped && time - last_batch_time > parameters.emit_interval) {
    const float lateness = time - last_batch_time - parameters.emit_interval;
    last_batch_time = time;
    for (int32_t i = 0; i < parameters.batch_size; ++i) pending.push_back(lateness);
  }
  // An emit time of 0 or less means endless emission. The check comes before the births, so a
  // batch falling due in the call that reaches the end is not emitted.
  if (parameters.emit_time > 0.0f && parameters.emit_time <= time) stopped = true;
  if ((parameters.emit_time <= 0.0f || time <= parameters.emit_time) && !stopped && node) {
    for (const float lateness : pending) {
      if (pool.live_count() >= pool.capacity()) break;
      emit(time - lateness);
    }
  }
  // Births that found no free slot or no node are dropped, not carried over to the next call.
  pending.clear();
  update_bounds();
  return true;
}

// Draws all random values for a birth and stores origin and offset apart, so that step can move
// the origin with the point while keeping the offset. A resulting life of 0 or less means no death
// by age.
void ParticleFX::emit(float birth_time) {
  const Vector3D offset = source ? source->generate() : Vector3D();
  const float life = parameters.particle_life + parameters.life_spread * signed_random();
  Vector3D velocity = spread(parameters.speed, parameters.speed_spread);
  Vector3D acceleration = spread(parameters.acceleration, parameters.acceleration_spread);
  Vector3D origin;
  if (reference_point) {
    // The qualified call bypasses virtual dispatch and gives the plain position. Sources that
    // place births themselves, such as the bone source, need it, or the attachment would be
    // counted twice.
    origin = source && !source->uses_attachment_position()
                 ? reference_point->CReferencePoint::get_position(sub_point)
                 : reference_point->get_position(sub_point);
    // The turn is applied once, at birth; later rotations of the point do not bend the path of a
    // live particle.
    if (parameters.follow_transform) {
      const Matrix4D& turn = reference_point->get_transform(sub_point);
      turn.transform_no_translation(velocity);
      turn.transform_no_translation(acceleration);
    }
  }
  if (orientation != 0.0f) {
    velocity = orientation_matrix.transform(Vector3D(velocity));
    acceleration = orientation_matrix.transform(Vector3D(acceleration));
  }
  const Vector3D born = origin + offset;
  grow_bounds(born - kBirthMargin, born + kBirthMargin);
  Particle* p = pool.take();
  // With no free slot the birth is lost, though the bounds have already grown for it.
  if (!p) return;
  p->position = born;
  p->origin = origin;
  p->offset = offset;
  p->velocity = velocity;
  p->acceleration = acceleration;
  p->birth_time = birth_time;
  p->life = life;
  const Parameters& q = parameters;
  // The start angle's spread is added on one side, while speed and acceleration spread to both.
  // With base 10, spread 4 and a draw of 0.25, the angle is 11 but the speed is 8.
  p->angle = q.spin_start + q.spin_start_spread * unit_random();
  p->angular_speed =
      q.spin_speed + (unit_random() * 2.0f * q.spin_speed_spread - q.spin_speed_spread);
  p->angular_acceleration =
      q.spin_accel + (unit_random() * 2.0f * q.spin_accel_spread - q.spin_accel_spread);
}

// Position, size and colour are computed from the age, not accumulated, so stepping twice at the
// same time gives the same result for them. Spin is the exception and builds up from elapsed. The
// caller has to release a particle reported as dead.
bool ParticleFX::step(Particle& p, float elapsed) {
  const Parameters& q = parameters;
  const float age = time - p.birth_time;
  const bool died = p.life > 0.0f && age >= p.life;
  // Age is capped at the life, so the last step lands on the final values. Without a life the
  // fraction is 1 and the final size and colour apply throughout.
  const float a = died ? p.life : age;
  const float f = p.life > 0.0f ? std::min(a / p.life, 1.0f) : 1.0f;
  for (int i = 0; i < 4; ++i) {
    p.color[i] = to_byte(q.color_start[i] * (1.0f - f) + q.color_final[i] * f);
  }
  p.size = q.size_start * (1.0f - f) + q.size_final * f;
  // Zero fade times mean no fade: never a division by zero.
  float fade = 1.0f;
  // Fade in wins where both windows overlap. With life 1000 and blend out 200, age 900 gives 1 -
  // (900 - 800) / 200 = 0.5.
  if (q.blend_in > 0.0f && a < q.blend_in) {
    fade = a / q.blend_in;
  } else if (q.blend_out > 0.0f && p.life > 0.0f && a >= p.life - q.blend_out) {
    fade = 1.0f - (a - (p.life - q.blend_out)) / q.blend_out;
  }
  // Alpha is mixed again from the unrounded values and replaces the byte written in the loop. From
  // 255 to 0 at a quarter of the life it is 191.25; a fade of 0.5 makes it 95.
  const float interpolated = q.color_start[3] * (1.0f - f) + q.color_final[3] * f;
  p.color[3] = to_byte(interpolated * fade * distance_fade);
  Vector3D base = p.offset;
  if (orbit) {
    // Turns the birth offset about the y axis, then pushes it outwards along its own direction.
    const float angle = q.orbit_angle_speed * a + q.orbit_angle_accel * a * a;
    const float c = std::cos(angle), s = std::sin(angle);
    base = {base.x * c + base.z * s, base.y, -base.x * s + base.z * c};
    base = base + base.normalized() * (q.orbit_radius_speed * a + q.orbit_radius_accel * a * a);
  }
  // The acceleration term has no factor of one half. Velocity 0.01 and acceleration 0.0001 at age
  // 100 give 1 + 1 = 2.
  const Vector3D relative = p.velocity * a + p.acceleration * (a * a) + base;
  // Moves the origin with the point, which carries the live particles along; otherwise they stay
  // anchored where they were born.
  if (q.follow_point && reference_point) p.origin = reference_point->get_position(sub_point);
  const Vector3D previous = p.position;
  p.position = relative + p.origin;
  const float half = p.size * kHalfSize;
  grow_bounds(p.position - half, p.position + half);
  if (q.align_to_motion) {
    // Measures the motion on screen with the view projection recorded last. Straight up gives an
    // angle of 0 and straight right gives minus a quarter turn, each plus the start angle.
    const Vector3D from = shared_view_projection.transform_and_project(previous);
    const Vector3D to = shared_view_projection.transform_and_project(p.position);
    const float dx = to.x - from.x, dy = to.y - from.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    // Without movement on screen there is no direction, so the old angle stays and a division by
    // zero is avoided.
    if (length > 0.0f) {
      const float turn = std::acos(std::clamp(dy / length, -1.0f, 1.0f));
      p.angle = (dx > 0.0f ? -turn : turn) + q.spin_start;
    }
  } else {
    p.angle += p.angular_speed * elapsed;
    p.angular_speed += elapsed * p.angular_acceleration;
  }
  return died;
}

void ParticleFX::grow_bounds(const Vector3D& low, const Vector3D& high) {
  bounds_min = {std::min(bounds_min.x, low.x), std::min(bounds_min.y, low.y),
                std::min(bounds_min.z, low.z)};
  bounds_max = {std::max(bounds_max.x, high.x), std::max(bounds_max.y, high.y),
                std::max(bounds_max.z, high.z)};
}

// The box is stored around zero with its centre kept apart. The margin is for the whole extent,
// half of it on each side: from 1 to 3 the centre is 2 and the half extent 1.1.
void ParticleFX::update_bounds() {
  const Vector3D centre = (bounds_max + bounds_min) * 0.5f;
  const Vector3D half = ((bounds_max - bounds_min) + kBoundsMargin) * 0.5f;
  box.set(-half, half);
  box_centre = centre;
  box_changed();
}

// ---- ending ----

void ParticleFX::stop_emitting_and_die() {
  stopped = true;
  if (EffectNode* node = get_node(); node && node->get_light()) node->remove_light();
  // Without a base life or a spread, particles have no age limit. A positive blend out gives them
  // one, counted from birth, so the pool can empty and the effect can finish.
  if (parameters.particle_life == 0.0f) {
    for (Particle* p = pool.head(); p; p = p->next) p->life += parameters.blend_out;
  }
}

bool ParticleFX::is_finished() {
  if (dead) return true;
  if (!stopped || pool.live_count() != 0) return false;
  // The parent is told from within this query, so asking again after the end reports again.
  if (IEffect* parent = get_parent_effect()) parent->Callback_child_is_dead(get_id());
  return true;
}

// Endless emission is reported as 0. Otherwise it is the emit time plus the base life, 2000 and
// 1000 giving 3000; the limit keeps the cast inside the integer range.
int32_t ParticleFX::get_duration() {
  if (parameters.emit_time <= 0.0f) return 0;
  const float total = parameters.emit_time + parameters.particle_life;
  return total < 2.0e9f ? static_cast<int32_t>(total) : INT32_MAX;
}

// ---- drawing ----

void ParticleFX::draw(float elapsed, CustomRenderList& camera, const Matrix4D* camera_matrix,
                      const Matrix4D& world) {
  if (dead || !camera_matrix) return;
  const Vector3D reference = reference_position();
  Vector3D eye = camera.camera ? camera.camera->position : Vector3D();
  EffectNode* node = get_node();
  // Brings the camera into the space of the effect's tree, so that it can be compared with the
  // reference position.
  if (node && node->get_tree()) eye = eye - node->get_tree()->get_world_position();
  const float distance = (reference - eye).length();
  float full =
      reference_point ? reference_point->get_full_visibility_distance() : EffectNode::kViewDistance;
  if (inside_dense_area(reference)) full = kDenseVisibility;
  const float range = fade_range();
  if (distance > full + range) return;
  // With full visibility 40 and range 20, distance 50 gives 0.5. A range of 0 cannot divide here,
  // because anything beyond the full distance has already returned. The value reaches the alpha at
  // the next step.
  distance_fade = distance <= full ? 1.0f : 1.0f - (distance - full) / range;
  particles_drawn_total -= particles_drawn;
  if (parameters.follow_transform || (parameters.follow_point && reference_point)) {
    // Following particles are placed again so that they sit on the point's current position in
    // this frame. Deaths are ignored here and left to process.
    for (Particle* p = pool.head(); p; p = p->next) step(*p, elapsed);
  }
  FXManager* manager = FXManager::get_fx_manager();
  VertexBuffer* vertices = manager ? manager->get_quad_vertex_buffer().get() : nullptr;
  particles_drawn = vertices ? static_cast<int32_t>(fill_quads(*vertices)) : 0;
  particles_drawn_total += particles_drawn;
  // Recorded after the stepping and the quad fill, which therefore use the camera recorded before
  // this draw. Moving these lines up would change what they see.
  shared_camera_position = eye;
  shared_camera_matrix = *camera_matrix;
  shared_view_projection = camera.camera ? camera.camera->view_projection : IDENTITY;
  if (!render_list) build_render_list();
  GeometryChunk* chunk = render_list ? render_list->chunk.get() : nullptr;
  if (!chunk || !manager) return;
  chunk->vertex_buffer = manager->get_quad_vertex_buffer();
  chunk->index_buffer = manager->get_quad_index_buffer();
  chunk->first_vertex = first_vertex;
  const auto drawn = static_cast<uint32_t>(particles_drawn);
  // Each quad takes 4 vertices, 6 indices and 2 triangles, so 10 particles make 40, 60 and 20. The
  // first vertex points the shared indices at this effect's part of the buffer.
  chunk->vertex_count = kQuadVertices * drawn;
  chunk->index_count = 6 * drawn;
  RenderOperation& op = *render_list->operations.front();
  op.index_count = 6 * drawn;
  op.vertex_count = kQuadVertices * drawn;
  op.primitive_count = 2 * drawn;
  if (!texture_ready) {
    TextureManager* textures = TextureManager::get_singleton_instance();
    // Polled on each draw until it succeeds, then remembered.
    texture_ready = textures && textures->is_resource_really_loaded(parameters.texture_id);
  }
  if (!texture_ready || particles_drawn == 0) return;
  camera.add_render_list(*render_list, nullptr, world, 0, get_material_state());
}

// Runs on the first draw that finds a renderer; without one the list stays empty and the next draw
// tries again. draw then only updates the counts and the buffers.
void ParticleFX::build_render_list() {
  Renderizer* renderer = Renderizer::get_instance();
  if (!renderer) return;
  ensure_shared_materials();
  const auto mode =
      static_cast<size_t>(std::min(parameters.blending, static_cast<int32_t>(REPLACE)));
  if (const CountedPtr<IMaterial>& shared = renderer->particle_materials[mode]) {
    // Cloned because the texture is set per effect; setting it on the shared material would change
    // the other effects using that blending mode.
    material = shared->clone();
  }
  if (material) {
    if (ShaderManager* shaders = ShaderManager::get_instance()) {
      shaders->set_material_texture(material.get(), "texture_base", parameters.texture_id);
    }
  }
  auto chunk =
      CountedPtr<GeometryChunk>::adopt(new GeometryChunk(GeometryChunk::PRIM_TRIANGLES, nullptr));
  chunk->stream_kind = 1;
  auto op = CountedPtr<RenderOperation>::adopt(new RenderOperation());
  op->name = kType;
  op->material = material;
  render_list = CountedPtr<RenderList>::adopt(new RenderList());
  render_list->chunk = chunk;
  render_list->set_operations({op});
}

uint32_t ParticleFX::fill_quads(VertexBuffer& buffer) {
  const auto n = static_cast<uint32_t>(pool.live_count());
  if (n == 0) return 0;
  FXManager* manager = FXManager::get_fx_manager();
  const uint32_t start = manager ? manager->get_quad_fill_cursor() : 0;
  // Summed in 64 bits so that a large cursor cannot wrap around. An exact fit is refused as well:
  // a buffer of 400 vertices takes 99 quads from the start, not 100.
  if (uint64_t{start} + uint64_t{kQuadVertices} * n >= buffer.get_desc().vertex_count) return 0;
  // The range is claimed before the lock, so it stays claimed even if the lock fails.
  if (manager) manager->set_quad_fill_cursor(start + kQuadVertices * n);
  first_vertex = start;
  // Discard for the tick's first effect, append without overwriting after.
  void* memory =
      buffer.lock(kVertexBytes * start, kVertexBytes * kQuadVertices * n, start == 0 ? 1 : 2);
  if (!memory) {
    log_message("cannot lock particle vertex buffer", "", Logger::WARNING, SOURCE, __LINE__);
    return 0;
  }
  const Renderizer* renderer = Renderizer::get_instance();
  // From shader model 3 on, the four vertices share the centre and carry size and angle for the
  // expansion; below that the corners are computed here and both values are 0.
  const bool expanded = renderer && renderer->shader_model >= 3;
  const bool blue_first = renderer && renderer->color_order == 2;
  EffectNode* node = get_node();
  const Vector3D shift = node ? node->get_transform().get_translation() : Vector3D();
  // In the same order as the corners: left and right below, then left and right above, with v
  // running downwards.
  static constexpr float kU[4] = {0.0f, 1.0f, 0.0f, 1.0f};
  static constexpr float kV[4] = {1.0f, 1.0f, 0.0f, 0.0f};
  auto* out = static_cast<Vertex*>(memory);
  // The lock covers exactly n quads, so the live list has to be as long as the pool's live count.
  for (const Particle* p = pool.head(); p; p = p->next) {
    const Vector3D centre = p->position + shift;
    Vector3D corners[4] = {centre, centre, centre, centre};
    float size = 0.0f, angle = 0.0f;
    if (!expanded) {
      const Vector3D d = (centre - shared_camera_position).normalized();
      // Both candidates are perpendicular to the view direction. For a view straight down, (0, -1,
      // 0), the usual one would have no length, while the other gives (1, 0, 0).
      Vector3D right = (d.y >= kSteepView || d.y <= -kSteepView) ? Vector3D(-d.y, d.x, 0.0f)
                                                                 : Vector3D(d.z, 0.0f, -d.x);
      right = right.normalized();
      Vector3D up = cross(d, right).normalized();
      right = right * (p->size * kHalfSize);
      up = up * (p->size * kHalfSize);
      corners[0] = centre - right - up;
      corners[1] = centre + right - up;
      corners[2] = centre - right + up;
      corners[3] = centre + right + up;
    } else {
      size = p->size * kRandomOffset;
      angle = p->angle;
    }
    const uint8_t color[4] = {blue_first ? p->color[2] : p->color[0], p->color[1],
                              blue_first ? p->color[0] : p->color[2], p->color[3]};
    for (int c = 0; c < 4; ++c, ++out) {
      out->position[0] = corners[c].x;
      out->position[1] = corners[c].y;
      out->position[2] = corners[c].z;
      std::copy(color, color + 4, out->color);
      out->u = kU[c];
      out->v = kV[c];
      out->size = size;
      out->angle = angle;
    }
  }
  buffer.unlock();
  update_bounds();
  return n;
}

}  // namespace Effect
