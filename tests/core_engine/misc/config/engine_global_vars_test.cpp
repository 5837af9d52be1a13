/*
 * Compares the variables that EngineGlobalVars registers with a table of names, types, default
 * texts and bound members. The tests build a registry, call register_vars(true) to add the
 * engine's level to the base one, and then look at the same value through the records, the typed
 * getters and the bound member. Settings given as text must keep the registered type and reach the
 * member. The last test saves the registry and reads the file back with ConfigHandler, so the
 * sections are checked without the registry's own loader.
 */
#include "core_engine/misc/config/engine_global_vars.h"

#include <cstdio>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/filereaders/config_handler.h"
#include "tests/core_engine/misc/config/global_vars_test_support.h"

namespace global_vars_test {
namespace {

using T = DynamicDataStruct;
using E = EngineGlobalVars;
using Field = std::variant<std::monostate, int E::*, float E::*, std::string E::*>;

// One row of the table below. A variable added to or removed from the engine's registration needs
// the same change here, and in the counts of 41.
struct CoreVar {
  const char* name;
  int type;
  const char* default_text;  // as get_var_as_str writes it
  // Empty for vg_shadow_quality and vg_shadow_distance, which are checked through the registry
  // without a member.
  Field field;
};

// Every variable the core registers, with its default and bound field.
const CoreVar kCoreVars[] = {
    {"config_version", T::T_INT, "1", &E::config_version},
    {"log_path", T::T_STRING, ".", &E::log_path},
    {"log_append", T::T_INT, "0", &E::log_append},
    {"cl_msg_size_limit", T::T_INT, "2097152", &E::cl_msg_size_limit},
    {"res_download_log", T::T_INT, "0", &E::res_download_log},
    {"dbg_http_retriever", T::T_INT, "0", &E::dbg_http_retriever},
    {"vg_enable_foliage_animation", T::T_INT, "1", &E::vg_enable_foliage_animation},
    {"vg_reset_options", T::T_INT, "1", &E::vg_reset_options},
    {"vg_debug_normals", T::T_INT, "0", &E::vg_debug_normals},
    {"cl_default_font", T::T_INT, "32210", &E::cl_default_font},
    {"vg_render_mode", T::T_STRING, "forward", &E::vg_render_mode},
    {"vg_force_safe_mode", T::T_INT, "0", &E::vg_force_safe_mode},
    {"vg_camera_advanced", T::T_INT, "0", &E::vg_camera_advanced},
    {"vg_camera_auto_correct", T::T_INT, "1", &E::vg_camera_auto_correct},
    {"vg_animation_quality", T::T_FLOAT, "100.000000", &E::vg_animation_quality},
    {"vg_gui_scale", T::T_FLOAT, "1.000000", &E::vg_gui_scale},
    {"vg_shadow_quality", T::T_INT, "2", {}},
    {"vg_shadow_distance", T::T_INT, "2", {}},
    {"vg_force_atlas_drawsets", T::T_INT, "0", &E::vg_force_atlas_drawsets},
    {"vg_video_capture_mode", T::T_INT, "0", &E::vg_video_capture_mode},
    {"vg_rendering_quality", T::T_INT, "1", &E::vg_rendering_quality},
    {"vg_enable_shadowmaps", T::T_INT, "1", &E::vg_enable_shadowmaps},
    {"vg_shadow_filtering_quality", T::T_INT, "1", &E::vg_shadow_filtering_quality},
    {"vg_enable_hw_skinning", T::T_INT, "1", &E::vg_enable_hw_skinning},
    {"vg_shadowmaps_scale_0", T::T_FLOAT, "1.000000", &E::vg_shadowmaps_scale_0},
    {"vg_shadowmaps_scale_1", T::T_FLOAT, "1.000000", &E::vg_shadowmaps_scale_1},
    {"vg_shadowmaps_scale_2", T::T_FLOAT, "1.000000", &E::vg_shadowmaps_scale_2},
    {"vg_shadowmaps_scale_3", T::T_FLOAT, "1.000000", &E::vg_shadowmaps_scale_3},
    {"vg_shadows_depth_range", T::T_FLOAT, "1000.000000", &E::vg_shadows_depth_range},
    {"vg_shadows_depth_offset", T::T_FLOAT, "500.000000", &E::vg_shadows_depth_offset},
    {"vg_shadowmaps_depth_bias_0", T::T_FLOAT, "0.000500", &E::vg_shadowmaps_depth_bias_0},
    {"vg_shadowmaps_depth_bias_1", T::T_FLOAT, "0.000500", &E::vg_shadowmaps_depth_bias_1},
    {"vg_shadowmaps_depth_bias_2", T::T_FLOAT, "0.000500", &E::vg_shadowmaps_depth_bias_2},
    {"vg_shadowmaps_depth_bias_3", T::T_FLOAT, "0.000500", &E::vg_shadowmaps_depth_bias_3},
    {"vg_shadowmaps_depth_normal_bias_0", T::T_FLOAT, "0.000000",
     &E::vg_shadowmaps_depth_normal_bias_0},
    {"vg_shadowmaps_depth_normal_bias_1", T::T_FLOAT, "0.000000",
     &E::vg_shadowmaps_depth_normal_bias_1},
    {"vg_shadowmaps_depth_normal_bias_2", T::T_FLOAT, "0.000000",
     &E::vg_shadowmaps_depth_normal_bias_2},
    {"vg_shadowmaps_depth_normal_bias_3", T::T_FLOAT, "0.000000",
     &E::vg_shadowmaps_depth_normal_bias_3},
    {"vg_shadowmaps_practical_split_factor", T::T_FLOAT, "0.750000",
     &E::vg_shadowmaps_practical_split_factor},
    {"vg_shadowmaps_min_cos_angle", T::T_FLOAT, "0.000000", &E::vg_shadowmaps_min_cos_angle},
    {"vg_collision_load_radius", T::T_FLOAT, "100.000000", &E::vg_collision_load_radius},
};

// Reads the bound member directly and formats it as the default texts are written, so both can be
// compared as strings: a float 0.0005 gives "0.000500" and an int 2 gives "2". The field must hold
// a member pointer, since no branch writes the buffer for an empty one; the caller skips those
// rows.
std::string field_text(E& vars, const Field& field) {
  char buffer[64];
  if (auto* i = std::get_if<int E::*>(&field)) {
    std::snprintf(buffer, sizeof buffer, "%i", vars.*(*i));
  } else if (auto* f = std::get_if<float E::*>(&field)) {
    std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(vars.*(*f)));
  } else if (auto* s = std::get_if<std::string E::*>(&field)) {
    return vars.*(*s);
  }
  return buffer;
}

TEST_F(GlobalVarsTest, EngineRegistersEveryCoreVariable) {
  EngineGlobalVars vars;
  // The base constructor registers only its own level.
  EXPECT_EQ(vars.get_var_count(GlobalVars::VAR), 4);
  // An engine variable is unknown and its member still empty until register_vars runs on the
  // finished object.
  EXPECT_FALSE(vars.is_var("vg_render_mode"));
  EXPECT_EQ(vars.vg_render_mode, "");
  vars.register_vars(true);

  // The size of the table is checked along with the registry's counts. As every row is then looked
  // up by name, a variable that is registered but has no row shows up as a wrong count.
  ASSERT_EQ(std::size(kCoreVars), 41u);
  EXPECT_EQ(vars.get_var_count(GlobalVars::VAR), 41);
  EXPECT_EQ(vars.get_var_count(GlobalVars::DEFAULT_VAR), 41);
  for (const CoreVar& v : kCoreVars) {
    SCOPED_TRACE(v.name);
    // The VAR record holds the registered default, whatever the current value is.
    EXPECT_EQ(vars.get_var_as_str(v.name, GlobalVars::VAR), v.default_text);
    EXPECT_EQ(vars.get_var_type(v.name), v.type);
    const bool is_config_version = std::string(v.name) == "config_version";
    // Without a record argument the current value is read. For config_version that is 0 here, as
    // is its member, while its VAR record holds 1.
    EXPECT_EQ(vars.get_var_as_str(v.name), is_config_version ? "0" : v.default_text);
    if (!std::holds_alternative<std::monostate>(v.field)) {
      EXPECT_EQ(field_text(vars, v.field), is_config_version ? "0" : v.default_text);
    }
  }
  EXPECT_EQ(vars.get_int_var("cl_msg_size_limit", GlobalVars::VAR), 2097152);
  EXPECT_EQ(vars.get_str_var("vg_render_mode", GlobalVars::VAR), "forward");
  // The same values the client must use for its own two variables.
  EXPECT_EQ(vars.vg_gui_scale, EngineGlobalVars::kDefaultGuiScale);
  EXPECT_EQ(vars.vg_shadows_depth_offset, EngineGlobalVars::kDefaultShadowsDepthOffset);
  // Fields of the client's level stay zero.
  EXPECT_EQ(vars.vg_impostors_enabled, 0);
  EXPECT_EQ(vars.env_time_of_day, 0.0f);
  EXPECT_EQ(vars.vg_terrain_shadow_bias_2, 0.0f);
  EXPECT_FALSE(vars.is_var("vg_hide_terrain"));
}

TEST_F(GlobalVarsTest, EngineTextSettingsKeepRegisteredTypes) {
  EngineGlobalVars vars;
  vars.register_vars(true);
  // "2" looks like an integer, but the variable is registered as a float, so the text is read as
  // 2.0 and the type stays.
  vars.set_var("vg_gui_scale", "2");
  EXPECT_EQ(vars.get_var_type("vg_gui_scale"), T::T_FLOAT);
  EXPECT_EQ(vars.get_float_var("vg_gui_scale"), 2.0f);
  EXPECT_EQ(vars.vg_gui_scale, 2.0f);
  // The reverse case: "7" looks like a number but stays text in a string variable.
  vars.set_var("vg_render_mode", "7");
  EXPECT_EQ(vars.vg_render_mode, "7");
  vars.set_var("vg_debug_normals", "1");
  EXPECT_EQ(vars.vg_debug_normals, 1);
  vars.set_var("res_download_log", "1");
  vars.set_var("dbg_http_retriever", "1");
  EXPECT_EQ(vars.res_download_log, 1);
  EXPECT_EQ(vars.dbg_http_retriever, 1);
}

TEST_F(GlobalVarsTest, EngineVariablesLandInTheirSections) {
  EngineGlobalVars vars;
  vars.register_vars(true);
  // Saving picks the section from the prefix of the name, so cl_default_font goes to "client" and
  // log_path to "logger". A name without a known prefix, such as config_version, goes to
  // "general".
  ASSERT_TRUE(vars.save(dir.file("e.cfg")));
  ConfigHandler handler;
  ASSERT_TRUE(handler.read(dir.file("e.cfg")));
  EXPECT_TRUE(handler.has_value("general", "config_version"));
  EXPECT_TRUE(handler.has_value("client", "cl_default_font"));
  EXPECT_TRUE(handler.has_value("logger", "log_path"));
  EXPECT_TRUE(handler.has_value("resources", "res_download_log"));
  EXPECT_TRUE(handler.has_value("debug", "dbg_http_retriever"));
  std::vector<std::string> keys;
  handler.get_keys("video_graphics", keys);
  // The seven are config_version, log_path, log_append, cl_msg_size_limit, cl_default_font,
  // res_download_log and dbg_http_retriever, which leaves 34 names starting with vg_. A new vg_
  // variable changes the 41, and one with another prefix changes both numbers.
  EXPECT_EQ(keys.size(), 41u - 7u);  // all but the seven of other prefixes
}

}  // namespace
}  // namespace global_vars_test
