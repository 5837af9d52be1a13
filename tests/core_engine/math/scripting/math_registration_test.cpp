/*
 * Checks what the math package registers with Lua in two ways: by reading the names out of the
 * bindings source, and by inspecting the tables of a live Lua state. Both work from the same
 * expected_members lists, so a changed binding has to be changed there once. The first test
 * compares order and repeated overloads, which the live tables cannot show because a later entry
 * under the same name shares one key. The second shows that the entries really exist, with the
 * right kind of value, and that opening the package twice does no harm.
 */
#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/math/scripting/math_package.h"
#include "tests/core_engine/math/scripting/math_package_fixture.h"
#include "tests/support/test_paths.h"
#include "tests/support/tolua_registration.h"

namespace {

using Names = tolua_registration::Names;

// What the generated open function registers, in order.
std::map<std::string, Names> registered_names() {
  // The result maps a module name to its entries in order. Besides the classes, the tests use two
  // special keys: "types" for the type names and the empty string for what is registered outside a
  // class.
  return tolua_registration::registered_names(ORV_MATH_BINDINGS_SOURCE, "math");
}

// Joins the lists in the order given and keeps duplicates, since a repeated name stands for a
// further overload. This lets a class put its constructors before, after or between its other
// members.
Names join(std::initializer_list<Names> parts) {
  Names out;
  for (const Names& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Repeats the whole list n times, keeping its inner order; n = 0 gives an empty list.
Names times(int n, const Names& names) {
  Names out;
  for (int i = 0; i < n; ++i) out.insert(out.end(), names.begin(), names.end());
  return out;
}

// Each constructor form is registered under these three names in a row, so times(4, kCtor) stands
// for four forms and adds 12 entries.
const Names kCtor = {"new", "new_local", ".call"};

// The members of each class as the tables of the package's description
// list them, in registration order; overloads appear once per form.
const std::map<std::string, Names>& expected_members() {
  // Built once, on the first call, when kCtor is already initialised. The order inside a list
  // matters, and so does the number of times a name appears: "set" twice means two overloads, and
  // a "set" in the wrong place fails the first test. Names with a leading dot are operators. The
  // map itself sorts by class name, so the order of the classes is checked separately through
  // kClasses. Matrix4D has 84 entries before its constructors, and five forms of three add 15,
  // which makes the 99 checked below.
  static const std::map<std::string, Names> members = {
      {"AABB", join({{"UP",
                      "DOWN",
                      "LEFT",
                      "RIGHT",
                      "FRONT",
                      "BACK",
                      "set",
                      "move_to",
                      "move",
                      "get_x1",
                      "get_y1",
                      "get_z1",
                      "get_x2",
                      "get_y2",
                      "get_z2",
                      "get_pos",
                      "get_pos_size",
                      "get_center",
                      "get_width",
                      "get_height",
                      "get_depth",
                      "get_volume",
                      "get_size",
                      "get_length",
                      "intersects_with",
                      "get_surrounding_plane",
                      "fully_contains",
                      "is_fully_contained_by",
                      "extend_to_fully_contain",
                      "grow",
                      "get_string",
                      "is_null",
                      "intersects"},
                     times(2, kCtor)})},
      {"Vector2D", join({{"x",
                          "y",
                          "set",
                          "set",
                          ".add",
                          ".mul",
                          "dot",
                          ".sub",
                          ".add",
                          ".sub",
                          "zero",
                          "normalize",
                          "normalized",
                          "length",
                          "squared_length",
                          "adjust_min_bounds",
                          "distance_to",
                          "squared_distance_to",
                          "rotate",
                          "rotate",
                          "get_orientation",
                          "debug_data",
                          "reflect_by"},
                         times(4, kCtor),
                         {"delete", "is_clockwise", "is_in_triangle", "swap_elements"}})},
      {"Vector3D", join({{"x",
                          "y",
                          "z",
                          "set",
                          "set",
                          "is_zero",
                          "cmp",
                          "distance_to",
                          "squared_distance_to",
                          "length",
                          "squared_length",
                          "set_as_normal_of",
                          "zero",
                          "normalize",
                          "normalize",
                          "normalized",
                          "set_as_cross_of",
                          "set_as_cross_with",
                          "dot",
                          "dot",
                          "coord_by_coord_mult",
                          "neg",
                          "abs",
                          "rationalize",
                          "homogenize",
                          "cartesianize",
                          "cartesianized",
                          "scalar",
                          "invert",
                          "min",
                          "max",
                          "cubic",
                          "distance",
                          "squared_distance",
                          "add",
                          "add",
                          "sub",
                          "sub",
                          "adjust_min_bounds",
                          ".add",
                          ".sub",
                          ".sub",
                          ".lt",
                          ".mul",
                          ".mul",
                          ".add",
                          ".sub",
                          ".div",
                          ".div",
                          "get_min",
                          "get_max",
                          "blend",
                          "blend",
                          "slerp",
                          "slerp",
                          "is_colinear_with",
                          "angle_with",
                          "cos_with",
                          "project",
                          "get_orthogonal_vector"},
                         times(4, kCtor),
                         {"delete", "get_string", "debug_data"}})},
      {"Vector4D", join({{"x", "y", "z", "w", "set", "set", "set"}, times(4, kCtor), {"delete"}})},
      {"Matrix4D", join({{"get",
                          "set",
                          "set",
                          "set_row",
                          "set_row",
                          "set_col",
                          "set_col",
                          "get_col",
                          "get_row",
                          "transpose",
                          "transposed",
                          "transpose_optimized",
                          "is_identity",
                          "cmp",
                          "get_translation",
                          "get_translation",
                          "set_translation",
                          "set_translation",
                          "get_x_versor",
                          "get_y_versor",
                          "get_z_versor",
                          "clear_translation",
                          "clear_rotation_scaling",
                          "get_Y_orientation",
                          "set_frustum",
                          "set_reflect",
                          "set_as_inverse",
                          "get_as_inverse",
                          "add",
                          "add",
                          ".add",
                          "sub",
                          "sub",
                          ".sub",
                          "mul",
                          "mul",
                          ".mul",
                          "load_zero",
                          "load_identity",
                          "load_translate",
                          "load_translate",
                          "translate",
                          "translate",
                          "translate_neg",
                          "load_scale",
                          "scale",
                          "scale",
                          "load_rotate_x",
                          "rotate_x",
                          "load_rotate_y",
                          "rotate_y",
                          "load_rotate_z",
                          "rotate_z",
                          "load_rotate",
                          "load_rotate",
                          "rotate",
                          "rotate",
                          "rotate",
                          "rotate_euler",
                          ".mul",
                          ".mul",
                          "transform",
                          "transform",
                          "transform_no_translation",
                          "transform_normal",
                          "transform_and_project",
                          "transform",
                          "transform_no_translation",
                          "set_cylindrical_billboard",
                          "set_spherical_billboard",
                          "QDUDecomposition",
                          "set_orthogonal_lh",
                          "set_orthogonal_rh",
                          "set_perspective_lh",
                          "set_perspective_rh",
                          "set_orthogonal_lh_for_linear_z",
                          "set_orthogonal_rh_for_linear_z",
                          "set_perspective_lh_for_linear_z",
                          "set_perspective_rh_for_linear_z",
                          "set_look_at_pos_rh",
                          "set_look_at_dir_rh",
                          "set_look_at_pos_lh",
                          "set_look_at_dir_lh",
                          "print_data"},
                         times(5, kCtor)})},
      {"Point2D", join({{"x", "y", "set", "set", "zero", "is_zero", "get_length", "not_equal",
                         "equal", "get_orientation", ".sub", ".add"},
                        times(4, kCtor)})},
  };
  return members;
}

// The classes in registration order, written with the prefix "class " that the parsed list gives
// entries outside a class. A class added here also needs its member list in expected_members.
const Names kClasses = {"class AABB",     "class Vector2D", "class Vector3D",
                        "class Vector4D", "class Matrix4D", "class Point2D"};
// All ten type names, in registration order. Six of them also have a class table; Quaternion,
// Plane, Rotation3D and Vector3 have only a metatable, which the second test confirms.
const Names kTypeNames = {"Vector2D", "Quaternion", "Matrix4D",   "Plane",   "Point2D",
                          "Vector4D", "Vector3D",   "Rotation3D", "Vector3", "AABB"};

TEST(MathPackageRegistration, TypesClassesAndMembersComeInPackageOrder) {
  // Kept as a non-const copy because operator[] inserts an empty list for a missing key, so an
  // absent class shows up as a mismatch and not as a crash.
  auto modules = registered_names();
  // With nothing parsed, all the comparisons below would fail for the same reason, so the test
  // stops here and prints the path.
  ASSERT_FALSE(modules.empty()) << ORV_MATH_BINDINGS_SOURCE;
  EXPECT_EQ(modules["types"], kTypeNames);
  EXPECT_EQ(modules[""], kClasses);
  // The whole lists are compared, so a missing, extra, moved or repeated entry fails. Only classes
  // in the expected map are visited; an unexpected class is caught by the kClasses check above.
  for (const auto& [name, members] : expected_members()) {
    EXPECT_EQ(modules[name], members) << name;
  }
  // The count of entries the description gives for the largest class.
  EXPECT_EQ(modules["Matrix4D"].size(), 99u);
}

// The class tables are globals holding every member: functions and
// constants in the table, variables in its ".get" and ".set" tables.
TEST_F(MathPackageTest, ClassTablesHoldEveryMember) {
  // Builds the Lua global "expected", a table from class name to an array of member names, so that
  // the chunk below can loop over the same lists as the first test.
  lua_newtable(L);
  for (const auto& [name, members] : expected_members()) {
    lua_newtable(L);
    int i = 0;
    for (const std::string& member : members) {
      // The pushed string sits above the array, which is therefore at -2; lua_rawseti pops the
      // string. The index is raised before use because ipairs starts at 1.
      lua_pushstring(L, member.c_str());
      lua_rawseti(L, -2, ++i);
    }
    // Stores the finished array in the outer table, now at -2, and pops it, leaving only the outer
    // table for the next class.
    lua_setfield(L, -2, name.c_str());
  }
  lua_setglobal(L, "expected");
  // rawget skips metatables, so a member must be in the class's own table and cannot be found
  // through a base or a fallback. The order of the tests matters: x, y, z and w are looked up
  // first, in the ".get" and ".set" tables, which are not the same as the methods "get" and "set".
  // After that, a name without lower-case letters is taken as a numeric constant, such as UP, and
  // the rest must be functions; QDUDecomposition has lower-case letters and so counts as a
  // function. A repeated overload name is simply checked again.
  EXPECT_EQ(run(R"lua(
    local variables = {x = true, y = true, z = true, w = true}
    for class, members in pairs(expected) do
      local t = rawget(_G, class)
      eq(type(t), "table", class)
      for _, member in ipairs(members) do
        if variables[member] then
          eq(type(rawget(t, ".get")[member]), "function", class .. ".get." .. member)
          eq(type(rawget(t, ".set")[member]), "function", class .. ".set." .. member)
        elseif member == member:upper() then
          eq(type(rawget(t, member)), "number", class .. "." .. member)
        else
          eq(type(rawget(t, member)), "function", class .. "." .. member)
        end
      end
    end
    -- The face constants and their values.
    for value, face in ipairs({"UP", "DOWN", "LEFT", "RIGHT", "FRONT", "BACK"}) do
      eq(AABB[face], value - 1, face)
    end
    -- Only Vector2D, Vector3D and Vector4D bind their destructor.
    for _, class in ipairs({"AABB", "Matrix4D", "Point2D"}) do
      eq(rawget(_G[class], "delete"), nil, class .. ".delete")
    end
    -- Names registered without a class table.
    for _, name in ipairs({"Quaternion", "Plane", "Rotation3D", "Vector3"}) do
      eq(rawget(_G, name), nil, name)
    end
  )lua"),
            "");
  // tolua++ keeps a metatable in the registry for each type and another for its const form, so
  // "Plane" and "const Plane" must both exist, even for types without a class table.
  for (const std::string& name : kTypeNames) {
    for (const std::string& form : {name, "const " + name}) {
      luaL_getmetatable(L, form.c_str());
      EXPECT_TRUE(lua_istable(L, -1)) << form;
      // luaL_getmetatable pushes one value even when the name is unknown, namely nil, so one pop
      // keeps the stack level in both cases.
      lua_pop(L, 1);
    }
  }
  // Opening again registers the same entries again.
  EXPECT_EQ(tolua_math_open(L), 1);
  // Shows that constructors and operators still work after the second opening: Vector3D(1) puts 1
  // in all three components, so (1, 2, 3) + (1, 1, 1) gives 2 3 4.
  EXPECT_EQ(run("eq(xyz(Vector3D(1, 2, 3) + Vector3D(1)), '2 3 4')"), "");
}

}  // namespace
