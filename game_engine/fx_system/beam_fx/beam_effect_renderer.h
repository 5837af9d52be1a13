#pragma once

#include <cstdint>
#include <deque>

#include "core_engine/graphics/engine3d/render_lists/custom_render_list.h"
#include "core_engine/graphics/engine3d/renderizer/custom_renderer.h"
#include "core_engine/graphics/engine3d/resources/index_buffer.h"
#include "core_engine/graphics/engine3d/resources/vertex_buffer.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "game_engine/fx_system/beam_fx/beam_fx.h"
#include "game_engine/fx_system/common/i_beam_renderer.h"

class RenderPass;

namespace Effect {

// The custom render pass "BeamEffectRenderer": every frame it copies the
// geometry of all beams drawn in the frame into one dynamic vertex buffer
// and one dynamic index buffer, used as rings (appended after the last
// frame's data, back to the start with a discarding lock when a frame would
// not fit), gives each beam a random even window of a static noise stream,
// and draws them as one list. Registered with the renderer under its name;
// the registry holds the creator's reference. Main thread only.
class BeamEffectRenderer : public CustomRenderer, public IBeamRenderer {
 public:
  static constexpr const char* kName = "BeamEffectRenderer";
  static constexpr const char* kModule = "Beam::render";
  // Four-float noise elements, each value written twice in a row.
  static constexpr uint32_t kNoiseElements = 0x20000;
  static constexpr uint32_t kNoiseElementBytes = 16;
  // Four beams of the largest size.
  static constexpr uint32_t kVertexCapacity = 4 * BeamDescriptor::kMaxVertices;
  static constexpr uint32_t kIndexCapacity = 3 * kVertexCapacity;

  // Capacities other than the constants serve tests of the ring.
  explicit BeamEffectRenderer(uint32_t vertex_capacity = kVertexCapacity,
                              uint32_t index_capacity = kIndexCapacity);
  ~BeamEffectRenderer() override;
  BeamEffectRenderer(const BeamEffectRenderer&) = delete;
  BeamEffectRenderer& operator=(const BeamEffectRenderer&) = delete;

  // Points the beam's chunk at the index buffer, the vertex buffer (stream
  // 0) and the noise buffer (stream 1).
  void attach(BeamFX& beam) override;
  // Holds the beam until the frame is drawn and counts its geometry.
  void queue_beam(BeamFX& beam) override;
  // Copies the frame's beams and draws those that fitted; the queue and
  // the counts are empty afterwards.
  void render(RenderPass* pass) override;
  // Beams queued in a frame whose render path has no beam pass are let go
  // with the frame: no beam is held past the frame it was drawn in.
  void end_frame() override;

  // Copies the queued beams into the locked buffers and sets their
  // offsets; the number copied. Part of render, open to benchmarks.
  uint32_t copy_queued();

  uint32_t get_vertex_capacity() const { return vertex_capacity; }
  uint32_t get_index_capacity() const { return index_capacity; }
  uint32_t get_vertex_cursor() const { return vertex_cursor; }
  uint32_t get_index_cursor() const { return index_cursor; }
  uint32_t get_queued_vertices() const { return queued_vertices; }
  uint32_t get_queued_indices() const { return queued_indices; }
  size_t get_queue_size() const { return frame_queue.size(); }
  // Instances the last render handed to the renderer.
  size_t get_last_drawn() const { return last_drawn; }
  VertexBuffer* get_noise_buffer() const { return noise_buffer.get(); }
  VertexBuffer* get_vertex_buffer() const { return vertex_buffer.get(); }
  IndexBuffer* get_index_buffer() const { return index_buffer.get(); }
  CustomRenderList& get_render_list() { return *render_list; }

 private:
  void end_frame_counts();
  void make_noise();

  CountedPtr<CustomRenderList> render_list;
  std::deque<CountedPtr<BeamFX>> frame_queue;
  CountedPtr<VertexBuffer> noise_buffer;
  CountedPtr<VertexBuffer> vertex_buffer;
  CountedPtr<IndexBuffer> index_buffer;
  uint32_t vertex_capacity;
  uint32_t vertex_cursor = 0;
  uint32_t queued_vertices = 0;
  uint32_t index_capacity;
  uint32_t index_cursor = 0;
  uint32_t queued_indices = 0;
  uint32_t noise_count = kNoiseElements;
  // Beams copied by the last copy_queued, from the front of the queue.
  uint32_t copied = 0;
  size_t last_drawn = 0;
};

}  // namespace Effect
