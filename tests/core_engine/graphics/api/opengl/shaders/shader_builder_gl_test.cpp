/*
 * Builds shader descriptions in a real GL context and checks the program objects that result:
 * sampler units, passes left without a program, failed sources and links, and how long programs
 * live. A test writes .vert and .frag files to the temporary folder, calls `build` with text that
 * names them, then reads `shader.data` and asks GL about the handles in it. The description owns
 * its GL objects, so it has to be released before the context closes.
 */
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/gl_ext_loader_arb.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl_environment.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl_parser.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "tests/core_engine/graphics/api/opengl/detected_context.h"
#include "tests/support/recording_renderizer.h"
#include "tests/support/temp_dir.h"

namespace {

const char kVertex[] = "void main() { gl_Position = gl_Vertex; }\n";
// Both samplers add to the output colour, so the linker cannot drop either as inactive, which
// would turn its location into -1.
const char kTwoSamplers[] =
    "uniform sampler2D t1;\nuniform sampler2D t2;\n"
    "void main() { gl_FragColor = texture2D(t1, vec2(0.5)) + texture2D(t2, vec2(0.5)); }\n";
const char kRed[] = "void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n";

// A query that fails leaves `value` untouched, so it reads as 0.
GLint object_parameter(GLhandleARB object, GLenum name) {
  GLint value = 0;
  gl::glGetObjectParameterivARB(object, name, &value);
  return value;
}

// Also false when the entry point cannot be found, so a test that expects false should first have
// seen true for the same name.
bool is_program(GLuint name) {
  using IsProgram = GLboolean (*)(GLuint);
  auto fn = reinterpret_cast<IsProgram>(SDL_GL_GetProcAddress("glIsProgram"));
  return fn && fn(name) == GL_TRUE;
}

// A detected llvmpipe context with its capabilities set for the shader
// code, a renderer at the context's shader model and a shader folder in a
// temporary folder.
class ShaderBuilderGL : public DetectedContextTest {
 protected:
  void SetUp() override {
    DetectedContextTest::SetUp();
    // A fatal failure in the base SetUp returns from that function alone; without this check the
    // code below would run on a missing context.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(caps.shaders);
    vars.set_str_var("vg_gl_shader_dir", temp.path().c_str());
    renderer = std::make_unique<RecordingRenderizer>();
    // Passes above the renderer's model get no program, so it starts at what the context supports;
    // a test may lower it.
    renderer->shader_model = caps.shader_model;
    set_shader_capabilities(&caps);
  }
  void TearDown() override {
    // GL errors can be read only with a current context. This check makes an error left behind by
    // any test here fail that test.
    if (window && window->is_open()) {
      EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    // Deleting the description's GL objects needs the context, which the base TearDown may close.
    shader.data.reset();
    set_shader_capabilities(nullptr);
    renderer.reset();
    DetectedContextTest::TearDown();
  }

  void write(const std::string& name, const std::string& text) {
    std::ofstream(temp.file(name), std::ios::binary) << text;
  }
  // A successful build replaces `shader.data`, so references from `only_pass` must be fetched
  // again afterwards.
  bool build(const std::string& text) { return parse_shader_text("test.gl", text, &shader); }
  // `at` throws on an empty list, which gtest reports as a failure, where plain indexing would
  // read out of bounds.
  const PassGL& only_pass() { return shader.data->techniques.at(0).passes.at(0); }
  // Takes the whole log, so messages that do not match are gone for later calls.
  std::vector<RecordingLogger::Call> calls_with(const std::string& message) {
    std::vector<RecordingLogger::Call> out;
    for (const RecordingLogger::Call& call : logger.take()) {
      if (call.message == message) out.push_back(call);
    }
    return out;
  }

  GlobalVars vars;
  TempDir temp;
  std::unique_ptr<RecordingRenderizer> renderer;
  ShaderGL shader{"x"};
};

// The text declares t2 before t1, but the property table is sorted by name, so t1 gets unit 0 and
// t2 unit 1.
TEST_F(ShaderBuilderGL, TexturePropertiesGetUnitsInTableOrder) {
  write("t.vert", kVertex);
  write("t.frag", kTwoSamplers);
  ASSERT_TRUE(
      build("property texture t2\n{\n}\nproperty texture t1\n{\n}\nproperty float unused\n{\n}\n"
            "technique main\n{\npass\n{\nvertex_shader = t\nfragment_shader = t\n}\n}\n"));
  const PassGL& pass = only_pass();
  ASSERT_NE(pass.program, 0u);
  EXPECT_EQ(object_parameter(pass.program, GL_OBJECT_LINK_STATUS_ARB), 1);
  // Starts at -1 so that a query that writes nothing cannot pass for unit 0.
  GLint unit1 = -1;
  GLint unit2 = -1;
  gl::glGetUniformivARB(pass.program, gl::glGetUniformLocationARB(pass.program, "t1"), &unit1);
  gl::glGetUniformivARB(pass.program, gl::glGetUniformLocationARB(pass.program, "t2"), &unit2);
  EXPECT_EQ(unit1, 0);
  EXPECT_EQ(unit2, 1);
  EXPECT_EQ(pass.texture_count, 2);
  // No uniform is called `unused`, so that property gets no binding and stays inactive.
  ASSERT_EQ(pass.bindings.size(), 2u);
  EXPECT_EQ(pass.bindings[0].property->name, "t1");
  EXPECT_NE(pass.bindings[0].location, -1);
  EXPECT_EQ(pass.bindings[1].texture_unit, 1);
  EXPECT_TRUE(shader.data->find_property("t1")->active);
  EXPECT_FALSE(shader.data->find_property("unused")->active);
  // The source files are dependencies; the state cache's program is back
  // to none.
  EXPECT_NE(shader.data->dependencies.find(temp.file("t.vert")), nullptr);
  EXPECT_NE(shader.data->dependencies.find(temp.file("t.frag")), nullptr);
  EXPECT_EQ(GlTestWindow::get_integer(GL_CURRENT_PROGRAM), 0);
}

TEST_F(ShaderBuilderGL, PassAboveTheShaderModelInUseGetsNoProgram) {
  write("t.vert", kVertex);
  write("t.frag", kRed);
  // With model 2 in use, a pass that asks for 3 is skipped before any GL object is made, yet the
  // build as a whole succeeds.
  renderer->shader_model = 2;
  ASSERT_TRUE(
      build("property float a\n{\n}\ntechnique main\n{\npass\n{\nvertex_shader = t\n"
            "fragment_shader = t\nmin_shader_model = 3\n}\n}\n"));
  EXPECT_EQ(only_pass().program, 0u);
  EXPECT_TRUE(shader.data->objects.empty());

  // The limit is inclusive: a pass that asks for exactly the model in use gets its program.
  ASSERT_TRUE(
      build("property float a\n{\n}\ntechnique main\n{\npass\n{\nvertex_shader = t\n"
            "fragment_shader = t\nmin_shader_model = 2\n}\n}\n"));
  EXPECT_NE(only_pass().program, 0u);
}

TEST_F(ShaderBuilderGL, MissingSourceFileIsLoggedOnceAndThePassGetsNoProgram) {
  write("t.frag", kRed);
  logger.take();
  // The first vertex name is found in the text itself and the second has no file; one missing
  // source out of two is enough to cost the pass its program.
  ASSERT_TRUE(build("property float a\n{\n}\nprogram vertex inline_vs\n{\n" + std::string(kVertex) +
                    "}\ntechnique main\n{\npass\n{\nvertex_shader = inline_vs, missing\n"
                    "fragment_shader = t\n}\n}\n"));
  EXPECT_EQ(only_pass().program, 0u);
  std::vector<RecordingLogger::Call> lines = calls_with("Vertex shader <missing> not found");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, Logger::WARNING);
  EXPECT_EQ(lines[0].module, "ShaderGL");
  // Every object made on the way belongs to the description.
  for (GLhandleARB object : shader.data->objects) EXPECT_NE(object, 0u);
  EXPECT_GE(shader.data->objects.size(), 3u);
}

// The build still returns true here; the failure shows in the zero program and in the log.
TEST_F(ShaderBuilderGL, LinkFailureLeavesThePassWithoutProgram) {
  write("t.vert", kVertex);
  // Compiles, but the declared function is defined nowhere.
  write("t.frag", "void f();\nvoid main() { f(); gl_FragColor = vec4(1.0); }\n");
  logger.take();
  ASSERT_TRUE(
      build("property float a\n{\n}\ntechnique main\n{\npass\n{\nvertex_shader = t\n"
            "fragment_shader = t\n}\n}\n"));
  EXPECT_EQ(only_pass().program, 0u);
  // Taken once because both lookups below search the same entries; `calls_with` would empty the
  // log at its first use.
  std::vector<RecordingLogger::Call> all = logger.take();
  auto has = [&](const std::string& message, int level) {
    return std::any_of(all.begin(), all.end(), [&](const RecordingLogger::Call& c) {
      return c.message == message && c.level == level;
    });
  };
  EXPECT_TRUE(has("Shader x link failed", Logger::ERROR_SEVERE));
  // Standard error reaches the logger while one exists.
  EXPECT_TRUE(has("Shader x link failed\n", Logger::INFO));
  // The unlinked program is still deleted with the description.
  bool holds_program = false;
  // Shader and program objects share one list, so GL is asked for the type of each to find the
  // program.
  for (GLhandleARB object : shader.data->objects) {
    holds_program |= object_parameter(object, GL_OBJECT_TYPE_ARB) == GL_PROGRAM_OBJECT_ARB;
  }
  EXPECT_TRUE(holds_program);
}

TEST_F(ShaderBuilderGL, RebuildKeepsOldProgramsUntilTheLastReferenceGoes) {
  write("t.vert", kVertex);
  write("t.frag", kRed);
  const std::string text =
      "property float a\n{\n}\ntechnique main\n{\npass\n{\nvertex_shader = t\n"
      "fragment_shader = t\n}\n}\n";
  ASSERT_TRUE(build(text));
  // This second reference keeps the first description alive when the rebuild replaces
  // `shader.data`.
  CountedPtr<ShaderDataGL> old = shader.data;
  GLhandleARB old_program = only_pass().program;
  ASSERT_NE(old_program, 0u);
  ASSERT_TRUE(build(text));
  EXPECT_NE(shader.data.get(), old.get());
  // GL cannot hand out a name still in use, so the two handles must differ while `old` lives.
  EXPECT_NE(only_pass().program, old_program);
  EXPECT_TRUE(is_program(old_program));
  // Drops the last reference, which deletes the program. GL forgets the name at once only because
  // the program is not current; a current one would merely be marked for deletion.
  old.reset();
  EXPECT_FALSE(is_program(old_program));
  EXPECT_TRUE(is_program(only_pass().program));
}

}  // namespace
