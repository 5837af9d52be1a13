#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core_engine/graphics/engine3d/renderer/render_path_enums.h"
#include "core_engine/graphics/engine3d/renderer/texture_binding.h"

// One pass of a render path, as the render path loader fills it and the
// renderer turns it into an executable pass. A plain value: copies are deep.
class RenderPassDescription {
 public:
  // Clear flags.
  static constexpr uint32_t CLEAR_COLOR = 1;
  static constexpr uint32_t CLEAR_DEPTH = 2;
  static constexpr uint32_t CLEAR_STENCIL = 4;

  std::string name = "Unknown";
  RenderSort sort = SORT_NONE;
  RenderPassType usage = RENDER_SCENE;
  // Carried on copy, never set from a render path file.
  int32_t reserved_value = 0;
  // Reuse the render targets and viewport of the previous pass of the list.
  bool keep_render_targets = false;
  std::string depth_target = "default";
  // Colour outputs 0 to 3; "none" or empty for no target.
  std::array<std::string, 4> color_targets = {"default", "none", "none", "none"};
  // Width, height, x, y.
  std::array<int32_t, 4> viewport = {0, 0, 0, 0};
  uint32_t clear_flags = 0;
  std::array<float, 4> clear_color = {0.0f, 0.0f, 0.0f, 0.0f};
  float clear_depth = 1.0f;
  int32_t clear_stencil = 0;
  bool has_custom_renderer = false;
  std::string custom_renderer;
  int32_t custom_parameter = 0;
  bool occlusion_query = false;
  bool timer_query = false;
  // Empty or "none" for no shader.
  std::string shader;
  std::string technique;
  // The render targets read and written by a pass of usage "scale".
  std::string scale_source;
  std::string scale_destination;
  std::vector<TextureBinding> texture_bindings;
  bool disable_alpha_write = false;
  bool output_alpha = false;

  // Appends {-1, source, parameter}.
  void add_texture_binding(std::string_view parameter, std::string_view source);
  // Appends {the decimal value of id_text, "", parameter}. The text may start
  // with white space and a sign; text that does not begin with a number
  // gives 0, and values past the 32-bit range saturate (the text comes from
  // render path files).
  void add_texture_binding_by_id(std::string_view parameter, std::string_view id_text);
  // Every binding whose source is `from` takes `to`; order is kept.
  void replace_texture_source(std::string_view from, std::string_view to);

  bool operator==(const RenderPassDescription&) const = default;
};

// The saturating decimal reading of add_texture_binding_by_id.
int32_t parse_texture_binding_id(std::string_view text);
