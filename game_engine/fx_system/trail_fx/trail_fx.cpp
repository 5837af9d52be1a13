/*
 * Draws a ribbon behind a reference point by sampling two edge positions per drawn frame and
 * keeping them in a vertex ring. The start method sizes the ring, builds the buffers and material,
 * attaches the node and registers the show and end events. Those events just set the fade and
 * pending flags; the next draw consumes them in advance, which moves the clocks and appends
 * vertices, then copies the aged ring into the vertex buffer and submits it. Time therefore passes
 * in draw, while process merely keeps the position up to date.
 */
#include "game_engine/fx_system/trail_fx/trail_fx.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core_engine/graphics/engine3d/render_lists/custom_render_list.h"
#include "core_engine/graphics/engine3d/renderizer/i_shader.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/graphics/engine3d/resources/stream_info.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system_extension/bindings/texture_manager.h"
#include "core_engine/resource_system_extension/shader_system/shader_manager.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"
#include "game_engine/fx_system/interfaces/c_reference_point.h"
#include "game_engine/fx_system/interfaces/effect_event_table.h"
#include "game_engine/fx_system/interfaces/effect_node.h"
#include "game_engine/fx_system/interfaces/i_fx_manager.h"

namespace Effect {

namespace {

const char* const SOURCE = "game_engine/fx_system/trail_fx/trail_fx";
constexpr uint32_t kDiscard = 1;
// The vertex format of the ring vertex.
constexpr uint32_t kTrailFormat = 1;

void request_texture(int32_t resource_id) {
  if (TextureManager* textures = TextureManager::get_singleton_instance()) {
    textures->get_texture(resource_id, TrailFX::kTexturePriority);
  }
}

// Clamping comes before the cast because converting a negative or too large float to an unsigned
// integer is undefined. 0.5 gives 127, 1.2 gives 255 and -0.1 gives 0.
uint32_t channel(float value) {
  const float scaled = std::trunc(value * TrailFX::kColorScale);
  return static_cast<uint32_t>(std::clamp(scaled, 0.0f, 255.0f));
}

// A new vertex starts with age 0 and fade 1.
TrailVertex vertex_at(const Vector3D& p, uint32_t color, float u, float v) {
  return {{p.x, p.y, p.z}, color, u, v, 0.0f, 1.0f};
}

}  // namespace

TrailFX::TrailFX(IEffect* parent, int32_t id) : EffectBase(parent, id) {
  request_texture(descriptor.texture_resource_id);
}

// The ring, curves, clocks, reference point and events are not copied, so the new trail carries
// none of the source's path.
TrailFX::TrailFX(const TrailFX& other, IEffect*, int32_t)
    : EffectBase(other, nullptr, -1), descriptor(other.descriptor) {
  if (other.render_instance) render_instance = other.render_instance->clone();
  if (other.material) material = other.material->clone();
}

// The point's event table can outlive the trail, so its two events are taken out here.
TrailFX::~TrailFX() {
  remove_events();
}

CSPEffect TrailFX::create(IEffect* parent, int32_t id) {
  return CSPEffect::adopt(new TrailFX(parent, id));
}

bool TrailFX::setup(const TrailFXDescriptor* source) {
  if (!source) return false;
  descriptor = *source;
  descriptor.clamp_counts();
  return true;
}

CSPEffect TrailFX::clone(IEffect* parent, int32_t id) {
  return CSPEffect::adopt(new TrailFX(*this, parent, id));
}

bool TrailFX::start(const CSPReferencePoint& point, const DynamicDataStruct*, float) {
  // The clamp must come first: the ring capacity and, through it, both buffer sizes follow from
  // the step count.
  descriptor.clamp_counts();
  ring.reset(static_cast<uint32_t>(descriptor.max_step_count));
  build_render_objects();
  step_accumulator = 0.0f;
  effect_time = 0.0f;
  uv_time = 0.0f;
  // Must run before reference_point is replaced, since the old events are removed from the old
  // point's table.
  remove_events();
  reference_point = point;
  IFXManager* manager = IFXManager::get_instance();
  Scene::ClientSceneGraph* graph = manager ? manager->get_scene_graph() : nullptr;
  // Drawn: the node's visit is what draws and advances the trail.
  if (graph) attach_node(graph->get_root_node(), true, nullptr, false, true);
  follow_point();
  if (CSPEffectEventTable table = point ? point->get_event_table() : CSPEffectEventTable()) {
    show_event = CSPTrailEvent::adopt(new TrailEvent(TrailEvent::SHOW, *this));
    end_event = CSPTrailEvent::adopt(new TrailEvent(TrailEvent::END, *this));
    table->register_event(CSPEffectEvent(show_event.get()));
    table->register_event(CSPEffectEvent(end_event.get()));
  }
  // Keeps the alpha at 0 until a show event sets the fade to 1.
  fade = 0.0f;
  int use_curves = 0;
  // The switch is read once per start, so changing it does not affect a running trail. A failed
  // read leaves the curves off.
  curve_mode = GlobalVars::read_locked_int(kCurveSwitch, use_curves) && use_curves != 0;
  // The scale is also sampled once; later changes of the point's scale do not move the edge
  // distances.
  reference_scale = point ? point->get_scale().x : 1.0f;
  return true;
}

// Drops the old objects first, so a failure on the way leaves render_instance null and draw
// returns early.
void TrailFX::build_render_objects() {
  operation = {};
  render_instance = {};
  chunk = {};
  vertex_buffer = {};
  index_buffer = {};
  Renderizer* renderer = Renderizer::get_instance();
  ShaderManager* shaders = ShaderManager::get_instance();
  CountedPtr<IMaterial> shared = shaders ? shaders->create_material(kShaderName) : nullptr;
  // The trail binds its own texture below, so it works on a clone and leaves the shared material
  // unchanged.
  material = shared ? shared->clone() : CountedPtr<IMaterial>();
  if (!renderer || !material) {
    log_message(std::string("cannot create ") + kShaderName + " material", "", Logger::WARNING,
                SOURCE, __LINE__);
    material = {};
    return;
  }
  const uint32_t steps = ring.get_step_capacity();
  // Each step is one near and one far vertex. Four steps give 8 vertices, three quads and 18
  // indices.
  const uint32_t vertices = 2 * steps;
  descriptor.max_vertex_count = static_cast<int32_t>(vertices);
  vertex_buffer = renderer->create_vertex_buffer();
  if (vertex_buffer && !vertex_buffer->init(StreamInfo(kTrailFormat, vertices, 1), nullptr, 0)) {
    vertex_buffer = {};
  }
  std::vector<uint16_t> indices;
  indices.reserve(6 * size_t{steps - 1});
  for (uint32_t k = 0; k + 1 < steps; ++k) {
    const uint32_t v = 2 * k;
    // Two triangles per quad, sharing the edge v + 1 to v + 2. The first quad is 0, 1, 2 and 1, 3,
    // 2; even indices lie on the near edge, odd ones on the far edge.
    for (const uint32_t i : {v, v + 1, v + 2, v + 1, v + 3, v + 2}) {
      // The highest index is 2 x steps - 1, so 16 bits suffice up to 32768 steps.
      indices.push_back(static_cast<uint16_t>(i));
    }
  }
  index_buffer = renderer->create_index_buffer();
  IndexBufferDesc index_desc;
  index_desc.index_count = static_cast<uint32_t>(indices.size());
  index_desc.index_size = 2;
  if (index_buffer && !index_buffer->init(index_desc, indices.data())) index_buffer = {};
  if (!vertex_buffer || !index_buffer) {
    log_message("cannot create trail buffers", "", Logger::WARNING, SOURCE, __LINE__);
    vertex_buffer = {};
    index_buffer = {};
    return;
  }
  operation =
      CountedPtr<RenderOperation>::adopt(new RenderOperation(kOperationName, 0, 0, 0, 0, 0));
  operation->vertex_count = vertices;
  operation->material = material;
  chunk =
      CountedPtr<GeometryChunk>::adopt(new GeometryChunk(GeometryChunk::PRIM_TRIANGLES, nullptr));
  chunk->stream_kind = kTrailFormat;
  chunk->vertex_buffer = vertex_buffer;
  chunk->index_buffer = index_buffer;
  chunk->vertex_count = vertices;
  chunk->index_count = index_desc.index_count;
  render_instance = CountedPtr<CustomRenderInstance>::adopt(new CustomRenderInstance(0, 0));
  render_instance->operation = operation.get();
  render_instance->chunk = chunk.get();
  // The ring holds world positions.
  if (render_instance->state) render_instance->state->world_matrix = IDENTITY;
  CountedPtr<IShader> shader = material->get_shader();
  if (shader && shader->find_material_parameter(kTextureParameter) >= 0) {
    // Requests the texture at kTexturePriority and binds it.
    shaders->set_material_texture(material.get(), kTextureParameter,
                                  descriptor.texture_resource_id);
  }
}

// The events are released even when the point has no table, so a second call returns at once.
void TrailFX::remove_events() {
  if (!show_event && !end_event) return;
  if (CSPEffectEventTable table =
          reference_point ? reference_point->get_event_table() : CSPEffectEventTable()) {
    table->remove_event(show_event.get());
    table->remove_event(end_event.get());
  }
  show_event = {};
  end_event = {};
}

void TrailFX::follow_point() {
  if (!reference_point) return;
  set_position(reference_point->get_position(0));
  if (EffectNode* node = get_node()) node->place();
}

bool TrailFX::process(float) {
  follow_point();
  return true;
}

bool TrailFX::is_finished() {
  // A duration of 0 or less sets no time limit. The clock advances in draw, so a trail that is not
  // drawn does not expire.
  if (descriptor.duration > 0.0f && effect_time > descriptor.duration) finished = true;
  return finished;
}

void TrailFX::stop_emitting_and_die() {
  finished = true;
  remove_events();
}

// Only records the request; the next advance writes the restart samples.
void TrailFX::show() {
  fade = 1.0f;
  show_pending = true;
  if (descriptor.reset_uv_on_event_show) uv_reset_pending = true;
}

// The fade drops at once, so colour words made after this have alpha 0.
void TrailFX::end() {
  fade = 0.0f;
  end_pending = true;
}

uint32_t TrailFX::color_word() const {
  const Vector4D& c = descriptor.color;
  // Packs z in the lowest byte, then y, x and w on top. Colour (1, 0.5, 0, 1) with fade 1 gives
  // 0xFFFF7F00.
  return channel(c.z) + (channel(c.y) << 8) + (channel(c.x) << 16) + (channel(c.w * fade) << 24);
}

// Adds this frame's samples to the ring. A pending show is handled before a pending end, and both
// take precedence over normal sampling.
void TrailFX::advance(float elapsed) {
  const float before = effect_time;
  effect_time += elapsed;
  step_accumulator += elapsed;
  uv_time += elapsed;
  if (uv_reset_pending) {
    uv_time = 0.0f;
    uv_reset_pending = false;
  }
  const float u = uv_time * descriptor.uv_speed * kUvFactor;
  const Matrix4D& m = reference_point ? reference_point->get_transform(0) : IDENTITY;
  // Both edge points lie on the negative local x axis for positive distances. A near distance of 2
  // at scale 1.5 becomes x = -3 before the transform.
  const Vector3D near =
      m.transform(Vector3D(-descriptor.emit_distance_near * reference_scale, 0, 0));
  const Vector3D far = m.transform(Vector3D(-descriptor.emit_distance_far * reference_scale, 0, 0));
  const uint32_t color = color_word();
  if (show_pending) {
    // Colourless keys and vertices: the ribbon restarts without a joint.
    for (const float offset : kShowKeyOffsets) {
      // Keys are pushed even with the curve mode off. They are sorted by the rebuild of the next
      // frame sampled in curve mode.
      near_curve.push(effect_time + offset, vertex_at(near, 0, u, 1.0f));
      far_curve.push(effect_time + offset, vertex_at(far, 0, u, 0.0f));
    }
    ring.append(vertex_at(near, 0, u, 1.0f));
    ring.append(vertex_at(far, 0, u, 0.0f));
  } else if (end_pending) {
    ring.append(vertex_at(near, color, u, 1.0f));
    ring.append(vertex_at(far, color, u, 0.0f));
    ring.append(vertex_at(near, 0, u, 1.0f));
    ring.append(vertex_at(far, 0, u, 0.0f));
  } else if (curve_mode) {
    near_curve.push(effect_time, vertex_at(near, color, u, 1.0f));
    far_curve.push(effect_time, vertex_at(far, color, u, 0.0f));
    // Must follow the pushes, so that the samples below see sorted keys and tangents that include
    // the current point.
    near_curve.rebuild();
    far_curve.rebuild();
    const float step = descriptor.step_time;
    if (step_accumulator > step) {
      const float ratio = step_accumulator / step;
      uint32_t n = 0;
      // Limits a long frame to three samples and drops the time beyond them. With step 10 and 65
      // accumulated, the ratio 6.5 sets the accumulator to 30, and the loop brings it to 0.
      if (!(ratio < 4.0f)) {
        step_accumulator = 3.0f * step;
        n = 3;
      } else if (ratio > 0.0f) {
        n = static_cast<uint32_t>(ratio);
      }
      for (uint32_t i = 1; i <= n; ++i) {
        // Spreads the samples evenly over this frame, the last one exactly at effect_time. With
        // step 10 and a first frame of 25, n is 2, the samples fall at 12.5 and 25, and 5 stays
        // accumulated.
        const float w = static_cast<float>(i) / static_cast<float>(n);
        const float t = w * effect_time + (1.0f - w) * before;
        ring.append(near_curve.value_at(t));
        ring.append(far_curve.value_at(t));
        step_accumulator -= step;
      }
    }
  } else {
    ring.append(vertex_at(near, color, u, 1.0f));
    ring.append(vertex_at(far, color, u, 0.0f));
  }
  // Trimming waits until sampling is done, so the frame can still use the older keys. It runs in
  // both modes because a show pushes keys in either.
  near_curve.trim();
  far_curve.trim();
}

void TrailFX::draw(float elapsed, CustomRenderList& camera, const Matrix4D*, const Matrix4D&) {
  follow_point();
  // Without render objects the clocks stand still as well.
  if (!render_instance) return;
  advance(elapsed);
  const uint32_t count = ring.get_count();
  bool written = false;
  if (count > 0 && vertex_buffer) {
    void* memory =
        vertex_buffer->lock(0, static_cast<uint32_t>(sizeof(TrailVertex)) * count, kDiscard);
    if (memory) {
      ring.age_into(elapsed, descriptor.blend_time_start, descriptor.blend_time_range,
                    static_cast<TrailVertex*>(memory));
      vertex_buffer->unlock();
      written = true;
    }
  }
  // One pair of vertices spans no area, so at least two pairs are needed. 8 vertices give 6
  // triangles and 18 indices, a prefix of the prebuilt index buffer.
  if (written && count > 2 && operation) {
    operation->primitive_count = count - 2;
    operation->index_count = (count - 2) * 3;
    operation->start_index = 0;
    operation->vertex_count = count;
    camera.add_geometry(render_instance);
  }
  // Cleared even when the buffer could not be locked, because advance has already put the samples
  // into the ring.
  show_pending = false;
  end_pending = false;
}

}  // namespace Effect
