/*
 * Draws a mesh in an OpenGL window, packs it into a resource, reads it back and requires the
 * second picture and the GL buffer contents to equal the first. The fixture opens the window,
 * writes the shader files and lends the renderer a material loader for the length of a test.
 * add_quad builds the geometry, and draw turns a mesh into pixels. The read mesh is given the same
 * two material objects as the original, so a difference in the picture comes from the geometry or
 * the render list.
 */
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/gl_ext_loader_arb.h"
#include "core_engine/graphics/api/opengl/index_buffer_gl.h"
#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/api/opengl/vertex_buffer_gl.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/poly_array.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/engine3d/render_lists/custom_render_list.h"
#include "core_engine/graphics/engine3d/render_lists/frame_state.h"
#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"
#include "core_engine/graphics/engine3d/renderizer/camera.h"
#include "core_engine/graphics/engine3d/renderizer/i_material.h"
#include "core_engine/graphics/engine3d/renderizer/render_list.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system_extension/types/3d/resource_mesh_convert.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"
#include "tests/core_engine/graphics/api/opengl/standard_shader_texts.h"
#include "tests/support/folder_material_loader.h"

namespace {

using standard_shader_texts::kBasic;
using standard_shader_texts::kColor;
using standard_shader_texts::kPresent;
using standard_shader_texts::kPresentFragment;
using standard_shader_texts::kPresentVertex;
using standard_shader_texts::kVertex;

// The colour string goes into the shader text as it stands, so it must hold four comma-separated
// numbers: "1, 0, 0, 1" gives an opaque red MaterialColor.
std::string flat_shader(const char* rgba) {
  return std::string("property vec4 MaterialColor\n{\nvalue = ") + rgba + "\n}\n" +
         "technique Forward\n{\npass\n{\nvertex_shader = v\nfragment_shader = c\n"
         "depth_test = false\n}\n}\n";
}

// size must not exceed the buffer's store: the GL call then raises an error instead of copying,
// and the string keeps its zeros. The target is left with buffer 0 bound, not with whatever was
// bound before.
std::string bytes_of(GLenum target, GLuint name, uint32_t size) {
  std::string bytes(size, '\0');
  gl::glBindBufferARB(target, name);
  gl::glGetBufferSubDataARB(target, 0, size, bytes.data());
  gl::glBindBufferARB(target, 0);
  return bytes;
}

// A textured quad per colour, side by side across the window.
void add_quad(Mesh& mesh, float x0, float x1, float y0, float y1, int32_t texture_id) {
  PolyArray* p = mesh.add_surface_with_polyarray();
  // Only the PolyArray was handed back, so its surface is fetched as the last one in the mesh.
  Surface* s = mesh.get_surface(mesh.get_surface_count() - 1);
  s->set_name("quad" + std::to_string(texture_id));
  // The slot matters for the round trip, since the reader drops a surface that has none.
  s->add_texture_slot(0, 1, texture_id);
  p->primitive_type = PolyArray::PRIM_TRIANGLES;
  p->set_texcoord_set_count(1);
  const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  for (const auto& c : corners) {
    p->positions()->push_back(Vector3D(c[0], c[1], 0));
    p->normals()->push_back(Vector3D(0, 0, 1));
    // Each coordinate is 0 at the low edge and 1 at the high one: in the quad from x 0 to 1 and y
    // -0.5 to 0.5, the corner (1, -0.5) gets (1, 0).
    p->texcoords(0)->push_back(Vector2D(c[0] > x0 ? 1.0f : 0.0f, c[1] > y0 ? 1.0f : 0.0f));
  }
  // Triangles 0-1-2 and 0-2-3 share the diagonal between corners 0 and 2 and wind the same way.
  for (uint16_t i : {0, 1, 2, 0, 2, 3}) p->indices()->push_back(i);
}

class MeshPackGLTest : public OpenRendererTest {
 protected:
  void SetUp() override {
    OpenRendererTest::SetUp();
    // A failed ASSERT ends SetUp and skips the test body, but TearDown still runs, hence its check
    // of renderer.
    ASSERT_NE(open(64, 64), nullptr);
    write_shader_file("v.vert", kVertex);
    write_shader_file("c.frag", kColor);
    write_shader_file("pv.vert", kPresentVertex);
    write_shader_file("pf.frag", kPresentFragment);
    write_shader_file("material.present.gl", kPresent);
    write_shader_file("material.basic.gl", kBasic);
    write_shader_file("red.gl", flat_shader("1, 0, 0, 1"));
    write_shader_file("green.gl", flat_shader("0, 1, 0, 1"));
    loader = std::make_unique<FolderMaterialLoader>(*renderer, shader_dir());
    // The renderer gets a plain pointer and the fixture keeps ownership. It is set before the
    // standard materials are created.
    renderer->material_loader = loader.get();
    renderer->create_standard_materials();
    camera = CountedPtr<Camera>::adopt(new Camera());
    // With identity matrices, mesh positions are already clip coordinates: x from -1 to 1 spans
    // the 64 pixel columns.
    camera->set_matrices(IDENTITY, IDENTITY);
  }
  // The renderer's pointer to the loader is cleared before the loader is destroyed, so it never
  // dangles. The loader in turn was built on the renderer, so it goes before the base class tears
  // down.
  void TearDown() override {
    camera.reset();
    if (renderer) renderer->material_loader = nullptr;
    loader.reset();
    OpenRendererTest::TearDown();
  }

  // One frame of `mesh` into the cleared window; every pixel of it.
  std::vector<uint8_t> draw(Mesh& mesh) {
    auto frame = CountedPtr<FrameState>::adopt(new FrameState());
    frame->cameras[0] = camera;
    auto set = CountedPtr<RenderListSet>::adopt(new RenderListSet(frame));
    for (auto& list : set->lists) list->frame_number = renderer->frame_number;
    set->lists[RenderListSet::LIST_SCENE]->add_mesh(mesh, nullptr, IDENTITY, 0, 0, nullptr);
    renderer->get_state_cache()->bind_framebuffer(0);
    glDrawBuffer(GL_BACK);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, 64, 64);
    renderer->render_frame_to(*set);
    EXPECT_EQ(renderer->check_gl_error(__FILE__, __LINE__), static_cast<GLenum>(GL_NO_ERROR));
    std::vector<uint8_t> pixels(64 * 64 * 4);
    glReadBuffer(GL_BACK);
    // Pixels are taken before end_frame, because a buffer swap leaves the back buffer undefined. A
    // row is 64 * 4 = 256 bytes, a multiple of the default pack alignment of 4, so rows follow
    // each other without padding.
    glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    renderer->end_frame();
    return pixels;
  }

  std::unique_ptr<FolderMaterialLoader> loader;
  CountedPtr<Camera> camera;
};

TEST_F(MeshPackGLTest, AReadMeshDrawsFromTheStoredBuffersAsTheOriginalDid) {
  auto original = CountedPtr<Mesh>::adopt(new Mesh());
  // The first quad fills the left half at full height, the second the right half between y -0.5
  // and 0.5, which is rows 16 to 47. The differing shapes make swapped surfaces visible.
  add_quad(*original, -1, 0, -1, 1, 501);
  add_quad(*original, 0, 1, -0.5f, 0.5f, 502);
  const CountedPtr<IMaterial> materials[2] = {loader->create_material("red"),
                                              loader->create_material("green")};
  ASSERT_TRUE(materials[0] && materials[1]);
  for (uint32_t s = 0; s < 2; ++s) original->get_surface(s)->set_material(materials[s]);
  original->create_renderable();
  const std::vector<uint8_t> drawn = draw(*original);
  // Both colours are in the picture.
  EXPECT_EQ(drawn[(32 * 64 + 16) * 4], 255);
  // Row 32, column 48 lies inside the right quad; the + 1 picks the green byte, where the check
  // before it reads the red byte of column 16.
  EXPECT_EQ(drawn[(32 * 64 + 48) * 4 + 1], 255);

  const std::unique_ptr<Resource> packed = ResourceMeshConvert::pack_mesh(*original);
  std::vector<CountedPtr<Mesh>> meshes;
  ResourceMeshConvert::convert_mesh_blob(meshes, *packed);
  ASSERT_EQ(meshes.size(), 1u);
  Mesh& read = *meshes[0];
  ASSERT_EQ(read.get_surface_count(), 2u);
  RenderList* stored = read.get_renderable(0);
  ASSERT_TRUE(stored && (stored->flags & RenderList::FLAG_BLOB));

  // Setting materials must not replace the stored list. If it were built afresh, the equal
  // pictures below would say nothing about the stored buffers.
  for (uint32_t s = 0; s < 2; ++s) read.get_surface(s)->set_material(materials[s]);
  ASSERT_EQ(read.get_renderable(0), stored);
  EXPECT_TRUE(stored->flags & RenderList::FLAG_BLOB);
  EXPECT_EQ(draw(read), drawn);

  // The GL buffers hold what the original's held.
  const GeometryChunk& was = *original->get_renderable(0)->chunk;
  const GeometryChunk& now = *stored->chunk;
  auto* vertices_was = dynamic_cast<VertexBufferGL*>(was.vertex_buffer.get());
  auto* vertices_now = dynamic_cast<VertexBufferGL*>(now.vertex_buffer.get());
  auto* indices_was = dynamic_cast<IndexBufferGL*>(was.index_buffer.get());
  auto* indices_now = dynamic_cast<IndexBufferGL*>(now.index_buffer.get());
  ASSERT_TRUE(vertices_was && vertices_now && indices_was && indices_now);
  // With name 0 there would be no buffer object to read from.
  ASSERT_NE(vertices_now->get_name(), 0u);
  ASSERT_NE(indices_now->get_name(), 0u);
  uint32_t vertex_size = 0;
  uint32_t index_size = 0;
  // Only the sizes are wanted here. The original's size is used for both sides of each comparison,
  // and a vertex size of 0 is ruled out because two empty strings would match.
  vertices_was->read_back(vertex_size);
  indices_was->read_back(index_size);
  ASSERT_GT(vertex_size, 0u);
  EXPECT_EQ(bytes_of(GL_ARRAY_BUFFER, vertices_now->get_name(), vertex_size),
            bytes_of(GL_ARRAY_BUFFER, vertices_was->get_name(), vertex_size));
  EXPECT_EQ(bytes_of(GL_ELEMENT_ARRAY_BUFFER, indices_now->get_name(), index_size),
            bytes_of(GL_ELEMENT_ARRAY_BUFFER, indices_was->get_name(), index_size));
}

}  // namespace
