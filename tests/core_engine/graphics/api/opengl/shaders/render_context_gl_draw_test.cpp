#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/render_pass_gl.h"
#include "core_engine/graphics/api/opengl/render_target_gl.h"
#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/api/opengl/shaders/material_gl.h"
#include "core_engine/graphics/api/opengl/shaders/render_context_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl.h"
#include "core_engine/graphics/engine3d/render_lists/custom_render_list.h"
#include "core_engine/graphics/engine3d/render_lists/frame_state.h"
#include "core_engine/graphics/engine3d/renderer/render_pass_description.h"
#include "core_engine/graphics/engine3d/renderizer/camera.h"
#include "core_engine/graphics/engine3d/renderizer/custom_render_instance.h"
#include "core_engine/graphics/engine3d/renderizer/geometry_chunk.h"
#include "core_engine/graphics/engine3d/renderizer/instance_render_state.h"
#include "core_engine/graphics/engine3d/renderizer/render_operation.h"
#include "core_engine/graphics/engine3d/resources/index_buffer.h"
#include "core_engine/graphics/engine3d/resources/stream_info.h"
#include "core_engine/graphics/engine3d/resources/vertex_buffer.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"

namespace {

const char kVertex[] = "void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }\n";
const char kFragment[] =
    "uniform vec4 MaterialColor;\nvoid main() { gl_FragColor = MaterialColor; }\n";
const char kFlat[] =
    "property vec4 MaterialColor\n{\nvalue = 0, 1, 0, 1\n}\n"
    "technique Forward\n{\npass\n{\nvertex_shader = v\nfragment_shader = c\n}\n}\n";

// Position, normal, texture coordinates: vertex kind 2.
struct Vertex {
  float x, y, z;
  float n[3];
  float t[2];
};
static_assert(sizeof(Vertex) == 32);

using Pixel = std::array<int, 4>;

// One draw record of a square over (x0, y0) to (x1, y1) in world units,
// indexed or as plain triangles.
struct StaticRecord {
  CountedPtr<RenderOperation> operation = CountedPtr<RenderOperation>::adopt(new RenderOperation());
  CountedPtr<GeometryChunk> chunk =
      CountedPtr<GeometryChunk>::adopt(new GeometryChunk(GeometryChunk::PRIM_TRIANGLES, nullptr));
  CountedPtr<CustomRenderInstance> record =
      CountedPtr<CustomRenderInstance>::adopt(new CustomRenderInstance(0, 0));
};

class RenderContextGLDrawTest : public OpenRendererTest {
 protected:
  void SetUp() override {
    OpenRendererTest::SetUp();
    ASSERT_NE(open(64, 64), nullptr);
    write_shader_file("v.vert", kVertex);
    write_shader_file("c.frag", kFragment);
    write_shader_file("flat.gl", kFlat);
    context = static_cast<RenderContextGL*>(renderer->get_draw_context());
    ASSERT_NE(context, nullptr);
    CountedPtr<IShader> made = renderer->new_shader();
    shader = CountedPtr<ShaderGL>(dynamic_cast<ShaderGL*>(made.get()));
    ASSERT_TRUE(shader && shader->load("flat"));
    material = CountedPtr<MaterialGL>::adopt(new MaterialGL());
    ASSERT_TRUE(material->initialize("flat", CountedPtr<IShader>(shader.get())));
    scene = add_color_target("scene", 64, 64);
    ASSERT_TRUE(scene);
    main_camera = CountedPtr<Camera>::adopt(new Camera());
    main_camera->set_matrices(IDENTITY, IDENTITY);
    frame = CountedPtr<FrameState>::adopt(new FrameState());
    frame->cameras[0] = main_camera;
  }
  void TearDown() override {
    records.clear();
    material.reset();
    shader.reset();
    scene.reset();
    OpenRendererTest::TearDown();
  }

  CSPRenderPassGL make_pass(const RenderPassDescription& description) {
    CSPRenderPass made = renderer->new_render_pass();
    CSPRenderPassGL pass(dynamic_cast<RenderPassGL*>(made.get()));
    EXPECT_TRUE(pass && pass->init(description, nullptr, -1));
    return pass;
  }
  // A scene pass into "scene" that clears it to black.
  CSPRenderPassGL scene_pass() {
    RenderPassDescription description;
    description.name = "scene";
    description.depth_target = "";
    description.color_targets = {"scene", "none", "none", "none"};
    description.clear_flags = RenderPassDescription::CLEAR_COLOR;
    return make_pass(description);
  }

  StaticRecord& add_square(float x0, float y0, float x1, float y1, bool indexed) {
    StaticRecord& r = records.emplace_back();
    auto at = [](float x, float y) { return Vertex{x, y, 0, {0, 0, 1}, {0, 0}}; };
    std::vector<Vertex> vertices;
    if (indexed) {
      vertices = {at(x0, y0), at(x1, y0), at(x1, y1), at(x0, y1)};
      const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
      CountedPtr<IndexBuffer> ib = renderer->new_index_buffer();
      IndexBufferDesc desc;
      desc.index_count = 6;
      EXPECT_TRUE(ib->init(desc, indices));
      r.chunk->index_buffer = ib;
      r.operation->index_count = 6;
    } else {
      vertices = {at(x0, y0), at(x1, y0), at(x1, y1), at(x0, y0), at(x1, y1), at(x0, y1)};
    }
    CountedPtr<VertexBuffer> vb = renderer->new_vertex_buffer();
    StreamInfo info;
    info.element_size = sizeof(Vertex);
    info.vertex_count = static_cast<uint32_t>(vertices.size());
    info.kind = 2;
    EXPECT_TRUE(vb->init(info, vertices.data(), 0));
    r.chunk->vertex_buffer = vb;
    r.chunk->vertex_count = info.vertex_count;
    r.operation->vertex_count = info.vertex_count;
    r.operation->primitive_count = 2;
    r.operation->material = CountedPtr<IMaterial>(material.get());
    r.record->operation = r.operation.get();
    r.record->chunk = r.chunk.get();
    r.record->state = CountedPtr<InstanceRenderState>::adopt(new InstanceRenderState());
    return r;
  }
  CountedPtr<CustomRenderList> queue_of(std::vector<StaticRecord*> drawn) {
    auto queue = CountedPtr<CustomRenderList>::adopt(new CustomRenderList());
    for (StaticRecord* r : drawn) queue->instances.push_back(r->record.get());
    return queue;
  }
  Pixel scene_pixel(int x, int y) {
    std::vector<uint8_t> pixels = texture_pixels(scene->get_texture(), GL_TEXTURE_2D);
    const size_t at = (static_cast<size_t>(y) * 64 + static_cast<size_t>(x)) * 4;
    return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
  }
  static std::array<GLint, 4> gl_viewport() {
    std::array<GLint, 4> v{};
    glGetIntegerv(GL_VIEWPORT, v.data());
    return v;
  }

  RenderContextGL* context = nullptr;
  CountedPtr<ShaderGL> shader;
  CountedPtr<MaterialGL> material;
  CSPRenderTargetGL scene;
  CountedPtr<Camera> main_camera;
  CountedPtr<FrameState> frame;
  // A deque: records are handed out by reference while more are added.
  std::deque<StaticRecord> records;
};

}  // namespace

TEST_F(RenderContextGLDrawTest, StaticRecordDrawsTheMaterialColourAndCountsOneSurface) {
  for (bool indexed : {true, false}) {
    SCOPED_TRACE(indexed ? "indexed" : "arrays");
    records.clear();
    StaticRecord& square = add_square(-0.5f, -0.5f, 0.5f, 0.5f, indexed);
    CountedPtr<CustomRenderList> queue = queue_of({&square});
    CSPRenderPassGL pass = scene_pass();
    context->begin_frame(frame.get());
    const uint32_t surfaces = renderer->frame_surfaces;
    const uint32_t polygons = renderer->frame_polygons;
    // The renderer's slot hands the queue to the draw context.
    renderer->draw_custom_instances(pass.get(), *queue);
    EXPECT_EQ(renderer->frame_surfaces, surfaces + 1);
    EXPECT_EQ(renderer->frame_polygons, polygons + square.operation->primitive_count);
    EXPECT_EQ(scene_pixel(32, 32), (Pixel{0, 255, 0, 255}));
    // The square covers the middle half only; the pass cleared the rest.
    EXPECT_EQ(scene_pixel(4, 4), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(square.record->state->last_technique, shader->find_technique("Forward"));
  }
}

TEST_F(RenderContextGLDrawTest, RecordsOfOtherKindsOrWithoutMaterialDrawNothing) {
  StaticRecord& other_kind = add_square(-1, -1, 1, 1, true);
  other_kind.record->draw_kind = 7;
  StaticRecord& no_material = add_square(-1, -1, 1, 1, true);
  no_material.operation->material.reset();
  StaticRecord& no_chunk = add_square(-1, -1, 1, 1, true);
  no_chunk.record->chunk = nullptr;
  CountedPtr<CustomRenderList> queue = queue_of({&other_kind, &no_material, &no_chunk});
  CSPRenderPassGL pass = scene_pass();
  context->begin_frame(frame.get());
  const uint32_t surfaces = renderer->frame_surfaces;
  context->execute_queue(*queue, pass.get());
  EXPECT_EQ(renderer->frame_surfaces, surfaces);
  EXPECT_EQ(scene_pixel(32, 32), (Pixel{0, 0, 0, 0}));
}

TEST_F(RenderContextGLDrawTest, SecondBeginPassWithTheSamePassDoesNothing) {
  RenderPassDescription description;
  description.depth_target = "";
  description.color_targets = {"scene", "none", "none", "none"};
  description.clear_flags = RenderPassDescription::CLEAR_COLOR;
  description.clear_color = {1, 0, 0, 1};
  CSPRenderPassGL pass = make_pass(description);
  context->begin_pass(pass.get());
  EXPECT_EQ(context->get_current_pass(), pass.get());
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // Not cleared to red again.
  context->begin_pass(pass.get());
  pass->end();
  EXPECT_EQ(scene_pixel(32, 32), (Pixel{0, 0, 255, 255}));
}

TEST_F(RenderContextGLDrawTest, PassViewportFollowsTheDescription) {
  ASSERT_TRUE(add_color_target("Capture", 16, 16));
  ASSERT_TRUE(add_color_target("Capture1", 16, 16));
  ASSERT_TRUE(add_color_target("small", 16, 16));
  renderer->requested_mode.width = 40;
  renderer->requested_mode.height = 30;
  struct Case {
    std::array<std::string, 4> colors;
    std::array<int32_t, 4> described;
    std::array<GLint, 4> expected;
  };
  const Case cases[] = {
      // Capture passes take the requested render size whatever their target's.
      {{"Capture", "none", "none", "none"}, {0, 0, 0, 0}, {0, 0, 40, 30}},
      {{"small", "Capture", "none", "none"}, {0, 0, 0, 0}, {0, 0, 40, 30}},
      {{"Capture1", "none", "none", "none"}, {0, 0, 0, 0}, {0, 0, 40, 30}},
      // Otherwise the whole target, or the described rectangle measured
      // from the top.
      {{"small", "none", "none", "none"}, {0, 0, 0, 0}, {0, 0, 16, 16}},
      {{"small", "none", "none", "none"}, {8, 4, 2, 3}, {2, 9, 8, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colors[0] + "/" + c.colors[1]);
    RenderPassDescription description;
    description.depth_target = "";
    description.color_targets = c.colors;
    description.viewport = c.described;
    CSPRenderPassGL pass = make_pass(description);
    context->begin_pass(pass.get());
    EXPECT_EQ(gl_viewport(), c.expected);
    pass->end();
  }
}
