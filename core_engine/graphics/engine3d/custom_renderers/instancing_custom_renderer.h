#pragma once

#include <sigc++/connection.h>

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core_engine/graphics/engine3d/custom_renderers/instance_batch.h"
#include "core_engine/graphics/engine3d/custom_renderers/matrix_batch.h"
#include "core_engine/graphics/engine3d/render_lists/custom_render_list.h"
#include "core_engine/graphics/engine3d/renderizer/custom_renderer.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/misc/basic_types/counted_ptr.h"

// Draws many copies of the same mesh parts, one matrix per copy, through
// hardware instancing when the renderer can. Registered under its name; the
// registry owns the creator's reference.
class InstancingCustomRenderer : public CustomRenderer {
 public:
  static constexpr const char* kName = "InstancingCustomRenderer";
  static constexpr uint32_t kListCount = 9;
  // Matrices one instancing buffer holds.
  static constexpr uint32_t kMaxMatrices = 2048;
  static constexpr uint32_t kMatrixBytes = 64;
  static constexpr uint32_t kBufferBytes = kMaxMatrices * kMatrixBytes;

  InstancingCustomRenderer();
  ~InstancingCustomRenderer() override;
  InstancingCustomRenderer(const InstancingCustomRenderer&) = delete;
  InstancingCustomRenderer& operator=(const InstancingCustomRenderer&) = delete;

  // The live renderer, or none.
  static InstancingCustomRenderer* get_instance() { return instance; }

  // Copies each active batch's matrices into its instancing buffer and draws
  // the batches into the list the pass's reserved value names.
  void render(RenderPass* pass) override;
  void end_frame() override;

  // The index of batch `id`, made with `capacity` on first use.
  uint32_t get_batch(uint32_t id, uint32_t capacity);
  // Appends a matrix to a batch and marks it active for this frame.
  void add_matrix(uint32_t index, const Matrix4D& matrix);
  // Re-reads vg_enable_hw_instancing against the renderer's abilities.
  void refresh_hardware_instancing();

  std::vector<CountedPtr<MatrixBatch>> matrix_batches;
  std::vector<CountedPtr<InstanceBatch>> instance_batches;
  std::unordered_map<uint32_t, uint32_t> batch_ids;
  std::vector<uint32_t> active_batches;
  std::array<CountedPtr<CustomRenderList>, kListCount> lists;
  int32_t hardware_instancing = 0;

 private:
  void clear_active();

  static InstancingCustomRenderer* instance;
  sigc::connection variable_connection;
  bool reported_bad_pass = false;
};
