// Meshes built with CreateRenderable drawn through the whole frame road on
// llvmpipe: render paths and the fixed path, CPU and GPU skinning, a
// perspective camera with depth and a light, and mesh data that would
// otherwise reach the driver broken.
#include <GL/gl.h>
#include <GL/glext.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/gl_ext_loader_arb.h"
#include "core_engine/graphics/api/opengl/render_pass_gl.h"
#include "core_engine/graphics/api/opengl/render_path_gl.h"
#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/api/opengl/shaders/render_context_gl.h"
#include "core_engine/graphics/api/opengl/vertex_buffer_gl.h"
#include "core_engine/graphics/engine3d/mesh/bone.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/poly_array.h"
#include "core_engine/graphics/engine3d/mesh/skeleton.h"
#include "core_engine/graphics/engine3d/render_lists/custom_render_list.h"
#include "core_engine/graphics/engine3d/render_lists/frame_state.h"
#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"
#include "core_engine/graphics/engine3d/renderer/render_pass_description.h"
#include "core_engine/graphics/engine3d/renderer/render_path_enums.h"
#include "core_engine/graphics/engine3d/renderizer/camera.h"
#include "core_engine/graphics/engine3d/renderizer/i_material.h"
#include "core_engine/graphics/engine3d/renderizer/light_set.h"
#include "core_engine/graphics/engine3d/renderizer/render_list.h"
#include "core_engine/graphics/engine3d/renderizer/render_operation.h"
#include "core_engine/graphics/engine3d/types/light.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/math/vector4d.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "fuzz/renderable_build/mesh_input.h"
#include "tests/core_engine/graphics/api/opengl/cube_faces.h"
#include "tests/core_engine/graphics/api/opengl/gl_render_path_builder.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"
#include "tests/core_engine/graphics/api/opengl/square_record.h"
#include "tests/core_engine/graphics/api/opengl/window_pixels.h"
#include "tests/support/folder_material_loader.h"
#include "tests/support/test_paths.h"

namespace {

// The shader texts here refer to stages by short names such as `v` and `c`. `SetUp()` writes the
// matching files `v.vert` and `c.frag`, so a rename must be made in both places.
const char kVertex[] = "void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }\n";
const char kColor[] =
    "uniform vec4 MaterialColor;\nvoid main() { gl_FragColor = MaterialColor; }\n";
// Builds a complete material text around one colour, for example "1, 0, 0, 1" for opaque red.
// Depth testing is off, so what is drawn later covers what was drawn before, whatever its depth.
std::string flat_shader(const char* rgba) {
  return std::string("property vec4 MaterialColor\n{\nvalue = ") + rgba + "\n}\n" +
         "technique Forward\n{\npass\n{\nvertex_shader = v\nfragment_shader = c\n"
         "depth_test = false\n}\n}\n";
}

// The first fixed-function light's direction (eye space) against the
// normal: a quarter ambient, the rest diffuse.
const char kLitVertex[] =
    "varying float light;\n"
    "void main() {\n"
    "  vec3 n = normalize(gl_NormalMatrix * gl_Normal);\n"
    "  light = 0.25 + 0.75 * max(dot(n, normalize(gl_LightSource[0].position.xyz)), 0.0);\n"
    "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
    "}\n";
const char kLitFragment[] =
    "uniform vec4 MaterialColor;\nvarying float light;\n"
    "void main() { gl_FragColor = vec4(MaterialColor.rgb * light, 1.0); }\n";
// Unlike `flat_shader()`, this pass does not switch the depth test off. The perspective test
// depends on that, because it draws the ground after the cube.
std::string lit_shader(const char* rgba) {
  return std::string("property vec4 MaterialColor\n{\nvalue = ") + rgba + "\n}\n" +
         "technique Forward\n{\npass\n{\nvertex_shader = lv\nfragment_shader = lf\n}\n}\n";
}

// Plain and skinned techniques of the material's colour; bone rows as the
// draw context uploads them.
const char kSkinVertex[] =
    "attribute vec4 SkinIndices;\nuniform vec4 bones[144];\n"
    "void main() {\n"
    "  int b = int(SkinIndices.x) * 3;\n"
    "  vec4 p = vec4(gl_Vertex.xyz, 1.0);\n"
    "  vec4 s = vec4(dot(bones[b], p), dot(bones[b + 1], p), dot(bones[b + 2], p), 1.0);\n"
    "  gl_Position = gl_ModelViewProjectionMatrix * s;\n"
    "}\n";
// Each bone takes three vec4 rows, so 144 rows hold 48 bones, and bone 1 reads rows 3, 4 and 5.
// The skinning stage uses only the first bone index and ignores weights, which fits vertices bound
// to a single bone with weight 1. The plain technique ignores bones altogether, so a posed mesh
// drawn with it stays where it was modelled.
const char kSkin[] =
    "property vec4 MaterialColor\n{\nvalue = 1, 1, 0, 1\n}\n"
    "parameter vec4[] bones\n{\nsize = 144\n}\n"
    "technique Forward\n{\npass\n{\nvertex_shader = v\nfragment_shader = c\n"
    "depth_test = false\n}\n}\n"
    "technique ForwardSkinning\n{\npass\n{\nvertex_shader = sv\nfragment_shader = c\n"
    "depth_test = false\n}\n}\n";

// The default material: one texel of its texture (the error texture unless
// set).
const char kBasicFragment[] =
    "uniform sampler2D texture_base;\n"
    "void main() { gl_FragColor = texture2D(texture_base, vec2(0.3, 0.3)); }\n";
// The texture coordinate is constant, so a whole surface shows one texel and a single pixel is
// enough to compare two draws.
const char kBasic[] =
    "property texture texture_base\n{\n}\n"
    "technique Forward\n{\npass\n{\nvertex_shader = v\nfragment_shader = bf\n"
    "depth_test = false\n}\n}\n";
// A fragment stage that does not compile.
const char kBrokenFragment[] = "void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0) }\n";
// The vertex stage is the valid one used elsewhere, so the failure comes from the fragment stage
// alone. The property is black like the cleared window, so neither this colour nor an undrawn
// surface can be mistaken for the error texture.
const char kBroken[] =
    "property vec4 MaterialColor\n{\nvalue = 0, 0, 0, 1\n}\n"
    "technique Forward\n{\npass\n{\nvertex_shader = v\nfragment_shader = broken\n"
    "depth_test = false\n}\n}\n";

// The final composite: the main colour texture through the texture matrix.
const char kPresentVertex[] =
    "void main() {\n"
    "  gl_Position = gl_Vertex;\n"
    "  gl_TexCoord[0] = gl_TextureMatrix[0] * gl_MultiTexCoord0;\n"
    "}\n";
const char kPresentFragment[] =
    "uniform sampler2D texture_base;\n"
    "void main() { gl_FragColor = texture2D(texture_base, gl_TexCoord[0].xy); }\n";
// The vertex stage passes positions through without a matrix, so the composite does not depend on
// the scene camera. Only the texture coordinates are transformed.
const char kPresent[] =
    "property float grayscale_factor\n{\nvalue = 0\n}\n"
    "property texture texture_base\n{\n}\n"
    "technique main\n{\npass\n{\nvertex_shader = pv\nfragment_shader = pf\n"
    "depth_test = false\n}\n}\n";

using window_pixels::near_color;
using window_pixels::Pixel;
using window_pixels::text;

// Appends a surface of one quad, (x0, y0) to (x1, y1) at depth z, facing
// +z, as two indexed triangles; its vertices bound to `bone` when given.
void add_quad(Mesh& mesh, const std::array<Vector3D, 4>& corners, const Vector3D& normal,
              int bone = -1) {
  // Surfaces are appended, so callers later reach this one through `get_surface()` by the order in
  // which they added it. The corners must run around the quad's outline, because the two triangles
  // share the diagonal from corner 0 to corner 2.
  PolyArray* p = mesh.add_surface_with_polyarray();
  p->primitive_type = PolyArray::PRIM_TRIANGLES;
  auto positions = p->positions();
  auto normals = p->normals();
  auto skin = p->skin_weights();
  for (const Vector3D& corner : corners) {
    positions->push_back(corner);
    normals->push_back(normal);
    // With the default of -1 the skin array stays empty and the surface is unskinned. Otherwise
    // every vertex gets exactly one entry, keeping the skin array as long as the position array.
    if (bone >= 0) {
      SkinWeights w{};
      w.bone[0] = static_cast<uint32_t>(bone);
      w.weight[0] = 1.0f;
      w.count = 1;
      skin->push_back(w);
    }
  }
  auto indices = p->indices();
  for (uint16_t i : {0, 1, 2, 0, 2, 3}) indices->push_back(i);
}

// Under the identity camera of `SetUp()` these coordinates are clip coordinates. The range -1 to 1
// spans the 64-pixel window, so x = 0 falls at column 32.
void add_flat_quad(Mesh& mesh, float x0, float y0, float x1, float y1, int bone = -1) {
  add_quad(mesh,
           {Vector3D(x0, y0, 0), Vector3D(x1, y0, 0), Vector3D(x1, y1, 0), Vector3D(x0, y1, 0)},
           Vector3D(0, 0, 1), bone);
}

// `count` bones at the origin; bone 1 (when there is one) posed one unit
// along +x.
Skeleton& add_skeleton(Mesh& mesh, uint32_t count) {
  // The order matters: the bones are added and computed at rest, then bone 1 is posed, and
  // `update()` comes last so that it sees the pose. A quad from x = -1 to 0 bound to bone 1 then
  // appears from 0 to 1. With a single bone nothing is posed and vertices stay in place.
  Skeleton& skeleton = *mesh.create_skeleton(count);
  for (uint32_t i = 0; i < count; ++i) {
    auto bone = std::make_unique<Bone>();
    bone->set_name("bone" + std::to_string(i));
    bone->set_local_matrix(IDENTITY);
    skeleton.add_bone(std::move(bone));
  }
  skeleton.update_bone_transforms();
  if (count > 1) {
    Matrix4D right = IDENTITY;
    right.set_translation(Vector3D(1, 0, 0));
    skeleton.get_bone(1)->set_pose_matrix(right);
  }
  skeleton.update();
  return skeleton;
}

// The number of vertex array objects the context holds (names are small
// integers on Mesa).
int live_vertex_arrays() {
  // Starts at 1 because 0 never names an object. Names from 4096 upwards would be missed, so the
  // result is meant for comparing two moments, not as an exact total.
  int count = 0;
  for (GLuint name = 1; name < 4096; ++name) {
    if (gl::glIsVertexArray(name)) ++count;
  }
  return count;
}

// The depth is 1 when only the base matrix is on the stack. Popping at that depth is a GL error.
GLint modelview_depth() {
  GLint depth = 0;
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
  return depth;
}

// Holds everything a frame needs beyond the renderer: material loader, camera, list set, meshes
// and paths. A test fills the scene list, optionally adds a render path, and calls `draw_frame()`.
// Without a path the renderer takes its fixed path. The fixture can be rebuilt inside a test
// through `reopen()`.
class MeshSceneGLTest : public OpenRendererTest {
 protected:
  void SetUp() override {
    OpenRendererTest::SetUp();
    // Set before `open()`, so the renderer is created with the chosen skinning mode.
    vars->set_int_var("vg_enable_hw_skinning", hardware_skinning ? 1 : 0);
    ASSERT_NE(open(64, 64), nullptr);
    write_shader_file("v.vert", kVertex);
    write_shader_file("c.frag", kColor);
    write_shader_file("lv.vert", kLitVertex);
    write_shader_file("lf.frag", kLitFragment);
    write_shader_file("sv.vert", kSkinVertex);
    write_shader_file("bf.frag", kBasicFragment);
    write_shader_file("broken.frag", kBrokenFragment);
    write_shader_file("pv.vert", kPresentVertex);
    write_shader_file("pf.frag", kPresentFragment);
    write_shader_file("material.present.gl", kPresent);
    write_shader_file("material.basic.gl", kBasic);
    write_shader_file("red.gl", flat_shader("1, 0, 0, 1"));
    write_shader_file("green.gl", flat_shader("0, 1, 0, 1"));
    write_shader_file("blue.gl", flat_shader("0, 0, 1, 1"));
    write_shader_file("lit_red.gl", lit_shader("1, 0, 0, 1"));
    write_shader_file("lit_green.gl", lit_shader("0, 1, 0, 1"));
    write_shader_file("skin.gl", kSkin);
    write_shader_file("broken.gl", kBroken);
    loader = std::make_unique<FolderMaterialLoader>(*renderer, shader_dir());
    renderer->material_loader = loader.get();
    // Needs the shader files written and the loader attached, since the composite and default
    // materials are made from them. The two assertions below stop the setup if either is absent.
    renderer->create_standard_materials();
    ASSERT_NE(renderer->get_final_composite_material(), nullptr);
    ASSERT_TRUE(renderer->get_default_material());
    camera = CountedPtr<Camera>::adopt(new Camera());
    // With identity view and projection, world coordinates equal clip coordinates, so tests can
    // work out pixels by hand as (x + 1) * 32.
    camera->set_matrices(IDENTITY, IDENTITY);
    auto frame = CountedPtr<FrameState>::adopt(new FrameState());
    frame->cameras[0] = camera;
    set = CountedPtr<RenderListSet>::adopt(new RenderListSet(frame));
    // The lists must carry the renderer's current frame number before drawing. `draw_frame()`
    // renews it after each frame.
    for (auto& list : set->lists) list->frame_number = renderer->frame_number;
    context = static_cast<RenderContextGL*>(renderer->get_draw_context());
    ASSERT_NE(context, nullptr);
    // Discards messages logged during setup, so a test that counts log calls sees only its own.
    logger.take();
  }
  // Everything that refers to the renderer is released before the base class tears it down. The
  // list set goes before the meshes that were queued in it.
  void TearDown() override {
    set.reset();
    meshes.clear();
    records.clear();
    paths.clear();
    camera.reset();
    // The renderer holds the loader as a raw pointer, so it is cleared before the loader is
    // destroyed. The check covers a setup that failed before a renderer existed.
    if (renderer) renderer->material_loader = nullptr;
    loader.reset();
    OpenRendererTest::TearDown();
  }
  // The flag is changed between the two calls because only `SetUp()` reads it. Meshes, materials,
  // paths and `context` obtained earlier belong to the old renderer and must not be used after
  // this.
  void reopen(bool with_hardware_skinning) {
    TearDown();
    hardware_skinning = with_hardware_skinning;
    SetUp();
  }

  CountedPtr<IMaterial> material(const char* name) {
    CountedPtr<IMaterial> made = loader->create_material(name);
    EXPECT_TRUE(made) << name;
    return made;
  }
  // The reference points at the mesh object, not at the vector's element, so it stays valid when
  // more meshes are added. It ends when `meshes` is cleared or the fixture is reopened.
  Mesh& new_mesh(const std::string& name) {
    CountedPtr<Mesh>& mesh = meshes.emplace_back(CountedPtr<Mesh>::adopt(new Mesh()));
    mesh->set_name(name);
    return *mesh;
  }
  void queue(Mesh& mesh) {
    set->lists[RenderListSet::LIST_SCENE]->add_mesh(mesh, nullptr, IDENTITY, 0, 0, nullptr);
  }
  // A one-pass render path into the window's main buffers, cleared.
  void use_scene_path() {
    RenderPassDescription d;
    d.name = "scene";
    d.usage = RENDER_SCENE;
    // "default" names the renderer's main target, and "none" fills the unused colour slots. The
    // result reaches the window through the final composite.
    d.depth_target = "default";
    d.color_targets = {"default", "none", "none", "none"};
    d.clear_flags = RenderPassDescription::CLEAR_COLOR | RenderPassDescription::CLEAR_DEPTH;
    add_path("forward", {d});
  }
  std::vector<CSPRenderPassGL> add_path(const std::string& name,
                                        const std::vector<RenderPassDescription>& descriptions) {
    return add_gl_render_path(*renderer, *set, paths, name, descriptions);
  }
  // One frame into the window, cleared to black first (the fixed path does
  // not clear); the GL error it leaves, if any.
  GLenum draw_frame() {
    // Binding through the state cache keeps its record in step with GL. A direct GL call could
    // make the cache skip a later bind that is needed.
    renderer->get_state_cache()->bind_framebuffer(0);
    glDrawBuffer(GL_BACK);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, 64, 64);
    renderer->render_frame_to(*set);
    // The error is read before `end_frame()`, so the returned value covers the drawing and not the
    // end of the frame.
    const GLenum error = renderer->check_gl_error(__FILE__, __LINE__);
    renderer->end_frame();
    // `end_frame()` can advance the frame number, so the lists are stamped again to make the next
    // call draw them.
    for (auto& list : set->lists) list->frame_number = renderer->frame_number;
    return error;
  }
  static Pixel window_pixel(int x, int y) { return window_pixels::window_pixel(x, y); }
  // The window pixel a world point lands on through the camera.
  std::array<int, 2> pixel_of(const Vector3D& point) const {
    // Divides by w and maps -1..1 to 0..64, so a point at the centre of the view gives pixel 32,
    // 32. The point must lie in front of the camera. The result is not clamped, so callers check
    // the range before reading a pixel.
    const Vector4D clip = camera->projection * (camera->view * Vector4D(point, 1.0f));
    return {static_cast<int>((clip.x / clip.w + 1.0f) * 32.0f),
            static_cast<int>((clip.y / clip.w + 1.0f) * 32.0f)};
  }
  // Taking the calls empties the log, so a second call counts only what was logged in between.
  // Matching is by text alone, whatever the level.
  size_t warnings_with(const std::string& part) {
    size_t n = 0;
    for (const RecordingLogger::Call& call : logger.take()) {
      if (call.message.find(part) != std::string::npos) ++n;
    }
    return n;
  }

  // Keeps its value through `TearDown()`, which is how `reopen()` passes the new mode to
  // `SetUp()`.
  bool hardware_skinning = true;
  std::unique_ptr<FolderMaterialLoader> loader;
  CountedPtr<Camera> camera;
  CountedPtr<RenderListSet> set;
  // Borrowed from the renderer and fetched again by each `SetUp()`.
  RenderContextGL* context = nullptr;
  std::vector<CountedPtr<Mesh>> meshes;
  // A deque, because adding at its end leaves references to earlier records valid, and tests keep
  // such references while drawing.
  std::deque<SquareRecord> records;
  std::vector<CSPRenderMode> paths;
};

}  // namespace

// Runs one scene through each combination of skinning and path. The expected pixels are the same
// in all four, so a mix-up of index ranges, vertex offsets or materials between surfaces shows as
// a wrong colour in some strip.
TEST_F(MeshSceneGLTest, SurfacesOfOneMeshDrawTheirOwnColoursInTheirOwnPlaces) {
  struct Case {
    const char* name;
    bool cpu_skinned;
    bool render_path;
  };
  const Case cases[] = {{"render path", false, true},
                        {"fixed path", false, false},
                        {"render path, skinned on the CPU", true, true},
                        {"fixed path, skinned on the CPU", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Turning hardware skinning off is what sends a mesh with a skeleton through the CPU.
    reopen(!c.cpu_skinned);
    Mesh& mesh = new_mesh("three");
    const float edges[4] = {-1.0f, -1.0f / 3, 1.0f / 3, 1.0f};
    // Each strip is 2/3 wide, about 21.3 pixels: 0 to 21.3, 21.3 to 42.7 and 42.7 to 64. The
    // probed columns 10, 32 and 53 lie near their middles, away from the borders.
    for (int k = 0; k < 3; ++k)
      add_flat_quad(mesh, edges[k], -1, edges[k + 1], 1, c.cpu_skinned ? 0 : -1);
    // The only bone stays at rest, so skinning must reproduce the original positions and the same
    // pixels apply.
    if (c.cpu_skinned) add_skeleton(mesh, 1);
    const char* names[3] = {"red", "green", "blue"};
    for (uint32_t k = 0; k < 3; ++k) mesh.get_surface(k)->set_material(material(names[k]));
    mesh.create_renderable();
    ASSERT_NE(mesh.get_renderable(0), nullptr);
    GeometryChunk& chunk = *mesh.get_renderable(0)->chunk;
    // CPU vertices exist exactly when the CPU does the skinning, which confirms that the case
    // really takes the intended route.
    EXPECT_EQ(chunk.cpu_vertices != nullptr, c.cpu_skinned);
    queue(mesh);
    if (c.render_path) use_scene_path();
    // The second frame draws from buffers and state left by the first, so damage done by one frame
    // becomes visible.
    for (int frame = 0; frame < 2; ++frame) {
      SCOPED_TRACE(frame);
      EXPECT_EQ(draw_frame(), static_cast<GLenum>(GL_NO_ERROR));
      const Pixel expected[3] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
      const int columns[3] = {10, 32, 53};
      for (int k = 0; k < 3; ++k) {
        const Pixel got = window_pixel(columns[k], 32);
        EXPECT_TRUE(near_color(got, expected[k])) << names[k] << ": " << text(got);
      }
    }
  }
}

TEST_F(MeshSceneGLTest, IndexPastTheVerticesDropsOnlyItsTriangle) {
  Mesh& mesh = new_mesh("bad_indices");
  PolyArray* p = mesh.add_surface_with_polyarray();
  p->primitive_type = PolyArray::PRIM_TRIANGLES;
  auto positions = p->positions();
  for (const Vector3D& v : {Vector3D(-1, -1, 0), Vector3D(1, -1, 0), Vector3D(-1, 1, 0)}) {
    positions->push_back(v);
  }
  auto indices = p->indices();
  // Seven indices read as (0, 1, 2), (0, 1, 5000) and a leftover 2. The second triangle must go as
  // a whole. Removing only the 5000 would let the leftover complete a second triangle and give 6
  // indices where 3 are expected.
  for (uint16_t i : {0, 1, 2, 0, 1, 5000, 2}) indices->push_back(i);
  mesh.get_surface(0)->set_material(material("red"));
  mesh.create_renderable();
  ASSERT_NE(mesh.get_renderable(0), nullptr);
  const RenderOperation& op = *mesh.get_renderable(0)->operations[0];
  EXPECT_EQ(op.index_count, 3u);
  EXPECT_EQ(op.primitive_count, 1u);
  std::vector<RecordingLogger::Call> calls = logger.take();
  // The incomplete tail is dropped without a message, so one call in total is expected.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message,
            "Mesh bad_indices: index 5000 past its 3 vertices, primitive dropped");
  EXPECT_EQ(calls[0].level, Logger::WARNING);
  queue(mesh);
  use_scene_path();
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    EXPECT_EQ(draw_frame(), static_cast<GLenum>(GL_NO_ERROR));
    // The triangle fills the half of the window below the diagonal x + y = 64. Pixel 16, 16 lies
    // inside it and 48, 48 outside, where the clear colour must remain.
    EXPECT_TRUE(near_color(window_pixel(16, 16), {255, 0, 0, 255}));
    EXPECT_TRUE(near_color(window_pixel(48, 48), {0, 0, 0, 255}));
  }
  // Drawing does not warn again.
  EXPECT_EQ(warnings_with("past its"), 0u);
}

TEST_F(MeshSceneGLTest, EveryRenderableBuildSeedDrawsWithoutGlError) {
  const std::filesystem::path corpus = ORV_RENDERABLE_BUILD_CORPUS;
  size_t drawn = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream file(entry.path(), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    // The list is cleared before the meshes it was given are released, so nothing from the
    // previous seed is still queued.
    set->lists[RenderListSet::LIST_SCENE]->clear();
    meshes.clear();
    // Reading a seed can change the renderer's bone limit. The value is saved here and restored
    // after the frame, so one seed does not affect the next.
    const uint32_t bones = renderer->max_hardware_bones;
    mesh_input::Bytes in(bytes.data(), bytes.size());
    Mesh& mesh = new_mesh(entry.path().filename().string());
    const uint32_t format = mesh_input::read_mesh(in, *renderer, mesh);
    mesh.create_renderables(format);
    // A seed may yield no renderable. It is then not queued, but the frame is still drawn and must
    // be free of errors.
    if (RenderList* list = mesh.get_renderable(0)) {
      // Real materials: the seeds' stand-ins have no GL shader.
      CountedPtr<IMaterial> red = material("red");
      for (auto& op : list->operations) op->material = red;
      for (auto& op : list->secondary_operations) op->material = red;
      queue(mesh);
      ++drawn;
    }
    EXPECT_EQ(draw_frame(), static_cast<GLenum>(GL_NO_ERROR));
    renderer->max_hardware_bones = bones;
  }
  // Guards against a run that proves nothing, such as an empty folder or seeds that build no
  // renderable at all.
  EXPECT_GT(drawn, 0u);
}

TEST_F(MeshSceneGLTest, CpuSkinnedFramesKeepTheVertexArrayCount) {
  reopen(false);
  Mesh& mesh = new_mesh("skinned");
  add_flat_quad(mesh, -1, -1, 0, 1, 1);
  add_skeleton(mesh, 2);
  mesh.get_surface(0)->set_material(material("green"));
  // The mesh is queued without `create_renderable()`, so its renderable is built while drawing.
  // That is why it is looked up only after the first frame.
  queue(mesh);
  ASSERT_EQ(draw_frame(), static_cast<GLenum>(GL_NO_ERROR));
  ASSERT_NE(mesh.get_renderable(0), nullptr);
  ASSERT_TRUE(mesh.get_renderable(0)->chunk->cpu_vertices);
  // Bone 1 moves the square onto the right half.
  EXPECT_TRUE(near_color(window_pixel(48, 32), {0, 255, 0, 255}));
  // Counted after the first frame, so the arrays made on first use belong to the baseline. Later
  // frames draw from changing offsets, and creating an array object for each would make the count
  // climb.
  const int before = live_vertex_arrays();
  const uint32_t first_offset = mesh.get_renderable(0)->chunk->skin_offset;
  bool moved = false;
  for (int frame = 0; frame < 100; ++frame) {
    ASSERT_EQ(draw_frame(), static_cast<GLenum>(GL_NO_ERROR)) << frame;
    // Remembers any change seen so far, because the offset may come back to its first value when
    // the ring wraps.
    moved = moved || mesh.get_renderable(0)->chunk->skin_offset != first_offset;
  }
  // The ring moved on, so each frame drew from another offset.
  EXPECT_TRUE(moved);
  EXPECT_EQ(live_vertex_arrays(), before);
  EXPECT_TRUE(near_color(window_pixel(48, 32), {0, 255, 0, 255}));
}

TEST_F(MeshSceneGLTest, PassNamingAMissingTargetWarnsOnceAndIsNotDrawn) {
  Mesh& mesh = new_mesh("square");
  add_flat_quad(mesh, -1, -1, 1, 1);
  mesh.get_surface(0)->set_material(material("red"));
  queue(mesh);
  RenderPassDescription missing;
  missing.name = "first";
  missing.usage = RENDER_SCENE;
  missing.color_targets = {"no_such_target", "none", "none", "none"};
  missing.clear_flags = RenderPassDescription::CLEAR_COLOR;
  RenderPassDescription scene;
  scene.name = "scene";
  scene.usage = RENDER_SCENE;
  scene.depth_target = "default";
  scene.color_targets = {"default", "none", "none", "none"};
  scene.clear_flags = RenderPassDescription::CLEAR_COLOR | RenderPassDescription::CLEAR_DEPTH;
  // Empties the log so the count below covers only the building of the path, where the missing
  // target is reported.
  logger.take();
  add_path("broken_path", {missing, scene});
  EXPECT_EQ(warnings_with("Render target no_such_target of pass first not found"), 1u);
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    EXPECT_EQ(draw_frame(), static_cast<GLenum>(GL_NO_ERROR));
    // Each check empties the log, so this covers the current frame alone. Repeating the warning in
    // every frame would fail here.
    EXPECT_EQ(warnings_with("no_such_target"), 0u);
    // The pass after it still draws.
    EXPECT_TRUE(near_color(window_pixel(32, 32), {255, 0, 0, 255}));
  }
}

TEST_F(MeshSceneGLTest, PerspectiveSceneShowsLitAndUnlitFacesInFrontOfTheGround) {
  // A unit cube at the origin on a ground plane at its bottom, seen from
  // above and in front; the light comes straight down.
  Matrix4D projection;
  // The half-width 0.05 at distance 0.1 means the view spreads half a unit to each side per unit
  // of depth, a full angle of about 53 degrees.
  projection.set_frustum(-0.05f, 0.05f, -0.05f, 0.05f, 0.1f, 100.0f);
  Matrix4D view;
  view.set_look_at_pos_rh(Vector3D(0, 2, 4), Vector3D(0, 0, 0), Vector3D(0, 1, 0));
  camera->set_matrices(projection, view);

  Mesh& cube = new_mesh("cube");
  const float h = 0.5f;
  for (const CubeFace& f : cube_faces()) {
    // The unit cube reaches 0.5 from the origin, so each face is centred half a normal away and
    // spans half of `u` and `v` to either side. The faces do not share vertices, which lets each
    // keep its own flat normal.
    const Vector3D centre = f.normal * h;
    const Vector3D u = f.u * h;
    const Vector3D v = f.v * h;
    add_quad(cube, {centre - u - v, centre + u - v, centre + u + v, centre - u + v}, f.normal);
  }
  CountedPtr<IMaterial> red = material("lit_red");
  for (uint32_t k = 0; k < 6; ++k) cube.get_surface(k)->set_material(red);
  Mesh& ground = new_mesh("ground");
  // The plane lies at y = -0.5, level with the cube's bottom face, and extends 10 units from the
  // origin in x and z.
  add_quad(
      ground,
      {Vector3D(-10, -h, 10), Vector3D(10, -h, 10), Vector3D(10, -h, -10), Vector3D(-10, -h, -10)},
      Vector3D(0, 1, 0));
  ground.get_surface(0)->set_material(material("lit_green"));
  // The ground is drawn last: only the depth test keeps the cube in front.
  queue(cube);
  queue(ground);
  use_scene_path();

  Light sun;
  sun.set_type(Light::DIRECTIONAL);
  // The vector points towards the light, which is what the lit shader compares with the normal.
  // The shader reads only this direction, so the colours set below do not affect the expected
  // pixels.
  sun.set_direction(0, 1, 0);
  sun.set_first_color(0.25f, 0.25f, 0.25f, 1);
  sun.set_second_color(1, 1, 1, 1);
  // The frame's own lights: begin frame hands them to the fixed-function
  // lights.
  set->frame_state->lights->add(&sun, IDENTITY, 0);
  ASSERT_EQ(draw_frame(), static_cast<GLenum>(GL_NO_ERROR));

  struct Probe {
    const char* name;
    Vector3D point;
    Pixel color;
  };
  // The top face is parallel to the light, so 0.25 + 0.75 * 1 gives 255. The front face is at
  // right angles to it and keeps only 0.25, which is 63.75 and rounds to 64. The ground's normal
  // also points up, so it is fully lit.
  const Probe probes[] = {
      {"top face, lit", {0, h, 0}, {255, 0, 0, 255}},
      {"front face, ambient only", {0, 0, h}, {64, 0, 0, 255}},
      {"ground beyond the cube", {-2, -h, -3}, {0, 255, 0, 255}},
      {"ground in front of the cube", {0, -h, 1.5f}, {0, 255, 0, 255}},
  };
  for (const Probe& p : probes) {
    const std::array<int, 2> at = pixel_of(p.point);
    // A probe outside the window would make the pixel read meaningless, so the camera setup is
    // checked first.
    ASSERT_TRUE(at[0] >= 0 && at[0] < 64 && at[1] >= 0 && at[1] < 64) << p.name;
    const Pixel got = window_pixel(at[0], at[1]);
    EXPECT_TRUE(near_color(got, p.color, 4))
        << p.name << " at " << at[0] << ", " << at[1] << ": " << text(got);
  }
  // Above the cube's top edge: the ground, far behind, not the sky.
  const std::array<int, 2> above = pixel_of({0, h, -h});
  // The rear top edge projects to about row 41. Three rows higher the view ray passes over the
  // cube and meets the ground near z = -5, well inside the plane.
  EXPECT_TRUE(near_color(window_pixel(above[0], above[1] + 3), {0, 255, 0, 255}));
}

// Independent cases that share only the reopened fixture. Each fetches its objects inside its own
// function, because reopening discards those of the previous case. A failed assertion in one
// leaves only that function, so the remaining cases still run.
TEST_F(MeshSceneGLTest, ViewportStackBrokenShadersAndLateSkeletons) {
  struct Case {
    const char* name;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"popping an empty viewport stack leaves the matrix stack alone",
       [&] {
         while (!renderer->get_viewports().empty()) renderer->pop_viewport();
         // Measured after the viewports are emptied, so the unmatched pop that follows can be
         // compared with it. Popping the matrix anyway would lower the depth or raise a stack
         // underflow, and the error check catches the latter.
         const GLint depth = modelview_depth();
         renderer->pop_viewport_and_matrix();
         EXPECT_EQ(modelview_depth(), depth);
         EXPECT_EQ(renderer->check_gl_error(__FILE__, __LINE__), static_cast<GLenum>(GL_NO_ERROR));
         // A pushed pair still pops both.
         renderer->push_viewport_top_left(0, 0, 32, 32, false, false, false);
         EXPECT_EQ(modelview_depth(), depth + 1);
         renderer->pop_viewport_and_matrix();
         EXPECT_EQ(modelview_depth(), depth);
         EXPECT_TRUE(renderer->get_viewports().empty());
       }},
      {"a material whose shader failed draws the error texture",
       [&] {
         // The default material shows its texture, the error texture.
         CountedPtr<IMaterial> broken = material("broken");
         // The material reports ready although its fragment stage cannot compile, so the
         // replacement has to happen when it is drawn.
         ASSERT_TRUE(broken && broken->is_ready());
         use_scene_path();
         // The square gets no material of its own and covers the whole window. Its first frame
         // supplies the reference colour, so the test need not know what the error texture looks
         // like.
         SquareRecord& square = add_square_record(*renderer, records, nullptr, -1, -1, 1, 1, true);
         set->lists[RenderListSet::LIST_SCENE]->instances.push_back(square.record.get());
         EXPECT_EQ(draw_frame(), static_cast<GLenum>(GL_NO_ERROR));
         const Pixel error_texture = window_pixel(32, 32);
         // Black would mean that nothing was drawn, and the comparison below could then pass on
         // two empty windows.
         EXPECT_NE(text(error_texture), "0 0 0");
         // Only the material changes between the two frames, so any difference in the pixel comes
         // from how the broken shader is handled.
         square.operation->material = broken;
         EXPECT_EQ(draw_frame(), static_cast<GLenum>(GL_NO_ERROR));
         const Pixel got = window_pixel(32, 32);
         EXPECT_TRUE(near_color(got, error_texture))
             << text(got) << " against " << text(error_texture);
       }},
      {"a mesh given its material before its skeleton draws skinned",
       [&] {
         // Both bars cover the left half until bone 1 moves them right.
         CountedPtr<IMaterial> skin = material("skin");
         Mesh& late = new_mesh("late_skeleton");
         add_flat_quad(late, -1, 0, 0, 1, 1);
         late.get_surface(0)->set_material(skin);
         // Builds the renderable while the mesh has bone weights but no skeleton yet. Adding the
         // skeleton afterwards must still lead to a skinned draw.
         late.create_renderable();
         ASSERT_NE(late.get_renderable(0), nullptr);
         add_skeleton(late, 2);
         Mesh& early = new_mesh("early_skeleton");
         add_flat_quad(early, -1, -1, 0, 0, 1);
         add_skeleton(early, 2);
         // The reverse order, with the skeleton present before the material. This bar fills the
         // lower half and the late one the upper, so rows 16 and 48 tell them apart.
         early.get_surface(0)->set_material(skin);
         queue(late);
         queue(early);
         use_scene_path();
         EXPECT_EQ(draw_frame(), static_cast<GLenum>(GL_NO_ERROR));
         // Top row: the late one; bottom row: the GPU-skinned reference.
         for (int y : {48, 16}) {
           SCOPED_TRACE(y);
           EXPECT_TRUE(near_color(window_pixel(48, y), {255, 255, 0, 255}))
               << text(window_pixel(48, y));
           // A bar drawn without skinning would still cover the left half, so black at column 16
           // is needed as well as yellow at column 48.
           EXPECT_TRUE(near_color(window_pixel(16, y), {0, 0, 0, 255}))
               << text(window_pixel(16, y));
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reopen(true);
    c.run();
  }
}
