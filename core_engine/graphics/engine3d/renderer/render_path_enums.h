#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What a pass draws; the render path file calls it the pass's "usage".
enum RenderPassType : int32_t {
  RENDER_SCENE = 0,
  RENDER_REFLECTION_SCENE = 1,
  RENDER_TRANSPARENT_SCENE = 2,
  SHADOWMAP_GENERATION = 3,
  RENDER_TO_GBUFFER = 4,
  IMPOSTOR_GENERATION = 5,
  IN_GAME_GUI = 6,
  CUSTOM = 7,
  POST_PROCESS = 8,
  SCALE = 9,
  ENVIRONMENT_CUBEMAP = 10,
  // Never produced from text; reads "render_scene".
  UNNAMED_PASS_TYPE = 11,
  RENDER_PASS_BLOCK = 12
};

enum RenderSort : int32_t { SORT_FRONT_TO_BACK = 1, SORT_BACK_TO_FRONT = 2, SORT_NONE = 3 };

// 0 is no recognised format.
enum RenderTargetFormat : int32_t {
  RTF_UNKNOWN = 0,
  RTF_Z16 = 1,
  RTF_Z32 = 2,
  RTF_Z24_S8 = 3,
  RTF_Z24_X8 = 4,
  RTF_A8R8G8B8 = 5,
  RTF_X8R8G8B8 = 6,
  RTF_R5G6B5 = 7,
  RTF_X1R5G5B5 = 8,
  RTF_DXT1 = 9,
  RTF_DXT3 = 10,
  RTF_DXT5 = 11,
  RTF_R16F = 12,
  RTF_G16R16F = 13,
  RTF_A16B16G16R16F = 14,
  RTF_R32F = 15,
  RTF_G32R32F = 16,
  RTF_A32B32G32R32F = 17,
  RTF_NULL = 18,
  RTF_DEPTHSHADOWS = 19,
  // "DEPTHLINEAR" gives this value too.
  RTF_INTZ = 20,
  RTF_R10G10B10A2 = 21
};

// Texts compare exactly (case matters); unknown texts give 0 for pass types
// and formats and SORT_NONE for sorts.
RenderPassType render_pass_type_from_string(std::string_view text);
// 11 and values outside the table read "render_scene".
const char* render_pass_type_to_string(int32_t type);
RenderSort render_sort_from_string(std::string_view text);
// Every value but 1 and 2 reads "none".
const char* render_sort_to_string(int32_t sort);
RenderTargetFormat render_target_format_from_string(std::string_view text);
