/*
 * Checks that linked program binaries kept in a cache entry are reused when the entry matches, and
 * that a build otherwise falls back to the source. The fixture builds a shader, reads the driver's
 * binaries back, packs them with a source digest and a driver text, and stores them under the name
 * the next build uses. The count of shader objects left by a build tells which path it took: none
 * for a binary, two for a compiled pass. Digest and pass positions come from the last parse's
 * record, so they are read before another parse.
 */
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/gl_ext_loader_arb.h"
#include "core_engine/graphics/api/opengl/shaders/shader_cache_entry.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl_environment.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl_parser.h"
#include "core_engine/misc/config/global_vars.h"
#include "tests/core_engine/graphics/api/opengl/detected_context.h"
#include "tests/support/memory_material_loader.h"
#include "tests/support/recording_renderizer.h"
#include "tests/support/temp_dir.h"

namespace {

using Binaries = std::vector<std::vector<ShaderCacheEntry::PassBinary>>;

const char kVertex[] = "void main() { gl_Position = gl_Vertex; }\n";
// Both samplers feed the colour, so both stay active uniforms whose unit can be queried. COMMON is
// defined only by common.glsl, which ties the compiled result to the include.
const char kFragment[] =
    "uniform sampler2D t1;\nuniform sampler2D t2;\n"
    "void main() { gl_FragColor = texture2D(t1, vec2(0.5)) + COMMON * texture2D(t2, "
    "vec2(0.5)); }\n";
// The properties name t2 before t1, yet the tests expect t1 on unit 0 and t2 on unit 1, so handing
// out units in this order would fail.
const char kShader[] =
    "#include common.glsl\n"
    "property texture t2\n{\n}\nproperty texture t1\n{\n}\n"
    "technique main\n{\npass\n{\nvertex_shader = t\nfragment_shader = t\n}\n}\n";
// The second technique asks for shader model 3, so at model 2 only the first one gets a program.
const char kTwoTechniques[] =
    "#include common.glsl\n"
    "property texture t1\n{\n}\n"
    "technique first\n{\npass\n{\nvertex_shader = t\nfragment_shader = t\n}\n}\n"
    "technique second\n{\npass\n{\nvertex_shader = t\nfragment_shader = t\n"
    "min_shader_model = 3\n}\n}\n";

GLint object_parameter(GLhandleARB object, GLenum name) {
  GLint value = 0;
  gl::glGetObjectParameterivARB(object, name, &value);
  return value;
}

// The driver's binary of a linked program.
ShaderCacheEntry::PassBinary binary_of(GLuint program, int32_t position) {
  ShaderCacheEntry::PassBinary out;
  out.pass_position = position;
  GLint length = 0;
  gl::glGetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &length);
  // The reported length is an upper size for the buffer; after the call it is trimmed to the bytes
  // really written.
  out.binary.resize(static_cast<size_t>(length));
  GLenum format = 0;
  GLsizei written = 0;
  gl::glGetProgramBinary(program, length, &written, &format, out.binary.data());
  out.binary.resize(static_cast<size_t>(written));
  out.format = format;
  return out;
}

// Positions of the passes among the variables of each technique record of
// the last parse, in technique order.
std::vector<std::vector<int32_t>> pass_positions() {
  std::vector<std::vector<int32_t>> out;
  DynamicDataStruct techniques = shader_parse_record().get_dynamic_data_struct_var("techniques");
  for (auto t = techniques.begin(); t != techniques.end(); ++t) {
    std::vector<int32_t> positions;
    DynamicDataStruct technique = t->dds();
    // Counts every variable of the technique, not just passes: with one plain variable ahead of
    // two passes the result is {1, 2}, not {0, 1}.
    int32_t position = 0;
    for (auto p = technique.begin(); p != technique.end(); ++p, ++position) {
      if (p->type() == DynamicDataStruct::T_DDS) positions.push_back(position);
    }
    out.push_back(positions);
  }
  return out;
}

// A detected llvmpipe context, a renderer at its shader model, and a
// material loader that serves the shader's files and keeps cache entries.
class ShaderCacheGL : public DetectedContextTest {
 protected:
  void SetUp() override {
    // Mesa lists no binary formats while its shader cache is disabled.
    setenv("MESA_SHADER_CACHE_DISABLE", "false", 1);
    // Comes after the setenv, because the variable has to be in place before Mesa sets up the
    // context.
    DetectedContextTest::SetUp();
    // A fatal failure in the base SetUp only leaves that function, so it has to be tested here
    // before caps is used.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(caps.shaders);
    ASSERT_TRUE(caps.get_program_binary);
    // Tested apart from the extension flag, since a driver can list the extension and still offer
    // no format.
    ASSERT_GT(GlTestWindow::get_integer(GL_NUM_PROGRAM_BINARY_FORMATS), 0);
    vars.set_str_var("vg_gl_shader_dir", temp.path().c_str());
    renderer = std::make_unique<RecordingRenderizer>();
    renderer->shader_model = caps.shader_model;
    renderer->material_loader = &loader;
    loader.cache_enabled = true;
    set_shader_capabilities(&caps);
    // The keys are full paths in the folder that vg_gl_shader_dir names, as the loader is asked
    // for files by path.
    loader.files[temp.file("t.vert")] = kVertex;
    loader.files[temp.file("t.frag")] = kFragment;
    loader.files[temp.file("common.glsl")] = "#define COMMON 1.0\n";
  }
  // Runs even when SetUp stopped early, hence the checks for a missing window or renderer.
  void TearDown() override {
    if (window && window->is_open()) {
      EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    // The data holds GL handles, so it goes while the context and the capabilities are still
    // there.
    shader.data.reset();
    set_shader_capabilities(nullptr);
    if (renderer) renderer->material_loader = nullptr;
    renderer.reset();
    DetectedContextTest::TearDown();
  }

  bool build(const std::string& text) { return parse_shader_text("test.gl", text, &shader); }

  // Builds `text` from source without the cache and returns the binaries
  // of its passes; `digest` and `driver` get what an entry must name.
  Binaries binaries_of(const std::string& text, std::string& digest, std::string& driver) {
    // An entry left by an earlier case could otherwise supply the binaries and no source would be
    // compiled.
    loader.cache.clear();
    ShaderGL source_shader("x");
    EXPECT_TRUE(parse_shader_text("test.gl", text, &source_shader));
    // Has to follow the parse above directly, because the digest is taken from the record of the
    // last parse.
    digest = shader_source_digest(shader_parse_record(), text);
    driver = shader_driver_text();
    std::vector<std::vector<int32_t>> positions = pass_positions();
    Binaries out;
    for (size_t t = 0; t < source_shader.data->techniques.size(); ++t) {
      std::vector<ShaderCacheEntry::PassBinary> passes;
      const TechniqueGL& technique = source_shader.data->techniques[t];
      for (size_t p = 0; p < technique.passes.size(); ++p) {
        // A pass without a program has no binary. Skipping it still advances p, so the next pass
        // keeps its own position.
        if (technique.passes[p].program == 0) continue;
        passes.push_back(binary_of(technique.passes[p].program, positions[t][p]));
      }
      // Pushed even when empty, so that index t in the result stays the index of the technique.
      out.push_back(passes);
    }
    return out;
  }
  void store(const Binaries& binaries, const std::string& digest, const std::string& driver) {
    loader.cache["test.gl"] = ShaderCacheEntry::pack(binaries, digest, driver);
  }
  // Objects of a build are programs and shaders mixed; only the shaders count. A pass compiled
  // from source adds two, a pass taken from a binary adds none.
  int shader_objects() {
    int n = 0;
    for (GLhandleARB object : shader.data->objects) {
      n += object_parameter(object, GL_OBJECT_TYPE_ARB) == GL_SHADER_OBJECT_ARB;
    }
    return n;
  }
  GLint unit_of(GLhandleARB program, const char* name) {
    // Starts at -1 so that a uniform without a location is not mistaken for one on unit 0.
    GLint unit = -1;
    gl::glGetUniformivARB(program, gl::glGetUniformLocationARB(program, name), &unit);
    return unit;
  }

  GlobalVars vars;
  TempDir temp;
  MemoryMaterialLoader loader;
  std::unique_ptr<RecordingRenderizer> renderer;
  ShaderGL shader{"x"};
};

// Tests the driver alone, without the cache code: its own binary must turn an empty program into a
// linked one.
TEST_F(ShaderCacheGL, ProgramBinaryLinksAgain) {
  std::string digest;
  std::string driver;
  Binaries binaries = binaries_of(kShader, digest, driver);
  ASSERT_EQ(binaries.size(), 1u);
  ASSERT_EQ(binaries[0].size(), 1u);
  ASSERT_FALSE(binaries[0][0].binary.empty());
  GLuint program = gl::glCreateProgramObjectARB();
  gl::glProgramBinary(program, binaries[0][0].format, binaries[0][0].binary.data(),
                      static_cast<GLsizei>(binaries[0][0].binary.size()));
  // glProgramBinary returns nothing; whether the driver took the binary shows in the link status.
  EXPECT_EQ(object_parameter(program, GL_OBJECT_LINK_STATUS_ARB), 1);
  gl::glDeleteObjectARB(program);
}

TEST_F(ShaderCacheGL, MatchingEntryIsUsedAndNothingCompiles) {
  std::string digest;
  std::string driver;
  // Both strings are passed on by reference, so store() sees them filled whatever order the
  // arguments are evaluated in.
  store(binaries_of(kShader, digest, driver), digest, driver);
  ASSERT_TRUE(build(kShader));
  const PassGL& pass = shader.data->techniques.at(0).passes.at(0);
  ASSERT_NE(pass.program, 0u);
  EXPECT_EQ(object_parameter(pass.program, GL_OBJECT_LINK_STATUS_ARB), 1);
  EXPECT_EQ(shader_objects(), 0);
  // The one object left is the program itself.
  EXPECT_EQ(shader.data->objects.size(), 1u);
  EXPECT_EQ(unit_of(pass.program, "t1"), 0);
  // Loading a binary resets uniforms to their initial values, and a sampler starts at 0. Unit 1
  // for t2 therefore shows that the units were assigned after the load.
  EXPECT_EQ(unit_of(pass.program, "t2"), 1);
  EXPECT_EQ(pass.texture_count, 2);
}

// Each case spoils one thing about a good entry. The build must still succeed, with both shaders
// compiled.
TEST_F(ShaderCacheGL, UntrustedOrRejectedEntriesCompileFromSource) {
  struct Case {
    const char* what;
    // A plain function pointer: the lambdas capture nothing, so all they may change is passed in.
    void (*change)(Binaries&, std::string& digest, std::string& driver, MemoryMaterialLoader&,
                   const std::string& include_path);
  };
  const Case cases[] = {
      {"block of 3 bytes",
       [](Binaries& b, std::string&, std::string&, MemoryMaterialLoader&, const std::string&) {
         // The format alone takes four bytes.
         b[0][0].binary.clear();
         b[0][0].format = 0;
       }},
      {"flipped bytes",
       [](Binaries& b, std::string&, std::string&, MemoryMaterialLoader&, const std::string&) {
         std::vector<uint8_t>& bytes = b[0][0].binary;
         // Inverts the second quarter: of 400 bytes, those from 100 to 199. Size, format, digest
         // and driver text still match, so only the content is wrong.
         for (size_t i = bytes.size() / 4; i < bytes.size() / 2; ++i) bytes[i] ^= 0xFF;
       }},
      {"edited include",
       [](Binaries&, std::string&, std::string&, MemoryMaterialLoader& loader,
          const std::string& include_path) {
         // The digest was taken with the old include, so the entry now names sources that differ
         // from those the build reads.
         loader.files[include_path] = "#define COMMON 0.5\n";
       }},
      {"other driver",
       [](Binaries&, std::string&, std::string& driver, MemoryMaterialLoader&, const std::string&) {
         driver = "Another Vendor\nAnother Renderer\n9.9\n";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Undoes the edited include of an earlier case, so that each case starts from the same
    // sources.
    loader.files[temp.file("common.glsl")] = "#define COMMON 1.0\n";
    std::string digest;
    std::string driver;
    Binaries binaries = binaries_of(kShader, digest, driver);
    // Falls between taking the binaries and storing them, so the entry is packed with the changed
    // values.
    c.change(binaries, digest, driver, loader, temp.file("common.glsl"));
    store(binaries, digest, driver);
    if (std::string(c.what) == "block of 3 bytes") {
      // Cut the stored block itself to three bytes.
      ShaderCacheEntry entry;
      ASSERT_TRUE(entry.read(loader.cache["test.gl"].data(), loader.cache["test.gl"].size()));
      // Makes sure the entry is readable and has this block before the cut, so the short block is
      // the only thing wrong with it.
      ASSERT_TRUE(entry.block(0, binaries[0][0].pass_position).has_value());
      DynamicDataStruct record;
      ASSERT_TRUE(record.unpack(loader.cache["test.gl"].data(),
                                static_cast<uint32_t>(loader.cache["test.gl"].size())));
      // A reference into the record, so the edits below end up in what is packed again.
      std::vector<DynamicDataStruct>& techniques =
          record.get_dynamic_data_struct_array_var("techniques");
      const uint8_t three[3] = {1, 2, 3};
      techniques[0].delete_var(binaries[0][0].pass_position);
      techniques[0].set_data_var(binaries[0][0].pass_position, three, 3);
      std::vector<uint8_t> packed;
      record.pack(packed);
      loader.cache["test.gl"] = packed;
    }
    ASSERT_TRUE(build(kShader));
    const PassGL& pass = shader.data->techniques.at(0).passes.at(0);
    ASSERT_NE(pass.program, 0u);
    EXPECT_EQ(object_parameter(pass.program, GL_OBJECT_LINK_STATUS_ARB), 1);
    EXPECT_EQ(shader_objects(), 2);
    EXPECT_EQ(unit_of(pass.program, "t1"), 0);
  }
}

TEST_F(ShaderCacheGL, ShortTechniqueArrayLeavesLaterTechniquesCompiled) {
  std::string digest;
  std::string driver;
  Binaries binaries = binaries_of(kTwoTechniques, digest, driver);
  ASSERT_EQ(binaries.size(), 2u);
  store(binaries, digest, driver);
  ASSERT_TRUE(build(kTwoTechniques));
  // The full entry serves both techniques, which gives the baseline for the shortened one.
  EXPECT_EQ(shader_objects(), 0);

  // Digest and driver text stay as they were, so the entry still matches but covers the first
  // technique only. The second adds its two shaders: 2 in total, not 0 or 4.
  binaries.resize(1);
  store(binaries, digest, driver);
  ASSERT_TRUE(build(kTwoTechniques));
  EXPECT_EQ(shader_objects(), 2);
  for (const TechniqueGL& technique : shader.data->techniques) {
    SCOPED_TRACE(technique.name);
    ASSERT_NE(technique.passes.at(0).program, 0u);
    EXPECT_EQ(object_parameter(technique.passes[0].program, GL_OBJECT_LINK_STATUS_ARB), 1);
  }
}

TEST_F(ShaderCacheGL, EntryOfAnotherShaderModelIsNotUsed) {
  // At model 3 or above the stored entry also holds a binary for the second technique.
  ASSERT_GE(caps.shader_model, 3);
  std::string digest;
  std::string driver;
  store(binaries_of(kTwoTechniques, digest, driver), digest, driver);
  // Lowered after the entry is stored and before the build, so only the shader model differs
  // between them.
  renderer->shader_model = 2;
  ASSERT_TRUE(build(kTwoTechniques));
  for (const TechniqueGL& technique : shader.data->techniques) {
    SCOPED_TRACE(technique.name);
    if (technique.name == "first") {
      ASSERT_NE(technique.passes.at(0).program, 0u);
      EXPECT_EQ(object_parameter(technique.passes[0].program, GL_OBJECT_LINK_STATUS_ARB), 1);
    } else {
      EXPECT_EQ(technique.passes.at(0).program, 0u);
    }
  }
  // Both belong to the first technique, which was compiled although the entry holds a binary for
  // it.
  EXPECT_EQ(shader_objects(), 2);
}

// Runs under its own CTest entry, with Mesa's shader cache disabled.
TEST(ShaderCacheDisabled, EveryPassCompilesFromSource) {
  // This test does without the fixture, whose SetUp would set the variable to false.
  const char* disabled = std::getenv("MESA_SHADER_CACHE_DISABLE");
  if (!disabled || std::string(disabled) != "true") {
    GTEST_SKIP() << "needs MESA_SHADER_CACHE_DISABLE=true from the start";
  }
  GlTestWindow window(64, 64);
  ASSERT_TRUE(window.is_open());
  ExtensionLoaderGL extension_loader;
  CapabilitiesGL caps;
  extension_loader.load_extensions(caps, false, 4);
  ASSERT_TRUE(caps.shaders);
  // The extension stays listed, but there is no format to read or write.
  EXPECT_TRUE(caps.get_program_binary);
  EXPECT_EQ(GlTestWindow::get_integer(GL_NUM_PROGRAM_BINARY_FORMATS), 0);

  RecordingLogger logger;
  GlobalVars vars;
  TempDir temp;
  vars.set_str_var("vg_gl_shader_dir", temp.path().c_str());
  MemoryMaterialLoader loader;
  loader.cache_enabled = true;
  loader.files[temp.file("t.vert")] = kVertex;
  loader.files[temp.file("t.frag")] = kFragment;
  loader.files[temp.file("common.glsl")] = "#define COMMON 1.0\n";
  auto renderer = std::make_unique<RecordingRenderizer>();
  renderer->shader_model = caps.shader_model;
  renderer->material_loader = &loader;
  set_shader_capabilities(&caps);
  {
    // An entry naming these sources and this driver, with a block the
    // driver cannot take.
    ShaderGL first("x");
    // This first build supplies the record from which the pass position and the digest of the
    // entry are taken.
    ASSERT_TRUE(parse_shader_text("test.gl", kShader, &first));
    ShaderCacheEntry::PassBinary pass;
    pass.pass_position = pass_positions().at(0).at(0);
    pass.format = 0;
    pass.binary = {1, 2, 3, 4, 5, 6, 7, 8};
    loader.cache["test.gl"] = ShaderCacheEntry::pack(
        {{pass}}, shader_source_digest(shader_parse_record(), kShader), shader_driver_text());

    ShaderGL shader("x");
    // Same name and text as before, so this build meets the entry stored above.
    ASSERT_TRUE(parse_shader_text("test.gl", kShader, &shader));
    GLhandleARB program = shader.data->techniques.at(0).passes.at(0).program;
    ASSERT_NE(program, 0u);
    EXPECT_EQ(object_parameter(program, GL_OBJECT_LINK_STATUS_ARB), 1);
    int compiled = 0;
    for (GLhandleARB object : shader.data->objects) {
      compiled += object_parameter(object, GL_OBJECT_TYPE_ARB) == GL_SHADER_OBJECT_ARB;
    }
    EXPECT_EQ(compiled, 2);
  }
  // Whatever the build did with the unusable block, it must leave no GL error pending.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // Cleared while caps still exists, and after the block above has released both shaders.
  set_shader_capabilities(nullptr);
  renderer->material_loader = nullptr;
}

}  // namespace
