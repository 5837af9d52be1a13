/*
 * Checks the "defines" list, the directive lines put in front of inline GLSL programs. It opens
 * with a preamble that depends on the capability struct, the renderer's shader model, the system
 * version and the vendor text, and continues with directives taken from the shader text. The list
 * is built while parsing, so the tests set the inputs first, then parse, then read the list or an
 * assembled program. The capabilities are passed by address, so a test that hands in its own
 * struct replaces it before it ends.
 */
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/shaders/shader_gl_preamble.h"
#include "tests/core_engine/graphics/api/opengl/detected_context.h"
#include "tests/core_engine/graphics/api/opengl/shaders/shader_test_environment.h"

namespace {

using Lines = std::vector<std::string>;

// The #ifndef is decided by the GLSL compiler and not by the parser, so these lines are expected
// whatever the context offers.
const Lines kHalfFloat = {"#ifndef GL_ARB_half_float_pixel",
                          "#define half float",
                          "#define half2 vec2",
                          "#define half3 vec3",
                          "#define half4 vec4",
                          "#endif"};
// Belongs to the capability being on; when it is off, samplerRT and textureRT map to the rectangle
// forms instead.
const Lines kPowerOfTwo = {"#define ENG3D_ARB_texture_non_power_of_two",
                           "#define samplerRT sampler2D", "#define textureRT texture2D"};

// Keeps the order of the parts, because the results are compared with whole lists in which
// position counts.
Lines join(std::initializer_list<Lines> parts) {
  Lines out;
  for (const Lines& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// A program without source data reads as an empty string. The sized copy may carry the block's
// closing zero byte, which does not matter to checks that search inside the text.
std::string program_text(const char* name) {
  const DynamicDataStruct& programs = shader_parse_record().get_dynamic_data_struct_var("programs");
  const DynamicDataStruct& program = programs.get_dynamic_data_struct_var(name);
  int32_t size = 0;
  const char* bytes = static_cast<const char*>(program.get_data_var("source", size));
  return bytes ? std::string(bytes, static_cast<size_t>(size)) : "";
}

// Sets the common starting point, model 3 with non-power-of-two textures. A test that changes an
// input has to do so before env.parse, or the list will not show it.
class ShaderPreamble : public ::testing::Test {
 protected:
  ShaderPreamble() {
    env.caps.texture_non_power_of_two = true;
    env.renderer->shader_model = 3;
  }
  ShaderTestEnvironment env;
};

// Compares the complete list, so an added, lost or moved line fails here, where the next test
// looks for single lines. Model 3 brings the model 2 line with it.
TEST_F(ShaderPreamble, ShaderModelThreeWithNonPowerOfTwoTexturesOnly) {
  env.parse("");
  EXPECT_EQ(env.defines(),
            join({{"#version 120", "#define SHADER_MODEL_3", "#define SHADER_MODEL_2"},
                  kHalfFloat,
                  {"#define ENG3D_PLATFORM_APPLE"},
                  kPowerOfTwo,
                  {"#define ENG3D_MAX_HW_BONES 48"}}));
}

TEST_F(ShaderPreamble, InputsTurnTheirLinesOn) {
  struct Case {
    const char* what;
    int shader_model;
    std::pair<int, int> os;
    const char* vendor;
    // A plain function pointer, so the lambdas in the rows cannot capture anything and work on the
    // struct they are given.
    void (*set)(CapabilitiesGL&);
    Lines present;
    Lines absent;
  };
  auto none = [](CapabilitiesGL&) {};
  // The system rows surround the one pair that matters: {10, 6} turns APPLE_BUGGY_GLSL on, {10, 7}
  // and {11, 2} do not. The vendor is matched without regard to case but as a whole, so "intel"
  // counts and "Intel Corp" does not.
  const Case cases[] = {
      {"model 4",
       4,
       {13, 0},
       "X",
       none,
       {"#define SHADER_MODEL_4", "#define SHADER_MODEL_3", "#define SHADER_MODEL_2"},
       {}},
      {"model 2", 2, {13, 0}, "X", none, {"#define SHADER_MODEL_2"}, {"#define SHADER_MODEL_3"}},
      {"model 0", 0, {13, 0}, "X", none, {}, {"#define SHADER_MODEL_2"}},
      {"an old system", 3, {10, 6}, "X", none, {"#define APPLE_BUGGY_GLSL"}, {}},
      {"a later minor version", 3, {10, 7}, "X", none, {}, {"#define APPLE_BUGGY_GLSL"}},
      {"another major version", 3, {11, 2}, "X", none, {}, {"#define APPLE_BUGGY_GLSL"}},
      {"bindable uniforms",
       3,
       {13, 0},
       "X",
       [](CapabilitiesGL& c) { c.bindable_uniform = true; },
       {"#define ENG3D_EXT_bindable_uniform", "#extension GL_EXT_bindable_uniform : enable"},
       {}},
      {"shader buffer load",
       3,
       {13, 0},
       "X",
       [](CapabilitiesGL& c) { c.nv_shader_buffer_load = true; },
       {"#define ENG3D_NV_shader_buffer_load"},
       {}},
      {"rectangle render targets",
       3,
       {13, 0},
       "X",
       [](CapabilitiesGL& c) { c.texture_non_power_of_two = false; },
       {"#define samplerRT sampler2DRect", "#define textureRT texture2DRect"},
       {"#define ENG3D_ARB_texture_non_power_of_two",
        "#extension GL_ARB_texture_rectangle : enable"}},
      {"rectangle render targets with the rectangle extension",
       3,
       {13, 0},
       "X",
       [](CapabilitiesGL& c) {
         // The #extension line needs both settings. The row before has non-power-of-two textures
         // off alone, the row after has the extension on alone, and neither gets the line.
         c.texture_non_power_of_two = false;
         c.texture_rectangle = true;
       },
       {"#extension GL_ARB_texture_rectangle : enable", "#define samplerRT sampler2DRect"},
       {}},
      {"the rectangle extension with non-power-of-two textures",
       3,
       {13, 0},
       "X",
       [](CapabilitiesGL& c) { c.texture_rectangle = true; },
       {"#define samplerRT sampler2D"},
       {"#extension GL_ARB_texture_rectangle : enable"}},
      {"vendor INTEL", 3, {13, 0}, "INTEL", none, {"#define _COMPATIBILITY 1"}, {}},
      {"vendor intel", 3, {13, 0}, "intel", none, {"#define _COMPATIBILITY 1"}, {}},
      {"vendor Intel Corp", 3, {13, 0}, "Intel Corp", none, {}, {"#define _COMPATIBILITY 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new struct for each row, so a flag set by one row cannot leak into the next.
    CapabilitiesGL caps;
    caps.texture_non_power_of_two = true;
    c.set(caps);
    set_shader_capabilities(&caps);
    env.renderer->shader_model = c.shader_model;
    set_preamble_os_version(c.os);
    set_preamble_vendor(std::string(c.vendor));
    env.parse("");
    Lines defines = env.defines();
    ASSERT_FALSE(defines.empty());
    // GLSL wants #version ahead of the other directives, so its place is checked and not just its
    // presence.
    EXPECT_EQ(defines[0], "#version 120");
    for (const std::string& line : c.present) {
      EXPECT_NE(std::find(defines.begin(), defines.end(), line), defines.end()) << line;
    }
    for (const std::string& line : c.absent) {
      EXPECT_EQ(std::find(defines.begin(), defines.end(), line), defines.end()) << line;
    }
  }
  // The struct last handed over ended with its loop pass; the fixture's own takes its place again.
  set_shader_capabilities(&env.caps);
}

TEST_F(ShaderPreamble, RectangleExtensionComesBeforeItsSampler) {
  env.caps.texture_non_power_of_two = false;
  env.caps.texture_rectangle = true;
  env.parse("");
  Lines defines = env.defines();
  auto at =
      std::find(defines.begin(), defines.end(), "#extension GL_ARB_texture_rectangle : enable");
  ASSERT_NE(at, defines.end());
  // Checked before the dereference below, which would otherwise read the end of the list. The
  // order itself matters because GLSL has to enable an extension before its types are used.
  ASSERT_NE(at + 1, defines.end());
  EXPECT_EQ(*(at + 1), "#define samplerRT sampler2DRect");
}

TEST_F(ShaderPreamble, DirectiveLines) {
  // Measures the preamble by parsing an empty text, so the rows below hold for any preamble
  // length.
  const size_t preamble = [&] {
    env.parse("");
    return env.defines().size();
  }();
  struct Case {
    const char* what;
    const char* text;
    const char* first;
    Lines added;
    Lines dropped = {};  // lines named by a WARNING, with their line numbers
  };
  const Case cases[] = {
      {"a version line replaces the preamble's", "#version 130\n", "#version 130", {}},
      {"also after a define",
       "#define A 1\n#version 130 compatibility\n",
       "#version 130 compatibility",
       {"#define A 1"}},
      {"a tab after define drops the line",
       "#define\tTAB 1\n#define SPACE 1\n",
       "#version 120",
       {"#define SPACE 1"},
       {"test.gl:1: directive dropped, only #version, #define, #ifdef, #ifndef, #endif and "
        "#include are kept: #define\tTAB 1"}},
      {"conditionals: ifdef, ifndef and endif only",
       "#ifdef A\n#if B\n#else\n#elif C\n#ifndef D\n#endif\n#undef E\n#pragma x\n#line 4\n"
       "#extension GL_x : enable\n#\n",
       "#version 120",
       {"#ifdef A", "#ifndef D", "#endif"},
       {"test.gl:2: directive dropped, only #version, #define, #ifdef, #ifndef, #endif and "
        "#include are kept: #if B",
        "test.gl:3: directive dropped, only #version, #define, #ifdef, #ifndef, #endif and "
        "#include are kept: #else",
        "test.gl:4: directive dropped, only #version, #define, #ifdef, #ifndef, #endif and "
        "#include are kept: #elif C",
        "test.gl:7: directive dropped, only #version, #define, #ifdef, #ifndef, #endif and "
        "#include are kept: #undef E",
        "test.gl:8: directive dropped, only #version, #define, #ifdef, #ifndef, #endif and "
        "#include are kept: #pragma x",
        "test.gl:9: directive dropped, only #version, #define, #ifdef, #ifndef, #endif and "
        "#include are kept: #line 4",
        "test.gl:10: directive dropped, only #version, #define, #ifdef, #ifndef, #endif and "
        "#include are kept: #extension GL_x : enable"}},
      {"words are cut at # and spaces",
       "# define  SPACED 1\n##ifdef X\n",
       "#version 120",
       {"# define  SPACED 1", "##ifdef X"}},
      {"an include without a name is ignored",
       "#include\n",
       "#version 120",
       {},
       {"test.gl:1: directive dropped, only #version, #define, #ifdef, #ifndef, #endif and "
        "#include are kept: #include"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    env.parse(c.text);
    Lines defines = env.defines();
    // A version line takes the place of the first entry and adds nothing to the count: "#define A
    // 1" followed by "#version 130 compatibility" makes the list longer by one, not two.
    ASSERT_EQ(defines.size(), preamble + c.added.size());
    EXPECT_EQ(defines[0], c.first);
    EXPECT_EQ(std::count(defines.begin(), defines.end(), "#version 120"),
              std::string(c.first) == "#version 120" ? 1 : 0);
    // Directives from the text follow the preamble, so they are the tail of the list. With nothing
    // added both iterators are equal and an empty list is compared.
    EXPECT_EQ(Lines(defines.end() - static_cast<long>(c.added.size()), defines.end()), c.added);
    // Compared as a whole, so the rows that name no dropped line also prove that no warning was
    // logged.
    EXPECT_EQ(env.messages(), c.dropped);
  }
}

TEST_F(ShaderPreamble, OnlyDirectivesAboveAnInlineProgramReachIt) {
  env.parse(
      "program vertex first\n{\nvoid main() {}\n}\n#define BETWEEN 1\n"
      "program vertex second\n{\nvoid main() {}\n}\n");
  // A program takes the directives read up to its own block, so the define between the two
  // programs can reach the second alone.
  std::string first = program_text("first");
  std::string second = program_text("second");
  EXPECT_EQ(first.find("#define BETWEEN 1\n"), std::string::npos);
  // The "#line " right behind the define shows that no other directive stands between it and the
  // program's body.
  EXPECT_NE(second.find("#define BETWEEN 1\n#line "), std::string::npos) << second;
  // Both begin with the whole preamble.
  EXPECT_EQ(first.rfind("#version 120\n#define SHADER_MODEL_3\n", 0), 0u);
  EXPECT_EQ(second.rfind("#version 120\n#define SHADER_MODEL_3\n", 0), 0u);
}

TEST_F(ShaderPreamble, SourceWithoutDefinesHasNoPrefix) {
  // With the record cleared there is no "defines" list, and the body comes back as it was, without
  // even a #line for the 3.
  shader_parse_record().clear();
  EXPECT_EQ(assemble_shader_source("body\n", 3), "body\n");
  env.parse("#define X\n");
  std::string source = assemble_shader_source("body\n", 0);
  EXPECT_NE(source.find("#define X\n#line 0\nbody\n"), std::string::npos);
}

// Takes caps from the base class, so the list follows a real context and not flags set by hand.
class ShaderPreambleOnLlvmpipe : public DetectedContextTest {};

TEST_F(ShaderPreambleOnLlvmpipe, ListsWhatTheContextOffers) {
  GlobalVars vars;
  RecordingRenderizer renderer;
  // The shader model reaches the preamble through the renderer and not through caps, so it has to
  // be copied over before the parse.
  renderer.shader_model = caps.shader_model;
  set_shader_capabilities(&caps);
  parse_shader_text("real.gl", "", nullptr);
  // Withdraws the address, as caps belongs to the fixture and ends with it.
  set_shader_capabilities(nullptr);
  const auto& list = shader_parse_record().get_string_array_var("defines");
  // The expected lines fit the driver this fixture is meant for; one with other capabilities would
  // produce another list.
  EXPECT_EQ(list, join({{"#version 120", "#define SHADER_MODEL_4", "#define SHADER_MODEL_3",
                         "#define SHADER_MODEL_2"},
                        kHalfFloat,
                        {"#define ENG3D_PLATFORM_APPLE", "#define ENG3D_ARB_texture_multisample",
                         "#extension GL_ARB_texture_multisample : enable"},
                        kPowerOfTwo,
                        {"#define ENG3D_MAX_HW_BONES 48"}}));
}

}  // namespace
