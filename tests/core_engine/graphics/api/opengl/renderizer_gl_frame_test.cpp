/*
 * Draws small known scenes through the OpenGL renderizer, then reads pixels, counters and GL state
 * back to see what a frame left behind; the oblique near plane is checked with matrices alone. The
 * frame tests share a fixture that opens a 64 by 64 window, writes shader files and makes
 * materials, a camera and a list set. A test queues records into a list, registers described
 * passes as a path, names that path in the set and calls render_frame_to(). Tests that loop over a
 * table of setups call fresh() for each, which rebuilds the window and everything made from it, so
 * no flag, target or path carries over.
 */
#include <GL/gl.h>
#include <GL/glext.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/gl_ext_loader_arb.h"
#include "core_engine/graphics/api/opengl/render_pass_gl.h"
#include "core_engine/graphics/api/opengl/render_path_gl.h"
#include "core_engine/graphics/api/opengl/render_target_gl.h"
#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/api/opengl/shaders/render_context_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_global_registry.h"
#include "core_engine/graphics/api/opengl/shaders/shader_property_gl.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/poly_array.h"
#include "core_engine/graphics/engine3d/render_lists/custom_render_list.h"
#include "core_engine/graphics/engine3d/render_lists/frame_state.h"
#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"
#include "core_engine/graphics/engine3d/renderer/render_pass_description.h"
#include "core_engine/graphics/engine3d/renderer/render_path_enums.h"
#include "core_engine/graphics/engine3d/renderizer/camera.h"
#include "core_engine/graphics/engine3d/renderizer/custom_renderer.h"
#include "core_engine/graphics/engine3d/renderizer/i_material.h"
#include "core_engine/graphics/engine3d/renderizer/render_list.h"
#include "core_engine/graphics/engine3d/renderizer/render_operation.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/math/vector4d.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "tests/core_engine/graphics/api/opengl/decoded_jpeg.h"
#include "tests/core_engine/graphics/api/opengl/gl_render_path_builder.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"
#include "tests/core_engine/graphics/api/opengl/square_record.h"
#include "tests/core_engine/graphics/api/opengl/standard_shader_texts.h"
#include "tests/support/folder_material_loader.h"
#include "tests/support/working_folder_guard.h"

namespace {

// ---- The oblique near plane, without GL.

Vector4D clip_of(const Matrix4D& projection, const Matrix4D& view, const Vector3D& point) {
  // The view acts first and the projection second. A w of 1 makes the point a position, so the
  // translation part of the view moves it.
  return projection * (view * Vector4D(point, 1.0f));
}

float ndc_z(const Matrix4D& projection, const Matrix4D& view, const Vector3D& point) {
  // Divides by w without a check, so the point must not have a w of 0. The plane test asserts
  // inside_frustum() on each point first, which demands a w above 0 under the unclipped
  // projection.
  const Vector4D clip = clip_of(projection, view, point);
  return clip.z / clip.w;
}

bool inside_frustum(const Matrix4D& projection, const Matrix4D& view, const Vector3D& point) {
  // Works before the divide, where the visible range on each axis is -w to w. A point behind the
  // eye has a negative w and fails the first check. For (3, 0, -30) seen from (0, 1, 0) looking
  // along -z, x is 3 and w is 30, so x passes.
  const Vector4D c = clip_of(projection, view, point);
  return c.w > 0 && std::fabs(c.x) <= c.w && std::fabs(c.y) <= c.w && std::fabs(c.z) <= c.w;
}

// GL cuts whatever has an NDC z below -1. A plane has become the near plane when points on it get
// exactly -1, points on the camera's side get less and points past it get more. Each point is
// first shown to lie inside the original frustum, so only the new plane can account for the cut.
TEST(RenderizerGLObliqueClip, ClipPlaneBecomesTheNearPlane) {
  struct Case {
    const char* name;
    Vector3D eye;
    Vector3D target;
    // a x + b y + c z + d = 0
    Vector4D plane;
    std::vector<Vector3D> on_plane;
    // In front of the camera, on its side of the plane.
    Vector3D camera_side;
    // Just past the plane, inside the original frustum.
    Vector3D beyond;
  };
  // The points can be checked by putting them into the plane equation. In the tilted case (1, 1.2,
  // -9) gives 0.2 + 1.2 - 0.9 - 0.5 = 0, the camera side point gives 0.8 and the one beyond gives
  // -0.05. The eye gives 6.4, the same sign as the camera side point.
  const Case cases[] = {
      {"level camera above the water plane, plane facing up",
       {0, 1, 0},
       {0, 1, -10},
       RenderizerGL::reflection_clip_plane(),
       {{0, 0, -20}, {3, 0, -30}, {-2, 0, -12}},
       {0, 0.5f, -20},
       {0, -0.05f, -20}},
      {"the same plane facing down clips the same side",
       {0, 1, 0},
       {0, 1, -10},
       {0, -1, 0, 0},
       {{0, 0, -20}, {1, 0, -40}},
       {0, 0.5f, -20},
       {0, -0.05f, -20}},
      {"camera looking down at a tilted plane",
       {2, 6, 5},
       {0, 0, -10},
       {0.2f, 1, 0.1f, -0.5f},
       {{0, 1.5f, -10}, {1, 1.2f, -9}},
       {0, 2, -7},
       {0, 1.45f, -10}},
  };
  Matrix4D projection;
  // Near is 1 and far is 100. The sides open by 45 degrees each, so at a distance of 20 the
  // frustum reaches 20 units each way.
  projection.set_frustum(-1, 1, -1, 1, 1, 100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Matrix4D view;
    view.set_look_at_pos_rh(c.eye, c.target, Vector3D(0, 1, 0));
    const Matrix4D clipped = RenderizerGL::apply_oblique_clip_plane(view, projection, c.plane);
    for (const Vector3D& p : c.on_plane) {
      // An assertion and not an expectation: for a point outside the original frustum the depth
      // check after it would prove nothing.
      ASSERT_TRUE(inside_frustum(projection, view, p)) << p.x << " " << p.y << " " << p.z;
      EXPECT_NEAR(ndc_z(clipped, view, p), -1.0f, 1e-4f) << p.x << " " << p.y << " " << p.z;
    }
    ASSERT_TRUE(inside_frustum(projection, view, c.camera_side));
    EXPECT_LT(ndc_z(clipped, view, c.camera_side), -1.0f);
    ASSERT_TRUE(inside_frustum(projection, view, c.beyond));
    EXPECT_GT(ndc_z(clipped, view, c.beyond), -1.0f);
  }
}

// ---- Frames on llvmpipe.

using standard_shader_texts::kBasic;
using standard_shader_texts::kColor;
using standard_shader_texts::kPresent;
using standard_shader_texts::kPresentFragment;
using standard_shader_texts::kPresentVertex;
using standard_shader_texts::kVertex;

// The material's colour in the forward, reflection, shadow-map and
// impostor techniques.
std::string color_shader(const char* rgba, bool blended) {
  // All four techniques get this same pass, so a square shows its material's colour whichever of
  // them a pass picks, and the colour alone tells which record was drawn. With the depth test off,
  // a later square covers an earlier one whatever their z.
  const std::string pass = std::string("pass\n{\nvertex_shader = v\nfragment_shader = c\n") +
                           "depth_test = false\n" + (blended ? "blending = true\n" : "") + "}\n";
  return std::string("property vec4 MaterialColor\n{\nvalue = ") + rgba + "\n}\n" +
         "technique Forward\n{\n" + pass + "}\n" + "technique Reflection\n{\n" + pass + "}\n" +
         "technique ShadowMap\n{\n" + pass + "}\n" + "technique GenerateImpostor\n{\n" + pass +
         "}\n";
}

using Pixel = std::array<int, 4>;

bool near_color(const Pixel& got, const Pixel& want, int tolerance = 2) {
  // Compares red, green and blue and leaves alpha out. The tolerance is inclusive and holds for
  // each channel by itself: with 3, a wanted 128 accepts 125 to 131.
  for (size_t i = 0; i < 3; ++i) {
    if (std::abs(got[i] - want[i]) > tolerance) return false;
  }
  return true;
}

// Counts its render calls and the passes it was given.
class CountingRenderer : public CustomRenderer {
 public:
  // Keeps a reference, so the vector must outlive the last render call. The test makes the object
  // with a bare new and keeps no pointer to it: a pass reaches it by the name given to the base
  // class, and TearDown() empties custom_renderers.
  CountingRenderer(const std::string& name, std::vector<RenderPass*>& calls)
      : CustomRenderer(name), calls(calls) {}
  void render(RenderPass* pass) override { calls.push_back(pass); }

 private:
  std::vector<RenderPass*>& calls;
};

// Owns the scene side of a frame: materials, camera, lists, records and paths. They are made after
// the window opens, and TearDown() drops them before the base class takes the renderer down.
class RenderizerGLFrameTest : public OpenRendererTest {
 protected:
  void SetUp() override {
    OpenRendererTest::SetUp();
    setup();
  }
  // Separate from SetUp() so that fresh() can run it again. The order counts: the shader files
  // must be written before the loader makes materials from them, and the renderer needs its loader
  // before it can create the standard materials.
  void setup() {
    ASSERT_NE(open(64, 64), nullptr);
    write_shader_file("v.vert", kVertex);
    write_shader_file("c.frag", kColor);
    write_shader_file("pv.vert", kPresentVertex);
    write_shader_file("pf.frag", kPresentFragment);
    write_shader_file("material.present.gl", kPresent);
    write_shader_file("material.basic.gl", kBasic);
    write_shader_file("red.gl", color_shader("1, 0, 0, 1", false));
    write_shader_file("green.gl", color_shader("0, 1, 0, 1", false));
    write_shader_file("glass.gl", color_shader("0, 0, 1, 0.5", true));
    loader = std::make_unique<FolderMaterialLoader>(*renderer, shader_dir());
    renderer->material_loader = loader.get();
    renderer->create_standard_materials();
    ASSERT_NE(renderer->get_final_composite_material(), nullptr);
    red = loader->create_material("red");
    green = loader->create_material("green");
    glass = loader->create_material("glass");
    ASSERT_TRUE(red && green && glass);
    camera = CountedPtr<Camera>::adopt(new Camera());
    // With identity matrices the corners of a square are NDC values: x from -1 to 1 spans the 64
    // columns, so x = 0 falls on the edge between columns 31 and 32. Tests that need a real view
    // replace these matrices.
    camera->set_matrices(IDENTITY, IDENTITY);
    auto frame = CountedPtr<FrameState>::adopt(new FrameState());
    frame->cameras[0] = camera;
    set = CountedPtr<RenderListSet>::adopt(new RenderListSet(frame));
    // Stamps the lists as belonging to the renderer's current frame. A cascade list with an older
    // number counts as stale and is skipped, as the shadow test shows by setting one back by 1.
    for (auto& list : set->lists) list->frame_number = renderer->frame_number;
  }
  // Also runs in the middle of a test through fresh(), and after tests that have already reset
  // some members; a second reset of an empty holder does nothing. The lists go before the records
  // because square() handed them raw record pointers.
  void TearDown() override {
    set.reset();
    records.clear();
    paths.clear();
    red.reset();
    green.reset();
    glass.reset();
    camera.reset();
    // The renderer may be null if setup() stopped at its first assertion. Otherwise its pointer to
    // the loader is cleared before the loader itself is destroyed below.
    if (renderer) {
      renderer->custom_renderers.clear();
      renderer->material_loader = nullptr;
    }
    loader.reset();
    OpenRendererTest::TearDown();
  }
  // Gives the next case a new renderer with none of the targets, paths or flags of the last one.
  // Handles taken from the old renderer must not be used after this call, so the tests create
  // their targets and passes after it.
  void fresh() {
    TearDown();
    OpenRendererTest::SetUp();
    setup();
  }

  // The record lives in the fixture's deque while the list gets only its raw pointer, so records
  // must not be cleared while the list can still be drawn.
  SquareRecord& square(uint32_t list, IMaterial* material, float x0, float y0, float x1, float y1,
                       float z = 0.0f) {
    SquareRecord& r = add_square_record(*renderer, records, material, x0, y0, x1, y1, true, z);
    set->lists[list]->instances.push_back(r.record.get());
    return r;
  }
  static RenderPassDescription pass_into(const std::string& name, RenderPassType kind,
                                         const std::string& target) {
    // Uses only the first of the four colour slots. A pass into the window also gets the window's
    // depth buffer; a pass into a named target gets an empty depth target name.
    RenderPassDescription d;
    d.name = name;
    d.usage = kind;
    d.depth_target = target == "default" ? "default" : "";
    d.color_targets = {target, "none", "none", "none"};
    return d;
  }
  // Registers a render path of the descriptions under `name`.
  std::vector<CSPRenderPassGL> add_path(const std::string& name,
                                        const std::vector<RenderPassDescription>& descriptions) {
    return add_gl_render_path(*renderer, *set, paths, name, descriptions);
  }
  static Pixel window_pixel(int x, int y) {
    unsigned char p[4] = {};
    // Framebuffer 0 must be bound here, since GL_BACK is not a valid read buffer for a framebuffer
    // object. Rows count from the bottom, so (48, 48) lies in the top right quarter of the window.
    glReadBuffer(GL_BACK);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2], p[3]};
  }
  static Pixel target_pixel(const RenderTargetGL& target, int x, int y) {
    std::vector<uint8_t> pixels = texture_pixels(target.get_texture(), target.get_texture_target());
    // The texture comes back as four bytes per pixel, row after row without gaps. In a target 64
    // wide, pixel (32, 28) starts at (28 * 64 + 32) * 4 = 7296. The coordinates are not checked
    // against the size.
    const size_t at = (static_cast<size_t>(y) * target.get_width() + static_cast<size_t>(x)) * 4;
    return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
  }
  // Fills the target's texture with one colour.
  static void fill(const RenderTargetGL& target, Pixel color) {
    // Writes into the existing storage, so the texture keeps its name and size. A row is a
    // multiple of 4 bytes long, which fits GL's default unpack alignment. The texture stays bound
    // to the active unit afterwards, so a test that cares about the binding must set it after its
    // last fill.
    std::vector<uint8_t> pixels;
    for (uint32_t i = 0; i < target.get_width() * target.get_height(); ++i) {
      for (int c : color) pixels.push_back(static_cast<uint8_t>(c));
    }
    glBindTexture(target.get_texture_target(), target.get_texture());
    glTexSubImage2D(target.get_texture_target(), 0, 0, 0, static_cast<GLsizei>(target.get_width()),
                    static_cast<GLsizei>(target.get_height()), GL_RGBA, GL_UNSIGNED_BYTE,
                    pixels.data());
  }
  void clear_window(Pixel color) {
    // Goes through the state cache so that what the cache believes to be bound agrees with GL when
    // the frame starts. A direct bind would leave the two apart.
    renderer->get_state_cache()->bind_framebuffer(0);
    glDrawBuffer(GL_BACK);
    glClearColor(static_cast<float>(color[0]) / 255, static_cast<float>(color[1]) / 255,
                 static_cast<float>(color[2]) / 255, static_cast<float>(color[3]) / 255);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  void set_water_lod(int lod) {
    // The variable takes effect through apply_settings(). A failed assertion returns only from
    // this helper, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop the test itself.
    vars->set_int_var("vg_water_lod", lod);
    renderer->apply_settings();
    ASSERT_EQ(renderer->get_water_lod(), lod);
  }

  std::unique_ptr<FolderMaterialLoader> loader;
  CountedPtr<IMaterial> red;
  CountedPtr<IMaterial> green;
  CountedPtr<IMaterial> glass;
  CountedPtr<Camera> camera;
  CountedPtr<RenderListSet> set;
  // Growing a deque at its end leaves references to its elements valid, so the reference that
  // square() returns survives later calls. A vector could move the records.
  std::deque<SquareRecord> records;
  std::vector<CSPRenderMode> paths;
};

TEST_F(RenderizerGLFrameTest, LastPassTargetDecidesWhetherTheWindowGetsTheFrame) {
  struct Case {
    const char* target;
    Pixel window;
  };
  const Case cases[] = {{"default", {255, 0, 0, 255}}, {"scene", {0, 0, 255, 255}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    fresh();
    CSPRenderTargetGL scene = add_color_target("scene", 64, 64);
    ASSERT_TRUE(scene);
    square(RenderListSet::LIST_SCENE, red.get(), -1, -1, 1, 1);
    RenderPassDescription d = pass_into("scene", RENDER_SCENE, c.target);
    d.clear_flags = RenderPassDescription::CLEAR_COLOR | RenderPassDescription::CLEAR_DEPTH;
    add_path("scene_path", {d});
    // Blue marks a window that no pass has touched. With the target "scene" the red square lands
    // in the texture and the blue stays; with "default" the square covers it.
    clear_window({0, 0, 255, 255});
    renderer->render_frame_to(*set);
    EXPECT_TRUE(near_color(window_pixel(32, 32), c.window))
        << window_pixel(32, 32)[0] << " " << window_pixel(32, 32)[1] << " "
        << window_pixel(32, 32)[2];
    if (std::string(c.target) == "scene") {
      EXPECT_EQ(target_pixel(*scene, 32, 32), (Pixel{255, 0, 0, 255}));
    }
    EXPECT_EQ(renderer->check_gl_error(__FILE__, __LINE__), static_cast<GLenum>(GL_NO_ERROR));
  }
}

TEST_F(RenderizerGLFrameTest, WithoutARenderPathSceneTransparentAndGuiListsDrawInOrder) {
  // An empty name and a name that was never registered must behave alike: both fall back to
  // drawing the lists without passes.
  for (const char* name : {"", "no_such_path"}) {
    SCOPED_TRACE(name);
    fresh();
    set->render_path = name;
    square(RenderListSet::LIST_SCENE, green.get(), -1, -1, 1, 1);
    // Glass over the right half, the GUI's red over the top right quarter:
    // drawn after the glass, the red stays pure.
    square(RenderListSet::LIST_TRANSPARENT, glass.get(), 0, -1, 1, 1);
    square(RenderListSet::LIST_GUI, red.get(), 0, 0, 1, 1);
    // Never drawn without a path.
    square(RenderListSet::LIST_REFLECTION, red.get(), -1, -1, 1, 1);
    clear_window({0, 0, 0, 255});
    glViewport(0, 0, 64, 64);
    renderer->render_frame_to(*set);
    // Column 16 lies left of the glass, so the green stays pure; the reflection list's red would
    // show here if it were drawn over the scene. At (48, 16) the half transparent blue over green
    // leaves 0.5 * 255 = 127.5 in both channels, hence 128 with a tolerance of 3.
    EXPECT_TRUE(near_color(window_pixel(16, 32), {0, 255, 0, 255}));
    EXPECT_TRUE(near_color(window_pixel(48, 16), {0, 128, 128, 255}, 3))
        << window_pixel(48, 16)[1] << " " << window_pixel(48, 16)[2];
    EXPECT_TRUE(near_color(window_pixel(48, 48), {255, 0, 0, 255}));
  }
}

TEST_F(RenderizerGLFrameTest, PassesThatDrawNothing) {
  // A level camera half a unit above the water plane, looking along -z.
  Matrix4D projection;
  projection.set_frustum(-1, 1, -1, 1, 1, 100);
  Matrix4D view;
  view.set_look_at_pos_rh(Vector3D(0, 0.5f, 0), Vector3D(0, 0.5f, -10), Vector3D(0, 1, 0));
  struct Case {
    const char* name;
    RenderPassType kind;
    int water_lod;
    uint32_t flags;
    // What the square above the plane (rows 26 to 30) and the one below
    // it (rows 8 to 22) leave in the target.
    bool above;
    bool below;
  };
  // The control case draws both squares, which proves that they are in view and that an empty
  // target in the other cases comes from the pass being skipped. The last case must lose only the
  // square above the plane, on the camera's side.
  const Case cases[] = {
      {"scene pass (control)", RENDER_SCENE, 2, RenderizerGL::FLAG_REFLECTIONS, true, true},
      {"environment cubemap", ENVIRONMENT_CUBEMAP, 2, RenderizerGL::FLAG_REFLECTIONS, false, false},
      {"render pass block", RENDER_PASS_BLOCK, 2, RenderizerGL::FLAG_REFLECTIONS, false, false},
      {"reflection at water detail 1", RENDER_REFLECTION_SCENE, 1, RenderizerGL::FLAG_REFLECTIONS,
       false, false},
      {"reflection without the reflection bit", RENDER_REFLECTION_SCENE, 2, 0, false, false},
      {"reflection clips at the water plane", RENDER_REFLECTION_SCENE, 2,
       RenderizerGL::FLAG_REFLECTIONS, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    ASSERT_NO_FATAL_FAILURE(set_water_lod(c.water_lod));
    renderer->set_renderer_flags(c.flags);
    camera->set_matrices(projection, view);
    CSPRenderTargetGL scene = add_color_target("scene", 64, 64);
    ASSERT_TRUE(scene);
    fill(*scene, {0, 0, 0, 0});
    const uint32_t list = c.kind == RENDER_REFLECTION_SCENE ? RenderListSet::LIST_REFLECTION
                                                            : RenderListSet::LIST_SCENE;
    // At distance 2 and eye height 0.5, y from 0.1 to 0.4 projects to -0.2 to -0.05, which is 25.6
    // to 30.4 in pixels. The lower square, y from -1 to -0.1, projects to -0.75 to -0.3, which is
    // 8 to 22.4. The rows 28 and 15 read below lie well inside these bands.
    square(list, red.get(), -1, 0.1f, 1, 0.4f, -2);
    square(list, red.get(), -1, -1.0f, 1, -0.1f, -2);
    RenderPassDescription d = pass_into("pass", c.kind, "scene");
    add_path("path", {d});
    // The counter is compared before and after the frame, so a pass that submits surfaces which
    // happen to be invisible is still caught.
    const uint32_t surfaces = renderer->frame_surfaces;
    renderer->render_frame_to(*set);
    EXPECT_EQ(target_pixel(*scene, 32, 28)[0], c.above ? 255 : 0);
    EXPECT_EQ(target_pixel(*scene, 32, 15)[0], c.below ? 255 : 0);
    if (!c.above && !c.below) {
      EXPECT_EQ(renderer->frame_surfaces, surfaces);
    }
    // The camera has its own projection again.
    EXPECT_EQ(std::vector<float>(camera->projection.m, camera->projection.m + 16),
              std::vector<float>(projection.m, projection.m + 16));
  }
}

TEST_F(RenderizerGLFrameTest, ImpostorPassDrawsThroughTheCaptureSizeWhileCapturing) {
  Matrix4D view = IDENTITY;
  view.set_translation(Vector3D(0, 0, -5));
  struct Case {
    bool capture;
    // x of a pixel the square (-0.9 to 0.9) covers only at the camera's
    // own width of 2.
    bool edge_covered;
  };
  // The case without capture shows that the edge pixel is covered at the camera's own scale, so
  // losing it in the second case can only come from the capture size.
  for (const Case& c : {Case{false, true}, Case{true, false}}) {
    SCOPED_TRACE(c.capture ? "capturing" : "not capturing");
    fresh();
    camera->set_orthogonal_rh(2, 2, 0.1f, 100, view);
    const std::vector<float> own(camera->projection.m, camera->projection.m + 16);
    // Eight units over the divisor: half the scale of the camera's own.
    renderer->set_impostor_capture(c.capture, 4 * RenderizerGL::kImpostorSizeDivisor);
    CSPRenderTargetGL scene = add_color_target("scene", 64, 64);
    ASSERT_TRUE(scene);
    fill(*scene, {0, 0, 0, 0});
    square(RenderListSet::LIST_SCENE, red.get(), -0.9f, -0.9f, 0.9f, 0.9f);
    add_path("impostors", {pass_into("impostor", IMPOSTOR_GENERATION, "scene")});
    renderer->render_frame_to(*set);
    EXPECT_EQ(target_pixel(*scene, 32, 32)[0], 255);
    // The centre of column 58 is at 58.5 / 32 - 1 = 0.83, inside the square's edge at 0.9. At half
    // the scale the edge moves to 0.45, which is column 46.4, and column 58 stays empty.
    EXPECT_EQ(target_pixel(*scene, 58, 32)[0], c.edge_covered ? 255 : 0);
    EXPECT_EQ(std::vector<float>(camera->projection.m, camera->projection.m + 16), own);
  }
}

TEST_F(RenderizerGLFrameTest, ShadowPassesTakeTheCascadeListsOfThisFrame) {
  ASSERT_GE(renderer->shader_model, 4);
  struct Case {
    const char* name;
    int passes;
    bool first_cascade_stale;
    int switch_value;
    uint32_t surfaces;
  };
  // Cascade lists 0 to 3 hold 1, 2, 4 and 8 records.
  const Case cases[] = {
      {"two passes take cascades 0 and 1", 2, false, 1, 3},
      {"a stale cascade 0 is skipped, the second pass still takes cascade 1", 2, true, 1, 2},
      {"fifth and sixth passes find no cascade list", 6, false, 1, 15},
      {"the switch off draws nothing", 2, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    set_shadow_maps(c.switch_value);
    // Shadow passes attach only renderbuffers: a target of the NULL format
    // is one, so their framebuffer is complete.
    CSPRenderTarget shadow = renderer->new_render_target();
    ASSERT_TRUE(shadow);
    RenderTargetTemplate descriptor;
    descriptor.format = RTF_NULL;
    descriptor.width = 64;
    descriptor.height = 64;
    ASSERT_TRUE(shadow->create(descriptor, "shadow"));
    renderer->add_render_target("shadow", shadow);
    uint32_t count = 1;
    // The count doubles along with the cascade index: 1, 2, 4, 8. The four cascade lists have
    // consecutive indices starting at LIST_FIRST_CASCADE.
    for (uint32_t cascade = 0; cascade < 4; ++cascade, count *= 2) {
      for (uint32_t k = 0; k < count; ++k) {
        square(RenderListSet::LIST_FIRST_CASCADE + cascade, red.get(), -1, -1, 1, 1);
      }
    }
    if (c.first_cascade_stale) {
      set->lists[RenderListSet::LIST_FIRST_CASCADE]->frame_number = renderer->frame_number - 1;
    }
    std::vector<RenderPassDescription> descriptions;
    for (int i = 0; i < c.passes; ++i) {
      descriptions.push_back(
          pass_into("shadow" + std::to_string(i), SHADOWMAP_GENERATION, "shadow"));
    }
    add_path("shadows", descriptions);
    const uint32_t surfaces = renderer->frame_surfaces;
    renderer->render_frame_to(*set);
    // The counter is not reset between the two readings, so the difference is what this one frame
    // submitted.
    EXPECT_EQ(renderer->frame_surfaces - surfaces, c.surfaces);
    EXPECT_EQ(renderer->check_gl_error(__FILE__, __LINE__), static_cast<GLenum>(GL_NO_ERROR));
  }
}

TEST_F(RenderizerGLFrameTest, CustomPassesReachTheirRegisteredRenderer) {
  struct Case {
    const char* name;
    RenderPassType kind;
    bool flagged;
    const char* renderer_name;
    uint32_t reflections;
    size_t calls;
    // The pass's clear colour shows in its target.
    bool cleared;
  };
  // A pass goes to a custom renderer if it is flagged or if its kind is CUSTOM. The reflection
  // rules still come first: with reflections off, the flagged reflection pass is neither handed
  // over nor begun.
  const Case cases[] = {
      {"flagged scene pass", RENDER_SCENE, true, "counter", 0, 1, false},
      {"custom kind", CUSTOM, false, "counter", 0, 1, false},
      {"flagged pass naming nobody only begins the pass", RENDER_SCENE, true, "nobody", 0, 0, true},
      {"flagged reflection pass with reflections off", RENDER_REFLECTION_SCENE, true, "counter", 0,
       0, false},
      {"flagged reflection pass with reflections on", RENDER_REFLECTION_SCENE, true, "counter",
       RenderizerGL::FLAG_REFLECTIONS, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    ASSERT_NO_FATAL_FAILURE(set_water_lod(2));
    renderer->set_renderer_flags(c.reflections);
    std::vector<RenderPass*> calls;
    new CountingRenderer("counter", calls);
    CSPRenderTargetGL scene = add_color_target("scene", 64, 64);
    ASSERT_TRUE(scene);
    fill(*scene, {0, 0, 0, 0});
    // A decoy. The pixel read at the end tells three outcomes apart: red if the scene list was
    // drawn, green if the pass was begun and cleared, and all zero if neither happened.
    square(RenderListSet::LIST_SCENE, red.get(), -1, -1, 1, 1);
    RenderPassDescription d = pass_into("custom", c.kind, "scene");
    d.has_custom_renderer = c.flagged;
    d.custom_renderer = c.renderer_name;
    d.clear_flags = RenderPassDescription::CLEAR_COLOR;
    d.clear_color = {0, 1, 0, 1};
    std::vector<CSPRenderPassGL> passes = add_path("custom_path", {d});
    const uint32_t surfaces = renderer->frame_surfaces;
    renderer->render_frame_to(*set);
    ASSERT_EQ(calls.size(), c.calls);
    if (!calls.empty()) {
      EXPECT_EQ(calls[0], passes[0].get());
    }
    // Nothing of the scene list.
    EXPECT_EQ(renderer->frame_surfaces, surfaces);
    // A pass handed to its renderer is not begun by the frame, so its clear colour does not
    // appear; beginning it is left to the custom renderer, and this one only records the call.
    const Pixel expected = c.cleared ? Pixel{0, 255, 0, 255} : Pixel{0, 0, 0, 0};
    EXPECT_EQ(target_pixel(*scene, 32, 32), expected);
  }
}

TEST_F(RenderizerGLFrameTest, DumpSwitchWritesOneFrameOfPassTargets) {
  TempDir folder;
  // The dump goes to the current folder. Declared after the temporary folder, the guard is
  // destroyed first, while that folder still exists.
  WorkingFolderGuard guard(folder.path());
  struct Case {
    const char* name;
    // Register the variable, so set_int_var reaches the field.
    bool registered;
    std::string pass_name;
    std::string file;
  };
  const Case cases[] = {
      {"field only", false, "bloom", "render_03_bloom_color0.jpg"},
      {"registered variable", true, "bloom", "render_03_bloom_color0.jpg"},
      {"a name that climbs out stays in the folder", false, "../x", "render_03_..x_color0.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    // All cases share one folder, so leftovers from the case before would spoil the exact file
    // list compared below.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      std::filesystem::remove_all(entry.path());
    }
    CSPRenderTargetGL bloom = add_color_target("bloom", 32, 16);
    ASSERT_TRUE(bloom);
    std::vector<RenderPassDescription> descriptions;
    // Three passes that draw nothing come first, which puts the dumped pass at index 3 and
    // explains the 03 in the file name. They have no target, and the list of written files shows
    // that they produce none.
    for (int i = 0; i < 3; ++i) {
      descriptions.push_back(pass_into("p" + std::to_string(i), ENVIRONMENT_CUBEMAP, "none"));
    }
    RenderPassDescription d = pass_into(c.pass_name, RENDER_SCENE, "bloom");
    d.clear_flags = RenderPassDescription::CLEAR_COLOR;
    d.clear_color = {0, 0, 1, 1};
    descriptions.push_back(d);
    std::vector<CSPRenderPassGL> passes = add_path("dumped", descriptions);
    passes[3]->set_single_target_id(renderer->get_texture_id("bloom"));
    square(RenderListSet::LIST_SCENE, red.get(), -1, -1, 0, 1);
    if (c.registered) {
      // The longer call ties the name to the field's address; the second call then sets the value
      // by name alone. The other branch writes the field directly, with no variable registered,
      // and must give the same dump.
      vars->set_int_var("dbg_render_paths", 0, GlobalVars::VAR, 0, &vars->dbg_render_paths);
      vars->set_int_var("dbg_render_paths", 1);
    } else {
      vars->dbg_render_paths = 1;
    }
    renderer->render_frame_to(*set);
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      written.push_back(entry.path().filename().string());
    }
    // An exact match: one file and no other. For the pass name "../x" the slash is dropped, so the
    // file stays in this folder and is called render_03_..x_color0.jpg.
    EXPECT_EQ(written, std::vector<std::string>{c.file});
    const DecodedJpeg jpeg = decode_jpeg(folder.file(c.file));
    EXPECT_EQ(jpeg.width, 32);
    EXPECT_EQ(jpeg.height, 16);
    // The frame sets the switch back to 0 itself. The registered variable has to read 0 as well,
    // not only the field behind it.
    EXPECT_EQ(vars->dbg_render_paths, 0);
    if (c.registered) {
      EXPECT_EQ(vars->get_int_var("dbg_render_paths"), 0);
    }
    // One request dumps one frame.
    std::filesystem::remove(folder.file(c.file));
    renderer->render_frame_to(*set);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
  }
}

TEST_F(RenderizerGLFrameTest, FrameEndsWithTimerResultsAndCleanState) {
  // Without timer queries in the driver the checks on the timed pass could not hold, so the test
  // stops here.
  ASSERT_TRUE(renderer->get_capabilities().timer_query);
  CSPRenderTargetGL scene = add_color_target("scene", 64, 64);
  ASSERT_TRUE(scene);
  square(RenderListSet::LIST_SCENE, red.get(), -1, -1, 1, 1);
  RenderPassDescription timed = pass_into("timed", RENDER_SCENE, "scene");
  timed.timer_query = true;
  RenderPassDescription untimed = pass_into("untimed", RENDER_SCENE, "scene");
  std::vector<CSPRenderPassGL> passes = add_path("timed_path", {timed, untimed});
  renderer->render_frame_to(*set);
  // Read straight after render_frame_to(), before any end_frame(): by then the query must have
  // ended and its result must be available. The untimed pass must keep the id 0, so a query is
  // created only for a pass that asks for one.
  QueryGL& query = passes[0]->get_timer_query();
  EXPECT_NE(query.get_id(), 0u);
  EXPECT_FALSE(query.is_active());
  EXPECT_TRUE(query.is_result_available());
  EXPECT_GT(passes[0]->get_elapsed_time(), 0u);
  EXPECT_EQ(passes[1]->get_timer_query().get_id(), 0u);

  // Starts at -1 so that a failed query cannot pass for the expected 0.
  GLint vertex_array = -1;
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertex_array);
  EXPECT_EQ(vertex_array, 0);
  auto* context = static_cast<RenderContextGL*>(renderer->get_draw_context());
  ASSERT_NE(context, nullptr);
  // The context's globals are matched by name to their registry records. A record still marked as
  // changed after the frame would mean that the mark outlived the draw it was meant for.
  for (MaterialParameter* global : context->get_globals()) {
    const ShaderPropertyGL* record = find_shader_global_record(global->get_name());
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(record->changed) << global->get_name();
  }
}

// The whole road: meshes made renderable, queued into the scene list, a
// render path into the window, the frame step and shutdown.
TEST_F(RenderizerGLFrameTest, MeshesReachTheWindowThroughARenderPath) {
  auto mesh = CountedPtr<Mesh>::adopt(new Mesh());
  PolyArray* p = mesh->add_surface_with_polyarray();
  p->primitive_type = PolyArray::PRIM_TRIANGLES;
  auto positions = p->positions();
  // One triangle that covers the whole window: its long edge runs along x + y = 2 and just touches
  // the corner (1, 1).
  for (const Vector3D& v : {Vector3D(-1, -1, 0), Vector3D(3, -1, 0), Vector3D(-1, 3, 0)}) {
    positions->push_back(v);
  }
  mesh->create_renderable();
  RenderList* list = mesh->get_renderable(0);
  ASSERT_NE(list, nullptr);
  ASSERT_FALSE(list->operations.empty());
  // The test sets the material on each operation, since the surface was built from positions only.
  for (auto& operation : list->operations) operation->material = red;
  set->lists[RenderListSet::LIST_SCENE]->add_mesh(*mesh, nullptr, IDENTITY, 0, 0, nullptr);
  ASSERT_FALSE(set->lists[RenderListSet::LIST_SCENE]->instances.empty());

  RenderPassDescription d = pass_into("scene", RENDER_SCENE, "default");
  d.clear_flags = RenderPassDescription::CLEAR_COLOR | RenderPassDescription::CLEAR_DEPTH;
  add_path("forward", {d});
  // The second round shows that the lists and the path still draw after end_frame(). Clearing to
  // blue each time keeps the first frame's red from passing for the second's.
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    clear_window({0, 0, 255, 255});
    renderer->render_frame_to(*set);
    EXPECT_TRUE(near_color(window_pixel(32, 32), {255, 0, 0, 255}));
    // The frame's cameras are the renderer's current camera.
    EXPECT_EQ(renderer->current_camera.get(), set->frame_state.get());
    renderer->end_frame();
  }
  // Drops the instances that add_mesh() queued before the mesh they came from, then the lists and
  // the passes, so that none of these are still held when the renderer shuts down.
  set->lists[RenderListSet::LIST_SCENE]->clear();
  mesh.reset();
  set.reset();
  paths.clear();
  EXPECT_TRUE(renderer->shutdown());
}

// Two post passes on a path registered after the display opened: "blur"
// copies "source" into "mid", "grade" copies "mid" into "out". Each must
// sample the target its binding names on the very first frame, whether or
// not the caller made the passes active before handing the path over.
TEST_F(RenderizerGLFrameTest, PostPathAddedAfterOpeningSamplesItsInputsOnTheFirstFrame) {
  const char kQuadVertex[] =
      "void main() {\n"
      "  gl_Position = gl_Vertex;\n"
      "  gl_TexCoord[0] = vec4(gl_Vertex.xy * 0.5 + 0.5, 0.0, 1.0);\n"
      "}\n";
  const char kCopyFragment[] =
      "uniform sampler2D texture_base;\n"
      "void main() { gl_FragColor = texture2D(texture_base, gl_TexCoord[0].xy); }\n";
  const char kCopy[] =
      "parameter texture texture_base\n{\n}\n"
      "technique main\n{\npass\n{\nvertex_shader = qv\nfragment_shader = copy\n"
      "depth_test = false\n}\n}\n";
  // A pass that is already active when the path is added must not skip the work that binds its
  // inputs, and an inactive one must have it done in time for the first frame.
  for (bool activated_first : {false, true}) {
    SCOPED_TRACE(activated_first ? "activated before adding" : "added inactive");
    fresh();
    write_shader_file("qv.vert", kQuadVertex);
    write_shader_file("copy.frag", kCopyFragment);
    // One shader each: the inputs are the shader's parameters.
    write_shader_file("blur.gl", kCopy);
    write_shader_file("grade.gl", kCopy);
    CountedPtr<IMaterial> blur = loader->create_material("blur");
    CountedPtr<IMaterial> grade = loader->create_material("grade");
    ASSERT_TRUE(blur && grade);
    CSPRenderTargetGL source = add_color_target("source", 16, 16);
    CSPRenderTargetGL mid = add_color_target("mid", 16, 16);
    CSPRenderTargetGL out = add_color_target("out", 16, 16);
    ASSERT_TRUE(source && mid && out);
    // Each target starts in its own colour, so a wrong result names its cause. Magenta in "out"
    // means that "grade" sampled "mid" before "blur" wrote it, and blue means that "out" was not
    // written or that its own texture was sampled.
    fill(*source, {0, 255, 0, 255});
    fill(*mid, {255, 0, 255, 255});
    fill(*out, {0, 0, 255, 255});

    RenderPassDescription first = pass_into("blur", POST_PROCESS, "mid");
    first.technique = "main";
    first.add_texture_binding("texture_base", "source");
    RenderPassDescription second = pass_into("grade", POST_PROCESS, "out");
    second.technique = "main";
    second.add_texture_binding("texture_base", "mid");
    const std::vector<RenderPassDescription> descriptions = {first, second};
    const IMaterial* materials[] = {blur.get(), grade.get()};
    // The path is put together by hand instead of through add_path(), so the test decides whether
    // a pass is active before it is handed over. Description, material and pass slot share the
    // same index.
    CSPRenderMode mode = renderer->new_render_pass_list();
    auto* path = dynamic_cast<RenderPathGL*>(mode.get());
    ASSERT_NE(path, nullptr);
    path->set_description(descriptions, "post");
    std::vector<CSPRenderPassGL> passes;
    for (uint32_t i = 0; i < descriptions.size(); ++i) {
      CSPRenderPass base = renderer->new_render_pass();
      CSPRenderPassGL pass(dynamic_cast<RenderPassGL*>(base.get()));
      ASSERT_TRUE(pass && pass->init(descriptions[i], materials[i]->get_shader().get(), -1));
      if (activated_first) pass->set_active(true);
      path->set_pass(i, base);
      passes.push_back(pass);
    }
    // Throws away what was logged during the setup, so the check for "incomplete" below sees only
    // messages from adding the path and drawing the frame.
    logger.take();
    renderer->add_render_path_object("post", mode);
    paths.push_back(mode);
    set->render_path = "post";
    // Something else on the units, so an input left unbound shows.
    glBindTexture(out->get_texture_target(), out->get_texture());

    renderer->render_frame_to(*set);
    EXPECT_EQ(target_pixel(*mid, 8, 8), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(target_pixel(*out, 8, 8), (Pixel{0, 255, 0, 255}));
    for (const CSPRenderPassGL& pass : passes) {
      // Binds directly and not through the state cache, so GL and the cache may disagree from here
      // on. After the loop framebuffer 0 is bound in GL and then in the cache to bring them
      // together again.
      gl::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, pass->get_framebuffer());
      EXPECT_EQ(gl::glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT),
                static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE_EXT))
          << pass->get_description().name;
    }
    gl::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    renderer->get_state_cache()->bind_framebuffer(0);
    for (const RecordingLogger::Call& call : logger.take()) {
      EXPECT_EQ(call.message.find("incomplete"), std::string::npos) << call.message;
    }
    EXPECT_EQ(renderer->check_gl_error(__FILE__, __LINE__), static_cast<GLenum>(GL_NO_ERROR));
    renderer->end_frame();
  }
}

// A display resize makes the targets anew under new GL names: passes that
// drew a frame before must draw into the new ones and sample them after.
TEST_F(RenderizerGLFrameTest, PostPassesFollowTheirTargetsThroughADisplayResize) {
  write_shader_file("qv.vert",
                    "void main() {\n"
                    "  gl_Position = gl_Vertex;\n"
                    "  gl_TexCoord[0] = vec4(gl_Vertex.xy * 0.5 + 0.5, 0.0, 1.0);\n"
                    "}\n");
  write_shader_file("copy.frag",
                    "uniform sampler2D texture_base;\n"
                    "void main() { gl_FragColor = texture2D(texture_base, gl_TexCoord[0].xy); }\n");
  write_shader_file("copy.gl",
                    "parameter texture texture_base\n{\n}\n"
                    "technique main\n{\npass\n{\nvertex_shader = qv\nfragment_shader = copy\n"
                    "depth_test = false\n}\n}\n");
  CountedPtr<IMaterial> copy = loader->create_material("copy");
  ASSERT_TRUE(copy);
  CSPRenderTargetGL source = add_color_target("source", 16, 16);
  CSPRenderTargetGL out = add_color_target("out", 16, 16);
  ASSERT_TRUE(source && out);
  RenderPassDescription d = pass_into("copy", POST_PROCESS, "out");
  d.technique = "main";
  d.add_texture_binding("texture_base", "source");
  CSPRenderMode mode = renderer->new_render_pass_list();
  auto* path = dynamic_cast<RenderPathGL*>(mode.get());
  ASSERT_NE(path, nullptr);
  // Here too the names decide: the description ties texture_base to "source" and the output to
  // "out". After the resize those names must lead to the new textures.
  path->set_description({d}, "post");
  CSPRenderPass base = renderer->new_render_pass();
  CSPRenderPassGL pass(dynamic_cast<RenderPassGL*>(base.get()));
  ASSERT_TRUE(pass && pass->init(d, copy->get_shader().get(), -1));
  path->set_pass(0, base);
  renderer->add_render_path_object("post", mode);
  paths.push_back(mode);
  set->render_path = "post";

  fill(*source, {0, 255, 0, 255});
  renderer->render_frame_to(*set);
  EXPECT_EQ(target_pixel(*out, 8, 8), (Pixel{0, 255, 0, 255}));
  renderer->end_frame();

  // The old name is kept to prove that the resize really made a new texture. With an unchanged
  // name, a pass still holding the old one would go unnoticed.
  const GLuint old_out = out->get_texture();
  renderer->apply_display_size(96, 80);
  ASSERT_NE(out->get_texture(), old_out);
  // The new textures need contents of their own, and source gets red instead of the earlier green.
  // Red in "out" then proves both halves: green would mean an old source was sampled, and blue
  // that the pass drew somewhere other than the new "out".
  fill(*source, {255, 0, 0, 255});
  fill(*out, {0, 0, 255, 255});
  renderer->render_frame_to(*set);
  EXPECT_EQ(target_pixel(*out, 8, 8), (Pixel{255, 0, 0, 255}));
  gl::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, pass->get_framebuffer());
  EXPECT_EQ(gl::glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT),
            static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE_EXT));
  gl::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
  renderer->get_state_cache()->bind_framebuffer(0);
  EXPECT_EQ(renderer->check_gl_error(__FILE__, __LINE__), static_cast<GLenum>(GL_NO_ERROR));
  renderer->end_frame();
}

// Passes that count their samples, one of each kind that a frame draws,
// two frames in a row: only one sample query may run at a time.
TEST_F(RenderizerGLFrameTest, CountingPassesOfEveryKindLeaveNoGlError) {
  CSPRenderTargetGL scene = add_color_target("scene", 64, 64);
  ASSERT_TRUE(scene);
  square(RenderListSet::LIST_SCENE, red.get(), -1, -1, 1, 1);
  std::vector<RenderPassDescription> descriptions;
  // GL reports an error when a sample query begins while another of the same target is running, so
  // a pass kind that failed to end its query would be caught by the next one. The scene kind
  // stands at both ends, and the second frame begins the same passes again.
  for (RenderPassType kind : {RENDER_SCENE, IN_GAME_GUI, RENDER_TRANSPARENT_SCENE, POST_PROCESS,
                              SHADOWMAP_GENERATION, RENDER_SCENE}) {
    RenderPassDescription d = pass_into("counted", kind, "scene");
    d.occlusion_query = true;
    descriptions.push_back(d);
  }
  add_path("counted", descriptions);
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    renderer->render_frame_to(*set);
    // Checked in each round before end_frame(), so the scoped trace tells whether the first use of
    // the queries or their reuse raised the error.
    EXPECT_EQ(renderer->check_gl_error(__FILE__, __LINE__), static_cast<GLenum>(GL_NO_ERROR));
    renderer->end_frame();
  }
}

}  // namespace
