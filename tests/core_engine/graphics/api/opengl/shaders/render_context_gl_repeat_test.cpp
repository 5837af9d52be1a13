#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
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
#include "core_engine/graphics/engine3d/renderizer/parameter_override.h"
#include "core_engine/graphics/engine3d/renderizer/render_operation.h"
#include "core_engine/graphics/engine3d/resources/index_buffer.h"
#include "core_engine/graphics/engine3d/resources/stream_info.h"
#include "core_engine/graphics/engine3d/resources/vertex_buffer.h"
#include "core_engine/graphics/engine3d/shader_system/material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/vector_material_parameter.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/math/vector4d.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "tests/core_engine/graphics/api/opengl/shaders/draw_context_test_base.h"
#include "tests/core_engine/graphics/api/opengl/square_record.h"

// Records that follow one drawn with the same operation, buffers and
// material, and everything that may differ between such records: each
// must still reach the pixels.
namespace {

const char kVertex[] = "void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }\n";
const char kTint[] =
    "uniform vec4 MaterialColor;\nuniform vec4 OverrideColor;\n"
    "void main() { gl_FragColor = MaterialColor * OverrideColor; }\n";
const char kRed[] = "void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n";
// The material colour times the record's colour; variant 1 draws red.
const char kTintShader[] =
    "property vec4 MaterialColor\n{\nvalue = 0, 1, 1, 1\n}\n"
    "parameter vec4 OverrideColor\n{\n}\n"
    "technique Forward\n{\npass\n{\nvertex_shader = v\nfragment_shader = tint\n}\n}\n"
    "technique ForwardSkinning\n{\npass\n{\nvertex_shader = v\nfragment_shader = red\n}\n}\n";
// Another program, which adds its colour to what is there.
const char kAddShader[] =
    "property vec4 MaterialColor\n{\nvalue = 1, 0, 0, 1\n}\n"
    "parameter vec4 OverrideColor\n{\n}\n"
    "technique Forward\n{\npass\n{\nvertex_shader = v\nfragment_shader = tint\n"
    "blending = true\nsource_blend = one\ndest_blend = one\n}\n}\n";

// The tint shader with alpha writes off.
const char kNoAlphaShader[] =
    "property vec4 MaterialColor\n{\nvalue = 0, 1, 1, 1\n}\n"
    "parameter vec4 OverrideColor\n{\n}\n"
    "technique Forward\n{\npass\n{\nvertex_shader = v\nfragment_shader = tint\n"
    "alpha_write = false\n}\n}\n";

using Pixel = std::array<int, 4>;

constexpr Pixel kBlack = {0, 0, 0, 0};
constexpr Pixel kCyan = {0, 255, 255, 255};
constexpr Pixel kRedPixel = {255, 0, 0, 255};
constexpr Pixel kBlue = {0, 0, 255, 255};
constexpr Pixel kYellow = {255, 255, 0, 255};
constexpr Pixel kWhite = {255, 255, 255, 255};
// Half the cyan over black, alpha blended by itself too.
constexpr Pixel kHalfCyan = {0, 128, 128, 64};

// The operations of one case, over the same buffers: `home` and `other`
// draw the tint material, at the grid's cell (0, 0) and (0, 2); `shared`
// draws home's vertices with a red material of the same program; `added`
// with the additive program; `no_alpha` with the tint that writes no alpha.
enum class Op { home, other, shared, added, no_alpha };

// A record of a case: its operation, the grid cell it is moved to (eight
// pixels a cell) and what it changes of its own state.
struct Drawn {
  Op op;
  int column;
  int row = 0;
  std::function<void(InstanceRenderState&)> change = nullptr;
};

struct Expected {
  int column;
  int row;
  Pixel pixel;
};

struct Case {
  const char* name;
  std::vector<Drawn> drawn;
  std::vector<Expected> expected;
};

void set_colour(InstanceRenderState& state, const Vector4D& colour) {
  state.color = colour;
}

class RenderContextGLRepeatTest : public DrawContextTestBase {
 protected:
  void SetUp() override {
    DrawContextTestBase::SetUp();
    ASSERT_NE(open(64, 64), nullptr);
    write_shader_file("v.vert", kVertex);
    write_shader_file("tint.frag", kTint);
    write_shader_file("red.frag", kRed);
    write_shader_file("tint.gl", kTintShader);
    write_shader_file("add.gl", kAddShader);
    write_shader_file("noalpha.gl", kNoAlphaShader);
    context = static_cast<RenderContextGL*>(renderer->get_draw_context());
    ASSERT_NE(context, nullptr);
    tint = material_of("tint");
    // A second material of the tint shader object: the two share its
    // properties and program.
    shared_red = CountedPtr<MaterialGL>::adopt(new MaterialGL());
    ASSERT_TRUE(shared_red->initialize("tint", CountedPtr<IShader>(loaded.front().get())));
    MaterialParameter::as_kind1(shared_red->get_parameter("MaterialColor"))
        ->set_value(Vector4D(1, 0, 0, 1));
    added = material_of("add");
    no_alpha = material_of("noalpha");
    scene = add_color_target("scene", 64, 64);
    ASSERT_TRUE(scene);
    auto camera = CountedPtr<Camera>::adopt(new Camera());
    camera->set_matrices(IDENTITY, IDENTITY);
    frame = CountedPtr<FrameState>::adopt(new FrameState());
    frame->cameras[0] = camera;
  }
  void TearDown() override {
    records.clear();
    operations.clear();
    chunk.reset();
    tint.reset();
    shared_red.reset();
    added.reset();
    no_alpha.reset();
    scene.reset();
    DrawContextTestBase::TearDown();
  }

  // One chunk holding two squares of a grid cell, the second two rows up,
  // and the operations over them.
  void make_geometry(bool indexed) {
    records.clear();
    operations.clear();
    chunk =
        CountedPtr<GeometryChunk>::adopt(new GeometryChunk(GeometryChunk::PRIM_TRIANGLES, nullptr));
    auto at = [](float x, float y) { return SquareVertex{x, y, 0, {0, 0, 1}, {0, 0}}; };
    std::vector<SquareVertex> vertices;
    for (float y0 : {-1.0f, -0.5f}) {
      const float y1 = y0 + kCell;
      const float x0 = -1.0f;
      const float x1 = x0 + kCell;
      if (indexed) {
        vertices.insert(vertices.end(), {at(x0, y0), at(x1, y0), at(x1, y1), at(x0, y1)});
      } else {
        vertices.insert(vertices.end(),
                        {at(x0, y0), at(x1, y0), at(x1, y1), at(x0, y0), at(x1, y1), at(x0, y1)});
      }
    }
    if (indexed) {
      const uint16_t indices[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
      CountedPtr<IndexBuffer> ib = renderer->new_index_buffer();
      IndexBufferDesc desc;
      desc.index_count = 12;
      ASSERT_TRUE(ib->init(desc, indices));
      chunk->index_buffer = ib;
    }
    CountedPtr<VertexBuffer> vb = renderer->new_vertex_buffer();
    StreamInfo info;
    info.element_size = sizeof(SquareVertex);
    info.vertex_count = static_cast<uint32_t>(vertices.size());
    info.kind = 2;
    ASSERT_TRUE(vb->init(info, vertices.data(), 0));
    chunk->vertex_buffer = vb;
    chunk->vertex_count = info.vertex_count;
    const uint32_t per_square = indexed ? 4 : 6;
    auto operation = [&](uint32_t square, IMaterial* material) {
      auto op = CountedPtr<RenderOperation>::adopt(new RenderOperation());
      op->base_vertex_index = square * per_square;
      op->vertex_count = per_square;
      if (indexed) {
        op->start_index = square * 6;
        op->index_count = 6;
      }
      op->primitive_count = 2;
      op->material = CountedPtr<IMaterial>(material);
      operations.push_back(op);
    };
    operation(0, tint.get());
    operation(1, tint.get());
    operation(0, shared_red.get());
    operation(0, added.get());
    operation(0, no_alpha.get());
  }

  CustomRenderInstance* add_record(const Drawn& d) {
    auto record = CountedPtr<CustomRenderInstance>::adopt(
        new CustomRenderInstance(CustomRenderInstance::DRAW_ORDINARY, 0));
    record->operation = operations[static_cast<size_t>(d.op)].get();
    record->chunk = chunk.get();
    record->state = CountedPtr<InstanceRenderState>::adopt(new InstanceRenderState());
    record->state->world_matrix.set_translation(
        Vector3D(kCell * static_cast<float>(d.column), kCell * static_cast<float>(d.row), 0));
    if (d.change) d.change(*record->state);
    records.push_back(record);
    return record.get();
  }

  // Draws the records as one queue into "scene".
  void draw_queue(const std::vector<CustomRenderInstance*>& drawn) {
    auto queue = CountedPtr<CustomRenderList>::adopt(new CustomRenderList());
    queue->instances = drawn;
    CSPRenderPassGL pass = scene_pass();
    ASSERT_TRUE(pass);
    context->begin_frame(frame.get());
    renderer->draw_custom_instances(pass.get(), *queue);
  }

  // The middle of a grid cell.
  Pixel cell_pixel(int column, int row) {
    std::vector<uint8_t> pixels = texture_pixels(scene->get_texture(), GL_TEXTURE_2D);
    const size_t x = static_cast<size_t>(column) * 8 + 4;
    const size_t y = static_cast<size_t>(row) * 8 + 4;
    const size_t at = (y * 64 + x) * 4;
    return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
  }
  static bool near(const Pixel& a, const Pixel& b) {
    for (size_t i = 0; i < 4; ++i) {
      if (std::abs(a[i] - b[i]) > 2) return false;
    }
    return true;
  }
  static std::string text(const Pixel& p) {
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
           std::to_string(p[3]);
  }

  // A record change queueing an override of the tint's colour.
  std::function<void(InstanceRenderState&)> override_of(const Vector4D& colour) {
    const int32_t index = loaded.front()->find_material_parameter("MaterialColor");
    return [index, colour](InstanceRenderState& state) {
      auto o = CountedPtr<ParameterOverride>::adopt(new ParameterOverride());
      o->kind = ParameterOverride::VECTOR;
      o->parameter_index = index;
      o->count = 1;
      o->vector_value[0] = colour.x;
      o->vector_value[1] = colour.y;
      o->vector_value[2] = colour.z;
      o->vector_value[3] = colour.w;
      state.parameter_overrides.push_back(o);
    };
  }
  // Draws each case's records and compares the cells it names.
  void run_cases(const std::vector<Case>& cases) {
    for (bool indexed : {true, false}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (indexed ? ", indexed" : ", arrays"));
        // Overrides stay on the material: each case starts from its value.
        MaterialParameter::as_kind1(tint->get_parameter("MaterialColor"))
            ->set_value(Vector4D(0, 1, 1, 1));
        make_geometry(indexed);
        std::vector<CustomRenderInstance*> drawn;
        for (const Drawn& d : c.drawn) drawn.push_back(add_record(d));
        const uint32_t surfaces = renderer->frame_surfaces;
        const uint32_t polygons = renderer->frame_polygons;
        draw_queue(drawn);
        EXPECT_EQ(renderer->frame_surfaces, surfaces + drawn.size());
        EXPECT_EQ(renderer->frame_polygons, polygons + 2 * drawn.size());
        for (const Expected& e : c.expected) {
          const Pixel p = cell_pixel(e.column, e.row);
          EXPECT_TRUE(near(p, e.pixel)) << "cell " << e.column << "," << e.row << ": " << text(p)
                                        << ", expected " << text(e.pixel);
        }
      }
    }
  }

  // A grid cell in clip units: eight pixels of 64.
  static constexpr float kCell = 0.25f;

  RenderContextGL* context = nullptr;
  CountedPtr<MaterialGL> tint;
  CountedPtr<MaterialGL> shared_red;
  CountedPtr<MaterialGL> added;
  CountedPtr<MaterialGL> no_alpha;
  CSPRenderTargetGL scene;
  CountedPtr<FrameState> frame;
  CountedPtr<GeometryChunk> chunk;
  std::vector<CountedPtr<RenderOperation>> operations;
  std::vector<CountedPtr<CustomRenderInstance>> records;
};

}  // namespace

TEST_F(RenderContextGLRepeatTest, EachRecordDrawsWhatDiffersFromTheOneBefore) {
  const std::vector<Case> cases = {
      {"same record three times",
       {{Op::home, 0}, {Op::home, 1}, {Op::home, 2}},
       {{0, 0, kCyan}, {1, 0, kCyan}, {2, 0, kCyan}, {3, 0, kBlack}}},
      {"world matrix",
       {{Op::home, 0}, {Op::home, 1, 3}, {Op::home, 2}},
       {{1, 0, kBlack}, {1, 3, kCyan}, {2, 0, kCyan}}},
      {"object colour",
       {{Op::home, 0},
        {Op::home, 1, 0, [](InstanceRenderState& s) { set_colour(s, Vector4D(1, 0, 1, 1)); }},
        {Op::home, 2}},
       {{0, 0, kCyan}, {1, 0, kBlue}, {2, 0, kCyan}}},
      // An override stays on the material: the records after it keep it.
      {"parameter override",
       {{Op::home, 0}, {Op::home, 1, 0, override_of(Vector4D(1, 1, 0, 1))}, {Op::home, 2}},
       {{0, 0, kCyan}, {1, 0, kYellow}, {2, 0, kYellow}}},
      {"technique variant",
       {{Op::home, 0},
        {Op::home, 1, 0, [](InstanceRenderState& s) { s.technique_variant = 1; }},
        {Op::home, 2}},
       {{0, 0, kCyan}, {1, 0, kRedPixel}, {2, 0, kCyan}}},
      {"translucent record",
       {{Op::home, 0},
        {Op::home, 1, 0,
         [](InstanceRenderState& s) {
           set_colour(s, Vector4D(1, 1, 1, 0.5f));
           s.transparent = 1;
         }},
        {Op::home, 2}},
       {{0, 0, kCyan}, {1, 0, kHalfCyan}, {2, 0, kCyan}}},
      {"other square of the same buffers",
       {{Op::home, 0}, {Op::other, 1}, {Op::home, 2}},
       {{1, 0, kBlack}, {1, 2, kCyan}, {2, 0, kCyan}, {2, 2, kBlack}}},
      // The red material writes the program's colour: the tint material
      // after it must write its own again, and keep it when repeated.
      {"other material of the same program",
       {{Op::home, 0}, {Op::shared, 1}, {Op::home, 2}, {Op::home, 3}},
       {{0, 0, kCyan}, {1, 0, kRedPixel}, {2, 0, kCyan}, {3, 0, kCyan}}},
      // Additive red over cyan; then blending must be off again: blue over
      // cyan replaces it.
      {"other program and blending",
       {{Op::home, 0},
        {Op::added, 0},
        {Op::home, 1},
        {Op::home, 1, 0, [](InstanceRenderState& s) { set_colour(s, Vector4D(1, 0, 1, 1)); }}},
       {{0, 0, kWhite}, {1, 0, kBlue}}},
  };
  run_cases(cases);
}

// Records left in place by their matrix, of one colour: nothing is set
// through the state cache between them, so from the third on (the first's
// draw binds its buffers after its pass's states) a record finds the pass's
// states kept from the one before.
TEST_F(RenderContextGLRepeatTest, RecordDrawnOverTheOnesBeforeDrawsWhatDiffers) {
  const std::vector<Case> cases = {
      {"parameter override",
       {{Op::home, 0}, {Op::home, 0}, {Op::home, 0, 0, override_of(Vector4D(1, 1, 0, 1))}},
       {{0, 0, kYellow}}},
      // Half-transparent yellow over cyan, blended.
      {"translucent record",
       {{Op::home, 0},
        {Op::home, 0},
        {Op::home, 0, 0,
         [this](InstanceRenderState& s) {
           override_of(Vector4D(1, 1, 0, 0.5f))(s);
           s.transparent = 1;
         }}},
       {{0, 0, Pixel{128, 255, 128, 191}}}},
      // The pass turns alpha writes off and each end of pass on again: each
      // record must turn them off again.
      {"pass without alpha writes",
       {{Op::no_alpha, 0}, {Op::no_alpha, 0}, {Op::no_alpha, 0}},
       {{0, 0, {0, 255, 255, 0}}}},
  };
  run_cases(cases);
}

// Each record notes the technique it was drawn with, repeated or not.
TEST_F(RenderContextGLRepeatTest, RepeatedRecordsNoteTheirTechnique) {
  make_geometry(true);
  ShaderGL& shader = *loaded.front();
  const int32_t forward = shader.find_technique("Forward");
  const int32_t variant = shader.find_technique("ForwardSkinning");
  ASSERT_NE(forward, variant);
  std::vector<CustomRenderInstance*> drawn;
  for (int i = 0; i < 3; ++i) drawn.push_back(add_record({Op::home, i}));
  drawn[2]->state->technique_variant = 1;
  for (CustomRenderInstance* r : drawn) r->state->last_technique = -1;
  draw_queue(drawn);
  EXPECT_EQ(drawn[0]->state->last_technique, forward);
  EXPECT_EQ(drawn[1]->state->last_technique, forward);
  EXPECT_EQ(drawn[2]->state->last_technique, variant);
}

// A queue starts afresh: a material changed between frames reaches every
// record, the repeated ones too.
TEST_F(RenderContextGLRepeatTest, MaterialChangedBetweenQueuesReachesRepeatedRecords) {
  make_geometry(true);
  std::vector<CustomRenderInstance*> drawn;
  for (int i = 0; i < 3; ++i) drawn.push_back(add_record({Op::home, i}));
  draw_queue(drawn);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cell_pixel(i, 0), kCyan) << i;
  MaterialParameter::as_kind1(tint->get_parameter("MaterialColor"))
      ->set_value(Vector4D(1, 1, 0, 1));
  draw_queue(drawn);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cell_pixel(i, 0), kYellow) << i;
  // Another material of the program drawn outside the queue writes the
  // shared colour: the next queue's records write theirs again.
  std::vector<CustomRenderInstance*> red = {add_record({Op::shared, 4})};
  draw_queue(red);
  EXPECT_EQ(cell_pixel(4, 0), kRedPixel);
  draw_queue(drawn);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cell_pixel(i, 0), kYellow) << i;
}

// Draws handed to the context one by one, outside a queue, never repeat:
// other code may write the program's shared values in between.
TEST_F(RenderContextGLRepeatTest, DrawsOutsideAQueueApplyTheirMaterialEachTime) {
  make_geometry(true);
  CustomRenderInstance* first = add_record({Op::home, 0});
  CustomRenderInstance* second = add_record({Op::home, 1});
  CSPRenderPassGL pass = scene_pass();
  ASSERT_TRUE(pass);
  context->begin_frame(frame.get());
  ASSERT_TRUE(context->begin_pass(pass.get()));
  context->set_pass_globals(pass.get());
  context->set_camera(pass.get(), nullptr, frame->cameras[0].get());
  context->draw_renderable(first->state.get(), first->operation, first->chunk);
  // The red material writes the colour property both materials' program
  // reads.
  shared_red->refresh();
  context->draw_renderable(second->state.get(), second->operation, second->chunk);
  // An empty queue ends the pass and pops the camera.
  auto none = CountedPtr<CustomRenderList>::adopt(new CustomRenderList());
  context->execute_queue(*none, pass.get());
  EXPECT_EQ(cell_pixel(0, 0), kCyan);
  EXPECT_EQ(cell_pixel(1, 0), kCyan);
}
