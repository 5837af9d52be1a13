#pragma once

#include <cstdint>

#include "core_engine/graphics/engine3d/renderizer/custom_renderer.h"

class RenderPass;

namespace Terrain {

class TerrainManager;

// The terrain and water renderer: holds the drawing mode and three switches
// that the terrain manager passes on, and drops its caches whenever one of
// them changes or a new world map arrives. It draws nothing: the regions'
// nodes are drawn by the scene. Registered under its name; the registry
// holds the creator's reference.
class ClipmapsCustomRenderer : public CustomRenderer {
 public:
  static constexpr const char* kName = "ClipmapsCustomRenderer";
  // The mode in which the terrain manager writes the editor highlight.
  static constexpr int32_t kEditorMode = 2;

  // The owner is kept, never called.
  explicit ClipmapsCustomRenderer(TerrainManager* owner);
  ~ClipmapsCustomRenderer() override;
  ClipmapsCustomRenderer(const ClipmapsCustomRenderer&) = delete;
  ClipmapsCustomRenderer& operator=(const ClipmapsCustomRenderer&) = delete;

  TerrainManager* get_owner() const { return owner_; }

  int32_t get_mode() const { return mode_; }
  // A changed mode is stored, reconfigures the renderer and resets the
  // caches; an equal one changes nothing.
  void set_mode(int32_t mode);
  // Each stores a changed value and resets the caches.
  void set_water_enabled(bool on);
  bool is_water_enabled() const { return water_enabled_; }
  void set_wireframe(bool on);
  bool is_wireframe() const { return wireframe_; }
  void set_detail_enabled(bool on);
  bool is_detail_enabled() const { return detail_enabled_; }

  // Drops what was cached of the regions' colours and heights.
  void reset();
  // The world map changed: nothing cached holds any longer.
  void world_map_changed() { reset(); }
  // How often the caches were dropped.
  uint32_t get_reset_count() const { return reset_count_; }
  uint32_t get_configure_count() const { return configure_count_; }

  void render(RenderPass* pass) override;

 private:
  void configure();
  // Stores `value` and resets when it differs.
  void set_switch(bool& field, bool value);

  TerrainManager* owner_;
  int32_t mode_ = 0;
  bool water_enabled_ = true;
  bool wireframe_ = false;
  bool detail_enabled_ = true;
  uint32_t reset_count_ = 0;
  uint32_t configure_count_ = 0;
};

}  // namespace Terrain
