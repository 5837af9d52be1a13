// The shader manager on the OpenGL back end (Mesa's llvmpipe, offscreen):
// shader files come from a real "shaders.opk" in the working folder, the
// back end's standard materials are made through the manager, and program
// binaries go through "shader_cache.opk" to the next run.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/gl_ext_loader_arb.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl.h"
#include "core_engine/resource_system_extension/shader_system/shader_manager.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"
#include "tests/core_engine/graphics/api/opengl/standard_shader_texts.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/core_engine/resource_system_extension/shader_system/shader_manager_gl_fixture.h"
#include "tests/core_engine/resource_system_extension/shader_system/zip_files.h"
#include "tests/support/gl_test_window.h"
#include "tests/support/working_folder_guard.h"

namespace {

using namespace standard_shader_texts;

// The value starts at 0 because GL leaves it untouched when the query fails. A bad handle then
// reads as not linked and as no shader object.
GLint object_parameter(GLhandleARB object, GLenum name) {
  GLint value = 0;
  gl::glGetObjectParameterivARB(object, name, &value);
  return value;
}

// The GL description of a shader the manager handed out.
const ShaderDataGL* data_of(const CountedPtr<IShader>& shader) {
  // The cast gives null for an empty pointer and for a shader of another back end. The result
  // belongs to the shader, so it is valid only while that shader lives.
  auto* gl = dynamic_cast<ShaderGL*>(shader.get());
  return gl ? gl->data.get() : nullptr;
}

// Counts the shader objects in the list and skips handles of other types, such as programs; each
// comparison adds 0 or 1. A build from source leaves shader objects, a build from a stored binary
// leaves none.
int compiled_objects(const ShaderDataGL& data) {
  int n = 0;
  for (GLhandleARB object : data.objects) {
    n += object_parameter(object, GL_OBJECT_TYPE_ARB) == GL_SHADER_OBJECT_ARB;
  }
  return n;
}

TEST_F(ShaderManagerGL, ShaderLoadsFromTheZipCompilesAndLinks) {
  pack_shaders();
  ASSERT_TRUE(open_renderer());
  ShaderManager* manager = start();
  ASSERT_NE(manager, nullptr);
  // "default" is an alias, so the shader is loaded and named as "material.basic".
  CountedPtr<IShader> shader = manager->get_shader("default");
  ASSERT_TRUE(shader);
  EXPECT_EQ(shader->get_name(), "material.basic");
  const ShaderDataGL* data = data_of(shader);
  ASSERT_NE(data, nullptr);
  // at() throws when there is no technique or pass, which fails the test instead of reading past
  // the end.
  const PassGL& pass = data->techniques.at(0).passes.at(0);
  ASSERT_NE(pass.program, 0u);
  EXPECT_EQ(object_parameter(pass.program, GL_OBJECT_LINK_STATUS_ARB), 1);
  EXPECT_EQ(compiled_objects(*data), 2);
  EXPECT_FALSE(logged_load_failure());
  // The alias and the real name lead to one shader object, not to two loads.
  EXPECT_EQ(manager->get_shader("material.basic").get(), shader.get());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ShaderManagerGL, StandardMaterialsAreMadeThroughTheManager) {
  pack_shaders();
  ASSERT_TRUE(open_renderer());
  // With no manager started there is no loader to make the material from. Starting the manager is
  // what creates it.
  EXPECT_EQ(renderer->get_final_composite_material(), nullptr);
  ShaderManager* manager = start();
  ASSERT_NE(manager, nullptr);
  IMaterial* present = renderer->get_final_composite_material();
  ASSERT_NE(present, nullptr);
  EXPECT_EQ(present->get_shader()->get_name(), "material.present");
  for (int i = 0; i < 2; ++i) {
    IMaterial* basic = renderer->get_basic_material(i);
    ASSERT_NE(basic, nullptr) << i;
    EXPECT_EQ(basic->get_shader()->get_name(), "material.basic");
  }
  // The two basic materials are separate, but they share one shader.
  EXPECT_EQ(renderer->get_basic_material(0)->get_shader().get(),
            renderer->get_basic_material(1)->get_shader().get());
  EXPECT_EQ(manager->get_shader_table().count("material.present"), 1u);
  EXPECT_EQ(manager->get_shader_table().count("material.basic"), 1u);
  EXPECT_FALSE(logged_load_failure());
}

// Both runs use the same renderer and differ only in the cache file: the first fills it from
// compiled programs, the second links from it.
TEST_F(ShaderManagerGL, CachedProgramsBuildTheNextRunWithoutCompiling) {
  pack_shaders();
  vars->set_int_var("vg_cache_shaders", 1);
  ASSERT_TRUE(open_renderer());
  // Without program binaries, or without a format for them, nothing could be cached, so the test
  // stops here.
  ASSERT_TRUE(renderer->get_capabilities().get_program_binary);
  ASSERT_GT(GlTestWindow::get_integer(GL_NUM_PROGRAM_BINARY_FORMATS), 0);
  {
    ShaderManager* manager = start();
    ASSERT_NE(manager, nullptr);
    // The temporary pointer is gone after this line. `data` stays valid because the shader is
    // still registered, and it must not be used after stop().
    const ShaderDataGL* data = data_of(manager->get_shader("material.basic"));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(compiled_objects(*data), 2);
    // Stopping closes the cache, which puts the entries into the file read next.
    stop();
  }
  std::map<std::string, std::string> entries = zip_files::read(work.file("shader_cache.opk"));
  ASSERT_EQ(entries.count("shaders/glsl/material.basic.gl"), 1u);
  EXPECT_FALSE(entries["shaders/glsl/material.basic.gl"].empty());
  // The test never asks for this shader. It is cached because starting the manager makes the
  // standard materials.
  EXPECT_EQ(entries.count("shaders/glsl/material.present.gl"), 1u);

  ShaderManager* manager = start();
  ASSERT_NE(manager, nullptr);
  CountedPtr<IShader> shader = manager->get_shader("material.basic");
  const ShaderDataGL* data = data_of(shader);
  ASSERT_NE(data, nullptr);
  const PassGL& pass = data->techniques.at(0).passes.at(0);
  ASSERT_NE(pass.program, 0u);
  EXPECT_EQ(object_parameter(pass.program, GL_OBJECT_LINK_STATUS_ARB), 1);
  // The first run had 2 shader objects here. None now, with a linked program, means that it came
  // from the stored binary.
  EXPECT_EQ(compiled_objects(*data), 0);
  EXPECT_FALSE(logged_load_failure());
}

// No shaders are packed, because only names are resolved. The names depend on the level the
// renderer settles on, which is checked first.
TEST_F(ShaderManagerGL, CappedShaderModelOneChoosesItsNames) {
  ASSERT_TRUE(open_renderer(1));
  ASSERT_EQ(renderer->shader_model, 1);
  ShaderManager* manager = start();
  ASSERT_NE(manager, nullptr);
  // At level 2 the same alias gives "material.color_mask_grey".
  EXPECT_EQ(manager->resolve_alias("specular_with_color_mask_grey"),
            "material.color_mask_grey_specular");
  EXPECT_EQ(manager->resolve_alias("specular_with_scissor"), "material.basic_specular_at");
}

}  // namespace
