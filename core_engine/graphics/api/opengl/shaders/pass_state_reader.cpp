/*
 * Turns the text lines of one pass record into a filled PassDescriptionGL. Each setting goes
 * through the same path: look the key up, convert its text with a small helper or name table, and
 * write the field when the key exists, so absent keys leave the defaults alone. Most name tables
 * fall back to a usual OpenGL value for an unknown word instead of failing. Combiner stages are
 * read last, because whether they matter depends on the blending mode read before them.
 */
#include "core_engine/graphics/api/opengl/shaders/pass_state_reader.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core_engine/graphics/api/opengl/shaders/shader_state_names.h"
#include "core_engine/graphics/api/opengl/shaders/shader_text_conversions.h"
#include "core_engine/misc/logging/logger.h"

namespace {

const char kModule[] = "ShaderGL";
constexpr float kAlphaRefLimit = 1.0f;

// The key's text, or null when the record lacks it.
const char* find_key(const DynamicDataStruct& record, const char* key) {
  // Null means the key is absent, while an empty text is still a present key. The readers below
  // rely on that difference to decide whether a default is replaced.
  const DynamicDataStruct::Var* var = record.lookup(key);
  return var ? var->c_str() : nullptr;
}

// Only the exact word "true" is true.
void read_bool(const DynamicDataStruct& record, const char* key, bool& field) {
  // A present key overwrites the default even when its text is not "true": "True", "1" or "yes"
  // all switch a setting off that was on by default.
  if (const char* text = find_key(record, key)) field = std::string(text) == "true";
}

void read_float(const DynamicDataStruct& record, const char* key, float& field) {
  if (const char* text = find_key(record, key)) field = shader_text_to_float(text);
}

// Accepts both letter cases, so 'c' and 'C' give 12. Any other character counts as 0 and is not
// reported.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// Two hex digits, high first; a lone digit is the high half.
uint32_t two_digit_hex(const std::string& text) {
  // Worked through: "3c" gives 3 shifted to 48, then 12 added in for 60, while "f" alone gives
  // 240. Empty text gives 0, and characters after the second are ignored.
  uint32_t value = 0;
  if (!text.empty()) value = static_cast<uint32_t>(hex_digit(text[0])) << 4;
  if (text.size() > 1) value |= static_cast<uint32_t>(hex_digit(text[1]));
  return value;
}

// Pieces of a list cut at commas and spaces, empty pieces dropped.
std::vector<std::string> split_names(const std::string& text) {
  std::vector<std::string> names;
  std::string piece;
  for (char c : text) {
    // In "a, b" the comma stores "a", the space then finds an empty piece and adds nothing, and
    // "b" is stored after the loop. Tabs are not separators and stay inside a name.
    if (c == ',' || c == ' ') {
      if (!piece.empty()) names.push_back(piece);
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) names.push_back(piece);
  return names;
}

// Words are compared as written, without lowering the case. An unknown one silently gives
// GL_SRC_ALPHA, which together with the fallback of the destination table makes ordinary alpha
// blending.
uint32_t source_blend_from_name(const std::string& name) {
  if (name == "one") return GL_ONE;
  if (name == "zero") return GL_ZERO;
  if (name == "dst_color") return GL_DST_COLOR;
  return GL_SRC_ALPHA;
}

uint32_t dest_blend_from_name(const std::string& name) {
  if (name == "one") return GL_ONE;
  if (name == "zero") return GL_ZERO;
  if (name == "src_color") return GL_SRC_COLOR;
  return GL_ONE_MINUS_SRC_ALPHA;
}

// Unlike the two blend factor tables, this one ignores case and logs a word it does not know
// before falling back to GL_MODULATE.
uint32_t blending_mode_from_name(const std::string& written) {
  std::string name = shader_text_to_lower(written);
  if (name == "modulate") return GL_MODULATE;
  if (name == "replace") return GL_REPLACE;
  if (name == "add") return GL_ADD;
  if (name == "decal") return GL_DECAL;
  // The marker is no mode for OpenGL: it makes read_pass_states go on to read the four combiner
  // stages.
  if (name == "blend_ex") return PassGL::kCombinerMarker;
  log_message("Invalid blending mode: " + name + "\n", kModule, Logger::WARNING, __FILE__,
              __LINE__);
  return GL_MODULATE;
}

// The caller passes lower-case text. An unknown word gives GL_MODULATE without a log line.
uint32_t combine_from_name(const std::string& name) {
  if (name == "replace") return GL_REPLACE;
  if (name == "add") return GL_ADD;
  if (name == "lerp") return GL_INTERPOLATE;
  return GL_MODULATE;
}

// GL_PREVIOUS, the fallback, is the result of the preceding texture stage; on stage 0 OpenGL takes
// the primary colour for it.
uint32_t source_from_name(const std::string& name) {
  if (name == "texture") return GL_TEXTURE;
  if (name == "color") return GL_PRIMARY_COLOR;
  if (name == "constant") return GL_CONSTANT;
  return GL_PREVIOUS;
}

// The four operand words; anything else gives `fallback`.
uint32_t operand_from_name(const std::string& name, uint32_t fallback) {
  if (name == "src_color") return GL_SRC_COLOR;
  if (name == "inv_src_color") return GL_ONE_MINUS_SRC_COLOR;
  if (name == "src_alpha") return GL_SRC_ALPHA;
  if (name == "inv_src_alpha") return GL_ONE_MINUS_SRC_ALPHA;
  return fallback;
}

// Reads the "stage[i]." keys of one combiner stage: two combine functions, three sources and three
// operands each for colour and alpha, and a constant. Keys that are absent leave the stage's own
// defaults.
void read_stage(const DynamicDataStruct& record, int i, TextureStageGL& stage) {
  char key[64];
  // Builds the key from the stage and argument numbers, then hands the lower-cased value to
  // `apply` at once, so the references it captures are still valid. The combine formats have one
  // placeholder; printf-style functions ignore the surplus argument j.
  auto lower_value = [&](const char* format, int j, auto apply) {
    std::snprintf(key, sizeof key, format, i, j);
    if (const char* text = find_key(record, key)) apply(shader_text_to_lower(text));
  };
  lower_value("stage[%i].combine_rgb", 0,
              [&](const std::string& v) { stage.combine_rgb = combine_from_name(v); });
  lower_value("stage[%i].combine_alpha", 0,
              [&](const std::string& v) { stage.combine_alpha = combine_from_name(v); });
  for (int j = 0; j < 3; ++j) {
    lower_value("stage[%i].source%i_rgb", j,
                [&](const std::string& v) { stage.source_rgb[j] = source_from_name(v); });
    lower_value("stage[%i].source%i_alpha", j,
                [&](const std::string& v) { stage.source_alpha[j] = source_from_name(v); });
    lower_value("stage[%i].operand%i_rgb", j, [&](const std::string& v) {
      // The fallback differs by channel: an unknown operand word reads colour for the RGB half and
      // alpha for the alpha half.
      stage.operand_rgb[j] = operand_from_name(v, GL_SRC_COLOR);
    });
    lower_value("stage[%i].operand%i_alpha", j, [&](const std::string& v) {
      stage.operand_alpha[j] = operand_from_name(v, GL_SRC_ALPHA);
    });
  }
  std::snprintf(key, sizeof key, "stage[%i].constant", i);
  // Taken with its case as written, unlike the other stage values.
  if (const char* text = find_key(record, key)) stage.constant = text;
}

}  // namespace

PassDescriptionGL read_pass_states(const DynamicDataStruct& record) {
  PassDescriptionGL out;
  PassGL& pass = out.pass;

  if (const char* name = find_key(record, "name")) {
    pass.name = name;
    // The message is informational: the name is kept and reading goes on.
    if (pass.name == "default") {
      log_message(std::string(log_color_codes[Logger::WHITE]) + "Pass name \"default\" is reserved",
                  kModule, Logger::INFO, __FILE__, __LINE__);
    }
  }
  if (const char* text = find_key(record, "vertex_shader")) out.vertex_shaders = split_names(text);
  if (const char* text = find_key(record, "fragment_shader")) {
    out.fragment_shaders = split_names(text);
  }

  // The base name shares unit 0 with whatever "texture0" names, so a shader can reach the first
  // texture under either name.
  out.texture_units.insert("texture_base").value = 0;
  for (int n = 0; n < 16; ++n) {
    const char* texture = find_key(record, ("texture" + std::to_string(n)).c_str());
    // Numbering must run without gaps. With texture0, texture1 and texture3 present, the loop
    // stops at 2 and texture3 gets no unit.
    if (!texture) break;
    out.texture_units.insert(texture).value = n;
  }

  read_bool(record, "use_vertex_color", pass.use_vertex_color);
  read_bool(record, "blending", pass.blending);
  read_bool(record, "transparent", pass.transparent);
  read_bool(record, "discard", pass.discard);
  read_bool(record, "depth_test", pass.depth_test);
  read_bool(record, "depth_write", pass.depth_write);
  read_bool(record, "alpha_test", pass.alpha_test);
  read_bool(record, "alpha_write", pass.alpha_write);
  read_bool(record, "fog", pass.fog);
  read_bool(record, "affected_by_light", pass.affected_by_light);
  read_bool(record, "two_sided", pass.two_sided);
  read_bool(record, "stencil", pass.stencil);
  read_bool(record, "texture_scroll", pass.texture_scroll);
  read_bool(record, "all_params_active", pass.all_params_active);

  if (const char* text = find_key(record, "alpha_ref")) {
    // Values above 1 are cut to 1, so 2.5 is stored as 1.0.
    pass.alpha_ref = std::min(kAlphaRefLimit, shader_text_to_float(text));
  }
  read_float(record, "polygon_offset", pass.polygon_offset);
  if (const char* text = find_key(record, "texture_count")) {
    pass.texture_count = shader_text_to_int(text);
    // Lets a written count be told apart from the default, even when both are the same number.
    pass.texture_count_set = true;
  }
  if (const char* text = find_key(record, "source_blend")) {
    pass.source_blend = source_blend_from_name(text);
  }
  if (const char* text = find_key(record, "dest_blend")) {
    pass.dest_blend = dest_blend_from_name(text);
  }
  if (const char* text = find_key(record, "ambient_light")) {
    // Not hexadecimal: the colour keeps its default.
    char* end = nullptr;
    // The bytes are red, green, blue, alpha from the top: "ff8040c0" gives 255, 128, 64, 192.
    // Digits are aligned to the right, so a text without the alpha pair, "ff8040", gives 0, 255,
    // 128, 64.
    unsigned long long value = std::strtoull(text, &end, 16);
    if (end != text) {
      auto rgba = static_cast<uint32_t>(value);
      pass.ambient_light = {static_cast<uint8_t>(rgba >> 24), static_cast<uint8_t>(rgba >> 16),
                            static_cast<uint8_t>(rgba >> 8), static_cast<uint8_t>(rgba)};
    }
    // Set for any present key, also when the text held no number and the colour is still the
    // default.
    pass.ambient_light_set = true;
  }
  if (const char* text = find_key(record, "blending_mode")) {
    pass.blending_mode = blending_mode_from_name(text);
  }
  if (const char* text = find_key(record, "stencil_mask")) pass.stencil_mask = two_digit_hex(text);
  if (const char* text = find_key(record, "stencil_func")) {
    pass.stencil_func = compare_func_from_name(text);
  }
  if (const char* text = find_key(record, "stencil_func_ref")) {
    pass.stencil_ref = static_cast<uint32_t>(shader_text_to_int(text));
  }
  if (const char* text = find_key(record, "stencil_func_mask")) {
    pass.stencil_func_mask = two_digit_hex(text);
  }
  if (const char* text = find_key(record, "stencil_op_fail")) {
    pass.stencil_op_fail = stencil_op_from_name(text);
  }
  if (const char* text = find_key(record, "stencil_op_zfail")) {
    pass.stencil_op_zfail = stencil_op_from_name(text);
  }
  if (const char* text = find_key(record, "stencil_op_zpass")) {
    pass.stencil_op_zpass = stencil_op_from_name(text);
  }
  if (const char* text = find_key(record, "tessellation")) {
    // Parsed as an integer and then widened, so the float field receives whole numbers here.
    pass.tessellation = static_cast<float>(shader_text_to_int(text));
  }
  if (const char* text = find_key(record, "min_shader_model")) {
    pass.min_shader_model = shader_text_to_int(text);
  }
  read_float(record, "tex_scroll_x", pass.tex_scroll_x);
  read_float(record, "tex_scroll_y", pass.tex_scroll_y);
  if (const char* text = find_key(record, "priority")) {
    // The field has 16 bits, so values outside 0 to 65535 wrap: 65537 is stored as 1.
    out.priority = static_cast<uint16_t>(shader_text_to_int(text));
  }

  // Must come after "blending_mode" has been read. For the other modes stage keys in the record
  // are ignored, and the stages keep their defaults.
  if (pass.blending_mode == PassGL::kCombinerMarker) {
    for (int i = 0; i < 4; ++i) read_stage(record, i, pass.stages[static_cast<size_t>(i)]);
  }
  return out;
}
