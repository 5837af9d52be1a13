/*
 * Checks what the builder makes of a description's text where no pass names a shader, so no
 * program is involved: the order and storage of properties, texture values, annotations,
 * dependencies, the links between passes and the messages logged. Most tests pass property text to
 * `build`, which adds a technique because text without one is refused, and then look properties up
 * in `shader.data`. Each successful build replaces that data, so pointers into it last until the
 * next one.
 */
#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/shaders/shader_builder.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl.h"
#include "core_engine/misc/logging/logger.h"
#include "tests/core_engine/graphics/api/opengl/shaders/shader_test_environment.h"
#include "tests/support/recording_renderizer.h"

namespace {

// One empty pass is enough for a valid description. It is appended directly, so the property text
// before it must end with a newline.
const char kTechnique[] = "technique main\n{\npass\n{\n}\n}\n";

// Builds `text` (with a technique appended) into a shader named "x".
class ShaderBuilder : public ::testing::Test {
 protected:
  bool build(const std::string& properties) {
    return parse_shader_text("test.gl", properties + kTechnique, &shader);
  }
  // Null both before the first successful build and for an unknown name. The pointer leads into
  // `shader.data` and must not be kept across builds.
  const ShaderPropertyGL* property(const std::string& name) {
    return shader.data ? shader.data->find_property(name) : nullptr;
  }
  // Copies the names in table order, which is the order the sorting tests check.
  std::vector<std::string> property_names() {
    std::vector<std::string> names;
    for (const ShaderPropertyGL& p : shader.data->properties) names.push_back(p.name);
    return names;
  }

  ShaderTestEnvironment env;
  ShaderGL shader{"x"};
};

// Made by hand, without the parser, so that the comparison can be tested on its own.
ShaderPropertyGL texture_property(const std::string& name, bool render_target) {
  ShaderPropertyGL p;
  p.name = name;
  p.allocate(ShaderPropertyGL::kTexture, 1);
  p.texture_value.is_render_target = render_target;
  return p;
}

ShaderPropertyGL float_property(const std::string& name) {
  ShaderPropertyGL p;
  p.name = name;
  p.allocate(ShaderPropertyGL::kFloat, 1);
  return p;
}

// The render target flag decides first; names count only when both sides have the same flag. Pairs
// are tried in both directions, since a sort needs an order that never puts each of two properties
// before the other.
TEST(CompareProperties, RenderTargetsFirstThenNamesByteByByte) {
  struct Case {
    ShaderPropertyGL a, b;
    bool a_first;
  };
  // Bytes decide, not letters: "B" is 66 and "a" is 97, so the capital comes first. A name that is
  // the start of another, such as "ab" and "abc", also comes first.
  const Case cases[] = {
      {float_property("a"), float_property("b"), true},
      {float_property("b"), float_property("a"), false},
      {float_property("ab"), float_property("abc"), true},
      {float_property("B"), float_property("a"), true},
      {texture_property("z", true), float_property("a"), true},
      {float_property("a"), texture_property("z", true), false},
      {texture_property("z", true), texture_property("a", false), true},
      {texture_property("a", false), texture_property("z", true), false},
      {texture_property("y", true), texture_property("z", true), true},
      {texture_property("z", true), texture_property("y", true), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compare_properties(c.a, c.b), c.a_first) << c.a.name << " " << c.b.name;
  }
}

// A renderer that knows two render targets by name.
class NamedTargetRenderizer : public RecordingRenderizer {
 public:
  // Returns -1 for an unknown name. The known ids are not 0, so a stored id cannot be mistaken for
  // the default.
  int32_t get_texture_id(const std::string& name) override {
    if (name == "screen") return 3;
    if (name == "depth") return 4;
    return -1;
  }
};

TEST_F(ShaderBuilder, RenderTargetTexturesComeFirstThenNames) {
  // Without the reset, the new renderer would be built while the old one still exists, because
  // assignment destroys the old one last.
  env.renderer.reset();
  env.renderer = std::make_unique<NamedTargetRenderizer>();
  ASSERT_TRUE(
      build("property texture b\n{\n}\nproperty texture a\n{\n}\n"
            "property texture z\n{\nbuffer = screen\n}\nproperty float c\n{\n}\n"));
  // z leads although it is last by name, since its buffer is a known render target. The float c
  // sorts among the plain textures by name, so the type plays no part.
  EXPECT_EQ(property_names(), (std::vector<std::string>{"z", "a", "b", "c"}));
  const ShaderPropertyGL* z = property("z");
  EXPECT_EQ(z->texture_value.resource, 0u);
  EXPECT_EQ(z->texture_value.id, 3u);
  EXPECT_TRUE(z->texture_value.is_render_target);

  ASSERT_TRUE(
      build("property texture z\n{\nbuffer = screen\n}\nproperty texture a\n{\n}\n"
            "property texture y\n{\nbuffer = depth\n}\n"));
  // Both y and z are targets, so their names decide: y comes first although it is declared last
  // and has the higher id. The plain texture a follows despite its name.
  EXPECT_EQ(property_names(), (std::vector<std::string>{"y", "z", "a"}));
}

TEST_F(ShaderBuilder, PropertyStorageByType) {
  // `floats` holds the expected components in one flat list for float, vec4 and matrix types,
  // `ints` those for int; the list that does not apply stays empty.
  struct Case {
    const char* text;
    const char* name;
    uint16_t type;
    bool is_array;
    std::vector<float> floats;
    std::vector<int32_t> ints;
  };
  std::vector<float> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // Given matrix values overwrite the identity from its first element on, so {5, 6} changes
  // elements 0 and 1 and leaves the other 14.
  std::vector<float> partial = identity;
  partial[0] = 5;
  partial[1] = 6;
  // Rules that are easy to miss: a sized float array stays zero even with a single value (size 3,
  // value 9 gives 0, 0, 0), while a sized int array repeats it (size 4, value 7 gives four
  // sevens). A value list turns a plain float into an array, but on a plain vec4 it fills the
  // components and pads with zeros.
  const Case cases[] = {
      {"property float f\n{\n}\n", "f", ShaderPropertyGL::kFloat, false, {0}, {}},
      {"property float f\n{\nvalue = 2.5\n}\n", "f", ShaderPropertyGL::kFloat, false, {2.5f}, {}},
      {"property float[] f\n{\nsize = 3\nvalue = 9\n}\n",
       "f",
       ShaderPropertyGL::kFloat,
       true,
       {0, 0, 0},
       {}},
      {"property float f\n{\nvalue = {1, 2, 3}\n}\n",
       "f",
       ShaderPropertyGL::kFloat,
       true,
       {1, 2, 3},
       {}},
      {"property int[] i\n{\nsize = 4\nvalue = 7\n}\n",
       "i",
       ShaderPropertyGL::kInt,
       true,
       {},
       {7, 7, 7, 7}},
      {"property int i\n{\n}\n", "i", ShaderPropertyGL::kInt, false, {}, {0}},
      {"property vec4 v\n{\n}\n", "v", ShaderPropertyGL::kVec4, false, {0, 0, 0, 0}, {}},
      {"property vec4 v\n{\nvalue = {1, 2}\n}\n",
       "v",
       ShaderPropertyGL::kVec4,
       false,
       {1, 2, 0, 0},
       {}},
      {"property vec4[] v\n{\nsize = 2\n}\n",
       "v",
       ShaderPropertyGL::kVec4,
       true,
       {0, 0, 0, 0, 0, 0, 0, 0},
       {}},
      {"property matrix m\n{\n}\n", "m", ShaderPropertyGL::kMatrix, false, identity, {}},
      {"property matrix m\n{\nvalue = {5, 6}\n}\n",
       "m",
       ShaderPropertyGL::kMatrix,
       false,
       partial,
       {}},
      {"property matrix[] m\n{\nsize = 1\n}\n", "m", ShaderPropertyGL::kMatrix, true, identity, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Each round replaces the description, so the property has to be looked up afresh after it.
    ASSERT_TRUE(build(c.text));
    const ShaderPropertyGL* p = property(c.name);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->type, c.type);
    EXPECT_EQ(p->is_array, c.is_array);
    EXPECT_TRUE(p->is_property);
    EXPECT_EQ(p->owner, shader.data.get());
    if (c.type == ShaderPropertyGL::kInt) {
      EXPECT_EQ(p->count, c.ints.size());
      EXPECT_EQ(p->int_values, c.ints);
    } else if (c.type == ShaderPropertyGL::kFloat) {
      EXPECT_EQ(p->count, c.floats.size());
      EXPECT_EQ(p->float_values, c.floats);
    } else {
      std::vector<float> values;
      // Vectors and matrices share this storage in groups of four floats: a vec4 array of size 2
      // flattens to 8 values, one matrix to 16.
      for (const ShaderPropertyGL::Float4& f : p->vector_values)
        values.insert(values.end(), f.v, f.v + 4);
      EXPECT_EQ(values, c.floats);
    }
  }
}

TEST_F(ShaderBuilder, TextureValues) {
  struct Case {
    const char* keys;
    ShaderTextureValue expected;
  };
  // Expected values are resource, id and render target flag, in that order. With both keys given,
  // the resource number is kept and the buffer name leaves no trace.
  const Case cases[] = {
      {"", {0, 0, false}},
      {"resource = 1234\n", {1234, 0, false}},
      {"resource = 1234\nbuffer = screen\n", {1234, 0, false}},
      // No render target of that name exists yet.
      {"buffer = screen\n", {0, 0, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    // The keyword `parameter` in place of `property` is what makes `is_property` false below.
    ASSERT_TRUE(build(std::string("parameter texture t\n{\n") + c.keys + "}\n"));
    const ShaderPropertyGL* p = property("t");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->count, 1);
    EXPECT_FALSE(p->is_property);
    EXPECT_EQ(p->texture_value.resource, c.expected.resource);
    EXPECT_EQ(p->texture_value.id, c.expected.id);
    EXPECT_EQ(p->texture_value.is_render_target, c.expected.is_render_target);
  }
}

// A bad size costs just the one property; the build succeeds and the property after it is still
// read.
TEST_F(ShaderBuilder, NegativeSizeLeavesThePropertyOutWithALine) {
  ASSERT_TRUE(build("property float[] bad\n{\nsize = -2\n}\nproperty float good\n{\n}\n"));
  EXPECT_EQ(property("bad"), nullptr);
  EXPECT_NE(property("good"), nullptr);
  std::vector<std::string> lines = env.messages();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Invalid size -2 of shader property bad\n");
}

TEST_F(ShaderBuilder, DescriptionGlobalVarAndAnnotation) {
  ASSERT_TRUE(build("property float fog\n{\ndescription = Fog amount\nGlobalVar = vg_fog\n}\n"));
  const ShaderPropertyGL* p = property("fog");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->description, "Fog amount");
  // `get_annotation` needs somewhere to write; the text is not looked at, since both lookups are
  // expected to fail.
  std::string out;
  // The map is keyed by the configuration variable's name.
  EXPECT_FALSE(shader.data->get_annotation(p, "GlobalVar", out));
  // The entry leads from the configuration variable to the property, vg_fog to fog, so looking it
  // up by key name or property finds nothing.
  const auto* entry = shader.data->global_variables.find("vg_fog");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->value, "fog");
  // The description text goes to its own field and is not kept as an annotation as well.
  EXPECT_FALSE(shader.data->get_annotation(p, "description", out));
}

TEST_F(ShaderBuilder, RecordWithoutTechniquesKeepsThePreviousData) {
  ASSERT_TRUE(build("property float a\n{\n}\n"));
  // Used for its address alone, to show that failed builds leave the same object in place.
  ShaderDataGL* before = shader.data.get();
  // Empties the log, so the comparison below sees nothing from the first build.
  env.messages();
  // Calls the parser directly because `build` would append the technique that has to be absent
  // here.
  EXPECT_FALSE(parse_shader_text("test.gl", "property float a\n{\n}\n", &shader));
  // Standard error reaches the logger while one exists.
  EXPECT_EQ(env.messages(),
            std::vector<std::string>{"Shader x is missing properties or techniques.\n"});
  // The opposite case: a technique without a single property is refused too.
  EXPECT_FALSE(parse_shader_text("test.gl", kTechnique, &shader));
  EXPECT_EQ(shader.data.get(), before);
}

TEST_F(ShaderBuilder, WithoutShadersPassesBindTexturesByUnitMapAndSpecialNames) {
  // Brings its own technique, so it bypasses `build`. Three properties can be bound: diffuse
  // through the texture0 key, texture_base and MaterialColor through their names alone. The names
  // `unmapped` and `other` match neither rule.
  ASSERT_TRUE(
      parse_shader_text("test.gl",
                        "property texture diffuse\n{\n}\nproperty texture texture_base\n{\n}\n"
                        "property texture unmapped\n{\n}\n"
                        "property vec4 MaterialColor\n{\n}\nproperty float other\n{\n}\n"
                        "technique main\n{\npass\n{\ntexture0 = diffuse\nall_params_active = true\n"
                        "priority = 5\ntexture_count = 3\n}\n}\n",
                        &shader));
  ASSERT_EQ(shader.data->techniques.size(), 1u);
  const TechniqueGL& technique = shader.data->techniques[0];
  EXPECT_EQ(technique.name, "main");
  EXPECT_EQ(technique.owner, shader.data.get());
  ASSERT_EQ(technique.passes.size(), 1u);
  // The priority is written inside the pass but ends up on the shader.
  EXPECT_EQ(shader.priority, 5);
  const PassGL& pass = technique.passes[0];
  EXPECT_EQ(pass.program, 0u);
  EXPECT_EQ(pass.next, nullptr);
  // Below the pass's shader model (no renderer model here) the file's
  // count stays.
  EXPECT_EQ(pass.texture_count, 3);
  // Table order: MaterialColor, diffuse, other, texture_base, unmapped.
  ASSERT_EQ(pass.bindings.size(), 3u);
  // Byte order puts the capital M (77) ahead of the small d (100).
  EXPECT_EQ(pass.bindings[0].property->name, "MaterialColor");
  EXPECT_EQ(pass.bindings[1].property->name, "diffuse");
  EXPECT_EQ(pass.bindings[1].texture_unit, 0);
  EXPECT_EQ(pass.bindings[2].property->name, "texture_base");
  // Shares unit 0 with diffuse: the special name brings its own unit and does not take the next
  // free one.
  EXPECT_EQ(pass.bindings[2].texture_unit, 0);
  // Locations come from a linked program, and this pass has none, so they stay at -1.
  for (const PassParameterBinding& b : pass.bindings) EXPECT_EQ(b.location, -1);
  // Unbound properties take the pass's all_params_active.
  EXPECT_TRUE(shader.data->find_property("other")->active);
  EXPECT_TRUE(shader.data->find_property("unmapped")->active);

  ASSERT_TRUE(parse_shader_text(
      "test.gl", "property float other\n{\n}\ntechnique main\n{\npass\n{\n}\npass\n{\n}\n}\n",
      &shader));
  // The build above replaced the description, so `technique` and `pass` must not be used from here
  // on.
  const TechniqueGL& two = shader.data->techniques[0];
  ASSERT_EQ(two.passes.size(), 2u);
  // The link points at an element of the vector itself, so the list of passes must not grow or
  // move once the links are set.
  EXPECT_EQ(two.passes[0].next, &two.passes[1]);
  EXPECT_EQ(two.passes[1].next, nullptr);
  // Neither pass sets all_params_active this time, so an unbound property stays inactive.
  EXPECT_FALSE(shader.data->find_property("other")->active);
}

// The unknown program block is logged as a severe error, yet the rest of the text is still built
// and the call succeeds.
TEST_F(ShaderBuilder, UnknownProgramTypeIsLogged) {
  env.logger.take();
  ASSERT_TRUE(build("property float a\n{\n}\nprogram geometry g\n{\nvoid main() {}\n}\n"));
  // Takes whole calls instead of `messages`, because the module and the level are checked along
  // with the text.
  std::vector<RecordingLogger::Call> calls = env.logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, "Invalid program type: geometry");
  EXPECT_EQ(calls[0].module, "ShaderGL");
  EXPECT_EQ(calls[0].level, Logger::ERROR_SEVERE);
}

TEST_F(ShaderBuilder, IncludesBecomeDependencies) {
  // The unnamed stream closes at the end of this statement, so the file is complete before the
  // parser opens it.
  std::ofstream(env.path("common.glsl")) << "#define COMMON 1\n";
  ASSERT_TRUE(build("#include common.glsl\nproperty float a\n{\n}\n"));
  // The text names just the file, but the dependency is stored under its full path in the shader
  // folder.
  EXPECT_NE(shader.data->dependencies.find(env.path("common.glsl")), nullptr);
}

}  // namespace
