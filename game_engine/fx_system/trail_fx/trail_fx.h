#pragma once

#include <cstdint>
#include <string>

#include "core_engine/graphics/engine3d/renderizer/custom_render_instance.h"
#include "core_engine/graphics/engine3d/renderizer/geometry_chunk.h"
#include "core_engine/graphics/engine3d/renderizer/i_material.h"
#include "core_engine/graphics/engine3d/renderizer/render_operation.h"
#include "core_engine/graphics/engine3d/resources/index_buffer.h"
#include "core_engine/graphics/engine3d/resources/vertex_buffer.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "game_engine/fx_system/interfaces/effect_base.h"
#include "game_engine/fx_system/trail_fx/trail_curve.h"
#include "game_engine/fx_system/trail_fx/trail_event.h"
#include "game_engine/fx_system/trail_fx/trail_fx_descriptor.h"
#include "game_engine/fx_system/trail_fx/trail_vertex_ring.h"

namespace Effect {

// A fading ribbon behind a moving reference point: every drawn frame two
// edge points on the point's local x axis join a ring of vertices
// (optionally resampled from cubic curves of the edge paths at a fixed
// step time), and the ring is drawn as one triangle list from its own
// dynamic vertex buffer, each vertex fading with its age. The point's
// "trail_show" and "trail_end" events switch the ribbon on and off; until
// the first show it is written with alpha 0. Effect type "trail_fx". Main
// thread only.
class TrailFX : public EffectBase {
 public:
  static constexpr const char* kType = "trail_fx";
  static constexpr const char* kShaderName = "effect.trails";
  static constexpr const char* kOperationName = "trail_fx";
  static constexpr const char* kTextureParameter = "texture_base";
  static constexpr const char* kCurveSwitch = "vg_trail_use_bezier";
  static constexpr int32_t kTexturePriority = -10;
  // Texture coordinate per unit of uv time x uv speed.
  static constexpr float kUvFactor = 1.0f;
  // 0..1 channels to colour bytes.
  static constexpr float kColorScale = 255.0f;
  // Where a show puts its three colourless key pairs, from the effect time:
  // just behind it, so the next samples rise from the restart point.
  static constexpr float kShowKeyOffsets[3] = {-3.0f, -2.0f, -1.0f};

  explicit TrailFX(IEffect* parent = nullptr, int32_t id = -1);
  ~TrailFX() override;

  // The creator filed under kType.
  static CSPEffect create(IEffect* parent, int32_t id);

  // Copies the descriptor, its step count clamped; false for null.
  bool setup(const TrailFXDescriptor* descriptor);

  // ---- IEffect ----
  bool start(const CSPReferencePoint& point, const DynamicDataStruct* description,
             float offset) override;
  bool process(float elapsed) override;
  void draw(float elapsed, CustomRenderList& camera, const Matrix4D* camera_matrix,
            const Matrix4D& world) override;
  bool is_finished() override;
  void stop_emitting_and_die() override;
  // A trail of the same descriptor with clones of the render instance and
  // the material; start builds the render objects anew.
  CSPEffect clone(IEffect* parent, int32_t id) override;

  // ---- events ----
  // Fade 1 and a show pending (and a uv reset when the descriptor asks).
  void show();
  // Fade 0 and an end pending.
  void end();

  // The step of draw: the time, the edge points, the ring and the curves.
  void advance(float elapsed);

  const TrailFXDescriptor& get_descriptor() const { return descriptor; }
  const TrailVertexRing& get_ring() const { return ring; }
  const TrailCurve& get_near_curve() const { return near_curve; }
  const TrailCurve& get_far_curve() const { return far_curve; }
  float get_effect_time() const { return effect_time; }
  float get_step_accumulator() const { return step_accumulator; }
  float get_uv_time() const { return uv_time; }
  float get_reference_scale() const { return reference_scale; }
  float get_fade() const { return fade; }
  bool is_curve_mode() const { return curve_mode; }
  bool is_show_pending() const { return show_pending; }
  bool is_end_pending() const { return end_pending; }
  const CSPTrailEvent& get_show_event() const { return show_event; }
  const CSPTrailEvent& get_end_event() const { return end_event; }
  RenderOperation* get_operation() const { return operation.get(); }
  CustomRenderInstance* get_render_instance() const { return render_instance.get(); }
  IMaterial* get_material() const { return material.get(); }
  GeometryChunk* get_chunk() const { return chunk.get(); }
  VertexBuffer* get_vertex_buffer() const { return vertex_buffer.get(); }
  IndexBuffer* get_index_buffer() const { return index_buffer.get(); }

 private:
  TrailFX(const TrailFX& source, IEffect* parent, int32_t id);

  void build_render_objects();
  // Takes both events out of the point's table and lets them go.
  void remove_events();
  // The colour word of the descriptor's colour with alpha x fade.
  uint32_t color_word() const;
  void follow_point();

  TrailFXDescriptor descriptor;
  float effect_time = 0.0f;
  float step_accumulator = 0.0f;
  float uv_time = 0.0f;
  float reference_scale = 1.0f;
  CountedPtr<RenderOperation> operation;
  CountedPtr<CustomRenderInstance> render_instance;
  CountedPtr<IMaterial> material;
  CountedPtr<GeometryChunk> chunk;
  CountedPtr<VertexBuffer> vertex_buffer;
  CountedPtr<IndexBuffer> index_buffer;
  TrailVertexRing ring;
  bool curve_mode = false;
  TrailCurve far_curve;
  TrailCurve near_curve;
  CSPReferencePoint reference_point;
  CSPTrailEvent show_event;
  CSPTrailEvent end_event;
  float fade = 1.0f;
  bool show_pending = false;
  bool end_pending = false;
  bool uv_reset_pending = false;
  bool finished = false;
};

}  // namespace Effect
