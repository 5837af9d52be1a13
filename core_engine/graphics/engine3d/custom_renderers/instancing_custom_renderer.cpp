/*
 * Collects matrices in batches and, when a pass is rendered, copies each active batch into its
 * instancing buffer and queues its drawables. get_batch turns a caller's id into an index that is
 * valid in both matrix_batches and instance_batches, add_matrix enters that index in
 * active_batches, and render uses up the matrices and empties the active set. A batch is thus
 * drawn by the first valid pass after its matrices were added, and a later pass needs new ones.
 * The batches and their buffers stay from frame to frame.
 */
#include "core_engine/graphics/engine3d/custom_renderers/instancing_custom_renderer.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core_engine/graphics/engine3d/renderizer/instancing_buffer.h"
#include "core_engine/graphics/engine3d/renderizer/render_pass.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"

InstancingCustomRenderer* InstancingCustomRenderer::instance = nullptr;

namespace {
constexpr const char* kVariable = "vg_enable_hw_instancing";
}  // namespace

InstancingCustomRenderer::InstancingCustomRenderer() : CustomRenderer(kName) {
  for (auto& list : lists) list = CountedPtr<CustomRenderList>::adopt(new CustomRenderList());
  batch_ids.max_load_factor(1.0f);
  refresh_hardware_instancing();
  if (GlobalVars* vars = GlobalVars::get_instance()) {
    variable_connection = vars->get_variable_signal(kVariable).connect(
        [this](const char*) { refresh_hardware_instancing(); });
  }
  instance = this;
}

InstancingCustomRenderer::~InstancingCustomRenderer() {
  // The connected slot captures `this`, so it is cut before the object goes; a later change of the
  // variable would otherwise call into a dead renderer.
  variable_connection.disconnect();
  if (instance == this) instance = nullptr;
}

void InstancingCustomRenderer::refresh_hardware_instancing() {
  GlobalVars* vars = GlobalVars::get_instance();
  Renderizer* renderer = Renderizer::get_instance();
  const int32_t wanted = vars ? vars->get_int_var(kVariable) : 0;
  const bool able = renderer && (renderer->caps & 0x10u) != 0 &&
                    (renderer->hardware_class == 1 || renderer->hardware_class == 2) &&
                    renderer->shader_model >= 3;
  // The variable's value is kept as it is, but render only tells zero from non-zero. Without the
  // ability the result is 0 whatever the variable says.
  hardware_instancing = able ? wanted : 0;
}

uint32_t InstancingCustomRenderer::get_batch(uint32_t id, uint32_t capacity) {
  auto found = batch_ids.find(id);
  // For a known id `capacity` is ignored; it counts only when the batch is made.
  if (found != batch_ids.end()) return found->second;
  // Taken before the push_back calls, so it names the slot they fill. Both vectors must grow
  // together, or one index could no longer serve for both.
  const auto index = static_cast<uint32_t>(matrix_batches.size());
  matrix_batches.push_back(CountedPtr<MatrixBatch>::adopt(new MatrixBatch(capacity)));
  auto batch = CountedPtr<InstanceBatch>::adopt(new InstanceBatch());
  batch->state = CountedPtr<InstanceRenderState>::adopt(new InstanceRenderState());
  auto buffer = CountedPtr<InstancingBuffer>::adopt(new InstancingBuffer());
  // The buffer has its full 2048 x 64 = 131072 bytes whatever `capacity` says.
  buffer->bytes.assign(kBufferBytes, 0);
  buffer->capacity = kBufferBytes;
  batch->state->instancing_buffer = buffer;
  instance_batches.push_back(batch);
  batch_ids.emplace(id, index);
  return index;
}

void InstancingCustomRenderer::add_matrix(uint32_t index, const Matrix4D& matrix) {
  if (index >= matrix_batches.size() || !matrix_batches[index]) return;
  MatrixBatch& batch = *matrix_batches[index];
  batch.matrices.push_back(matrix);
  ++batch.count;
  // The flag enters a batch once, however many matrices it gets. A second entry would make render
  // visit the batch again after its matrices were cleared, queue its drawables twice and overwrite
  // the instance count with 0.
  if (!batch.active) {
    batch.active = 1;
    active_batches.push_back(index);
  }
}

void InstancingCustomRenderer::clear_active() {
  for (uint32_t k : active_batches) {
    // The flags must fall together with the list: a batch left flagged but not listed would never
    // be entered again by add_matrix.
    if (k < matrix_batches.size() && matrix_batches[k]) matrix_batches[k]->active = 0;
  }
  active_batches.clear();
}

void InstancingCustomRenderer::render(RenderPass* pass) {
  // A missing pass gives -1 and so takes the same way out as a value outside the lists.
  const int32_t slot = pass ? pass->get_description().reserved_value : -1;
  if (slot < 0 || slot >= static_cast<int32_t>(kListCount)) {
    if (!reported_bad_pass) {
      reported_bad_pass = true;
      log_message(
          "Instancing pass with reserved value " + std::to_string(slot) + " draws nothing\n", kName,
          Logger::WARNING, __FILE__, __LINE__);
    }
    // The active batches are left as they are, so a following pass with a valid value can still
    // draw them.
    return;
  }
  CustomRenderList& list = *lists[static_cast<size_t>(slot)];
  list.clear();
  for (uint32_t k : active_batches) {
    if (k >= matrix_batches.size() || k >= instance_batches.size()) continue;
    MatrixBatch* matrices = matrix_batches[k].get();
    InstanceBatch* batch = instance_batches[k].get();
    if (!matrices) continue;
    CountedPtr<InstancingBuffer> buffer =
        batch && batch->state ? batch->state->instancing_buffer : CountedPtr<InstancingBuffer>();
    if (buffer) {
      // Room is counted in whole matrices, and the smallest limit below wins. With 3000 matrices
      // and the full buffer, room and n are both 2048; the last 952 are not drawn and are cleared
      // with the rest.
      const size_t room = std::min<size_t>(buffer->capacity, buffer->bytes.size()) / kMatrixBytes;
      const auto n = static_cast<uint32_t>(
          std::min<size_t>({matrices->count, kMaxMatrices, matrices->matrices.size(), room}));
      if (n > 0) {
        std::memcpy(buffer->bytes.data(), matrices->matrices.data(), size_t{n} * kMatrixBytes);
      }
      InstanceRenderState& state = *batch->state;
      state.instancing_buffer = buffer;
      state.instancing_offset = 0;
      state.instancing_count = n;
      state.instancing_first = 0;
      state.instancing_bytes = n * kMatrixBytes;
      state.instancing_dirty = 1;
      state.instanced = 1;
      for (CustomRenderInstance* drawable : batch->instances) {
        if (!drawable) continue;
        // n is at most 2048, so the cast to 16 bits loses nothing.
        if (drawable->state) drawable->state->instance_count = static_cast<uint16_t>(n);
        // Chosen anew at each render, so a change of the variable takes effect without rebuilding
        // batches.
        drawable->draw_kind = hardware_instancing != 0
                                  ? CustomRenderInstance::DRAW_HARDWARE_INSTANCED
                                  : CustomRenderInstance::DRAW_SOFTWARE_INSTANCED;
        list.add_geometry(CountedPtr<CustomRenderInstance>(drawable));
      }
    }
    // Also for a batch without a buffer, so its matrices do not pile up.
    matrices->count = 0;
    matrices->marker = 0;
    matrices->matrices.clear();
  }
  // Has to wait for the end of the loop, which iterates over the vector this empties.
  clear_active();
  if (Renderizer* renderer = Renderizer::get_instance())
    renderer->draw_custom_instances(pass, list);
}

void InstancingCustomRenderer::end_frame() {
  clear_active();
}
