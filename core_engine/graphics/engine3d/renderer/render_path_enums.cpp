/*
 * Converts pass types, sorts and render target formats between the texts of render path files and
 * their enum values. Pass types use the position in a name table as the value, in both directions,
 * so that table must keep the enum's order. Formats pair each name with its value and are read
 * from text only. A text or value without a match falls back to a default, and no error is
 * reported.
 */
#include "core_engine/graphics/engine3d/renderer/render_path_enums.h"

#include <iterator>

namespace {

// Index = value; null for the value without a name.
constexpr const char* kPassTypeNames[] = {"render_scene",
                                          "render_reflection_scene",
                                          "render_transparent_scene",
                                          "shadowmap_generation",
                                          "render_to_gbuffer",
                                          "impostor_generation",
                                          "in_game_gui",
                                          "custom",
                                          "post_process",
                                          "scale",
                                          "environment_cubemap",
                                          nullptr,
                                          "render_pass_block"};

struct FormatName {
  const char* name;
  RenderTargetFormat value;
};
constexpr FormatName kFormatNames[] = {
    {"Z16", RTF_Z16},
    {"Z32", RTF_Z32},
    {"Z24_S8", RTF_Z24_S8},
    {"Z24_X8", RTF_Z24_X8},
    {"A8R8G8B8", RTF_A8R8G8B8},
    {"X8R8G8B8", RTF_X8R8G8B8},
    {"R5G6B5", RTF_R5G6B5},
    {"X1R5G5B5", RTF_X1R5G5B5},
    {"DXT1", RTF_DXT1},
    {"DXT3", RTF_DXT3},
    {"DXT5", RTF_DXT5},
    {"R16F", RTF_R16F},
    {"G16R16F", RTF_G16R16F},
    {"A16B16G16R16F", RTF_A16B16G16R16F},
    {"R32F", RTF_R32F},
    {"G32R32F", RTF_G32R32F},
    {"A32B32G32R32F", RTF_A32B32G32R32F},
    {"NULL", RTF_NULL},
    {"DEPTHSHADOWS", RTF_DEPTHSHADOWS},
    {"INTZ", RTF_INTZ},
    {"DEPTHLINEAR", RTF_INTZ},
    {"R10G10B10A2", RTF_R10G10B10A2},
};

}  // namespace

RenderPassType render_pass_type_from_string(std::string_view text) {
  for (size_t i = 0; i < std::size(kPassTypeNames); ++i) {
    // The null test has to come first, because comparing text with a null pointer is undefined.
    // The text "scale" matches at index 9 and so gives SCALE.
    if (kPassTypeNames[i] && text == kPassTypeNames[i]) return static_cast<RenderPassType>(i);
  }
  return RENDER_SCENE;
}

const char* render_pass_type_to_string(int32_t type) {
  // The range tests come first because the null test reads the table at that index.
  if (type < 0 || static_cast<size_t>(type) >= std::size(kPassTypeNames) || !kPassTypeNames[type]) {
    return kPassTypeNames[RENDER_SCENE];
  }
  return kPassTypeNames[type];
}

RenderSort render_sort_from_string(std::string_view text) {
  if (text == "front_to_back") return SORT_FRONT_TO_BACK;
  if (text == "back_to_front") return SORT_BACK_TO_FRONT;
  // The text "none" has no test of its own and arrives here together with unknown texts.
  return SORT_NONE;
}

const char* render_sort_to_string(int32_t sort) {
  if (sort == SORT_FRONT_TO_BACK) return "front_to_back";
  if (sort == SORT_BACK_TO_FRONT) return "back_to_front";
  return "none";
}

RenderTargetFormat render_target_format_from_string(std::string_view text) {
  for (const FormatName& f : kFormatNames) {
    if (text == f.name) return f.value;
  }
  // The text "NULL" is a table entry with value 18, so only names outside the table end here.
  return RTF_UNKNOWN;
}
