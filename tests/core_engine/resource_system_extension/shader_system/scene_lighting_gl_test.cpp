// A room lit by the sun on llvmpipe, drawn through a render path that the
// render path loader read from "shaders.opk": the frame setup registers the
// sun, the back end hands it to the fixed-function lights and the shaders'
// global light directions, and the faces read back show it.
#include <GL/gl.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/poly_array.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"
#include "core_engine/math/vector4d.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/resource_system_extension/shader_system/render_path_loader.h"
#include "core_engine/scene/logic/scenegraph/room_node.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/logic/spatial_index/grid_spatial_index.h"
#include "core_engine/scene/visual/nodes/camera_node.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"
#include "core_engine/scene/visual/nodes/directional_light_influencer.h"
#include "core_engine/scene/visual/nodes/scene_render_settings.h"
#include "core_engine/scene/visual/nodes/static_mesh_node.h"
#include "core_engine/scene/visual/nodes/visibility_volume_node.h"
#include "tests/core_engine/graphics/api/opengl/cube_faces.h"
#include "tests/core_engine/resource_system_extension/shader_system/shader_manager_gl_fixture.h"

namespace {

using Rgb = std::array<int, 3>;

// The first fixed-function light as the game's lit shaders read it: its
// ambient plus its diffuse along the normal.
const char kLitVertex[] =
    "varying float light;\n"
    "void main() {\n"
    "  vec3 n = normalize(gl_NormalMatrix * gl_Normal);\n"
    "  float facing = max(dot(n, normalize(gl_LightSource[0].position.xyz)), 0.0);\n"
    "  light = gl_LightSource[0].ambient.r + gl_LightSource[0].diffuse.r * facing;\n"
    "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
    "}\n";
// One light value goes to all three channels, so the lit cube shows only greys.
const char kLitFragment[] =
    "varying float light;\nvoid main() { gl_FragColor = vec4(vec3(light), 1.0); }\n";
// The shader names lv and lf match the files lv.vert and lf.frag that the test packs.
const char kLit[] =
    "property vec4 MaterialColor\n{\nvalue = 1, 1, 1, 1\n}\n"
    "technique Forward\n{\npass\n{\nvertex_shader = lv\nfragment_shader = lf\n}\n}\n";
// The sun's direction as a colour.
const char kDirectionFragment[] =
    "uniform vec4 WorldGlobalLightDirection[2];\n"
    "void main() { gl_FragColor = vec4(0.5 + 0.5 * WorldGlobalLightDirection[0].xyz, 1.0); }\n";
// The declared size of 2 matches the array length of the uniform in the fragment shader; change
// both together.
const char kDirection[] =
    "property vec4 MaterialColor\n{\nvalue = 1, 1, 1, 1\n}\n"
    "parameter vec4[] WorldGlobalLightDirection\n{\nsize = 2\n}\n"
    "technique Forward\n{\npass\n{\nvertex_shader = v\nfragment_shader = df\n}\n}\n";
// The clear colour is pure blue, which no probe expects, so a probe that misses its cube fails
// instead of passing by chance.
const char kLitRenderPath[] = R"(<render_path name="lit" shader_path="shaders">
  <render_modes><render_mode name="main">
    <pass name="scene" usage="render_scene">
      <render_target name="default" type="color0"/><render_target name="default" type="depth"/>
      <clear_color r="0" g="0" b="1" a="1"/><clear_depth value="1"/>
    </pass>
  </render_mode></render_modes>
</render_path>)";

// A unit cube with a normal per face.
CountedPtr<Mesh> cube(const CountedPtr<IMaterial>& material) {
  // Builds one surface per face, so corners are not shared and each keeps its own flat normal. All
  // surfaces get the same material before the renderables are created.
  auto mesh = CountedPtr<Mesh>::adopt(new Mesh());
  for (const CubeFace& f : cube_faces()) {
    PolyArray* p = mesh->add_surface_with_polyarray();
    p->primitive_type = PolyArray::PRIM_TRIANGLES;
    auto positions = p->positions();
    auto normals = p->normals();
    // c is the centre of the face, u and v are half edges. For the normal (1, 0, 0) the centre is
    // (0.5, 0, 0) and the corners lie 0.5 away along both edges.
    const Vector3D c = f.normal * 0.5f;
    const Vector3D u = f.u * 0.5f;
    const Vector3D v = f.v * 0.5f;
    for (const Vector3D& corner : {c - u - v, c + u - v, c + u + v, c - u + v}) {
      positions->push_back(corner);
      normals->push_back(f.normal);
    }
    auto indices = p->indices();
    // The corners run around the face, so the two triangles share the diagonal from corner 0 to
    // corner 2. Indices restart at 0 because each face has its own PolyArray.
    for (uint16_t i : {0, 1, 2, 0, 2, 3}) indices->push_back(i);
  }
  for (uint32_t k = 0; k < mesh->get_surface_count(); ++k)
    mesh->get_surface(k)->set_material(material);
  mesh->create_renderables(0);
  return mesh;
}

class SceneLightingGL : public ShaderManagerGL {
 protected:
  // Releases things in order of use: the graph goes before the meshes, because its nodes were
  // given raw mesh pointers. The manager is stopped and one more frame run while the world still
  // exists, and the base fixture comes last. The world may be null if setup ended early.
  void TearDown() override {
    settings.reset();
    set.reset();
    graph.reset();
    meshes.clear();
    materials.clear();
    if (world) {
      stop();
      world->frames(1);
    }
    ShaderManagerGL::TearDown();
  }

  // Puts a cube into the room together with a visibility volume of the same extent. The volume
  // goes into the spatial index and the mesh node is attached to it. For x = -1.2 the box spans
  // -1.7 to -0.7.
  void place(const CountedPtr<IMaterial>& material, const Vector3D& at) {
    meshes.push_back(cube(material));
    Scene::StaticMeshNode* node = graph->create_static_mesh_node();
    room->add_child(node, true);
    // The node receives a raw pointer; the meshes vector holds the counted reference for as long
    // as the graph lives.
    node->set_mesh(meshes.back().get(), 0);
    node->set_position(at.x, at.y, at.z);
    Scene::VisibilityVolumeNode* volume = graph->create_visibility_volume_node(false);
    room->add_child(volume, true);
    auto* shape = new BoxVolume();
    shape->set(at - Vector3D(0.5f, 0.5f, 0.5f), at + Vector3D(0.5f, 0.5f, 0.5f));
    volume->set_original_own_volume(shape);
    graph->get_spatial_index()->insert(volume);
    volume->add_node(node);
  }

  // Can be called repeatedly: the settings are kept between calls, while the render lists are new
  // each time, so nothing collected for an earlier frame is drawn again.
  void draw() {
    if (!settings) settings = std::make_unique<Scene::SceneRenderSettings>();
    settings->render_path = "main";
    set = CountedPtr<RenderListSet>::adopt(new RenderListSet());
    // The fresh lists are stamped with the renderer's current frame number before the frame setup
    // fills them.
    for (auto& list : set->lists) list->frame_number = renderer->frame_number;
    ASSERT_EQ(settings->setup_frame(*graph, *camera, *set), 0);
    // pixel_at() scales by 32, half of this size, so the two must change together.
    glViewport(0, 0, 64, 64);
    renderer->render_frame_to(*set);
    EXPECT_EQ(renderer->check_gl_error(__FILE__, __LINE__), static_cast<GLenum>(GL_NO_ERROR));
  }
  // Projects a world point with the camera's matrices, divides by w and maps -1..1 to 0..64, so 0
  // lands on pixel 32. y is not flipped, since glReadPixels also counts rows from the bottom. Call
  // it after draw(), for points inside the view.
  Rgb pixel_at(const Vector3D& point) const {
    const Vector4D clip = camera->projection.projection_matrix *
                          (camera->projection.view_matrix * Vector4D(point, 1.0f));
    const int x = static_cast<int>((clip.x / clip.w + 1.0f) * 32);
    const int y = static_cast<int>((clip.y / clip.w + 1.0f) * 32);
    unsigned char p[4] = {};
    glReadBuffer(GL_BACK);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2]};
  }

  std::unique_ptr<Scene::ClientSceneGraph> graph;
  Scene::RoomNode* room = nullptr;
  Scene::CameraNode* camera = nullptr;
  // The room is given the address of this member, so it has to outlive the graph; TearDown resets
  // the graph while the sun still exists.
  Scene::DirectionalLightInfluencer sun;
  std::vector<CountedPtr<Mesh>> meshes;
  std::vector<CountedPtr<IMaterial>> materials;
  CountedPtr<RenderListSet> set;
  std::unique_ptr<Scene::SceneRenderSettings> settings;
};

TEST_F(SceneLightingGL, TheSunLightsFacesAndReachesTheShadersDirection) {
  // Shadow maps are switched off, so the expected values involve only the light's ambient and
  // diffuse parts.
  vars->set_int_var("vg_enable_shadowmaps", 0);
  vars->set_float_var("vg_camera_objects_far_plane", 100.0f);
  pack_shaders({{"shaders/glsl/lv.vert", kLitVertex},
                {"shaders/glsl/lf.frag", kLitFragment},
                {"shaders/glsl/lit.gl", kLit},
                {"shaders/glsl/df.frag", kDirectionFragment},
                {"shaders/glsl/sundir.gl", kDirection},
                {"render_paths/main.xml", kLitRenderPath}});
  ASSERT_TRUE(open_renderer());
  ShaderManager* manager = start();
  ASSERT_NE(manager, nullptr);
  ASSERT_TRUE(manager->get_render_path_loader()->load_render_path("render_paths/main.xml"));
  CountedPtr<IMaterial> lit = manager->create_material("lit");
  CountedPtr<IMaterial> direction = manager->create_material("sundir");
  // If a material could not be created, the logged messages are reported first, because the
  // assertions below would end the test without saying why.
  if (!lit || !direction) {
    for (const auto& call : logger.take()) ADD_FAILURE() << call.message;
  }
  ASSERT_TRUE(lit);
  ASSERT_TRUE(direction);

  graph = std::make_unique<Scene::ClientSceneGraph>();
  room = graph->create_room(0);
  camera = graph->create_camera_node();
  graph->get_root_node()->add_child(camera, true);
  // From the right, above and in front: the +x, +y and +z faces show.
  camera->set_view_direct({5, 4, 8}, {0, 0, 0}, 45.0f);
  camera->set_aspect(1.0f);
  camera->update();
  // The sun shines from +x: its direction (0, 0, 1) turned a quarter.
  for (float angle : {std::numbers::pi_v<float> / 2, -std::numbers::pi_v<float> / 2}) {
    // Each try starts from the identity, so the turns do not add up. Both signs are tried and the
    // one that takes +z to +x is kept: x is then near 1, for the other near -1, and 0.5 separates
    // them.
    sun.orientation = IDENTITY;
    sun.orientation.rotate_y(angle);
    if (sun.orientation.transform_normal(Vector3D(0, 0, 1)).x > 0.5f) break;
  }
  // The first colour acts as the ambient and the second as the diffuse part. Together they make
  // 0.1 + 0.9 = 1.0, or 255, on a face turned to the sun; a face at a right angle to it keeps 0.1
  // * 255 = 25.5, read as about 26.
  sun.light.set_first_color(0.1f, 0.1f, 0.1f, 1);
  sun.light.set_second_color(0.9f, 0.9f, 0.9f, 1);
  room->add_influencer(&sun);
  place(lit, {-1.2f, 0, 0});
  place(direction, {1.2f, 0, 0});
  draw();
  // A registered light has an index of zero or more; this separates a failed registration from
  // wrong shading.
  ASSERT_GE(sun.light_index, 0);

  struct Probe {
    const char* face;
    Vector3D point;
    Rgb expected;
  };
  const Vector3D lit_cube(-1.2f, 0, 0), direction_cube(1.2f, 0, 0);
  // Probes sit 0.1 off the face centres, on faces the camera sees. The line from the lit cube's
  // right face to the camera has reached z of about 2 at x = 0.7, so the other cube does not hide
  // it. The direction (1, 0, 0) becomes 0.5 + 0.5 * 1 = 1.0 in red and 0.5 in green and blue: 255,
  // 128, 128.
  const Probe probes[] = {
      {"lit cube, face toward the sun", lit_cube + Vector3D(0.5f, 0.1f, 0.1f), {255, 255, 255}},
      {"lit cube, top: the ambient", lit_cube + Vector3D(0.1f, 0.5f, 0.1f), {26, 26, 26}},
      {"lit cube, front: the ambient", lit_cube + Vector3D(0.1f, 0.1f, 0.5f), {26, 26, 26}},
      {"direction cube, any face", direction_cube + Vector3D(0.1f, 0.1f, 0.5f), {255, 128, 128}},
      {"direction cube, top", direction_cube + Vector3D(0.1f, 0.5f, 0.1f), {255, 128, 128}},
  };
  for (const Probe& p : probes) {
    const Rgb got = pixel_at(p.point);
    for (size_t c = 0; c < 3; ++c) {
      // The tolerance of 3 absorbs rounding, for instance 0.5 * 255 = 127.5 being stored as 127 or
      // 128.
      EXPECT_NEAR(got[c], p.expected[c], 3) << p.face << " channel " << c;
    }
  }

  // Without the sun nothing of it lingers: the lit faces go dark and the
  // direction reads zero.
  sun.visible = 0;
  // The same graph, camera and settings are drawn again, so the sun's visibility is the only thing
  // changed.
  draw();
  for (const Probe& p : probes) {
    const Rgb got = pixel_at(p.point);
    // The sign of x tells the cubes apart: probes on the lit cube reach at most -0.7, those on the
    // other start above 1.2. The ambient belongs to the light and vanishes with it, giving 0,
    // while a zero direction gives 0.5, or 128, in each channel.
    const Rgb expected = p.point.x < 0 ? Rgb{0, 0, 0} : Rgb{128, 128, 128};
    for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(got[c], expected[c], 3) << p.face << " unlit";
  }
}

}  // namespace
