/*
 * Renders small scenes through the OpenGL draw context into a 64 by 64 offscreen target and checks
 * the pixels, shader globals and counters that result. The fixture writes short shader and
 * technique files, loads them through the renderer, and gives each test a green material, an
 * identity camera and a frame that carries it. A typical test builds records over squares, queues
 * them, calls begin_frame and then execute_queue with a pass, and reads the target back. Colours
 * are chosen so that a wrong material, technique, stream or matrix shows up as a different pixel.
 * Tests that depend on how the renderer is made set the fixture's flag first and then call
 * restart().
 */
#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/gl_ext_loader_arb.h"
#include "core_engine/graphics/api/opengl/render_pass_gl.h"
#include "core_engine/graphics/api/opengl/render_target_gl.h"
#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/api/opengl/shaders/material_gl.h"
#include "core_engine/graphics/api/opengl/shaders/render_context_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl_objects.h"
#include "core_engine/graphics/api/opengl/shaders/shader_global_registry.h"
#include "core_engine/graphics/api/opengl/shaders/shader_property_gl.h"
#include "core_engine/graphics/engine3d/custom_renderers/impostor_record.h"
#include "core_engine/graphics/engine3d/custom_renderers/impostors_custom_renderer.h"
#include "core_engine/graphics/engine3d/mesh/bone.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/poly_array.h"
#include "core_engine/graphics/engine3d/mesh/skeleton.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/engine3d/render_lists/custom_render_list.h"
#include "core_engine/graphics/engine3d/render_lists/frame_state.h"
#include "core_engine/graphics/engine3d/renderer/render_pass_description.h"
#include "core_engine/graphics/engine3d/renderizer/camera.h"
#include "core_engine/graphics/engine3d/renderizer/custom_render_instance.h"
#include "core_engine/graphics/engine3d/renderizer/geometry_chunk.h"
#include "core_engine/graphics/engine3d/renderizer/instance_render_state.h"
#include "core_engine/graphics/engine3d/renderizer/instancing_buffer.h"
#include "core_engine/graphics/engine3d/renderizer/light_set.h"
#include "core_engine/graphics/engine3d/renderizer/render_list.h"
#include "core_engine/graphics/engine3d/renderizer/render_operation.h"
#include "core_engine/graphics/engine3d/renderizer/skinner/bone_index_table.h"
#include "core_engine/graphics/engine3d/renderizer/skinner/skinning_constants.h"
#include "core_engine/graphics/engine3d/resources/index_buffer.h"
#include "core_engine/graphics/engine3d/resources/renderables/painting_component.h"
#include "core_engine/graphics/engine3d/resources/stream_info.h"
#include "core_engine/graphics/engine3d/resources/vertex_buffer.h"
#include "core_engine/graphics/engine3d/shader_system/float_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/int_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/texture_material_parameter.h"
#include "core_engine/graphics/engine3d/types/light.h"
#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/math/vector4d.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"
#include "tests/core_engine/graphics/api/opengl/shaders/draw_context_test_base.h"
#include "tests/core_engine/graphics/api/opengl/square_record.h"
#include "tests/support/folder_material_loader.h"

namespace {

using ::testing::FloatNear;
using ::testing::Pointwise;

const char kVertex[] = "void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }\n";
const char kFragment[] =
    "uniform vec4 MaterialColor;\nvoid main() { gl_FragColor = MaterialColor; }\n";
// The default value is green, so (0, 255, 0, 255) in a pixel check means that the material's own
// property reached the fragment shader. The pass names its shaders without extension: v stands for
// the v.vert and c for the c.frag that SetUp writes.
const char kFlat[] =
    "property vec4 MaterialColor\n{\nvalue = 0, 1, 0, 1\n}\n"
    "technique Forward\n{\npass\n{\nvertex_shader = v\nfragment_shader = c\n}\n}\n";

// A bone takes three consecutive vec4 rows, so the 144 entries hold 48 bones and bone 1 starts at
// bones[3]. The fourth component of a row is the translation, which is why p gets w = 1. Just the
// first bone index is read and the weights are ignored, so the vertices used with this shader must
// be bound fully to their first bone.
const char kSkinVertex[] =
    "attribute vec4 SkinIndices;\nuniform vec4 bones[144];\n"
    "void main() {\n"
    "  int b = int(SkinIndices.x) * 3;\n"
    "  vec4 p = vec4(gl_Vertex.xyz, 1.0);\n"
    "  vec4 s = vec4(dot(bones[b], p), dot(bones[b + 1], p), dot(bones[b + 2], p), 1.0);\n"
    "  gl_Position = gl_ModelViewProjectionMatrix * s;\n"
    "}\n";
// These fragment shaders ignore MaterialColor, so their colour tells which technique or fallback
// material was drawn, whatever value the material holds.
const char kRed[] = "void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n";
const char kBlue[] = "void main() { gl_FragColor = vec4(0.0, 0.0, 1.0, 1.0); }\n";
// Plain and skinned techniques of the material's colour.
const char kSkin[] =
    "property vec4 MaterialColor\n{\nvalue = 0, 1, 0, 1\n}\n"
    "parameter vec4[] bones\n{\nsize = 144\n}\n"
    "technique Forward\n{\npass\n{\nvertex_shader = v\nfragment_shader = c\n}\n}\n"
    "technique ForwardSkinning\n{\npass\n{\nvertex_shader = sv\nfragment_shader = c\n}\n}\n";
// The skinned layout without a "bones" parameter.
const char kNoBones[] =
    "property vec4 MaterialColor\n{\nvalue = 0, 1, 0, 1\n}\n"
    "technique Forward\n{\npass\n{\nvertex_shader = v\nfragment_shader = c\n}\n}\n";
// One colour per technique cell: (0, 0, 0) red, (0, 5, 0) blue.
const char kCells[] =
    "parameter vec4[] bones\n{\nsize = 144\n}\n"
    "technique Forward\n{\npass\n{\nvertex_shader = v\nfragment_shader = red\n}\n}\n"
    "technique ForwardSkinning\n{\npass\n{\nvertex_shader = sv\nfragment_shader = c\n}\n}\n"
    "technique ForwardSkinningAtlas\n{\npass\n{\nvertex_shader = sv\n"
    "fragment_shader = blue\n}\n}\n";

// The four vectors become the columns of a mat4, so one instance is the 16 floats of a
// column-major matrix and its translation sits in InstancingData[3]. The instance matrix is
// applied before the model-view-projection matrix.
const char kInstanceVertex[] =
    "uniform vec4 InstancingData[4];\n"
    "void main() {\n"
    "  mat4 m = mat4(InstancingData[0], InstancingData[1], InstancingData[2], InstancingData[3]);\n"
    "  gl_Position = gl_ModelViewProjectionMatrix * (m * gl_Vertex);\n"
    "}\n";
// Instances place copies through the global "InstancingData".
const char kInstanced[] =
    "property vec4 MaterialColor\n{\nvalue = 0, 1, 0, 1\n}\n"
    "parameter vec4[] InstancingData\n{\nsize = 4\n}\n"
    "technique ForwardDrawArray\n{\npass\n{\nvertex_shader = iv\nfragment_shader = c\n}\n}\n";
// Draws red where the fixture's material draws green, so a test can tell that the impostor shader
// was used and not the shader of the material it passed in.
const char kImpostor[] =
    "parameter texture tAlbedo\n{\n}\nparameter texture tNormal\n{\n}\n"
    "technique main\n{\npass\n{\nvertex_shader = v\nfragment_shader = red\n}\n}\n";

// Draws the first painting colour, which the painting component shares.
const char kPaint[] =
    "uniform vec4 PaintingColors[12];\nvoid main() { gl_FragColor = PaintingColors[0]; }\n";
// The parameter size of 12 matches the array length in the fragment shader above, which displays
// just element 0.
const char kArmor[] =
    "parameter vec4[] PaintingColors\n{\nsize = 12\n}\n"
    "technique Forward\n{\npass\n{\nvertex_shader = v\nfragment_shader = paint\n}\n}\n";
// Red again, so that a square drawn with this fallback can't be mistaken for one drawn with the
// green fixture material.
const char kBasic[] =
    "property texture texture_base\n{\n}\n"
    "technique Forward\n{\npass\n{\nvertex_shader = v\nfragment_shader = red\n}\n}\n";

// Applies no matrix: the positions it receives must already be clip coordinates, as those of a
// full-screen quad are.
const char kQuadVertex[] = "void main() { gl_Position = gl_Vertex; }\n";
// The default is blue, a colour the fixture's material does not produce, so a blue target proves
// that this shader's own default value was uploaded.
const char kPostProcess[] =
    "property vec4 MaterialColor\n{\nvalue = 0, 0, 1, 1\n}\n"
    "technique main\n{\npass\n{\nvertex_shader = qv\nfragment_shader = c\n}\n}\n";

// The CPU skinner's vertex, which is also vertex kind 5: position, normal,
// three texture units, bone bytes and weights.
struct SkinVertex {
  // The one member without a default, so a vertex can be written as {{x, y, z}} and still be
  // complete.
  float position[3];
  float normal[3] = {0, 0, 1};
  float uv[2] = {0, 0};
  float unit1[2] = {0, 0};
  float unit2 = 0;
  // With the weights below this binds the vertex wholly to palette entry 1. Entry 0 would hide
  // errors, because the first bone of the test skeleton does not move.
  uint8_t bones[4] = {1, 0, 0, 0};
  float weights[4] = {1, 0, 0, 0};
};
// The vertices are copied and uploaded as raw bytes in steps of kSkinVertexBytes, so padding or a
// changed field would shift the vertices after the first. The fields add up to 11 floats, 4 bytes
// and 4 floats: 44 + 4 + 16 = 64 bytes.
static_assert(sizeof(SkinVertex) == kSkinVertexBytes);

using Pixel = std::array<int, 4>;

using StaticRecord = SquareRecord;

// A mesh whose square sits over the left half of the view, every vertex
// bound to bone 1 of a two-bone skeleton, which moves it one unit right.
struct SkinnedMesh {
  CountedPtr<Mesh> mesh = CountedPtr<Mesh>::adopt(new Mesh());
  CountedPtr<RenderList> list = CountedPtr<RenderList>::adopt(new RenderList());
  CountedPtr<RenderOperation> operation = CountedPtr<RenderOperation>::adopt(new RenderOperation());
  Skeleton* skeleton = nullptr;
  // Holds the references behind the raw pointers that add_record() hands out, so these stay valid
  // as long as the struct does.
  std::deque<CountedPtr<CustomRenderInstance>> records;

  // Makes another record over the same operation and chunk but with its own state, so world
  // matrix, variant and last technique are separate per record. Call it after the list's chunk has
  // been set, as make_skinned() does, because the chunk pointer is copied here and would otherwise
  // stay null.
  CustomRenderInstance* add_record() {
    auto& r = records.emplace_back(CountedPtr<CustomRenderInstance>::adopt(
        new CustomRenderInstance(CustomRenderInstance::DRAW_ORDINARY, 0)));
    r->operation = operation.get();
    r->chunk = list->chunk.get();
    r->state = CountedPtr<InstanceRenderState>::adopt(new InstanceRenderState());
    return r.get();
  }
};

// Holds one renderer setup per test together with helpers that draw a frame and read back pixels,
// globals and uniforms. The helpers assume the 64 by 64 "scene" target made in SetUp.
class RenderContextGLDrawTest : public DrawContextTestBase {
 protected:
  void SetUp() override {
    DrawContextTestBase::SetUp();
    // Must come before open(), because the renderer takes the setting while it is made. Changing
    // hardware_skinning later has no effect until restart() is called.
    vars->set_int_var("vg_enable_hw_skinning", hardware_skinning ? 1 : 0);
    ASSERT_NE(open(64, 64), nullptr);
    // The shader sources go to disk before anything is loaded, under the names the technique texts
    // refer to. Loading "flat" further down already needs flat.gl, v.vert and c.frag.
    write_shader_file("v.vert", kVertex);
    write_shader_file("sv.vert", kSkinVertex);
    write_shader_file("c.frag", kFragment);
    write_shader_file("red.frag", kRed);
    write_shader_file("blue.frag", kBlue);
    write_shader_file("flat.gl", kFlat);
    write_shader_file("skin.gl", kSkin);
    write_shader_file("nobones.gl", kNoBones);
    write_shader_file("cells.gl", kCells);
    write_shader_file("iv.vert", kInstanceVertex);
    write_shader_file("instanced.gl", kInstanced);
    write_shader_file("impostor.basic.gl", kImpostor);
    write_shader_file("qv.vert", kQuadVertex);
    write_shader_file("pp.gl", kPostProcess);
    write_shader_file("paint.frag", kPaint);
    write_shader_file("character.armor.gl", kArmor);
    write_shader_file("material.basic.gl", kBasic);
    context = static_cast<RenderContextGL*>(renderer->get_draw_context());
    ASSERT_NE(context, nullptr);
    CountedPtr<IShader> made = renderer->new_shader();
    // The concrete type is needed because the tests call find_technique, get_program and
    // begin_pass on it. A renderer that made another kind of shader would give null here and fail
    // the assertion on the next line.
    shader = CountedPtr<ShaderGL>(dynamic_cast<ShaderGL*>(made.get()));
    ASSERT_TRUE(shader && shader->load("flat"));
    material = CountedPtr<MaterialGL>::adopt(new MaterialGL());
    ASSERT_TRUE(material->initialize("flat", CountedPtr<IShader>(shader.get())));
    scene = add_color_target("scene", 64, 64);
    ASSERT_TRUE(scene);
    main_camera = CountedPtr<Camera>::adopt(new Camera());
    // With both matrices identity, vertex coordinates are clip coordinates, and a coordinate c
    // lands on pixel (c + 1) * 32. For example -0.5 gives 16, 0 gives 32 and 0.5 gives 48; the
    // pixel positions in the tests are worked out this way.
    main_camera->set_matrices(IDENTITY, IDENTITY);
    frame = CountedPtr<FrameState>::adopt(new FrameState());
    // Slot 0 is the main camera, which passes use when they select no other one.
    frame->cameras[0] = main_camera;
  }
  // Lets go of the fixture's buffers, materials, shader and target before the base class's
  // teardown, so that this fixture does not keep graphics objects alive past it.
  void TearDown() override {
    records.clear();
    skinned.reset();
    material.reset();
    shader.reset();
    scene.reset();
    DrawContextTestBase::TearDown();
  }

  // Makes a square with the fixture's green material and stores it in records. The returned
  // reference stays good while more squares are added, but records.clear() ends it, so loops that
  // clear must fetch a new one.
  StaticRecord& add_square(float x0, float y0, float x1, float y1, bool indexed) {
    return add_square_record(*renderer, records, material.get(), x0, y0, x1, y1, indexed);
  }
  CountedPtr<CustomRenderList> queue_of(std::vector<StaticRecord*> drawn) {
    auto queue = CountedPtr<CustomRenderList>::adopt(new CustomRenderList());
    for (StaticRecord* r : drawn) queue->instances.push_back(r->record.get());
    return queue;
  }
  // Reads the whole texture back and picks one RGBA pixel, with y = 0 as the bottom row. The row
  // length of 64 is fixed, so it suits just the fixture's target: pixel (32, 32) starts at byte
  // (32 * 64 + 32) * 4 = 8320.
  Pixel scene_pixel(int x, int y) {
    std::vector<uint8_t> pixels = texture_pixels(scene->get_texture(), GL_TEXTURE_2D);
    const size_t at = (static_cast<size_t>(y) * 64 + static_cast<size_t>(x)) * 4;
    return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
  }
  // Builds the square, its two-bone skeleton and the draw data, and replaces a mesh made earlier.
  // References and record pointers from a previous call end with it. Skinned, the square appears
  // around pixel (48, 32); unskinned, around (16, 32), which is how the tests tell the two apart.
  SkinnedMesh& make_skinned(const CountedPtr<MaterialGL>& with) {
    skinned = std::make_unique<SkinnedMesh>();
    SkinnedMesh& s = *skinned;
    s.skeleton = s.mesh->create_skeleton(2);
    for (uint32_t i = 0; i < 2; ++i) {
      auto bone = std::make_unique<Bone>();
      bone->set_name("bone" + std::to_string(i));
      bone->set_local_matrix(IDENTITY);
      s.skeleton->add_bone(std::move(bone));
    }
    // The bones are at identity when this runs, and the pose is set afterwards. Bone 1 therefore
    // ends up with a plain move by one unit, without a rest position mixed into it.
    s.skeleton->update_bone_transforms();
    Matrix4D right = IDENTITY;
    right.set_translation(Vector3D(1, 0, 0));
    s.skeleton->get_bone(1)->set_pose_matrix(right);
    s.skeleton->update();

    // The square spans x from -1 to 0 and y from -0.5 to 0.5, which is pixels 0 to 32 across and
    // 16 to 48 up. A move by one unit puts it on pixels 32 to 64 with no overlap.
    const std::vector<SkinVertex> vertices = {
        {{-1, -0.5f, 0}}, {{0, -0.5f, 0}}, {{0, 0.5f, 0}}, {{-1, 0.5f, 0}}};
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    s.list->chunk = CountedPtr<GeometryChunk>::adopt(
        new GeometryChunk(GeometryChunk::PRIM_TRIANGLES, s.mesh.get()));
    GeometryChunk& chunk = *s.list->chunk;
    chunk.vertex_count = 4;
    chunk.stream_kind = 5;
    // The same vertices are kept twice: this copy is what the CPU skinner reads, and the vertex
    // buffer below serves drawing on the GPU. Both have to describe the same square, or the two
    // skinning paths could not be compared.
    chunk.cpu_vertices = std::make_unique<uint8_t[]>(4 * kSkinVertexBytes);
    std::memcpy(chunk.cpu_vertices.get(), vertices.data(), 4 * kSkinVertexBytes);
    CountedPtr<VertexBuffer> vb = renderer->new_vertex_buffer();
    EXPECT_TRUE(vb->init(StreamInfo(5, 4, 0), vertices.data(), 0));
    chunk.vertex_buffer = vb;
    CountedPtr<IndexBuffer> ib = renderer->new_index_buffer();
    IndexBufferDesc desc;
    desc.index_count = 6;
    EXPECT_TRUE(ib->init(desc, indices));
    chunk.index_buffer = ib;
    // The counts have to agree with the chunk's buffers: four vertices, and six indices making two
    // triangles.
    s.operation->vertex_count = 4;
    s.operation->index_count = 6;
    s.operation->primitive_count = 2;
    s.operation->skeleton = s.skeleton;
    s.operation->material = CountedPtr<IMaterial>(with.get());
    s.list->set_operations({s.operation});
    s.mesh->renderables.push_back(s.list);
    return s;
  }
  // Draws the records in one frame into "scene".
  void draw_frame(const std::vector<CustomRenderInstance*>& drawn) {
    // A call is one complete frame. begin_frame comes first because it starts the frame that
    // execute_queue then draws in, so two calls are two frames even with the same records. This
    // matters to the test that counts CPU skinning per frame.
    auto queue = CountedPtr<CustomRenderList>::adopt(new CustomRenderList());
    for (CustomRenderInstance* r : drawn) queue->instances.push_back(r);
    CSPRenderPassGL pass = scene_pass();
    context->begin_frame(frame.get());
    context->execute_queue(*queue, pass.get());
  }
  // `count` floats of a global variable from element `first` on.
  static std::vector<float> global_floats(const char* name, size_t first, size_t count) {
    // Both arguments count floats, not vectors or matrices: (16, 16) on an array of matrices is
    // its second matrix. There is no range check, so first + count must stay within the variable's
    // storage.
    const auto* values = static_cast<const float*>(find_shader_global_record(name)->value());
    return std::vector<float>(values + first, values + first + count);
  }
  static int32_t global_int(const char* name) {
    return MaterialParameter::as_kind4(find_shader_global(name))->get_value();
  }
  static float atlas_flag() {
    return MaterialParameter::as_kind0(find_shader_global("UseAtlasPainting"))->get_value();
  }
  // Element `index` of the program's "bones" uniform.
  static std::array<float, 4> bones_uniform(ShaderGL& shader, int32_t index) {
    // Looks at pass 0 of the "ForwardSkinning" technique, so the shader must have that technique.
    // Uniforms belong to the program, and the value read is whatever the last upload left there.
    const GLhandleARB program = shader.get_program(shader.find_technique("ForwardSkinning"), 0);
    std::array<float, 4> value{};
    const std::string name = "bones[" + std::to_string(index) + "]";
    const GLint location = gl::glGetUniformLocationARB(program, name.c_str());
    EXPECT_GE(location, 0);
    // A negative location means that the linked program has no such active element. The check
    // above then fails and the zeros from the initialisation are returned instead of querying an
    // invalid location.
    if (location >= 0) gl::glGetUniformfvARB(program, location, value.data());
    return value;
  }
  static std::array<GLint, 4> gl_viewport() {
    std::array<GLint, 4> v{};
    glGetIntegerv(GL_VIEWPORT, v.data());
    return v;
  }

  // Not owned: it is taken from the renderer in SetUp and is valid as long as that renderer.
  RenderContextGL* context = nullptr;
  CountedPtr<ShaderGL> shader;
  CountedPtr<MaterialGL> material;
  CSPRenderTargetGL scene;
  CountedPtr<Camera> main_camera;
  CountedPtr<FrameState> frame;
  // A deque: records are handed out by reference while more are added.
  std::deque<StaticRecord> records;
  std::unique_ptr<SkinnedMesh> skinned;
  // vg_enable_hw_skinning when the renderer is made.
  bool hardware_skinning = true;
};

}  // namespace

TEST_F(RenderContextGLDrawTest, StaticRecordDrawsTheMaterialColourAndCountsOneSurface) {
  // Both ways of submitting the same square must give the same picture and the same counts.
  for (bool indexed : {true, false}) {
    SCOPED_TRACE(indexed ? "indexed" : "arrays");
    records.clear();
    StaticRecord& square = add_square(-0.5f, -0.5f, 0.5f, 0.5f, indexed);
    CountedPtr<CustomRenderList> queue = queue_of({&square});
    CSPRenderPassGL pass = scene_pass();
    context->begin_frame(frame.get());
    // The counters are read after begin_frame, so the differences checked below come from the
    // queue alone.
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

// A chunk over a buffer it shares with others draws from its first vertex:
// the record's indices count from 0 there.
TEST_F(RenderContextGLDrawTest, ChunkFirstVertexPicksItsQuadsFromASharedBuffer) {
  // The normal and texture coordinates are fixed because just the position matters here.
  auto at = [](float x, float y) { return SquareVertex{x, y, 0, {0, 0, 1}, {0, 0}}; };
  // Vertices 0 to 3 form the left square and 4 to 7 the right one, both in the same corner order.
  // The same six indices therefore draw either square, depending on the vertex they are counted
  // from.
  const std::vector<SquareVertex> both = {at(-0.9f, -0.5f), at(-0.1f, -0.5f), at(-0.1f, 0.5f),
                                          at(-0.9f, 0.5f),  at(0.1f, -0.5f),  at(0.9f, -0.5f),
                                          at(0.9f, 0.5f),   at(0.1f, 0.5f)};
  const Pixel lit{0, 255, 0, 255}, dark{0, 0, 0, 0};
  for (const uint32_t first : {0u, 4u}) {
    SCOPED_TRACE(first);
    records.clear();
    StaticRecord& square = add_square(-0.9f, -0.5f, -0.1f, 0.5f, true);
    CountedPtr<VertexBuffer> shared = renderer->new_vertex_buffer();
    StreamInfo info;
    info.element_size = sizeof(SquareVertex);
    info.vertex_count = 8;
    info.kind = 2;
    ASSERT_TRUE(shared->init(info, both.data(), 0));
    // Replaces the square's own buffer but keeps its index buffer, whose indices run from 0 to 3.
    // With first_vertex = 4 they reach vertices 4 to 7, which is the right square.
    square.chunk->vertex_buffer = shared;
    square.chunk->vertex_count = 8;
    square.chunk->first_vertex = first;
    draw_frame({square.record.get()});
    // Columns 16 and 48 lie near the middles of the left and the right square. Checking both
    // catches a chunk that draws the wrong square as well as one that draws both.
    EXPECT_EQ(scene_pixel(16, 32), first == 0 ? lit : dark);
    EXPECT_EQ(scene_pixel(48, 32), first == 4 ? lit : dark);
  }
}

// Vertex format 9: position and two texture sets in stream 0, four floats
// (texture unit 2) in stream 1. A chunk over shared buffers reads each
// stream from its own offset.
TEST_F(RenderContextGLDrawTest, ChunkSecondStreamOffsetPicksItsOwnSecondStream) {
  // The colour is taken straight from texture unit 2, which comes from the second stream. The
  // place of the lit pixels thus shows which positions were read, and their colour shows which
  // entries of the second stream went with them.
  write_shader_file("s2v.vert",
                    "void main() {\n  gl_TexCoord[2] = gl_MultiTexCoord2;\n"
                    "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n}\n");
  write_shader_file("s2f.frag", "void main() { gl_FragColor = gl_TexCoord[2]; }\n");
  write_shader_file("second_stream.gl",
                    "property vec4 MaterialColor\n{\nvalue = 0, 1, 0, 1\n}\n"
                    "technique Forward\n{\npass\n{\nvertex_shader = s2v\nfragment_shader = s2f\n"
                    "depth_test = false\n}\n}\n");
  struct Geometry {
    float position[3];
    float unit0[3] = {0, 0, 0};
    float unit1[2] = {0, 0};
  };
  // The size is passed as the stride of the first stream, so it must be the exact 32 bytes of
  // eight floats without padding.
  static_assert(sizeof(Geometry) == 32);
  auto at = [](float x, float y) { return Geometry{{x, y, 0}}; };
  // Left square, then right square.
  const std::vector<Geometry> geometry = {at(-0.9f, -0.5f), at(-0.1f, -0.5f), at(-0.1f, 0.5f),
                                          at(-0.9f, 0.5f),  at(0.1f, -0.5f),  at(0.9f, -0.5f),
                                          at(0.9f, 0.5f),   at(0.1f, 0.5f)};
  // Four red entries, then four blue.
  std::vector<std::array<float, 4>> second(4, {1, 0, 0, 1});
  second.resize(8, {0, 0, 1, 1});
  // Both buffers are of kind 9, but their strides differ: 32 bytes for the geometry and 16 for the
  // colours. That is why the element size is passed in instead of being the same for both.
  auto buffer = [&](const void* data, uint32_t element_size) {
    CountedPtr<VertexBuffer> vb = renderer->new_vertex_buffer();
    StreamInfo info;
    info.element_size = element_size;
    info.vertex_count = 8;
    info.kind = 9;
    EXPECT_TRUE(vb->init(info, data, 0));
    return vb;
  };
  CountedPtr<VertexBuffer> first_stream = buffer(geometry.data(), sizeof(Geometry));
  CountedPtr<VertexBuffer> second_stream = buffer(second.data(), 16);
  CountedPtr<MaterialGL> m = material_of("second_stream");
  struct Case {
    // Both offsets count vertices, not bytes: 4 means the fifth entry in either stream, although
    // that is byte 128 in one and byte 64 in the other.
    uint32_t first_vertex, second_offset;
    int lit_x, dark_x;
    Pixel colour;
  };
  const Pixel red{255, 0, 0, 255}, blue{0, 0, 255, 255};
  // The four combinations separate the two offsets. If the second stream followed first_vertex,
  // the {4, 0} case would come out blue instead of red; if it ignored its own offset, {0, 4} would
  // come out red.
  const Case cases[] = {
      {0, 0, 16, 48, red}, {0, 4, 16, 48, blue}, {4, 4, 48, 16, blue}, {4, 0, 48, 16, red}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first_vertex) + " " + std::to_string(c.second_offset));
    records.clear();
    StaticRecord& square = add_square(-0.9f, -0.5f, -0.1f, 0.5f, true);
    square.operation->material = CountedPtr<IMaterial>(m.get());
    square.chunk->stream_kind = 9;
    square.chunk->vertex_buffer = first_stream;
    square.chunk->extra_buffer = second_stream;
    square.chunk->vertex_count = 4;
    square.chunk->first_vertex = c.first_vertex;
    square.chunk->second_stream_offset = c.second_offset;
    draw_frame({square.record.get()});
    EXPECT_EQ(scene_pixel(c.lit_x, 32), c.colour);
    EXPECT_EQ(scene_pixel(c.dark_x, 32), (Pixel{0, 0, 0, 0}));
  }
}

// Vertex format 1 as particle quads expanded by the vertex shader: four
// vertices at one centre, colour bytes blue first, corner u, v in unit 0,
// size and angle in unit 1. The corners lie as the processor lays them
// (u = 0 on the viewer's right), so the shared quad indices face the viewer.
TEST_F(RenderContextGLDrawTest, FormatOneQuadsExpandBySizeAndAngleInTheShader) {
  // The corner 1 - 2u is +1 for u = 0 and -1 for u = 1. It is scaled and turned in eye space,
  // after the model-view matrix, so the quad faces the viewer. With size 0.5 and angle 0, u = v =
  // 0 lands at (0.5, 0.5), pixel 48 in both directions.
  write_shader_file("expandv.vert",
                    "void main() {\n"
                    "  vec2 corner = vec2(1.0 - gl_MultiTexCoord0.x * 2.0,"
                    " 1.0 - gl_MultiTexCoord0.y * 2.0);\n"
                    "  float s = gl_MultiTexCoord1.x, a = gl_MultiTexCoord1.y;\n"
                    "  vec4 eye = gl_ModelViewMatrix * gl_Vertex;\n"
                    "  eye.xy += mat2(cos(a), sin(a), -sin(a), cos(a)) * corner * s;\n"
                    "  gl_Position = gl_ProjectionMatrix * eye;\n"
                    "  gl_FrontColor = gl_Color;\n}\n");
  write_shader_file("expandf.frag", "void main() { gl_FragColor = gl_Color; }\n");
  write_shader_file(
      "expand.gl",
      "property vec4 MaterialColor\n{\nvalue = 0, 1, 0, 1\n}\n"
      "technique Forward\n{\npass\n{\nvertex_shader = expandv\n"
      "fragment_shader = expandf\nuse_vertex_color = true\ndepth_test = false\n}\n}\n");
  struct QuadVertex {
    float position[3];
    uint8_t bgra[4];
    float u, v;
    float size, angle;
  };
  // The layout has to match the stream format without gaps: 12 bytes of position, 4 of colour, 8
  // for the corner and 8 for size and angle.
  static_assert(sizeof(QuadVertex) == 32);
  CountedPtr<MaterialGL> m = material_of("expand");
  struct Case {
    const char* name;
    float size, angle;
    std::vector<std::array<int, 2>> lit, dark;
  };
  // This is pi / 4. The turned square is the diamond |x| + |y| <= 0.707. Pixel (45, 45) is about
  // 0.42 from the centre in both directions, inside the plain square but outside the diamond,
  // since 0.84 is more than 0.707; pixel (32, 52) is the reverse.
  const float quarter_turn = 0.785398f;
  // Half side 0.5: pixels 16 to 48. Turned by 45 degrees the corners reach
  // 0.707 along the axes and the square's corners stay dark.
  const Case cases[] = {
      {"square", 0.5f, 0.0f, {{32, 32}, {20, 20}, {44, 44}}, {{32, 54}, {10, 32}}},
      {"turned", 0.5f, quarter_turn, {{32, 32}, {32, 52}, {12, 32}}, {{45, 45}, {19, 19}}},
      {"half size", 0.25f, 0.0f, {{32, 32}, {26, 38}}, {{20, 20}, {44, 44}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    records.clear();
    StaticRecord& quad = add_square(-0.5f, -0.5f, 0.5f, 0.5f, true);
    // In this order the corners come out as lower right, lower left, upper right and upper left.
    // The indices 0, 2, 1 and 1, 2, 3 then both run counter-clockwise on the screen; another
    // corner order would need other indices.
    const float corner_u[4] = {0, 1, 0, 1}, corner_v[4] = {1, 1, 0, 0};
    std::vector<QuadVertex> vertices;
    for (int i = 0; i < 4; ++i) {
      // The four vertices share one position, so without the expansion in the shader the quad has
      // no area and nothing is lit. The bytes are blue, green, red, alpha, which makes {0, 0, 255,
      // 255} red; read as RGBA it would be blue.
      vertices.push_back({{0, 0, 0}, {0, 0, 255, 255}, corner_u[i], corner_v[i], c.size, c.angle});
    }
    CountedPtr<VertexBuffer> vb = renderer->new_vertex_buffer();
    ASSERT_TRUE(vb->init(StreamInfo(1, 4, 0), vertices.data(), 0));
    const uint16_t indices[6] = {0, 2, 1, 1, 2, 3};
    CountedPtr<IndexBuffer> ib = renderer->new_index_buffer();
    IndexBufferDesc desc;
    desc.index_count = 6;
    ASSERT_TRUE(ib->init(desc, indices));
    // The stream kind is changed together with the vertex buffer, because it tells the draw how to
    // read the vertices. The square made by add_square is used for its record and operation, while
    // both of its buffers are replaced.
    quad.chunk->stream_kind = 1;
    quad.chunk->vertex_buffer = vb;
    quad.chunk->index_buffer = ib;
    quad.operation->material = CountedPtr<IMaterial>(m.get());
    draw_frame({quad.record.get()});
    for (const auto& [x, y] : c.lit)
      EXPECT_EQ(scene_pixel(x, y), (Pixel{255, 0, 0, 255})) << x << "," << y;
    for (const auto& [x, y] : c.dark)
      EXPECT_EQ(scene_pixel(x, y), (Pixel{0, 0, 0, 0})) << x << "," << y;
  }
}

// Materials of one shader share its program: each draw must leave the
// program with its own material's value, whatever the previous draw left,
// and a value changed between frames must reach the program.
TEST_F(RenderContextGLDrawTest, MaterialsSharingAProgramDrawTheirOwnColoursFrameAfterFrame) {
  // Makes a further material over the fixture's shader, so the two share the linked program and
  // differ just in the value of their own parameter.
  auto coloured = [&](const Vector4D& colour) {
    auto m = CountedPtr<MaterialGL>::adopt(new MaterialGL());
    EXPECT_TRUE(m->initialize("flat", CountedPtr<IShader>(shader.get())));
    MaterialParameter::as_kind1(m->get_parameter("MaterialColor"))->set_value(colour);
    return m;
  };
  CountedPtr<MaterialGL> red = coloured(Vector4D(1, 0, 0, 1));
  CountedPtr<MaterialGL> blue = coloured(Vector4D(0, 0, 1, 1));
  auto square = [&](IMaterial* with, float x0, float y0, float x1, float y1) {
    return add_square_record(*renderer, records, with, x0, y0, x1, y1, true).record.get();
  };
  // Quarter columns red, blue, red; a blue square moved by its world matrix
  // into the last column's top; then the green fixture material at home in
  // the first column's bottom, after the moved one.
  std::vector<CustomRenderInstance*> drawn = {
      square(red.get(), -1, -1, -0.5f, 1), square(blue.get(), -0.5f, -1, 0, 1),
      square(red.get(), 0, -1, 0.5f, 1), square(blue.get(), -1, 0, -0.5f, 1),
      square(material.get(), -1, -1, -0.5f, -0.5f)};
  // Moves the square from x = -1 to -0.5 over to 0.5 to 1, which is pixels 48 to 64. It covers the
  // upper half there, so (56, 48) is lit and (56, 16) below it stays empty.
  drawn[3]->state->world_matrix.set_translation(Vector3D(1.5f, 0, 0));
  draw_frame(drawn);
  // This pixel lies where the blue square would be without its world matrix, so red here shows
  // that the matrix was applied.
  EXPECT_EQ(scene_pixel(8, 40), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(scene_pixel(24, 32), (Pixel{0, 0, 255, 255}));
  EXPECT_EQ(scene_pixel(40, 32), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(scene_pixel(56, 48), (Pixel{0, 0, 255, 255}));
  EXPECT_EQ(scene_pixel(56, 16), (Pixel{0, 0, 0, 0}));
  // The last square has an identity world matrix and is drawn right after the moved one. Green in
  // its home place shows that the previous record's matrix did not carry over.
  EXPECT_EQ(scene_pixel(8, 8), (Pixel{0, 255, 0, 255}));

  // Just the red material changes, so both of its squares must turn yellow while the blue ones
  // keep their colour. A cache that compared values per program but not per material would fail
  // one half of these checks.
  MaterialParameter::as_kind1(red->get_parameter("MaterialColor"))->set_value(Vector4D(1, 1, 0, 1));
  draw_frame(drawn);
  EXPECT_EQ(scene_pixel(8, 40), (Pixel{255, 255, 0, 255}));
  EXPECT_EQ(scene_pixel(24, 32), (Pixel{0, 0, 255, 255}));
  EXPECT_EQ(scene_pixel(40, 32), (Pixel{255, 255, 0, 255}));
  EXPECT_EQ(scene_pixel(56, 48), (Pixel{0, 0, 255, 255}));
}

// Linking a program again resets its uniforms: the material's value must be
// uploaded again though it did not change.
TEST_F(RenderContextGLDrawTest, ProgramLinkedAgainIsGivenTheMaterialColourAgain) {
  // The pass carries a name so that the test can find and relink exactly this program through
  // has_program and link_program.
  write_shader_file("named.gl",
                    "property vec4 MaterialColor\n{\nvalue = 0, 1, 0, 1\n}\n"
                    "technique Forward\n{\npass\n{\nname = relinked\nvertex_shader = v\n"
                    "fragment_shader = c\n}\n}\n");
  CountedPtr<MaterialGL> m = material_of("named");
  // Red differs from the property's green default, so the check also tells whether the material's
  // value was sent again or just the default.
  MaterialParameter::as_kind1(m->get_parameter("MaterialColor"))->set_value(Vector4D(1, 0, 0, 1));
  StaticRecord& square = add_square(-1, -1, 1, 1, true);
  square.operation->material = CountedPtr<IMaterial>(m.get());
  draw_frame({square.record.get()});
  ASSERT_EQ(scene_pixel(32, 32), (Pixel{255, 0, 0, 255}));
  ASSERT_TRUE(has_program("relinked"));
  // The material still holds the value it sent before, while the program's uniform is back at
  // zero. A draw that skipped the upload as unchanged would leave the pixel black instead of red.
  ASSERT_TRUE(link_program("relinked"));
  draw_frame({square.record.get()});
  EXPECT_EQ(scene_pixel(32, 32), (Pixel{255, 0, 0, 255}));
}

TEST_F(RenderContextGLDrawTest, RecordsOfOtherKindsOrWithoutMaterialDrawNothing) {
  // The three records fill the view and each has a single thing wrong with it, so one that slipped
  // through would light the centre pixel and raise the surface count.
  StaticRecord& other_kind = add_square(-1, -1, 1, 1, true);
  other_kind.record->draw_kind = 7;
  StaticRecord& no_material = add_square(-1, -1, 1, 1, true);
  // This record is skipped because the renderer has no default material here:
  // create_standard_materials has not been called. With one, such a record would be drawn, as the
  // next test shows.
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

TEST_F(RenderContextGLDrawTest, RecordWithoutMaterialDrawsTheRenderersDefaultMaterial) {
  FolderMaterialLoader loader(*renderer, shader_dir());
  // The loader is a local object and the renderer keeps a bare pointer to it, so the pointer is
  // cleared at the end of the test, before the loader is destroyed.
  renderer->material_loader = &loader;
  // Needs the loader in place, because it has to load "material.basic" from the test's shader
  // folder.
  renderer->create_standard_materials();
  ASSERT_TRUE(renderer->get_default_material());
  StaticRecord& square = add_square(-0.5f, -0.5f, 0.5f, 0.5f, true);
  square.operation->material.reset();
  draw_frame({square.record.get()});
  // "material.basic" draws red here.
  EXPECT_EQ(scene_pixel(32, 32), (Pixel{255, 0, 0, 255}));
  renderer->material_loader = nullptr;
}

TEST_F(RenderContextGLDrawTest, EachPaintedObjectDrawsWithItsOwnPaintingColours) {
  FolderMaterialLoader loader(*renderer, shader_dir());
  renderer->material_loader = &loader;
  CountedPtr<IMaterial> armor = loader.create_material("character.armor");
  ASSERT_TRUE(armor);
  // Two objects of one shader, left and right, painted red and blue: the
  // shared parameter holds whichever object is being drawn.
  const std::array<std::array<float, 4>, 2> paints = {{{1, 0, 0, 1}, {0, 0, 1, 1}}};
  // Keeps the render lists alive until the frame has been drawn, since the operations receive a
  // plain pointer to them.
  std::vector<CountedPtr<RenderList>> lists;
  std::vector<CustomRenderInstance*> drawn;
  for (size_t i = 0; i < 2; ++i) {
    StaticRecord& square = add_square(i == 0 ? -1.0f : 0.0f, -1, i == 0 ? 0.0f : 1.0f, 1, true);
    square.operation->material = armor;
    auto painting = CountedPtr<PaintingComponent>::adopt(new PaintingComponent());
    // Sets the colour that the shader reads as PaintingColors[0]. Both squares use one material,
    // so the colours can differ just through the painting component.
    painting->set_color_param(0, 0, paints[i][0], paints[i][1], paints[i][2], paints[i][3]);
    CountedPtr<RenderList>& list =
        lists.emplace_back(CountedPtr<RenderList>::adopt(new RenderList()));
    list->components.push_back(CountedPtr<RenderListComponent>(painting.get()));
    // The way from a drawn record to its colours: operation, owning list, then the painting
    // component among the list's components. Without this link the draw could not tell the two
    // objects apart.
    square.operation->owner_list = list.get();
    drawn.push_back(square.record.get());
  }
  draw_frame(drawn);
  EXPECT_EQ(scene_pixel(16, 32), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(scene_pixel(48, 32), (Pixel{0, 0, 255, 255}));
  renderer->material_loader = nullptr;
}

TEST_F(RenderContextGLDrawTest, SecondDrawRenderableSkinsAnySkeletonAndLeavesTheAtlasFlag) {
  CountedPtr<MaterialGL> skin = material_of("skin");
  SkinnedMesh& s = make_skinned(skin);
  // Static for the first form.
  s.skeleton->skinned = 0;
  CustomRenderInstance* record = s.add_record();
  // Other draws in these tests leave 0 or 1 in this flag. With 0.5 an unchanged flag can be told
  // from one that was written again.
  MaterialParameter::as_kind0(find_shader_global("UseAtlasPainting"))->set_value(0.5f);
  CSPRenderPassGL pass = scene_pass();
  context->begin_frame(frame.get());
  // Performs by hand the steps that otherwise happen inside execute_queue, in the order pass, pass
  // globals, camera, draw. The pass must be running and the camera's matrices in place before the
  // record is drawn directly.
  context->begin_pass(pass.get());
  context->set_pass_globals(pass.get());
  context->set_camera(pass.get(), nullptr, main_camera.get());
  context->draw_renderable_skinned(record->state.get(), record->operation, record->chunk);
  // An empty queue ends the pass and pops the camera.
  auto none = CountedPtr<CustomRenderList>::adopt(new CustomRenderList());
  context->execute_queue(*none, pass.get());
  // The square is on the right, so the skeleton was applied although its skinned flag is 0; this
  // entry point does not ask for the flag.
  EXPECT_EQ(scene_pixel(48, 32), (Pixel{0, 255, 0, 255}));
  EXPECT_EQ(scene_pixel(16, 32), (Pixel{0, 0, 0, 0}));
  EXPECT_EQ(atlas_flag(), 0.5f);
  auto* shader = dynamic_cast<ShaderGL*>(skin->get_shader().get());
  EXPECT_EQ(record->state->last_technique, shader->find_technique("ForwardSkinning"));
}

TEST_F(RenderContextGLDrawTest, BeginFrameTakesFogAndSkyFromTheRenderer) {
  struct Case {
    const char* name;
    float fog_start, fog_end, far_plane;
    float start, end;
  };
  // Fog starting past the far plane starts there and ends at most a margin
  // beyond it.
  const Case cases[] = {{"inside", 50, 300, 1000, 50, 300},
                        {"past far, long", 500, 2000, 400, 400, 500},
                        {"past far, short", 500, 480, 400, 400, 480}};
  // The value comes back as the fourth component of the first sky vector below.
  vars->set_float_var("vg_skydome_bloom", 0.25f);
  vars->set_int_var("vg_enable_fog", 1);
  ASSERT_TRUE(renderer->get_settings().fog_enabled);
  // The alpha of 7 must not show up: the shader global and the fixed-function fog colour both
  // expect 1. The blue byte 51 becomes 51 / 255 = 0.2.
  renderer->fog_color = RGBA_Color(255, 0, 51, 7);
  // The first three colours lose their own alpha in the shader global: its place is taken by the
  // bloom value, the fog start and the fog end. The fourth keeps it, 102 / 255 = 0.4.
  renderer->sky_colors = {RGBA_Color(255, 0, 0, 255), RGBA_Color(0, 255, 0, 255),
                          RGBA_Color(0, 0, 255, 255), RGBA_Color(51, 51, 51, 102)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    renderer->fog_start = c.fog_start;
    renderer->fog_end = c.fog_end;
    // The far plane must be set before begin_frame, which reads it to limit the fog. With a far
    // plane at 400, a range of 500 to 2000 becomes 400 to 500, and 500 to 480 becomes 400 to 480.
    main_camera->set_orthogonal_rh(2, 2, 1, c.far_plane, IDENTITY, nullptr);
    context->begin_frame(frame.get());
    EXPECT_THAT(
        global_floats("FogParameters", 0, 8),
        Pointwise(FloatNear(1e-6f), std::vector<float>{1, 0, 0.2f, 1, c.start, c.end, 0, 0}));
    EXPECT_THAT(
        global_floats("SkyParameters", 0, 16),
        Pointwise(FloatNear(1e-6f), std::vector<float>{1, 0, 0, 0.25f, 0, 1, 0, c.start, 0, 0, 1,
                                                       c.end, 0.2f, 0.2f, 0.2f, 0.4f}));
    // The fixed-function fog state is read back too, because it must agree with the shader global
    // even in the cases where the range was moved.
    GLfloat start = 0, end = 0, color[4] = {};
    GLint mode = 0;
    glGetFloatv(GL_FOG_START, &start);
    glGetFloatv(GL_FOG_END, &end);
    glGetFloatv(GL_FOG_COLOR, color);
    glGetIntegerv(GL_FOG_MODE, &mode);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(end, c.end);
    EXPECT_EQ(mode, GL_LINEAR);
    // The fog itself is opaque.
    EXPECT_FLOAT_EQ(color[3], 1.0f);
  }
}

TEST_F(RenderContextGLDrawTest, SetCameraGivesTheRendererItsViewWithTheWorldOffsetUndone) {
  Matrix4D view = IDENTITY;
  view.set_translation(Vector3D(1, 2, 3));
  Matrix4D projection = IDENTITY;
  // The scales differ per axis, so a transposed, swapped or leftover projection cannot pass the
  // comparison at the end.
  projection.load_scale(0.5f, 0.25f, 1);
  main_camera->set_matrices(projection, view);
  main_camera->world_offset_x = 10;
  main_camera->world_offset_z = 20;
  StaticRecord& square = add_square(-0.5f, -0.5f, 0.5f, 0.5f, true);
  draw_frame({square.record.get()});
  // Objects are moved by the negated offset; the renderer's view moves them
  // back, so together they equal the camera's view of the world point.
  const Vector3D seen = renderer->current_view.transform(Vector3D(5, 0, 5));
  const Vector3D expected = view.transform(Vector3D(15, 0, 25));
  EXPECT_FLOAT_EQ(seen.x, expected.x);
  EXPECT_FLOAT_EQ(seen.y, expected.y);
  EXPECT_FLOAT_EQ(seen.z, expected.z);
  EXPECT_EQ(std::vector<float>(renderer->current_projection.m, renderer->current_projection.m + 16),
            std::vector<float>(projection.m, projection.m + 16));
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
  // Paints the target blue behind the pass's back. The pass would clear to red, so blue at the end
  // shows that the repeated begin_pass did not run the clear again.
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
  CSPRenderTargetGL small = add_color_target("small", 16, 16);
  ASSERT_TRUE(small);
  // The size differs from the 16 by 16 targets and from the 64 by 64 window, so a viewport taken
  // from the wrong source is recognised.
  renderer->requested_mode.width = 40;
  renderer->requested_mode.height = 30;
  struct Case {
    std::array<std::string, 4> colors;
    // In the order width, height, left, top, with zeros meaning the whole target. The expected
    // value is in OpenGL's order: x, y, width, height.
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
    // The target keeps the rectangle for later passes that read it.
    if (c.colors[0] == "small" && c.colors[1] == "none") {
      const std::array<int32_t, 4>& kept = small->get_viewport();
      EXPECT_EQ(std::vector<GLint>(kept.begin(), kept.end()),
                std::vector<GLint>(c.expected.begin(), c.expected.end()));
    }
    // Ends the pass before the next case, so that one case's pass is not still running when the
    // next one begins.
    pass->end();
  }
}

TEST_F(RenderContextGLDrawTest, SkinnedSquareDrawsAtTheSamePlaceOnTheGpuAndTheCpu) {
  for (bool hardware : {true, false}) {
    SCOPED_TRACE(hardware ? "GPU" : "CPU");
    // The flag is set before restart() because the renderer reads the setting when it is made. The
    // expectation after it confirms that the new renderer took the intended path.
    hardware_skinning = hardware;
    restart();
    EXPECT_EQ(renderer->max_hardware_bones > 0, hardware);
    CountedPtr<MaterialGL> skin = material_of("skin");
    SkinnedMesh& s = make_skinned(skin);
    CustomRenderInstance* record = s.add_record();
    draw_frame({record});
    // Moved from the left half into the right.
    EXPECT_EQ(scene_pixel(48, 32), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(scene_pixel(16, 32), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(atlas_flag(), 1.0f);
    auto* shader = dynamic_cast<ShaderGL*>(skin->get_shader().get());
    // On the CPU path the vertices have already been moved when they are drawn, so the plain
    // technique is right; the skinning technique would move them a second time.
    EXPECT_EQ(record->state->last_technique,
              shader->find_technique(hardware ? "ForwardSkinning" : "Forward"));
    if (hardware) {
      // Bone 1's first row carries the move.
      EXPECT_EQ(bones_uniform(*shader, 3), (std::array<float, 4>{1, 0, 0, 1}));
    }
  }
}

TEST_F(RenderContextGLDrawTest, CpuSkinnedObjectIsSkinnedOncePerFrame) {
  hardware_skinning = false;
  restart();
  CountedPtr<MaterialGL> skin = material_of("skin");
  SkinnedMesh& s = make_skinned(skin);
  // The three records share one chunk, which is what the skinner works on. They could therefore
  // share one skinned result within a frame.
  std::vector<CustomRenderInstance*> three = {s.add_record(), s.add_record(), s.add_record()};
  // Each skin appends the chunk's vertices to the skinning buffer.
  draw_frame({three[0]});
  const uint32_t first = s.list->chunk->skin_offset;
  draw_frame(three);
  const uint32_t second = s.list->chunk->skin_offset;
  draw_frame({three[0]});
  // The second frame draws three records and still adds just four vertices; skinning per record
  // would have added 12. The third frame adds four again, so the result is not carried over to a
  // new frame.
  EXPECT_EQ(second - first, 4u);
  EXPECT_EQ(s.list->chunk->skin_offset - second, 4u);
  EXPECT_EQ(atlas_flag(), 1.0f);
  EXPECT_EQ(scene_pixel(48, 32), (Pixel{0, 255, 0, 255}));
}

TEST_F(RenderContextGLDrawTest, UnskinnedRecordsDrawWhereTheirVerticesAre) {
  struct Case {
    const char* name;
    const char* shader;
    bool skinned_flag;
    float atlas;
  };
  // The skinned flag clear: static, no palette. No "bones" parameter: drawn
  // unskinned though the flag is set.
  const Case cases[] = {{"flag clear", "skin", false, 0.0f}, {"no bones", "nobones", true, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case with newly made programs, so the bones uniform still has its initial zeros
    // unless the case uploads a palette.
    restart();
    CountedPtr<MaterialGL> m = material_of(c.shader);
    SkinnedMesh& s = make_skinned(m);
    s.skeleton->skinned = c.skinned_flag ? 1 : 0;
    draw_frame({s.add_record()});
    EXPECT_EQ(scene_pixel(16, 32), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(scene_pixel(48, 32), (Pixel{0, 0, 0, 0}));
    // The atlas flag follows the skeleton's skinned flag and not the technique that was drawn: it
    // is 1 in the second case even though that square is drawn unskinned.
    EXPECT_EQ(atlas_flag(), c.atlas);
    auto* shader = dynamic_cast<ShaderGL*>(m->get_shader().get());
    // The "nobones" shader has no skinning technique, and asking for its program would make no
    // sense. A negative index stands for a technique that was not found.
    if (shader->find_technique("ForwardSkinning") >= 0) {
      EXPECT_EQ(bones_uniform(*shader, 3), (std::array<float, 4>{0, 0, 0, 0}));
    }
  }
}

TEST_F(RenderContextGLDrawTest, VariantFiveDrawsTheStaticCellUnlessSkinnedOnTheGpu) {
  struct Case {
    const char* name;
    bool skinned_flag;
    Pixel expected;
  };
  const Case cases[] = {{"static", false, {255, 0, 0, 255}},
                        {"GPU-skinned", true, {0, 0, 255, 255}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    CountedPtr<MaterialGL> m = material_of("cells");
    SkinnedMesh& s = make_skinned(m);
    s.skeleton->skinned = c.skinned_flag ? 1 : 0;
    CustomRenderInstance* record = s.add_record();
    // Variant 5 selects the atlas technique, which draws blue, if the record is skinned on the
    // GPU. For static geometry the plain technique is used instead, which draws red.
    record->state->technique_variant = 5;
    draw_frame({record});
    // Static geometry stays on the left; skinned moves right.
    EXPECT_EQ(scene_pixel(c.skinned_flag ? 48 : 16, 32), c.expected);
  }
}

TEST_F(RenderContextGLDrawTest, BoneRemapTableChoosesThePaletteBones) {
  struct Case {
    const char* name;
    // Position in the table is the bone byte of the vertex, and the entry is the skeleton's bone.
    // With {1, 0} byte 1 leads to bone 0, which does not move, so the square stays at column 16;
    // with {0, 1} it leads to bone 1 and the square moves to column 48.
    std::vector<uint8_t> table;
    int drawn_x;
  };
  // Vertices name bone byte 1; a byte naming no skeleton bone (mesh data)
  // uploads identity rows.
  const Case cases[] = {{"to bone 1", {0, 1}, 48}, {"to bone 0", {1, 0}, 16}, {"past", {0, 9}, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    CountedPtr<MaterialGL> skin = material_of("skin");
    SkinnedMesh& s = make_skinned(skin);
    s.operation->bone_palette = CountedPtr<IManagedObject>::adopt(new BoneIndexTable(c.table));
    draw_frame({s.add_record()});
    EXPECT_EQ(scene_pixel(c.drawn_x, 32), (Pixel{0, 255, 0, 255}));
    // The mirrored column, 16 for 48 and the other way round, must stay empty, so the square is in
    // exactly one of the two places.
    EXPECT_EQ(scene_pixel(64 - c.drawn_x, 32), (Pixel{0, 0, 0, 0}));
  }
}

TEST_F(RenderContextGLDrawTest, RecordTheCpuSkinnerCannotSkinIsNotDrawn) {
  hardware_skinning = false;
  restart();
  CountedPtr<MaterialGL> skin = material_of("skin");
  SkinnedMesh& s = make_skinned(skin);
  // Nothing to skin from: the skinner answers false.
  s.list->chunk->cpu_vertices.reset();
  const uint32_t surfaces = renderer->frame_surfaces;
  draw_frame({s.add_record()});
  EXPECT_EQ(renderer->frame_surfaces, surfaces);
  EXPECT_EQ(scene_pixel(16, 32), (Pixel{0, 0, 0, 0}));
  EXPECT_EQ(scene_pixel(48, 32), (Pixel{0, 0, 0, 0}));
}

TEST_F(RenderContextGLDrawTest, PointLightsFillTheSlotsOfTheirListPlaces) {
  // Other lights 0 to 3 at x = 10, 11, 12, 13 with radius 20 to 23.
  std::vector<Light> lights(4);
  frame->lights = CountedPtr<LightSet>::adopt(new LightSet());
  for (size_t i = 0; i < lights.size(); ++i) {
    lights[i].set_type(Light::POINT);
    lights[i].set_position(Vector3D(10.0f + static_cast<float>(i), 1, 2));
    lights[i].range_end = 20.0f + static_cast<float>(i);
    lights[i].set_second_color(0.5f, 0.25f, 0, 1);
    // Puts the lights among the other lights and leaves the primary ones empty. In an index list
    // the numbers 0 and 1 stand for global lights, so the light at position k here has index k +
    // 2.
    frame->lights->other_lights.push_back({IDENTITY, &lights[i], 0});
  }
  struct Case {
    const char* name;
    // Index 5 means other light 5 - 2 = 3, at x = 13 with radius 23. Its slot is its place in the
    // list and not its index: third in {0, 1, 5} gives slot 2, first in {5, 40} gives slot 0.
    std::vector<uint32_t> indices;
    size_t filled_slot;
  };
  // Global lights (0 and 1) and indices past the lights (scene data) leave
  // their slots empty.
  const Case cases[] = {{"globals first", {0, 1, 5}, 2}, {"past the list", {5, 40}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    context->begin_frame(frame.get());
    LightIndexList list;
    for (uint32_t i : c.indices) list.add(i);
    context->set_point_lights(list);
    // Forty floats are ten slots of four: position and then radius. The loop checks the empty
    // slots too, so values left over from the previous case would be noticed.
    const std::vector<float> slots = global_floats("PointLight", 0, 40);
    for (size_t k = 0; k < 10; ++k) {
      const std::vector<float> slot(slots.begin() + static_cast<long>(k * 4),
                                    slots.begin() + static_cast<long>(k * 4 + 4));
      const std::vector<float> expected =
          k == c.filled_slot ? std::vector<float>{13, 1, 2, 23} : std::vector<float>{0, 0, 0, 0};
      EXPECT_EQ(slot, expected) << k;
    }
    const std::vector<float> color = global_floats("PointLightColor", c.filled_slot * 4, 4);
    EXPECT_NEAR(color[0], 0.5f, 0.01f);
    EXPECT_NEAR(color[1], 0.25f, 0.01f);
    // The count is that of the filled slots. It is 1 in both cases, even when the filled slot is
    // the third one.
    EXPECT_EQ(global_int("PointLightActiveCount"), 1);
  }
}

TEST_F(RenderContextGLDrawTest, ShadowQueueWritesTheCascadeOfItsPassId) {
  set_shadow_maps(1);
  ASSERT_GE(renderer->shader_model, 3);
  auto shadow_camera = CountedPtr<Camera>::adopt(new Camera());
  Matrix4D projection = IDENTITY;
  // Two unusual entries make the camera's view-projection differ from identity and from the main
  // camera's, so the comparison below cannot succeed by accident.
  projection.m[0] = 0.5f;
  projection.m[14] = 3.0f;
  shadow_camera->set_matrices(projection, IDENTITY);
  struct Case {
    uint32_t pass_id;
    bool written;
  };
  const Case cases[] = {{5, true}, {9, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pass_id);
    restart();
    // Shadow maps are switched on again because restart() has set the renderer up anew.
    set_shadow_maps(1);
    StaticRecord& square = add_square(-1, -1, 1, 1, true);
    CountedPtr<CustomRenderList> queue = queue_of({&square});
    queue->pass_id = c.pass_id;
    queue->camera = shadow_camera;
    CSPRenderPassGL pass = scene_pass();
    context->begin_frame(frame.get());
    // Throws away messages from setup, so that the count of one below covers just the shadow pass.
    logger.take();
    context->shadow_map_pass(*queue, pass.get());
    const std::vector<float> expected(shadow_camera->view_projection.m,
                                      shadow_camera->view_projection.m + 16);
    // Floats 16 to 31 are the second matrix of the array, the cascade that pass id 5 stands for.
    // For pass id 9 this matrix must not be the shadow camera's.
    const std::vector<float> written = global_floats("ShadowMapCascades", 16, 16);
    EXPECT_EQ(written == expected, c.written);
    std::vector<RecordingLogger::Call> logged = logger.take();
    if (c.written) {
      EXPECT_EQ(global_floats("ShadowMapGen", 0, 16), expected);
      EXPECT_EQ(context->get_current_pass(), pass.get());
    } else {
      ASSERT_EQ(logged.size(), 1u);
      EXPECT_EQ(logged[0].message, "Shadow map queue with pass id 9 names no cascade, skipped");
      // Not begun.
      EXPECT_EQ(context->get_current_pass(), nullptr);
    }
  }
}

TEST_F(RenderContextGLDrawTest, QueueTargetDecidesShadowUse) {
  set_shadow_maps(1);
  ASSERT_TRUE(add_color_target("ShadowMap.Depth", 16, 16));
  struct Case {
    const char* target;
    int32_t active;
  };
  // The window, an untargeted queue and the character doll draw without
  // shadows and leave the shadow texture alone.
  const Case cases[] = {{"character_doll", 0}, {"default", 0}, {"", 0}, {"scene", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    TextureMaterialParameter* texture =
        MaterialParameter::as_resource(find_shader_global("ShadowMapTex"));
    // Puts a plain texture id into the global. It is then not a render target, so
    // is_render_target() later tells whether set_camera replaced it with the shadow map.
    texture->set_texture_by_id(7);
    auto queue = CountedPtr<CustomRenderList>::adopt(new CustomRenderList());
    queue->target_name = c.target;
    context->set_camera(nullptr, queue.get(), main_camera.get());
    EXPECT_EQ(global_int("ShadowMapActive"), c.active);
    EXPECT_EQ(texture->is_render_target(), c.active == 1);
    // set_camera leaves the camera's two matrices pushed, and no queue is executed here that would
    // pop them. They are taken off by hand so that the stacks do not grow from case to case.
    renderer->get_state_cache()->pop_matrix(GL_PROJECTION);
    renderer->get_state_cache()->pop_matrix(GL_MODELVIEW);
  }
}

TEST_F(RenderContextGLDrawTest, GlobalLightsBecomeFixedFunctionLightsInViewSpace) {
  Light first;
  // The directions have lengths 2 and 3 while the expected positions have length 1, so the test
  // also covers normalising.
  first.set_direction(0, 0, 2);
  first.set_second_color(0.5f, 0.25f, 1, 1);
  Light second;
  second.set_direction(3, 0, 0);
  LightSet lights;
  lights.primary_lights.push_back({IDENTITY, &first, 0});
  lights.primary_lights.push_back({IDENTITY, &second, 0});
  // Stands for a light left on by earlier drawing. With two global lights, lights 0 and 1 must be
  // on and this one must be turned off.
  glEnable(GL_LIGHT5);
  context->begin_frame(frame.get());
  context->set_global_lights(lights);
  auto light = [](GLenum id, GLenum what) {
    std::array<float, 4> v{};
    glGetLightfv(id, what, v.data());
    return v;
  };
  const std::array<float, 4> positions[2] = {light(GL_LIGHT0, GL_POSITION),
                                             light(GL_LIGHT1, GL_POSITION)};
  // The fourth component 0 marks a directional light. The camera's view is identity, so view space
  // and world space agree and the numbers are the normalised directions.
  const std::array<float, 4> expected[2] = {{0, 0, 1, 0}, {1, 0, 0, 0}};
  for (size_t k = 0; k < 2; ++k) {
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(positions[k][i], expected[k][i], 1e-4f) << k;
  }
  EXPECT_EQ(light(GL_LIGHT0, GL_DIFFUSE), (std::array<float, 4>{0.5f, 0.25f, 1, 0}));
  EXPECT_TRUE(glIsEnabled(GL_LIGHT1));
  EXPECT_FALSE(glIsEnabled(GL_LIGHT2));
  EXPECT_FALSE(glIsEnabled(GL_LIGHT5));
  // Two vectors of four floats: index 2 is the z of the first light and index 4 the x of the
  // second.
  const std::vector<float> directions = global_floats("WorldGlobalLightDirection", 0, 8);
  EXPECT_NEAR(directions[2], 1.0f, 1e-4f);
  EXPECT_NEAR(directions[4], 1.0f, 1e-4f);
}

TEST_F(RenderContextGLDrawTest, ColourWriteOffClosesAlphaOnly) {
  struct Case {
    bool write_off;
    bool output_alpha;
    std::array<GLboolean, 4> mask;
    float alpha;
  };
  // The third case closes the alpha channel and still expects fOutputAlpha to be 1 although
  // output_alpha is false. The colour channels stay open in all three cases.
  const Case cases[] = {{false, false, {1, 1, 1, 1}, 0.0f},
                        {false, true, {1, 1, 1, 1}, 1.0f},
                        {true, false, {1, 1, 1, 0}, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.write_off) + std::to_string(c.output_alpha));
    RenderPassDescription description;
    description.disable_alpha_write = c.write_off;
    description.output_alpha = c.output_alpha;
    CSPRenderPassGL pass = make_pass(description);
    context->set_pass_globals(pass.get());
    std::array<GLboolean, 4> mask{};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask.data());
    EXPECT_EQ(mask, c.mask);
    EXPECT_EQ(global_floats("fOutputAlpha", 0, 1)[0], c.alpha);
  }
}

TEST_F(RenderContextGLDrawTest, InstanceRecordsDrawOneCopyPerMatrix) {
  struct Case {
    uint32_t kind;
    uint16_t count;
    bool hardware_bit;
  };
  // With the hardware-instancing bit set but no bindable uniform buffer
  // (Mesa has none), kind 1 still draws through the batch.
  const Case cases[] = {{CustomRenderInstance::DRAW_HARDWARE_INSTANCED, 3, false},
                        {CustomRenderInstance::DRAW_HARDWARE_INSTANCED, 3, true},
                        {CustomRenderInstance::DRAW_SOFTWARE_INSTANCED, 3, false},
                        {CustomRenderInstance::DRAW_SOFTWARE_INSTANCED, 0, false}};
  // Copies at x = -0.6, 0 and 0.6: pixel columns 12, 32 and 51.
  const float offsets[3] = {-0.6f, 0.0f, 0.6f};
  const int columns[3] = {12, 32, 51};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " x" + std::to_string(c.count) +
                 (c.hardware_bit ? " hardware bit" : ""));
    records.clear();
    ASSERT_EQ(context->get_uniform_buffer(), 0u);
    // The bit is set or cleared explicitly in each case, because the renderer and its caps are
    // kept from one case to the next.
    renderer->caps = c.hardware_bit ? renderer->caps | RenderContextGL::kHardwareInstancingBit
                                    : renderer->caps & ~RenderContextGL::kHardwareInstancingBit;
    CountedPtr<MaterialGL> m = material_of("instanced");
    StaticRecord& square = add_square(-0.1f, -0.1f, 0.1f, 0.1f, true);
    square.operation->material = CountedPtr<IMaterial>(m.get());
    square.record->draw_kind = c.kind;
    auto buffer = CountedPtr<InstancingBuffer>::adopt(new InstancingBuffer());
    for (float x : offsets) {
      Matrix4D place = IDENTITY;
      place.set_translation(Vector3D(x, 0, 0));
      const auto* bytes = reinterpret_cast<const uint8_t*>(place.m);
      // The matrices are stored back to back as 64 bytes each, which is the four vectors per
      // instance that the vertex shader reads.
      buffer->bytes.insert(buffer->bytes.end(), bytes, bytes + sizeof(place.m));
    }
    buffer->capacity = 3;
    square.record->state->instancing_buffer = buffer;
    // The count on the state decides how many copies are drawn, not the size of the buffer. With 0
    // the three matrices are still there, but nothing is drawn and no surface is counted.
    square.record->state->instance_count = c.count;
    const uint32_t surfaces = renderer->frame_surfaces;
    draw_frame({square.record.get()});
    const Pixel expected = c.count > 0 ? Pixel{0, 255, 0, 255} : Pixel{0, 0, 0, 0};
    for (int x : columns) EXPECT_EQ(scene_pixel(x, 32), expected) << x;
    // A column between the first and the second copy; it would be lit if the copies were drawn too
    // wide or in the wrong place.
    EXPECT_EQ(scene_pixel(22, 32), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(renderer->frame_surfaces, surfaces + (c.count > 0 ? 1 : 0));
    if (c.count > 0) {
      auto* shader = dynamic_cast<ShaderGL*>(m->get_shader().get());
      EXPECT_EQ(square.record->state->last_technique, shader->find_technique("ForwardDrawArray"));
    }
  }
}

TEST_F(RenderContextGLDrawTest, DrawImpostorsDrawsTheFirstAndLastOfManyQuads) {
  FolderMaterialLoader loader(*renderer, shader_dir());
  renderer->material_loader = &loader;
  // Vertex kind 3: position, colour, two texture coordinate pairs.
  struct QuadVertex {
    // Twelve bytes of position, four of colour and sixteen of texture coordinates. The assertion
    // keeps the size at 32 because the vertices are handed over as plain memory.
    float x, y, z;
    uint8_t color[4];
    float uv[4];
  };
  static_assert(sizeof(QuadVertex) == 32);
  // This makes 1400 * 6 = 8400 vertices. The first and the last quad are the visible ones, so a
  // draw that stopped early would leave the upper right corner dark.
  constexpr uint16_t kQuads = 1400;
  // Quad 0 over the lower left corner, the last over the upper right; the
  // others have no area.
  std::vector<QuadVertex> vertices(size_t{kQuads} * 6, QuadVertex{0, 0, 0, {0, 0, 0, 0}, {}});
  // Writes a quad as two separate triangles without indices, both counter-clockwise, which is why
  // the corners (x0, y0) and (x1, y1) appear twice.
  auto put = [&](size_t quad, float x0, float y0, float x1, float y1) {
    const float corners[6][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y0}, {x1, y1}, {x0, y1}};
    for (size_t v = 0; v < 6; ++v) {
      vertices[quad * 6 + v].x = corners[v][0];
      vertices[quad * 6 + v].y = corners[v][1];
    }
  };
  put(0, -1, -1, -0.5f, -0.5f);
  put(kQuads - 1, 0.5f, 0.5f, 1, 1);
  auto mesh = CountedPtr<Mesh>::adopt(new Mesh());
  struct Case {
    const char* name;
    bool with_material;
  };
  const Case cases[] = {{"material", true}, {"null material", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSPRenderPassGL pass = scene_pass();
    context->begin_pass(pass.get());
    // Drawn with the matrices of the pass's camera.
    context->set_camera(nullptr, nullptr, main_camera.get());
    renderer->draw_impostors(c.with_material ? material.get() : nullptr, *mesh, vertices.data(),
                             kQuads);
    // Balances the matrices that set_camera pushed, as there is no queue in this test to do it.
    renderer->get_state_cache()->pop_matrix(GL_PROJECTION);
    renderer->get_state_cache()->pop_matrix(GL_MODELVIEW);
    pass->end();
    // Red comes from the impostor shader, while the material passed in would draw green by itself.
    // With a null material nothing is drawn at all.
    const Pixel expected = c.with_material ? Pixel{255, 0, 0, 255} : Pixel{0, 0, 0, 0};
    EXPECT_EQ(scene_pixel(4, 4), expected);
    EXPECT_EQ(scene_pixel(60, 60), expected);
    EXPECT_EQ(scene_pixel(32, 32), (Pixel{0, 0, 0, 0}));
  }
  renderer->material_loader = nullptr;
}

TEST_F(RenderContextGLDrawTest, ImpostorRecordOfAQueueDrawsItsMeshsQuads) {
  FolderMaterialLoader loader(*renderer, shader_dir());
  renderer->material_loader = &loader;
  // The registry takes the creator's reference.
  auto* impostors = new ImpostorsCustomRenderer();
  auto mesh = CountedPtr<Mesh>::adopt(new Mesh());
  auto list = CountedPtr<RenderList>::adopt(new RenderList());
  // An empty chunk is enough, because the quads come from the impostor records added below and not
  // from the mesh's own geometry.
  list->chunk = CountedPtr<GeometryChunk>::adopt(new GeometryChunk(0, nullptr));
  auto operation = CountedPtr<RenderOperation>::adopt(new RenderOperation());
  operation->material = CountedPtr<IMaterial>(material.get());
  list->set_operations({operation});
  mesh->renderables.push_back(list);
  impostors->add_impostor(*mesh, ImpostorRecord{{0, 0, 0}, 0, 1, 1, 1});
  impostors->add_impostor(*mesh, ImpostorRecord{{1, 0, 0}, 0, 1, 1, 1});
  CSPRenderPassGL pass = scene_pass();
  context->begin_frame(frame.get());
  const uint32_t polygons = renderer->frame_polygons;
  // The custom renderer hands its queue of one kind-11 record to the
  // renderer, whose draw context calls the record's own draw.
  impostors->render(pass.get());
  // Two impostors are two quads of two triangles each, which makes 4 polygons.
  EXPECT_EQ(renderer->frame_polygons, polygons + 4);
  impostors->end_frame();
  renderer->material_loader = nullptr;
}

TEST_F(RenderContextGLDrawTest, PostProcessPassDrawsTheQuadWithThePassShader) {
  CountedPtr<MaterialGL> m = material_of("pp");
  RenderPassDescription description;
  description.usage = POST_PROCESS;
  description.depth_target = "";
  description.color_targets = {"scene", "none", "none", "none"};
  description.technique = "main";
  CSPRenderPass made = renderer->new_render_pass();
  CSPRenderPassGL pass(dynamic_cast<RenderPassGL*>(made.get()));
  // Initialised here and not through make_pass, because a post-process pass is given a shader of
  // its own. The material serves just to load that shader.
  ASSERT_TRUE(pass && pass->init(description, m->get_shader().get(), -1));
  context->begin_frame(frame.get());
  context->post_process_pass(pass.get());
  // The points run along the diagonal from near one corner to near the opposite one, so a quad
  // that did not cover the whole target would leave at least one of them unlit.
  for (int xy : {1, 32, 62}) EXPECT_EQ(scene_pixel(xy, xy), (Pixel{0, 0, 255, 255})) << xy;
}

TEST_F(RenderContextGLDrawTest, ScalePassStretchesItsSourceOverTheDestination) {
  CSPRenderTargetGL source = add_color_target("src", 16, 16);
  CSPRenderTargetGL destination = add_color_target("dst", 32, 32);
  ASSERT_TRUE(source && destination);
  // Left half red, right half green.
  std::vector<uint8_t> pixels(16 * 16 * 4, 0);
  for (size_t y = 0; y < 16; ++y) {
    for (size_t x = 0; x < 16; ++x) {
      uint8_t* p = &pixels[(y * 16 + x) * 4];
      // Selects the channel: columns 0 to 7 get full red and columns 8 to 15 full green, with
      // alpha filled in below.
      p[x < 8 ? 0 : 1] = 255;
      p[3] = 255;
    }
  }
  glBindTexture(source->get_texture_target(), source->get_texture());
  glTexSubImage2D(source->get_texture_target(), 0, 0, 0, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE,
                  pixels.data());
  RenderPassDescription description;
  description.usage = SCALE;
  description.depth_target = "";
  description.color_targets = {"dst", "none", "none", "none"};
  description.scale_source = "src";
  description.scale_destination = "dst";
  CSPRenderPassGL pass = make_pass(description);
  context->scale_pass(pass.get());
  std::vector<uint8_t> out = texture_pixels(destination->get_texture(), GL_TEXTURE_2D);
  ASSERT_EQ(out.size(), 32u * 32u * 4u);
  auto at = [&](size_t x, size_t y) {
    const uint8_t* p = &out[(y * 32 + x) * 4];
    return Pixel{p[0], p[1], p[2], p[3]};
  };
  // The scale is 2, so the border between the colours moves from column 8 to column 16. The
  // sampled columns are at least four pixels away from it, so smoothing between neighbouring
  // pixels does not affect them: (12, 28) comes from (6, 14) and (20, 4) from (10, 2).
  EXPECT_EQ(at(2, 2), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(at(12, 28), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(at(20, 4), (Pixel{0, 255, 0, 255}));
  EXPECT_EQ(at(30, 30), (Pixel{0, 255, 0, 255}));
}

TEST_F(RenderContextGLDrawTest, InGameGuiPassDrawsSurfacesAtRecordMatrixTimesMainView) {
  Mesh mesh;
  PolyArray* triangle = mesh.add_surface_with_polyarray();
  triangle->primitive_type = PolyArray::PRIM_TRIANGLES;
  {
    // The inner block ends the life of both accessors before the surface is drawn. The colours are
    // needed as well as the positions, one per vertex.
    auto positions = triangle->positions();
    positions->push_back(Vector3D(-0.2f, -0.2f, 0));
    positions->push_back(Vector3D(0.2f, -0.2f, 0));
    positions->push_back(Vector3D(0, 0.2f, 0));
    auto colours = triangle->colors(0);
    for (int i = 0; i < 3; ++i) colours->push_back(RGBA_Color(0, 255, 0, 255));
  }
  // The record moves right by 0.5, the main view up by 0.5.
  Matrix4D up = IDENTITY;
  // One move is vertical and the other horizontal, so the pixel (48, 48) is lit just when both
  // matrices are applied. The triangle's middle goes from (0, 0) to (0.5, 0.5).
  up.set_translation(Vector3D(0, 0.5f, 0));
  main_camera->set_matrices(IDENTITY, up);
  auto record = CountedPtr<CustomRenderInstance>::adopt(
      new CustomRenderInstance(CustomRenderInstance::DRAW_ORDINARY, 0));
  record->state = CountedPtr<InstanceRenderState>::adopt(new InstanceRenderState());
  record->state->world_matrix.set_translation(Vector3D(0.5f, 0, 0));
  record->surface = mesh.get_surface(0);
  // Records of other kinds or without a surface are not GUI records.
  auto other_kind = CountedPtr<CustomRenderInstance>::adopt(
      new CustomRenderInstance(CustomRenderInstance::DRAW_SOFTWARE_INSTANCED, 0));
  other_kind->state = CountedPtr<InstanceRenderState>::adopt(new InstanceRenderState());
  other_kind->surface = mesh.get_surface(0);
  auto queue = CountedPtr<CustomRenderList>::adopt(new CustomRenderList());
  // The record of the other kind comes first, so skipping it must not stop the drawing of the one
  // that follows.
  queue->instances = {other_kind.get(), record.get()};
  CSPRenderPassGL pass = scene_pass();
  context->begin_frame(frame.get());
  // The pass multiplies onto the model-view matrix it finds.
  renderer->get_state_cache()->load_identity(GL_MODELVIEW);
  context->in_game_gui_pass(*queue, pass.get());
  pass->end();
  EXPECT_EQ(scene_pixel(48, 48), (Pixel{0, 255, 0, 255}));
  EXPECT_EQ(scene_pixel(32, 32), (Pixel{0, 0, 0, 0}));
}

TEST_F(RenderContextGLDrawTest, PassCameraIndexSelectsAFrameCamera) {
  // Camera 2 looks from the left: the scene moves right by one unit.
  auto second = CountedPtr<Camera>::adopt(new Camera());
  Matrix4D right = IDENTITY;
  right.set_translation(Vector3D(1, 0, 0));
  second->set_matrices(IDENTITY, right);
  // Slot 1 stays unset, so the index must select the camera by its slot and not by counting the
  // cameras present.
  frame->cameras[2] = second;
  struct Case {
    int32_t index;
    int drawn_x;
  };
  // Outside the list: the main camera.
  const Case cases[] = {{0, 16}, {2, 48}, {12, 16}, {-1, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    records.clear();
    // Covers columns 0 to 32 with its middle at 16. Camera 2 moves the scene by one unit, 32
    // pixels, so the middle is then at 48.
    StaticRecord& square = add_square(-1, -0.5f, 0, 0.5f, true);
    CountedPtr<CustomRenderList> queue = queue_of({&square});
    RenderPassDescription description;
    description.depth_target = "";
    description.color_targets = {"scene", "none", "none", "none"};
    description.clear_flags = RenderPassDescription::CLEAR_COLOR;
    // For this pass the custom parameter carries the index of the frame camera.
    description.custom_parameter = c.index;
    CSPRenderPassGL pass = make_pass(description);
    context->begin_frame(frame.get());
    context->execute_queue(*queue, pass.get());
    EXPECT_EQ(scene_pixel(c.drawn_x, 32), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(scene_pixel(64 - c.drawn_x, 32), (Pixel{0, 0, 0, 0}));
  }
}

TEST_F(RenderContextGLDrawTest, TranslucentObjectsOutputAlphaWhileTheirPassRuns) {
  RenderPassDescription description;
  description.output_alpha = false;
  CSPRenderPassGL pass = make_pass(description);
  // Sets fOutputAlpha to the pass's value of 0, which is the value the shader pass has to put back
  // when it ends.
  context->set_pass_globals(pass.get());
  struct Case {
    const char* name;
    bool translucent;
    bool forced;
    float during;
  };
  // The pass's own value is 0; forced translucency keeps it.
  const Case cases[] = {{"opaque", false, false, 0.0f},
                        {"translucent", true, false, 1.0f},
                        {"forced", true, true, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstanceRenderState state;
    state.transparent = c.translucent ? 1 : 0;
    state.transparent_requested = c.forced ? 1 : 0;
    ASSERT_GE(shader->begin_technique(0), 1);
    // The instance state goes to both begin_pass and end_pass: the first may raise fOutputAlpha
    // for a translucent object and the second restores it. Objects drawn later in the same pass
    // would otherwise write alpha too.
    ASSERT_TRUE(shader->begin_pass(0, &state));
    EXPECT_EQ(global_floats("fOutputAlpha", 0, 1)[0], c.during);
    shader->end_pass(&state);
    shader->end_technique();
    EXPECT_EQ(global_floats("fOutputAlpha", 0, 1)[0], 0.0f);
  }
}

TEST_F(RenderContextGLDrawTest, LightBufferGlobalTakesTheTargetOfThatName) {
  TextureMaterialParameter* global =
      MaterialParameter::as_resource(find_shader_global("LightBuffer"));
  ASSERT_NE(global, nullptr);
  // The renderer's binding and the draw context's reach the same global.
  for (bool through_renderer : {true, false}) {
    SCOPED_TRACE(through_renderer ? "renderer" : "draw context");
    restart();
    // Looked up again because the pointer from before restart() need not belong to the globals now
    // in use.
    global = MaterialParameter::as_resource(find_shader_global("LightBuffer"));
    ASSERT_NE(global, nullptr);
    auto bind = [&] {
      if (through_renderer) {
        renderer->bind_light_buffer();
      } else {
        context->bind_light_buffer();
      }
    };
    // A plain texture id makes is_render_target() false, so the two checks show exactly when the
    // binding replaced it.
    global->set_texture_by_id(7);
    // Without the target the global keeps its texture.
    bind();
    EXPECT_FALSE(global->is_render_target());
    // The target is created between the two calls, so the same call first has to leave the global
    // alone and then, once the name exists, has to take the target over.
    ASSERT_TRUE(add_color_target("LightBuffer", 16, 16));
    bind();
    EXPECT_TRUE(global->is_render_target());
  }
}
