/*
 * Publishes itself as the renderer instance while it lives, and answers with empty handles, zero
 * ids or false, so its overrides touch no graphics device.
 */
#pragma once

#include <cstdint>

#include <benchmark/benchmark.h>

#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"

// A renderer that draws nothing, so a benchmark times only the work that
// fills the frame's render lists.
class NullRenderizer : public Renderizer {
 public:
  NullRenderizer() { publish_instance(this); }
  ~NullRenderizer() override {
    // The worker stops first, while this object is still whole: once the destructor has run,
    // virtual calls no longer reach these overrides.
    stop_worker();
    publish_instance(nullptr);
  }
  void delete_texture(uint32_t) override {}
  CountedPtr<VertexBuffer> new_vertex_buffer() override { return {}; }
  CountedPtr<IndexBuffer> new_index_buffer() override { return {}; }
  void reload_back_end_shaders() override {}
  void frame_step() override {}
  void apply_display_size(uint32_t, uint32_t) override {}
  // Makes the set's address count as used, so the compiler can't treat the set as unneeded.
  void render_frame_to(RenderListSet& set) override { benchmark::DoNotOptimize(&set); }
  uint32_t new_texture_id() override { return 0; }
  uint32_t add_texture(const CSPTexture&) override { return 0; }
  bool set_texture(uint32_t, const CSPTexture&) override { return false; }
  CSPTexture get_texture(uint32_t) override { return {}; }
  CSPTextureHandle get_texture_handle(uint32_t) override { return {}; }
};
