/*
 * Checks how string keys of a shader pass record become typed OpenGL pass state, and which log
 * messages that conversion leaves. Small key lists are turned into records, passed through
 * read_pass_states, and the resulting description is compared with GL constants, numbers and name
 * lists. A table of cases covers single keys, while separate tests cover the defaults, the log
 * levels and a record built by the parser from source text. The tests work through a shared
 * environment that supplies the parser and a recording logger, so the log must be read after the
 * state has been read.
 */
#include <GL/gl.h>
#include <GL/glext.h>

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/shaders/pass_state_reader.h"
#include "tests/core_engine/graphics/api/opengl/shaders/shader_test_environment.h"

namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;
using Lines = std::vector<std::string>;

// Builds a record the way a parsed pass would look. The name is set first and the keys are applied
// in list order, so a case that passes its own "name", such as "default", replaces "t_pass_0".
DynamicDataStruct pass_record(const Keys& keys) {
  DynamicDataStruct record;
  record.set_str_var("name", "t_pass_0");
  for (const auto& [key, value] : keys) record.set_str_var(key, value.c_str());
  return record;
}

// Copies the texture units into pairs and sorts them by key, then unit. Expected lists must
// therefore be written in sorted order, and the comparison does not depend on how the description
// orders its entries.
std::vector<std::pair<std::string, int32_t>> units_of(const PassDescriptionGL& d) {
  std::vector<std::pair<std::string, int32_t>> out;
  for (const auto& entry : d.texture_units) out.emplace_back(entry.key, entry.value);
  std::sort(out.begin(), out.end());
  return out;
}

// One table row: the keys to set, a check on the resulting description, and the exact messages
// expected. Leaving out the last member means the case must log nothing.
struct PassCase {
  const char* what;
  Keys keys;
  std::function<void(const PassDescriptionGL&)> check;
  Lines logged = {};
};

class PassStates : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so recorded messages do not carry over from one
  // test to another, only between the cases inside one test.
  ShaderTestEnvironment env;
};

TEST_F(PassStates, DefaultsOfAnEmptyPass) {
  PassDescriptionGL d = read_pass_states(pass_record({}));
  const PassGL& p = d.pass;
  EXPECT_EQ(p.name, "t_pass_0");
  EXPECT_FALSE(p.use_vertex_color || p.blending || p.alpha_test || p.two_sided || p.transparent ||
               p.texture_scroll || p.discard || p.stencil || p.all_params_active ||
               p.ambient_light_set || p.texture_count_set);
  // These switches start on, so a key is needed to turn one off; the group above starts off.
  EXPECT_TRUE(p.alpha_write && p.depth_test && p.depth_write && p.affected_by_light && p.fog);
  EXPECT_EQ(p.stencil_mask, 0xFFFFFFFFu);
  EXPECT_EQ(p.stencil_func, static_cast<uint32_t>(GL_ALWAYS));
  EXPECT_EQ(p.stencil_ref, 0u);
  EXPECT_EQ(p.stencil_func_mask, 0xFFFFFFFFu);
  EXPECT_EQ(p.stencil_op_fail, static_cast<uint32_t>(GL_KEEP));
  EXPECT_EQ(p.stencil_op_zfail, static_cast<uint32_t>(GL_KEEP));
  EXPECT_EQ(p.stencil_op_zpass, static_cast<uint32_t>(GL_KEEP));
  EXPECT_FLOAT_EQ(p.alpha_ref, 0.5f);
  EXPECT_EQ(p.blending_mode, static_cast<uint32_t>(GL_MODULATE));
  EXPECT_EQ(p.source_blend, static_cast<uint32_t>(GL_SRC_ALPHA));
  EXPECT_EQ(p.dest_blend, static_cast<uint32_t>(GL_ONE_MINUS_SRC_ALPHA));
  // The default is opaque black: the fourth byte is alpha and starts at 255, not 0.
  EXPECT_EQ(p.ambient_light, (std::array<uint8_t, 4>{0, 0, 0, 255}));
  EXPECT_FLOAT_EQ(p.tessellation, 1.0f);
  EXPECT_EQ(p.min_shader_model, 2);
  // Reading states links no GL program, so the handle stays 0, which GL uses for no program.
  EXPECT_EQ(p.program, 0u);
  EXPECT_EQ(p.next, nullptr);
  for (const TextureStageGL& stage : p.stages) {
    EXPECT_EQ(stage.combine_rgb, static_cast<uint32_t>(GL_MODULATE));
    EXPECT_EQ(stage.source_rgb[0], static_cast<uint32_t>(GL_TEXTURE));
    EXPECT_EQ(stage.operand_rgb[0], static_cast<uint32_t>(GL_SRC_COLOR));
    EXPECT_EQ(stage.operand_alpha[1], static_cast<uint32_t>(GL_SRC_ALPHA));
    EXPECT_EQ(stage.operand_alpha[2], static_cast<uint32_t>(GL_SRC_ALPHA));
    EXPECT_EQ(stage.constant, "");
  }
  EXPECT_TRUE(d.vertex_shaders.empty());
  EXPECT_TRUE(d.fragment_shaders.empty());
  // The texture_base entry on unit 0 is there even when the pass names no texture, so unit lists
  // in the other cases contain it too.
  EXPECT_EQ(units_of(d), (std::vector<std::pair<std::string, int32_t>>{{"texture_base", 0}}));
  EXPECT_FALSE(d.priority.has_value());
  EXPECT_EQ(env.messages(), Lines{});
}

TEST_F(PassStates, KeyConversions) {
  const std::string reserved = "\033[01;32;37mPass name \"default\" is reserved";
  const PassCase cases[] = {
      {"only the exact word true is true",
       {{"depth_test", "True"}, {"fog", "1"}, {"blending", "true"}},
       [](const PassDescriptionGL& d) {
         // Depth test and fog default to on, so false here proves that a present key with another
         // spelling turns the switch off instead of being ignored.
         EXPECT_FALSE(d.pass.depth_test);
         EXPECT_FALSE(d.pass.fog);
         EXPECT_TRUE(d.pass.blending);
       }},
      {"blending mode words are lowered",
       {{"blending_mode", "ADD"}},
       [](const PassDescriptionGL& d) {
         EXPECT_EQ(d.pass.blending_mode, static_cast<uint32_t>(GL_ADD));
       }},
      {"an unknown blending mode",
       {{"blending_mode", "Glow"}},
       [](const PassDescriptionGL& d) {
         // The fallback is the default mode. The message shows the word after lowering, hence
         // "glow" for the key value "Glow".
         EXPECT_EQ(d.pass.blending_mode, static_cast<uint32_t>(GL_MODULATE));
       },
       {"Invalid blending mode: glow\n"}},
      {"blend factors are case-sensitive",
       {{"source_blend", "ONE"}, {"dest_blend", "src_color"}},
       [](const PassDescriptionGL& d) {
         // Unlike blending modes, factor words are not lowered, so "ONE" matches nothing and the
         // default source factor stays.
         EXPECT_EQ(d.pass.source_blend, static_cast<uint32_t>(GL_SRC_ALPHA));
         EXPECT_EQ(d.pass.dest_blend, static_cast<uint32_t>(GL_SRC_COLOR));
       }},
      {"source blend words",
       {{"source_blend", "dst_color"}, {"dest_blend", "ONE"}},
       [](const PassDescriptionGL& d) {
         EXPECT_EQ(d.pass.source_blend, static_cast<uint32_t>(GL_DST_COLOR));
         EXPECT_EQ(d.pass.dest_blend, static_cast<uint32_t>(GL_ONE_MINUS_SRC_ALPHA));
       }},
      {"stencil mask 1",
       {{"stencil_mask", "1"}, {"stencil_func_mask", ""}},
       [](const PassDescriptionGL& d) {
         // Digits are placed from the left: a lone "1" fills the high four bits and the missing
         // low digit counts 0, giving 1 * 16 + 0 = 0x10. An empty string gives 0, not the all-ones
         // default.
         EXPECT_EQ(d.pass.stencil_mask, 0x10u);
         EXPECT_EQ(d.pass.stencil_func_mask, 0u);
       }},
      {"stencil mask ff",
       {{"stencil_mask", "ff"}, {"stencil_func_mask", "A7"}},
       [](const PassDescriptionGL& d) {
         EXPECT_EQ(d.pass.stencil_mask, 0xFFu);
         EXPECT_EQ(d.pass.stencil_func_mask, 0xA7u);
       }},
      {"stencil mask fff, and a non-digit counts 0",
       {{"stencil_mask", "fff"}, {"stencil_func_mask", "zf"}},
       [](const PassDescriptionGL& d) {
         // A third digit does not widen the mask beyond 0xFF. In "zf" the z counts 0 and the f
         // lands in the low four bits, giving 0x0F.
         EXPECT_EQ(d.pass.stencil_mask, 0xFFu);
         EXPECT_EQ(d.pass.stencil_func_mask, 0x0Fu);
       }},
      {"ambient light",
       {{"ambient_light", "ff000080"}},
       [](const PassDescriptionGL& d) {
         EXPECT_TRUE(d.pass.ambient_light_set);
         // Two hex digits per channel, from left to right: ff is 255, 00 and 00 are 0, and 80 is
         // 128 for alpha.
         EXPECT_EQ(d.pass.ambient_light, (std::array<uint8_t, 4>{255, 0, 0, 128}));
       }},
      {"ambient light that is no number keeps the colour",
       {{"ambient_light", "none"}},
       [](const PassDescriptionGL& d) {
         // The flag follows the presence of the key, not whether its value could be converted.
         EXPECT_TRUE(d.pass.ambient_light_set);
         EXPECT_EQ(d.pass.ambient_light, (std::array<uint8_t, 4>{0, 0, 0, 255}));
       }},
      {"the texture scan ends at the first gap",
       {{"texture0", "diffuse"}, {"texture2", "normals"}},
       [](const PassDescriptionGL& d) {
         // With texture1 absent the scan stops, so "normals" gets no unit. "diffuse" and
         // texture_base share unit 0.
         EXPECT_EQ(units_of(d), (std::vector<std::pair<std::string, int32_t>>{
                                    {"diffuse", 0}, {"texture_base", 0}}));
       }},
      {"sixteen texture units",
       {{"texture0", "a"}, {"texture1", "b"}, {"texture15", "z"}},
       [](const PassDescriptionGL& d) {
         // texture2 is missing, so the scan ends after unit 1 and texture15 is not reached.
         EXPECT_EQ(units_of(d), (std::vector<std::pair<std::string, int32_t>>{
                                    {"a", 0}, {"b", 1}, {"texture_base", 0}}));
       }},
      {"stage keys without blend_ex are not read",
       {{"stage[0].combine_rgb", "lerp"}, {"stage[0].constant", "k"}},
       [](const PassDescriptionGL& d) {
         EXPECT_EQ(d.pass.stages[0].combine_rgb, static_cast<uint32_t>(GL_MODULATE));
         EXPECT_EQ(d.pass.stages[0].constant, "");
       }},
      {"stage keys with blend_ex",
       {{"blending_mode", "Blend_Ex"},
        {"stage[0].combine_rgb", "LERP"},
        {"stage[1].combine_alpha", "add"},
        {"stage[2].source1_rgb", "color"},
        {"stage[2].source0_alpha", "bogus"},
        {"stage[3].operand2_rgb", "inv_src_alpha"},
        {"stage[3].operand1_alpha", "src_color"},
        {"stage[3].operand0_alpha", "bogus"},
        {"stage[1].constant", "Mixed Case"}},
       [](const PassDescriptionGL& d) {
         const auto& s = d.pass.stages;
         // The mode word is lowered before matching, and the field then holds a marker value in
         // place of a GL blending mode.
         EXPECT_EQ(d.pass.blending_mode, PassGL::kCombinerMarker);
         EXPECT_EQ(s[0].combine_rgb, static_cast<uint32_t>(GL_INTERPOLATE));
         EXPECT_EQ(s[1].combine_alpha, static_cast<uint32_t>(GL_ADD));
         EXPECT_EQ(s[2].source_rgb[1], static_cast<uint32_t>(GL_PRIMARY_COLOR));
         // An unknown source word gives GL_PREVIOUS, while an unknown alpha operand, checked
         // below, gives GL_SRC_ALPHA.
         EXPECT_EQ(s[2].source_alpha[0], static_cast<uint32_t>(GL_PREVIOUS));
         EXPECT_EQ(s[3].operand_rgb[2], static_cast<uint32_t>(GL_ONE_MINUS_SRC_ALPHA));
         EXPECT_EQ(s[3].operand_alpha[1], static_cast<uint32_t>(GL_SRC_COLOR));
         EXPECT_EQ(s[3].operand_alpha[0], static_cast<uint32_t>(GL_SRC_ALPHA));
         // Constants keep their case, unlike the combine words, where "LERP" is accepted.
         EXPECT_EQ(s[1].constant, "Mixed Case");
         EXPECT_EQ(s[1].combine_rgb, static_cast<uint32_t>(GL_MODULATE));
       }},
      {"the reserved pass name",
       {{"name", "default"}},
       [](const PassDescriptionGL& d) { EXPECT_EQ(d.pass.name, "default"); },
       {reserved}},
      {"stencil compare functions are case-sensitive",
       {{"stencil_func", "lequal"}, {"stencil_op_fail", "LEQUAL"}},
       [](const PassDescriptionGL& d) {
         EXPECT_EQ(d.pass.stencil_func, static_cast<uint32_t>(GL_LEQUAL));
       }},
      {"an upper-case compare function",
       {{"stencil_func", "LEQUAL"}},
       [](const PassDescriptionGL& d) {
         // An unmatched word leaves the default compare function and logs nothing.
         EXPECT_EQ(d.pass.stencil_func, static_cast<uint32_t>(GL_ALWAYS));
       }},
      {"stencil operations",
       {{"stencil_op_fail", ""},
        {"stencil_op_zfail", "invert"},
        {"stencil_op_zpass", "incr"},
        {"stencil_func_ref", "3"}},
       [](const PassDescriptionGL& d) {
         EXPECT_EQ(d.pass.stencil_op_fail, static_cast<uint32_t>(GL_KEEP));
         EXPECT_EQ(d.pass.stencil_op_zfail, static_cast<uint32_t>(GL_INVERT));
         EXPECT_EQ(d.pass.stencil_op_zpass, static_cast<uint32_t>(GL_INCR));
         EXPECT_EQ(d.pass.stencil_ref, 3u);
       }},
      {"numbers",
       {{"alpha_ref", "3"},
        {"polygon_offset", "-1.5"},
        {"tessellation", "2.7"},
        {"min_shader_model", "3"},
        {"tex_scroll_x", "0.25x"},
        {"tex_scroll_y", "none"},
        {"texture_count", "4"},
        {"priority", "65537"}},
       [](const PassDescriptionGL& d) {
         // Values above 1 are cut to 1, so 3 becomes 1.0.
         EXPECT_FLOAT_EQ(d.pass.alpha_ref, 1.0f);
         EXPECT_FLOAT_EQ(d.pass.polygon_offset, -1.5f);
         // The fraction is dropped, not rounded: 2.7 becomes 2.0.
         EXPECT_FLOAT_EQ(d.pass.tessellation, 2.0f);
         EXPECT_EQ(d.pass.min_shader_model, 3);
         // Conversion takes the leading number and ignores the trailing x; text with no leading
         // number gives 0.
         EXPECT_FLOAT_EQ(d.pass.tex_scroll_x, 0.25f);
         EXPECT_FLOAT_EQ(d.pass.tex_scroll_y, 0.0f);
         EXPECT_TRUE(d.pass.texture_count_set);
         EXPECT_EQ(d.pass.texture_count, 4);
         // The priority keeps only 16 bits, so 65537 - 65536 leaves 1.
         EXPECT_EQ(d.priority, std::optional<uint16_t>(1));
       }},
      {"an alpha reference below the bound stays",
       {{"alpha_ref", "0.25"}},
       [](const PassDescriptionGL& d) { EXPECT_FLOAT_EQ(d.pass.alpha_ref, 0.25f); }},
      {"shader name lists",
       {{"vertex_shader", "skin, base  extra,"}, {"fragment_shader", ""}},
       [](const PassDescriptionGL& d) {
         // Commas and spaces both separate names, and runs of them or a trailing comma add no
         // empty entries. The order of the names is kept.
         EXPECT_EQ(d.vertex_shaders, (std::vector<std::string>{"skin", "base", "extra"}));
         EXPECT_TRUE(d.fragment_shaders.empty());
       }},
  };
  for (const PassCase& c : cases) {
    SCOPED_TRACE(c.what);
    c.check(read_pass_states(pass_record(c.keys)));
    // This relies on messages() handing over only what was logged since the previous call;
    // otherwise the line from an earlier case would fail the later ones that expect none.
    EXPECT_EQ(env.messages(), c.logged);
  }
}

TEST_F(PassStates, LogLevelsOfTheTwoMessages) {
  // Triggers both messages in one read. The expected order shows that the reserved name is
  // reported before the blending mode.
  read_pass_states(pass_record({{"name", "default"}, {"blending_mode", "x"}}));
  std::vector<RecordingLogger::Call> calls = env.logger.take();
  // Stops the test on a wrong count, since the lines below index both entries.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].level, Logger::INFO);
  EXPECT_EQ(calls[1].level, Logger::WARNING);
  EXPECT_EQ(calls[0].module, "ShaderGL");
  EXPECT_EQ(calls[1].module, "ShaderGL");
}

// Follows the path from source text through the parser to the pass description, so the key
// spellings the parser stores must match those the reader looks up, including the bracketed stage
// keys.
TEST_F(PassStates, ReadFromAParsedFile) {
  env.parse(
      "technique main\n{\npass\n{\n  name = \"lit\"\n  blending_mode = blend_ex\n"
      "  stage[0].combine_rgb = lerp\n  texture0 = diffuse\n  vertex_shader = skin\n}\n}\n");
  const DynamicDataStruct& technique = shader_parse_record()
                                           .get_dynamic_data_struct_var("techniques")
                                           .get_dynamic_data_struct_var("main");
  // The record is found under the technique name plus "_pass_" and an index, even though the pass
  // names itself "lit"; that name shows up only in the description.
  PassDescriptionGL d = read_pass_states(technique.get_dynamic_data_struct_var("main_pass_0"));
  EXPECT_EQ(d.pass.name, "lit");
  EXPECT_EQ(d.pass.stages[0].combine_rgb, static_cast<uint32_t>(GL_INTERPOLATE));
  EXPECT_EQ(d.vertex_shaders, std::vector<std::string>{"skin"});
  EXPECT_EQ(units_of(d),
            (std::vector<std::pair<std::string, int32_t>>{{"diffuse", 0}, {"texture_base", 0}}));
}

}  // namespace
