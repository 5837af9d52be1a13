#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "game_engine/environment/weather/sky_base.h"

// The textured box sky: six faces of four corners, each with a texture
// slot that set_textures fills.
class SkyBox : public SkyBase {
 public:
  SkyBox();
  explicit SkyBox(const std::string& sky_name);
  ~SkyBox() override;

  // Six strips around the view; stops the frame timer.
  void construct() override;
  // Surfaces 0 to 5 take t5, t6, t2, t3, t4 and t1 in texture slot 0.
  void set_textures(int32_t t1, int32_t t2, int32_t t3, int32_t t4, int32_t t5, int32_t t6);

  Mesh* get_mesh() const { return mesh.get(); }

  std::array<int32_t, 6> texture_ids{};
  // Opaque black.
  RGBA_Color color{0, 0, 0, 255};

 private:
  CountedPtr<Mesh> mesh;
};
