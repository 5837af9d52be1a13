#pragma once

#include <array>
#include <cstdint>
#include <string>

#include <sigc++/connection.h>

#include "core_engine/graphics/engine3d/renderer/material_state.h"
#include "core_engine/graphics/types/rgba_color.h"
#include "game_engine/environment/weather/sky_base.h"
#include "game_engine/environment/weather/sky_layer.h"

class RenderListSet;
class SkyBody;

// The dome sky: the dome coloured from the horizon to the zenith, the stars
// and the clouds, three layers whose meshes come from the mesh manager.
// Layers are set up again whenever the renderer's resources are reset.
class SkyDome : public SkyBase {
 public:
  SkyDome();
  explicit SkyDome(const std::string& sky_name);
  ~SkyDome() override;

  // Layers, priorities and meshes asked for; stops the frame timer.
  void construct() override;
  // Bodies of the dome draw at priority 11.
  SkyBody* add_body(const std::string& body_name) override;
  // Nothing while vg_hide_sky is set; with vg_water_lod 1 or more the
  // mirrored drawables go to the sky renderer's second list.
  void render(RenderListSet& lists) override;

  // The dome's colours A, B and C, also the renderer's sky colours.
  void set_bright_horizon_color(const RGBA_Color& color);
  void set_lower_horizon_color(const RGBA_Color& color);
  void set_zenith_color(const RGBA_Color& color);
  void set_clouds_color(const RGBA_Color& color);
  void set_star_color(const RGBA_Color& color);
  // Needs the clouds mesh and its material; a zero id is not set.
  void set_cloud_textures(bool blend, int32_t texture_to_blend, int32_t texture);

  SkyLayer& get_layer(SkyLayer::Kind kind) { return layers[kind]; }

  MaterialState clouds_state;
  bool blend_clouds = false;
  int32_t cloud_texture = 0;
  int32_t cloud_texture_to_blend = 0;

 private:
  std::array<SkyLayer, 3> layers;
  sigc::connection reset_connection;
};
