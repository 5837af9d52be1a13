/*
 * Draws the coloured triangles of the placeholder mesh from its vertex buffer and looks for their
 * table colours in the pixels read back. The mesh needs create_renderable() before its chunk can
 * be drawn, and the pixels are read from the back buffer before any swap.
 */
#include <GL/gl.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh_utils/mesh_utils.h"
#include "core_engine/graphics/engine3d/mesh_utils/procedural_mesh_constants.h"
#include "tests/support/gl_mesh_draw_fixture.h"

namespace {

using PlaceholderMeshGLTest = GlMeshDrawFixture;

// Allows a difference of one per channel, because colours may be rounded on their way through the
// pipeline. Alpha is not compared.
bool is_placeholder_colour(const unsigned char* pixel) {
  for (const auto& c : kPlaceholderColours) {
    if (std::abs(pixel[0] - static_cast<int>(c[0])) <= 1 &&
        std::abs(pixel[1] - static_cast<int>(c[1])) <= 1 &&
        std::abs(pixel[2] - static_cast<int>(c[2])) <= 1)
      return true;
  }
  return false;
}

}  // namespace

TEST_F(PlaceholderMeshGLTest, ColouredTrianglesDrawInTheirTableColours) {
  // Flattened onto the screen plane, centred in the 64 x 64 GUI pixels.
  Matrix4D place;
  place.load_translate(32, 32, 0);
  place.scale(56, 56, 0);
  CountedPtr<Mesh> mesh = MeshUtils::make_placeholder_mesh(place);
  mesh->create_renderable();
  ASSERT_NE(mesh->get_renderable(0), nullptr);
  GeometryChunk& chunk = *mesh->get_renderable(0)->chunk;
  ASSERT_TRUE(chunk.vertex_buffer);

  // The coloured surface comes first in the buffer.
  ASSERT_NO_FATAL_FAILURE(draw_triangles(chunk, kPlaceholderColouredPoints));

  std::vector<unsigned char> pixels(64 * 64 * 4);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  int coloured = 0;
  // Adds one for each matching pixel. The test asks for at least one, not for a certain area or
  // for every colour of the table.
  for (size_t p = 0; p < pixels.size(); p += 4) coloured += is_placeholder_colour(&pixels[p]);
  EXPECT_GT(coloured, 0);
  EXPECT_EQ(renderer->check_gl_error(__FILE__, __LINE__), static_cast<GLenum>(GL_NO_ERROR));
}
