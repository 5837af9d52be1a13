// A render path file from a real "shaders.opk" drawn by the OpenGL back end
// (Mesa's llvmpipe, offscreen): a scene pass clears a render target, a
// post-process pass samples it into the window.
#include <GL/gl.h>
#include <GL/glext.h>

#include <string>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/render_target_gl.h"
#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/engine3d/render_lists/frame_state.h"
#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"
#include "core_engine/graphics/engine3d/renderizer/camera.h"
#include "core_engine/math/matrix4d.h"
#include "tests/core_engine/resource_system_extension/shader_system/shader_manager_gl_fixture.h"

namespace {

// Samples the texture parameter "source" over the screen quad.
const char kSampleFragment[] =
    "uniform sampler2D source;\n"
    "void main() { gl_FragColor = texture2D(source, gl_TexCoord[0].xy); }\n";
// The property has the name of the uniform in the fragment text, and the render path binds rt0 to
// that same name; all three must agree. With the depth test off, the quad is drawn whatever the
// depth buffer holds.
const char kSampleShader[] =
    "property texture source\n{\n}\n"
    "technique main\n{\npass\n{\nvertex_shader = pv\nfragment_shader = sample\n"
    "depth_test = false\n}\n}\n";
// The scene pass writes only to rt0, whose clear colour is the one the test looks for. The present
// pass draws to the default target, so that colour reaches the window only by being sampled.
const char kRenderPath[] = R"(<render_path name="gl" shader_path="shaders">
  <render_target_templates>
    <render_target name="colour" usage="color" format="A16B16G16R16F"/>
  </render_target_templates>
  <render_target_instances><instance name="rt0" template="colour"/></render_target_instances>
  <render_modes><render_mode name="main">
    <pass name="scene" usage="render_scene">
      <render_target name="rt0" type="color0"/>
      <clear_color r="0.2" g="0.4" b="0.6" a="1"/><clear_depth value="1"/>
    </pass>
    <pass name="present" usage="post_process">
      <render_target name="default" type="color0"/><render_target name="default" type="depth"/>
      <shader name="sample" technique="main"/>
      <texture parameter="source" buffer="rt0"/>
    </pass>
  </render_mode></render_modes>
</render_path>)";

using RenderPathLoaderGL = ShaderManagerGL;

TEST_F(RenderPathLoaderGL, ARenderTargetClearedByOnePassIsSampledIntoTheWindow) {
  // The files lie where the path points: shader_path shaders, then glsl, then the shader's name
  // sample. They are packed before the renderer and the manager start.
  pack_shaders({{"shaders/glsl/sample.frag", kSampleFragment},
                {"shaders/glsl/sample.gl", kSampleShader},
                {"render_paths/main.xml", kRenderPath}});
  ASSERT_TRUE(open_renderer());
  ShaderManager* manager = start();
  ASSERT_NE(manager, nullptr);
  ASSERT_TRUE(manager->get_render_path_loader()->load_render_path("render_paths/main.xml"));
  ASSERT_TRUE(renderer->get_render_mode("main"));

  auto camera = CountedPtr<Camera>::adopt(new Camera());
  camera->set_matrices(IDENTITY, IDENTITY);
  auto frame = CountedPtr<FrameState>::adopt(new FrameState());
  frame->cameras[0] = camera;
  auto set = CountedPtr<RenderListSet>::adopt(new RenderListSet(frame));
  for (auto& list : set->lists) list->frame_number = renderer->frame_number;
  // This is the name of the render mode in the file, not of the file or of the render_path
  // element.
  set->render_path = "main";
  renderer->render_frame_to(*set);

  unsigned char pixel[4] = {};
  // The frame was drawn to the back buffer, so the pixel is read from there.
  glReadBuffer(GL_BACK);
  glReadPixels(32, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  // The clear colour in bytes: 0.2 * 255 = 51, 0.4 * 255 = 102 and 0.6 * 255 = 153. One step
  // either way allows for rounding on the way through the float target.
  EXPECT_NEAR(pixel[0], 51, 1);
  EXPECT_NEAR(pixel[1], 102, 1);
  EXPECT_NEAR(pixel[2], 153, 1);

  auto* target = dynamic_cast<RenderTargetGL*>(
      renderer->get_texture_record(static_cast<uint32_t>(renderer->get_texture_id("rt0"))).get());
  ASSERT_NE(target, nullptr);
  GLint internal = 0;
  // The level query answers for the texture currently bound, so the target has to be bound first.
  glBindTexture(target->get_texture_target(), target->get_texture());
  glGetTexLevelParameteriv(target->get_texture_target(), 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
  // The pixel alone would look the same from an 8-bit target; this shows that the format in the
  // file was honoured.
  EXPECT_EQ(internal, GL_RGBA16F_ARB);
  // The list set goes before the manager is stopped, and one more frame then lets the stop take
  // effect.
  set.reset();
  stop();
  world->frames(1);
}

}  // namespace
