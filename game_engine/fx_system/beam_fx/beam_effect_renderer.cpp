/*
 * Gathers the geometry of the beams queued in a frame into two shared ring buffers and draws them
 * as one list. attach gives a beam's chunk the shared buffers, queue_beam adds the beam and its
 * counts, and render copies, draws, moves the cursors on and empties the queue. The counts decide
 * where copy_queued writes, so a beam's vertices and indices must not change between queueing and
 * rendering. A buffer that could not be made stays null, and then no beam is copied.
 */
#include "game_engine/fx_system/beam_fx/beam_effect_renderer.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/graphics/engine3d/resources/stream_info.h"
#include "core_engine/misc/logging/logger.h"

namespace Effect {

namespace {

const char* const SOURCE = "game_engine/fx_system/beam_fx/beam_effect_renderer";
// The chunk's vertex format: stream 0 the beam vertices, stream 1 the noise.
constexpr uint32_t kBeamFormat = 9;
// Lock modes: discard goes with writing from the start of a buffer, append with writing behind the
// data of earlier frames.
constexpr uint32_t kDiscard = 1;
constexpr uint32_t kAppend = 2;
// Noise values 2 u + kNoiseShift, u = rand() x kNoiseScale: -1 to 1.
constexpr float kNoiseScale = 1.0f / static_cast<float>(RAND_MAX);
constexpr float kNoiseShift = -1.0f;

}  // namespace

BeamEffectRenderer::BeamEffectRenderer(uint32_t vertices, uint32_t indices)
    : CustomRenderer(kName),
      render_list(CountedPtr<CustomRenderList>::adopt(new CustomRenderList())),
      vertex_capacity(vertices),
      index_capacity(indices) {
  Renderizer* renderer = Renderizer::get_instance();
  // Without a renderer there are no buffers; queueing still works, but copy_queued finds no memory
  // to write to.
  if (!renderer) return;
  make_noise();
  index_buffer = renderer->create_index_buffer();
  IndexBufferDesc index_desc;
  index_desc.usage = 1;
  index_desc.index_count = index_capacity;
  index_desc.index_size = 2;
  // A failed init drops the buffer, so later code has just the null pointer to test.
  if (index_buffer && !index_buffer->init(index_desc, nullptr)) index_buffer = {};
  vertex_buffer = renderer->create_vertex_buffer();
  // StreamInfo knows the sizes of kinds 1 to 5 only.
  StreamInfo stream(kBeamFormat, vertex_capacity, 1);
  stream.element_size = sizeof(BeamVertex);
  if (vertex_buffer && !vertex_buffer->init(stream, nullptr, 0)) vertex_buffer = {};
}

BeamEffectRenderer::~BeamEffectRenderer() = default;

void BeamEffectRenderer::make_noise() {
  Renderizer* renderer = Renderizer::get_instance();
  noise_buffer = renderer->create_vertex_buffer();
  if (!noise_buffer) return;
  std::vector<std::array<float, 4>> noise;
  noise.reserve(noise_count);
  // Half as many rounds as elements, since each round adds two: 65536 values fill the 131072
  // elements, 2 MiB at 16 bytes each.
  for (uint32_t i = 0; i < noise_count / 2; ++i) {
    std::array<float, 4> value;
    for (float& v : value) v = 2.0f * (static_cast<float>(std::rand()) * kNoiseScale) + kNoiseShift;
    // Each side pair of vertices reads one equal pair.
    noise.push_back(value);
    noise.push_back(value);
  }
  StreamInfo stream(kBeamFormat, noise_count, 0);
  stream.element_size = kNoiseElementBytes;
  if (!noise_buffer->init(stream, noise.data(), 0)) noise_buffer = {};
}

void BeamEffectRenderer::attach(BeamFX& beam) {
  GeometryChunk* chunk = beam.get_chunk();
  // The chunk is made when a beam starts, so a beam not yet started has nothing to attach to.
  if (!chunk) return;
  chunk->index_buffer = index_buffer;
  chunk->vertex_buffer = vertex_buffer;
  chunk->extra_buffer = noise_buffer;
}

void BeamEffectRenderer::queue_beam(BeamFX& beam) {
  frame_queue.emplace_back(&beam);
  queued_vertices += static_cast<uint32_t>(beam.get_vertices().size());
  queued_indices += static_cast<uint32_t>(beam.get_indices().size());
}

void BeamEffectRenderer::end_frame_counts() {
  // Taken out first: a beam let go here may be the last reference.
  std::deque<CountedPtr<BeamFX>> done;
  done.swap(frame_queue);
  queued_vertices = 0;
  queued_indices = 0;
}

uint32_t BeamEffectRenderer::copy_queued() {
  copied = 0;
  // Equality goes back to the start too: with a capacity of 262144, a cursor at 262000 and 144
  // vertices queued, writing begins at 0. The sum is 64 bits wide and cannot wrap.
  if (vertex_cursor + uint64_t{queued_vertices} >= vertex_capacity) vertex_cursor = 0;
  const uint32_t vertex_mode = vertex_cursor == 0 ? kDiscard : kAppend;
  if (index_cursor + uint64_t{queued_indices} >= index_capacity) index_cursor = 0;
  const uint32_t index_mode = index_cursor == 0 ? kDiscard : kAppend;
  // Never past the buffers' ends, whatever was queued.
  const uint32_t index_room = std::min(queued_indices, index_capacity - index_cursor);
  // The subtraction cannot wrap: after the test above a cursor is either 0 or below its capacity.
  const uint32_t vertex_room = std::min(queued_vertices, vertex_capacity - vertex_cursor);
  // Offsets and sizes are in bytes, two for an index. The memory returned begins at the cursor,
  // which is why the copies below subtract it.
  auto* index_memory =
      index_buffer
          ? static_cast<uint8_t*>(index_buffer->lock(index_cursor * 2, index_room * 2, index_mode))
          : nullptr;
  auto* vertex_memory =
      vertex_buffer
          ? static_cast<uint8_t*>(vertex_buffer->lock(
                vertex_cursor * sizeof(BeamVertex), vertex_room * sizeof(BeamVertex), vertex_mode))
          : nullptr;
  uint32_t vertex_at = vertex_cursor;
  uint32_t index_at = index_cursor;
  uint32_t k = 0;
  for (const CountedPtr<BeamFX>& beam : frame_queue) {
    ++k;
    const std::vector<BeamVertex>& vertices = beam->get_vertices();
    const std::vector<uint16_t>& indices = beam->get_indices();
    const auto vertex_count = static_cast<uint32_t>(vertices.size());
    const auto index_count = static_cast<uint32_t>(indices.size());
    // Stops at the first beam that does not fit, even if a later one would, because render takes
    // the copied beams to be the front of the queue. A failed lock ends here as well.
    if (uint64_t{vertex_at} + vertex_count > vertex_capacity ||
        uint64_t{index_at} + index_count > index_capacity || !vertex_memory || !index_memory) {
      log_message("Max beam count!!!! " + std::to_string(k), kModule, Logger::WARNING, SOURCE,
                  __LINE__);
      break;
    }
    // Indices stay relative to the beam's own first vertex.
    std::memcpy(index_memory + size_t{index_at - index_cursor} * 2, indices.data(),
                size_t{index_count} * 2);
    std::memcpy(vertex_memory + size_t{vertex_at - vertex_cursor} * sizeof(BeamVertex),
                vertices.data(), size_t{vertex_count} * sizeof(BeamVertex));
    if (GeometryChunk* chunk = beam->get_chunk()) {
      chunk->first_vertex = vertex_at;
      // Even: each side pair of vertices reads one equal pair of noise.
      const uint32_t window = noise_count - std::min(vertex_count, noise_count - 2);
      // A beam of 512 vertices leaves a window of 130560, so the largest offset is 130558 and the
      // read ends at element 131070. The lower limit of 2 on the window keeps the modulo from
      // dividing by zero.
      chunk->second_stream_offset = (static_cast<uint32_t>(std::rand()) % window) & ~1u;
    }
    if (RenderOperation* op = beam->get_operation()) op->start_index = index_at;
    vertex_at += vertex_count;
    index_at += index_count;
    ++copied;
  }
  // Runs after an early break too, so a lock that succeeded is released before drawing.
  if (vertex_memory) vertex_buffer->unlock();
  if (index_memory) index_buffer->unlock();
  return copied;
}

void BeamEffectRenderer::render(RenderPass* pass) {
  last_drawn = 0;
  Renderizer* renderer = Renderizer::get_instance();
  if ((renderer && renderer->skip_flag) || queued_vertices == 0 || queued_indices == 0) {
    // Nothing was written, so the cursors stay where they are and only the queue is emptied.
    end_frame_counts();
    return;
  }
  copy_queued();
  // Only the beams copied this frame: the others' offsets are stale.
  for (uint32_t i = 0; i < copied; ++i) {
    BeamFX& beam = *frame_queue[i];
    CustomRenderInstance* instance = beam.get_render_instance();
    // A beam without a material or indices keeps its place in the buffers but is not drawn.
    if (instance && !beam.get_indices().empty() && beam.get_material()) {
      render_list->add_instance(instance);
    }
  }
  last_drawn = render_list->instances.size();
  if (renderer && last_drawn > 0) renderer->draw_custom_instances(pass, *render_list);
  render_list->clear();
  // Moves by the amount queued, not copied, and must run before the counts are zeroed. A cursor
  // may end up past the capacity; the next copy then starts again at 0.
  vertex_cursor += queued_vertices;
  index_cursor += queued_indices;
  end_frame_counts();
}

void BeamEffectRenderer::end_frame() {
  // After a render in the same frame the queue is already empty and this does nothing.
  if (!frame_queue.empty() || queued_vertices != 0 || queued_indices != 0) end_frame_counts();
}

}  // namespace Effect
