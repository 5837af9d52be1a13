#include <GL/gl.h>

#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "tests/support/gl_mesh_draw_fixture.h"

namespace {

using MeshVertexColoursGLTest = GlMeshDrawFixture;

}  // namespace

// Stream colours are R G B A; the builder stores them B G R A, the layout
// the back end declares its colour arrays in.
TEST_F(MeshVertexColoursGLTest, RedMeshBuildsBgraBytesAndDrawsRed) {
  // A triangle over the whole 64 x 64 window in GUI pixels.
  Mesh mesh;
  PolyArray* p = mesh.add_surface_with_polyarray();
  p->primitive_type = PolyArray::PRIM_TRIANGLES;
  auto positions = p->positions();
  auto colours = p->colors(0);
  for (const Vector3D& v : {Vector3D(0, 0, 0), Vector3D(128, 0, 0), Vector3D(0, 128, 0)}) {
    positions->push_back(v);
    colours->push_back(RGBA_Color(255, 0, 0, 255));
  }
  mesh.create_renderable();
  ASSERT_NE(mesh.get_renderable(0), nullptr);
  GeometryChunk& chunk = *mesh.get_renderable(0)->chunk;
  EXPECT_EQ(chunk.stream_kind, 1u);
  ASSERT_TRUE(chunk.vertex_buffer);
  uint32_t size = 0;
  std::unique_ptr<uint8_t[]> bytes = chunk.vertex_buffer->read_back(size);
  ASSERT_EQ(size, 3u * 32);
  for (uint32_t v = 0; v < 3; ++v) {
    const uint8_t* colour = bytes.get() + v * 32 + 12;
    EXPECT_EQ(std::vector<uint8_t>(colour, colour + 4), (std::vector<uint8_t>{0, 0, 0xFF, 0xFF}));
  }

  ASSERT_NO_FATAL_FAILURE(draw_triangles(chunk, 3));
  unsigned char centre[4] = {};
  glReadBuffer(GL_BACK);
  glReadPixels(32, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, centre);
  EXPECT_EQ(centre[0], 255);
  EXPECT_EQ(centre[1], 0);
  EXPECT_EQ(centre[2], 0);
  EXPECT_EQ(renderer->check_gl_error(__FILE__, __LINE__), static_cast<GLenum>(GL_NO_ERROR));
}
