/*
 * Runs a beam effect between two reference points, from its parameters through its geometry to its
 * place in the frame's queue. load or setup fills the descriptor, and start_between then builds
 * the ribbons, material and render objects and attaches the shared buffers. process advances the
 * time, and draw updates the material parameters and hands the beam to the beam renderer, which
 * does the drawing. The vertices carry no positions: the ends reach the shader as parameters
 * relative to centre, so centre has to be current before they are uploaded.
 */
#include "game_engine/fx_system/beam_fx/beam_fx.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core_engine/graphics/engine3d/renderizer/i_shader.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/graphics/engine3d/shader_system/float_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/int_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/texture_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/vector_material_parameter.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system_extension/shader_system/shader_manager.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"
#include "game_engine/fx_system/common/fx_manager.h"
#include "game_engine/fx_system/common/material_parameters.h"
#include "game_engine/fx_system/interfaces/c_reference_point.h"
#include "game_engine/fx_system/interfaces/effect_node.h"

namespace Effect {

namespace {

const char* const SOURCE = "game_engine/fx_system/beam_fx/beam_fx";
const char* const kSystemModule = "FXSystem";

// rand() times this is 0 to 1; 2 u + kRandomShift is -1 to 1. The shift is
// also the step list's: t_i = i / (n + kRandomShift) runs from 0 to 1.
constexpr float kRandomScale = 1.0f / static_cast<float>(RAND_MAX);
constexpr float kRandomShift = -1.0f;

float unit_random() {
  return static_cast<float>(std::rand()) * kRandomScale;
}

float spread_random() {
  return 2.0f * unit_random() + kRandomShift;
}

// Outside input: a value that is no finite number keeps the field.
float read_finite(const DynamicDataStruct& d, const char* key, float field) {
  const DynamicDataStruct::Var* v = d.lookup(key);
  if (!v) return field;
  const float value = v->to_float();
  return std::isfinite(value) ? value : field;
}

// The named parameter, or null with the missing name logged.
MaterialParameter* lookup(IMaterial* material, const char* name) {
  if (!material) return nullptr;
  MaterialParameter* found = MaterialParameters::find(*material, name);
  if (!found) {
    // A missing parameter costs a warning and nothing else; the callers skip it and carry on with
    // the next one.
    log_message(std::string("BeamFX - Property not found: ") + name, kSystemModule, Logger::WARNING,
                SOURCE, __LINE__);
  }
  return found;
}

float length_of(const Vector3D& v) {
  // The small addition keeps divisions by this length defined when both ends coincide; the
  // direction then comes out as zero instead of not a number.
  return v.length() + BeamFX::kEpsilon;
}

}  // namespace

BeamFX::BeamFX(IEffect* parent, int32_t id) : EffectBase(parent, id) {}

BeamFX::BeamFX(const BeamFX& other, IEffect* parent, int32_t id)
    : EffectBase(other, parent, id),
      descriptor(other.descriptor),
      base_duration(other.base_duration),
      vertices(other.vertices) {
  // The copy gets its own material, so that parameters set on one beam do not show on the other.
  // The cached parameter pointers are not carried over, since they point into the other beam's
  // material.
  if (other.material) material = other.material->clone();
  if (!other.render_instance) return;
  render_instance = other.render_instance->clone();
  // Taken from the cloned instance, so the world matrix that draw writes belongs to this beam
  // alone.
  render_state = render_instance->state;
  operation = CountedPtr<RenderOperation>(render_instance->operation);
  chunk = CountedPtr<GeometryChunk>(render_instance->chunk);
}

BeamFX::~BeamFX() = default;

CSPEffect BeamFX::create(IEffect* parent, int32_t id) {
  return CSPEffect::adopt(new BeamFX(parent, id));
}

// ---- set-up ----

bool BeamFX::load(const DynamicDataStruct& d) {
  // Begins with the default values, and each read passes the current one as its fallback, so an
  // absent key keeps the default. Texture tiling, following and the timed event are not read here
  // and stay at their defaults.
  BeamDescriptor read;
  // A negative count turns into a huge unsigned one, which clamp_counts brings down in setup: -1
  // beams become 8, and -1 steps with 8 beams become 2048.
  read.step_count = static_cast<uint32_t>(
      read_int(d, "vg_beamfx_step_count", static_cast<int32_t>(read.step_count)));
  read.beam_count = static_cast<uint32_t>(
      read_int(d, "vg_beamfx_beam_count", static_cast<int32_t>(read.beam_count)));
  read.duration = read_finite(d, "duration", read.duration);
  read.weight = read_finite(d, "weight", read.weight);
  read.parabola_height = read_finite(d, "parabola_height", read.parabola_height);
  read.random_factor = read_finite(d, "random_factor", read.random_factor);
  read.begin_random_factor = read_finite(d, "begin_random_factor", read.begin_random_factor);
  read.end_random_factor = read_finite(d, "end_random_factor", read.end_random_factor);
  read.color.x = read_finite(d, "color_r", read.color.x);
  read.color.y = read_finite(d, "color_g", read.color.y);
  read.color.z = read_finite(d, "color_b", read.color.z);
  read.color.w = read_finite(d, "color_a", read.color.w);
  read.blend_in_time = read_finite(d, "blend_in_time", read.blend_in_time);
  read.blend_out_time = read_finite(d, "blend_out_time", read.blend_out_time);
  read.primary_texture_resource_id =
      read_int(d, "primary_texture_resource_id", read.primary_texture_resource_id);
  read.secondary_texture_resource_id =
      read_int(d, "secondary_texture_resource_id", read.secondary_texture_resource_id);
  return setup(&read, {});
}

bool BeamFX::setup(const BeamDescriptor* from, const CountedPtr<IMaterial>& given) {
  // Without a descriptor the beam is left exactly as it was.
  if (!from) return false;
  descriptor = *from;
  descriptor.clamp_counts();
  // Remembered unscaled, because build_render_objects may multiply the descriptor's own duration
  // by a length at each start.
  base_duration = descriptor.duration;
  // The result is true even when no material could be made; start_between makes a new one once the
  // beam lengths are known.
  material = given ? given : create_beam_material(descriptor, kUnitFactor);
  return true;
}

CountedPtr<IMaterial> BeamFX::create_beam_material(const BeamDescriptor& d, float distance_factor) {
  ShaderManager* shaders = ShaderManager::get_instance();
  Renderizer* renderer = Renderizer::get_instance();
  CountedPtr<IShader> shader = shaders ? shaders->get_shader(kShaderName) : CountedPtr<IShader>();
  CountedPtr<IMaterial> made;
  if (shader && renderer) made = renderer->new_material(nullptr);
  // A missing shader or renderer leaves made empty and ends in the same warning as a failed
  // initialize. Callers have to expect an empty pointer.
  if (!made || !made->initialize(kShaderName, shader)) {
    log_message("cannot create effect.beams shader", "", Logger::WARNING, SOURCE, __LINE__);
    return {};
  }
  apply(d, made.get(), &distance_factor);
  return made;
}

void BeamFX::apply_descriptor(const BeamDescriptor& d, IMaterial* target_material) {
  // Passing no factor leaves DistanceScaleFactor as it is, so applying a descriptor again does not
  // undo the scale chosen at the start.
  apply(d, target_material, nullptr);
}

void BeamFX::apply(const BeamDescriptor& d, IMaterial* m, const float* distance_factor) {
  if (!m) return;
  set_texture_parameter(m, "Primary", d.primary_texture_resource_id);
  set_texture_parameter(m, "Secondary", d.secondary_texture_resource_id);
  set_float_parameter(m, "ParabolaHeight", d.parabola_height);
  set_float_parameter(m, "RandomFactor", d.random_factor);
  set_float_parameter(m, "SourceRandomFactor", d.begin_random_factor);
  set_float_parameter(m, "TargetRandomFactor", d.end_random_factor);
  set_float_parameter(m, "BlendInTime", d.blend_in_time);
  set_float_parameter(m, "BlendOutTime", d.blend_out_time);
  set_float_parameter(m, "BeamWeight", d.weight);
  set_float_parameter(m, "EffectDuration", d.duration);
  set_color_parameter(m, "BeamColor", d.color);
  if (distance_factor) set_float_parameter(m, "DistanceScaleFactor", *distance_factor);
  set_float_parameter(m, "PrimaryTextureTileFactor", d.tex_primary_uv_tile_factor);
  set_float_parameter(m, "PrimaryTextureMovementSpeed", d.tex_primary_uv_speed);
  set_float_parameter(m, "PrimaryTextureMovementStartOffset", d.tex_primary_uv_start_offset);
  set_float_parameter(m, "SecondaryTextureTileFactor", d.tex_secondary_uv_tile_factor);
  set_float_parameter(m, "SecondaryTextureMovementSpeed", d.tex_secondary_uv_speed);
  set_float_parameter(m, "SecondaryTextureMovementStartOffset", d.tex_secondary_uv_start_offset);
  set_float_parameter(m, "SourceTextureMovementFactor", d.source_texture_movement_factor);
}

void BeamFX::set_float_parameter(IMaterial* m, const char* name, float value) {
  if (FloatMaterialParameter* p = MaterialParameter::as_kind0(lookup(m, name))) {
    p->set_value(value);
  }
}

void BeamFX::set_texture_parameter(IMaterial* m, const char* name, int32_t resource_id) {
  // The lookup serves only as a check here: the name goes on to the shader manager only if it
  // belongs to a texture parameter.
  if (!MaterialParameter::as_resource(lookup(m, name))) return;
  // The shader manager takes the texture from the texture manager and
  // binds it once it has loaded.
  if (ShaderManager* shaders = ShaderManager::get_instance()) {
    shaders->set_material_texture(m, name, resource_id);
  }
}

void BeamFX::set_color_parameter(IMaterial* m, const char* name, const Vector4D& color) {
  set_vector_parameter(m, name, color);
}

void BeamFX::set_vector_parameter(IMaterial* m, const char* name, const Vector4D& value) {
  if (VectorMaterialParameter* p = MaterialParameter::as_kind1(lookup(m, name))) {
    p->set_value(value);
  }
}

int32_t BeamFX::technique_of(const BeamDescriptor& d) {
  // Packs three switches into a number from 0 to 7. The default descriptor, with no secondary
  // texture and both clamps on, gives 4; turning both clamps off as well gives 4 + 2 + 1 = 7.
  return (d.use_secondary_texture ? 0 : 4) + (d.tex_primary_clamp ? 0 : 2) +
         (d.tex_secondary_clamp ? 0 : 1);
}

// ---- starting ----

bool BeamFX::start(const CSPReferencePoint&, const DynamicDataStruct*, float) {
  log_message(
      "BeamFX::play(CSPReferencePoint spRefPoint, DynamicDataStruct* pDDS, float fOrientation) "
      "not available for Beams",
      FXManager::kModule, Logger::WARNING, SOURCE, __LINE__);
  // Nothing started: the caller must not keep a beam that never ends.
  return false;
}

// Builds everything that depends on the two ends, and the order matters: ribbons before render
// objects, which need their counts and the shortest length; the material before its cached
// parameters; the bounds before the end points, which are relative to centre.
bool BeamFX::start_between(const CSPReferencePoint& from, const CSPReferencePoint& to) {
  elapsed = 0.0f;
  source = from;
  target = to;
  IFXManager* manager = IFXManager::get_instance();
  Scene::ClientSceneGraph* graph = manager ? manager->get_scene_graph() : nullptr;
  // Drawn: a node that is not drawn would never queue the beam.
  if (graph) attach_node(graph->get_root_node(), true, nullptr, false, true);
  // A beam can be started again, so the old geometry goes first; append_ribbon counts its indices
  // from the current size of vertices.
  indices.clear();
  vertices.clear();
  source_position = source ? source->get_position() : Vector3D();
  target_position = target ? target->get_position() : Vector3D();
  update_rotations();
  const Vector3D axis_x(1.0f, 0.0f, 0.0f);
  const Vector3D axis_y(0.0f, 1.0f, 0.0f);
  // Starting value for the minimum taken in the loop below; with no beams it stays as it is.
  shortest_length = kNoLength;
  const uint32_t n = descriptor.step_count;
  std::vector<float> steps(n);
  const float span = static_cast<float>(n) + kRandomShift;
  // With 128 steps the span is 127, so the values run from 0 / 127 to 127 / 127. A single step has
  // a span of 0 and gets 0 instead of a division by zero.
  for (uint32_t i = 0; i < n; ++i) steps[i] = span > 0.0f ? static_cast<float>(i) / span : 0.0f;
  const float rs = descriptor.source_random_position;
  const float rt = descriptor.target_random_position;
  // Both counts match what the loop below appends, so the vectors need not grow while it runs.
  vertices.reserve(descriptor.vertex_count());
  indices.reserve(descriptor.index_count());
  for (uint32_t i = 0; i < descriptor.beam_count; ++i) {
    const float u1 = spread_random(), u2 = spread_random();
    const float u3 = spread_random(), u4 = spread_random();
    // x and z scatter by up to the radius either way, while y is lowered by the whole radius: with
    // rs = 0.5 and u1 = -1 the point moves by -0.5 in x and -0.5 in y.
    start_points[i] = {source_position.x + u1 * rs, source_position.y - rs,
                       source_position.z + u2 * rs};
    end_points[i] = {target_position.x + u3 * rt, target_position.y - rt,
                     target_position.z + u4 * rt};
    // Two ribbons with different side axes make up one beam. Each adds two vertices a step, which
    // gives the four of kVerticesPerStep.
    append_ribbon(i, axis_x, steps);
    append_ribbon(i, axis_y, steps);
    shortest_length = std::min(shortest_length, (end_points[i] - start_points[i]).length());
  }
  build_render_objects();
  // An empty material means create_beam_material failed and has already logged it.
  if (!material) {
    // Nothing can draw it: it ends at once.
    dead = true;
    return true;
  }
  cache_parameters();
  // Replaces the plain parabola_height that the new material was just given, so it has to follow
  // build_render_objects. The arc grows with the distance between the ends, by the same formula
  // update_bounds uses for the box.
  set_float_parameter(
      material.get(), "ParabolaHeight",
      (target_position - source_position).length() * descriptor.parabola_height * kArcFactor);
  update_bounds();
  if (rotations_parameter) rotations_parameter->set_value(rotations);
  upload_end_points();
  if (technique_parameter) technique_parameter->set_value(technique_of(descriptor));
  FXManager* fx = FXManager::get_fx_manager();
  // Has to follow build_render_objects, because attach writes the buffers into the chunk made
  // there.
  if (IBeamRenderer* renderer = fx ? fx->get_beam_renderer() : nullptr) renderer->attach(*this);
  return true;
}

void BeamFX::append_ribbon(uint32_t beam, const Vector3D& axis, const std::vector<float>& steps) {
  // After clamp_counts a single beam has at most 65536 / 4 = 16384 steps, so the remainder changes
  // nothing for a clamped descriptor.
  const auto n = static_cast<uint32_t>(steps.size() % 65536);
  const auto w = static_cast<uint32_t>(vertices.size());
  // One step alone forms no quad, and it would have nothing to connect to.
  if (n >= 2) {
    for (uint32_t k = 0; k + 1 < n; ++k) {
      const uint32_t v = w + 2 * k;
      // Two triangles for each pair of neighbouring steps. For the first quad of an empty list
      // these are 0, 1, 2 and 1, 3, 2; three steps give 6 vertices and 12 indices.
      for (const uint32_t i : {v, v + 1, v + 2, v + 1, v + 3, v + 2}) {
        // The narrowing loses nothing while the effect keeps to kMaxVertices, since the highest
        // index is then 65535.
        indices.push_back(static_cast<uint16_t>(i));
      }
    }
  }
  const auto b = static_cast<float>(beam);
  for (const float t : steps) {
    // The two vertices of a step differ in the sign of the side axis and in the side coordinate, 0
    // or 1. The beam number is stored with them, and t tells how far along the beam they lie.
    vertices.push_back({b, 0.0f, 0.0f, {axis.x, axis.y, axis.z}, 0.0f, t});
    vertices.push_back({b, 0.0f, 0.0f, {-axis.x, -axis.y, -axis.z}, 1.0f, t});
  }
}

void BeamFX::build_render_objects() {
  // When scaling by distance, the shortest beam sets the factor for the whole effect: a duration
  // of 2 and a shortest length of 10 give 20.
  const float factor = descriptor.scale_uv_by_distance ? shortest_length : kUnitFactor;
  // From the set-up duration: a restart does not multiply again.
  descriptor.duration = base_duration * factor;
  // Each start replaces the material, which leaves the cached parameter pointers out of date until
  // cache_parameters runs.
  material = create_beam_material(descriptor, factor);
  const auto index_count = static_cast<uint32_t>(indices.size());
  const auto vertex_count = static_cast<uint32_t>(vertices.size());
  chunk =
      CountedPtr<GeometryChunk>::adopt(new GeometryChunk(GeometryChunk::PRIM_TRIANGLES, nullptr));
  // The same value as the vertex format the beam renderer gives its streams; the two have to
  // agree.
  chunk->stream_kind = 9;
  chunk->index_count = index_count;
  chunk->vertex_count = vertex_count;
  // The indices form separate triangles, hence a primitive count of a third. The start index is 0
  // for now and is set by the beam renderer on each copy.
  operation = CountedPtr<RenderOperation>::adopt(
      new RenderOperation(kOperationName, index_count / 3, index_count, 0, vertex_count, 0));
  operation->material = material;
  render_instance = CountedPtr<CustomRenderInstance>::adopt(new CustomRenderInstance(0, 0));
  render_instance->chunk = chunk.get();
  render_instance->operation = operation.get();
  render_state = render_instance->state;
  // A starting value only; draw writes the node's matrix over it.
  if (render_state) render_state->world_matrix = IDENTITY;
}

void BeamFX::cache_parameters() {
  // Cleared first so that no pointer into an earlier material survives when there is none now.
  // Code that uses these pointers tests each one for null.
  technique_parameter = nullptr;
  time_parameter = nullptr;
  source_parameter = nullptr;
  target_parameter = nullptr;
  rotations_parameter = nullptr;
  if (!material) return;
  IMaterial& m = *material;
  // Looked up directly and not through the logging helper, so a parameter the shader lacks is
  // passed over silently.
  technique_parameter = MaterialParameter::as_kind4(MaterialParameters::find(m, "TechniqueID"));
  time_parameter = MaterialParameter::as_kind0(MaterialParameters::find(m, "CurrentTime"));
  source_parameter = MaterialParameter::as_kind1(MaterialParameters::find(m, "PositionSource"));
  target_parameter = MaterialParameter::as_kind1(MaterialParameters::find(m, "PositionTarget"));
  rotations_parameter = MaterialParameter::as_kind1(MaterialParameters::find(m, "Rotations"));
}

void BeamFX::update_rotations() {
  const Vector3D d = target_position - source_position;
  const Vector3D n = d * (kUnitFactor / length_of(d));
  // The length of the horizontal part alone, with the small addition covering a vertical beam,
  // whose rotations all come out as 0.
  const float flat = std::sqrt(n.x * n.x + n.z * n.z) + kEpsilon;
  const float hx = kUnitFactor * n.x / flat;
  const float hz = kUnitFactor * n.z / flat;
  // Two rows of a turn about the y axis. With kUnitFactor at 1, a level beam along +x has hx = 1
  // and hz = 0 and gives about (0, -1, 1, 0); one along +z gives about (-1, 0, 0, -1).
  rotations = {-hz, -hx, hx, -hz};
}

void BeamFX::update_bounds() {
  // The box covers both ends and the same points raised by the arc's height, so the curved beam is
  // not judged by its straight line alone.
  const float h =
      (target_position - source_position).length() * descriptor.parabola_height * kArcFactor;
  const Vector3D up(0.0f, h, 0.0f);
  Vector3D low = source_position, high = source_position;
  for (const Vector3D& p : {source_position + up, target_position, target_position + up}) {
    low.min(p);
    high.max(p);
  }
  centre = (low + high) * kCentreWeight;
  // The added margin keeps the box from going flat for a beam that runs along a single axis.
  const Vector3D extent = (high - low) + Vector3D(1.0f, kVerticalMargin, 1.0f);
  box.set(extent * kLowerCornerFactor, extent * kCentreWeight);
  box_centre = centre;
  box_changed();
  // The node is placed once the new box and centre are stored. There may be no node, as
  // start_between attaches one only when it finds a scene graph.
  if (EffectNode* node = get_node()) node->place();
}

void BeamFX::upload_end_points() {
  const uint32_t count = descriptor.beam_count;
  if (count == 0) return;
  // The arrays have room for kMaxBeams entries, and clamp_counts in setup keeps the count within
  // that.
  std::array<Vector4D, BeamDescriptor::kMaxBeams> from{}, to{};
  for (uint32_t i = 0; i < count; ++i) {
    // Must use the centre that update_bounds has just set; a stale one would shift the whole beam.
    from[i] = Vector4D(start_points[i] - centre, 1.0f);
    to[i] = Vector4D(end_points[i] - centre, 1.0f);
  }
  if (source_parameter) source_parameter->set_array(static_cast<int32_t>(count), from.data());
  if (target_parameter) target_parameter->set_array(static_cast<int32_t>(count), to.data());
}

// ---- running ----

bool BeamFX::process(float ms) {
  elapsed += ms / kMillisecondsPerUnit;
  // Fires once, on the first update where the time has passed the set point; being exactly equal
  // is not enough.
  if (descriptor.emit_event_after_time && elapsed > descriptor.event_after_time &&
      !impact_launched) {
    // Points from the target back to the source, flattened to the horizontal before it is brought
    // to unit length.
    Vector3D direction = source_position - target_position;
    direction.y = 0.0f;
    direction = direction * (kUnitFactor / length_of(direction));
    if (target) {
      target->launch_effect_at_bone(get_id(), kImpactBone, direction,
                                    descriptor.on_impact_launch_res_id);
    }
    // Set even without a target, so the launch is not tried again on later updates.
    impact_launched = true;
  }
  return true;
}

bool BeamFX::is_finished() {
  // Uses the duration as scaled at the start, and the comparison is strict: a beam exactly at its
  // duration lives on until the next update.
  return dead || elapsed > descriptor.duration;
}

void BeamFX::stop_emitting_and_die() {
  // Ends the beam by moving its clock on: 0.5 elapsed of a duration of 2 becomes 2.5, which
  // is_finished reports as over. A beam stopped at time 0 lands exactly on its duration and ends
  // with the next update that adds time.
  elapsed += descriptor.duration;
}

CSPEffect BeamFX::clone(IEffect* parent, int32_t id) {
  return CSPEffect::adopt(new BeamFX(*this, parent, id));
}

void BeamFX::reload() {
  if (!material) return;
  material->rebuild(false);
  // The cached pointers are looked up afresh, as the rebuild may have replaced the parameters they
  // pointed to.
  cache_parameters();
}

Vector3D BeamFX::random_offset(float radius) const {
  // Drawn in separate steps so that the order of the random calls is fixed. Each component lies
  // between 0 and the radius, not on both sides of zero.
  const float u1 = unit_random(), u2 = unit_random();
  return Vector3D(u1, u2, unit_random()) * radius;
}

void BeamFX::draw(float, CustomRenderList&, const Matrix4D*, const Matrix4D& world) {
  // Never started, or nothing to draw it with.
  if (!render_instance || !material || dead) return;
  if (time_parameter) time_parameter->set_value(elapsed);
  if (render_state) render_state->world_matrix = world;
  bool moved = false;
  if (descriptor.follow_source && source) {
    const Vector3D now = source->get_position() + random_offset(descriptor.source_random_position);
    // Measured from the last stored position, which already includes the last random offset, so
    // offsets do not add up: at x = 10, offsets of 0.3 and then 0.1 give 10.3 and then 10.1.
    const Vector3D shift = now - source_position;
    // The starts move together, which keeps the scatter between the beams chosen at the start.
    for (uint32_t i = 0; i < descriptor.beam_count; ++i) start_points[i] = start_points[i] + shift;
    source_position = now;
    moved = true;
  }
  if (descriptor.follow_target && target) {
    // The target end follows without a random offset, unlike the source.
    const Vector3D now = target->get_position();
    const Vector3D shift = now - target_position;
    for (uint32_t i = 0; i < descriptor.beam_count; ++i) end_points[i] = end_points[i] + shift;
    target_position = now;
    moved = true;
  }
  if (moved) {
    // Goes before the upload because it moves centre, which the uploaded points are measured from.
    update_bounds();
    update_rotations();
    if (rotations_parameter) rotations_parameter->set_value(rotations);
    upload_end_points();
  }
  FXManager* fx = FXManager::get_fx_manager();
  // Nothing is drawn here: the beam waits in the renderer's queue until the beam pass runs.
  // Without a manager or renderer the call has no further effect.
  if (IBeamRenderer* renderer = fx ? fx->get_beam_renderer() : nullptr) renderer->queue_beam(*this);
}

}  // namespace Effect
