/*
 * Builds a box mesh of six separately textured faces, one surface per face in the order of the
 * corner table. Construction has to come first, since setting textures only writes ids into
 * surfaces that exist.
 */
#include "game_engine/environment/weather/sky_box.h"

#include "core_engine/graphics/engine3d/mesh/poly_array.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/math/vector2d.h"
#include "game_engine/environment/weather/sky_constants.h"

namespace {

namespace sc = sky_constants;

// Strip order of a face's four corners, and their texture coordinates.
constexpr int kStripCorner[4] = {0, 1, 3, 2};
constexpr float kStripUV[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};

}  // namespace

SkyBox::SkyBox() : SkyBox("Default SkyBox") {}

SkyBox::SkyBox(const std::string& sky_name) : SkyBase(sky_name) {
  construct();
}

SkyBox::~SkyBox() = default;

void SkyBox::construct() {
  mesh = CountedPtr<Mesh>::adopt(new Mesh());
  for (int face = 0; face < sc::kBoxFaces; ++face) {
    PolyArray* poly = mesh->add_surface_with_polyarray();
    Surface* surface = mesh->get_surface(static_cast<uint32_t>(face));
    poly->primitive_type = sc::kBoxPrimitive;
    auto positions = poly->positions();
    auto uv = poly->texcoords(0);
    for (int k = 0; k < 4; ++k) {
      // For face 1 and k = 2 this picks corner 4 + 3 = 7, (1, 1, -1), scaled to (500, 500, -500),
      // with texture coordinates (0, 1).
      positions->push_back(sc::kBoxCorners[4 * face + kStripCorner[k]] * sc::kBoxScale);
      uv->push_back(Vector2D(kStripUV[k][0], kStripUV[k][1]));
    }
    surface->add_texture_slot(0, 0, 0);
  }
  set_update_interval(0);
}

void SkyBox::set_textures(int32_t t1, int32_t t2, int32_t t3, int32_t t4, int32_t t5, int32_t t6) {
  texture_ids = {t1, t2, t3, t4, t5, t6};
  // Indexed by surface, so the +z face takes t5, the +y face t4 and the -y face t1.
  const int32_t per_surface[6] = {t5, t6, t2, t3, t4, t1};
  for (uint32_t i = 0; i < 6; ++i) {
    Surface* surface = mesh ? mesh->get_surface(i) : nullptr;
    if (surface) surface->set_texture_id(0, per_surface[i]);
  }
}
