/*
 * Records which texture a render pass binds to which parameter, either by source name with id -1
 * or by numeric id with an empty source. Ids arrive as text and go through a parser that clamps
 * instead of failing.
 */
#include "core_engine/graphics/engine3d/renderer/render_pass_description.h"

#include <limits>

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

// Stops at the first character that is not a digit after optional spaces and one sign: " -12px"
// gives -12, and text without digits gives 0.
int32_t parse_texture_binding_id(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Magnitude up to one past INT32_MAX, enough to reach INT32_MIN.
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Clamping after each digit keeps value * 10 well inside 64 bits however long the text is.
    if (value > kLimit) value = kLimit;
  }
  if (negative) return static_cast<int32_t>(-value);
  return value >= kLimit ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(value);
}

void RenderPassDescription::add_texture_binding(std::string_view parameter,
                                                std::string_view source) {
  texture_bindings.push_back({-1, std::string(source), std::string(parameter)});
}

void RenderPassDescription::add_texture_binding_by_id(std::string_view parameter,
                                                      std::string_view id_text) {
  texture_bindings.push_back({parse_texture_binding_id(id_text), {}, std::string(parameter)});
}

void RenderPassDescription::replace_texture_source(std::string_view from, std::string_view to) {
  for (TextureBinding& b : texture_bindings) {
    if (b.source == from) b.source = to;
  }
}
