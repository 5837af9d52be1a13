/*
 * Runs small Lua chunks against the tolua++ bindings of the math classes and compares what comes
 * back with fixed texts or with the same work done directly in C++. The two sides mostly meet as
 * text, so the C++ show overloads have to format values exactly as the Lua show does. Operands
 * lends one set of C++ objects to the Lua state, which lets a script call and its C++ counterpart
 * start from the same inputs; results then travel back through Lua globals that the test reads and
 * pops. Table-driven tests cover members that change their object and members that return values,
 * and the rest cover operators, error texts, index limits, object lifetime, alignment and member
 * lookup.
 */
#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <tolua++.h>

#include "core_engine/math/matrix4d.h"
#include "core_engine/math/plane.h"
#include "core_engine/math/point2d.h"
#include "core_engine/math/quaternion.h"
#include "core_engine/math/rotation3d.h"
#include "core_engine/math/vector2d.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/math/vector4d.h"
#include "core_engine/math/volumes/aabb.h"
#include "tests/core_engine/math/scripting/math_package_fixture.h"
#include "tests/support/recording_logger.h"

#include "tests/support/sanitizer_build.h"
#if defined(ORV_TEST_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace {

// The texts that the Lua helper show() gives, built from engine values.
std::string show(double v) {
  // Nine significant digits are enough to tell any two different floats apart, so equal texts mean
  // equal float values, apart from NaN payloads. The longest output, with sign, point and
  // exponent, stays far below 64 characters.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

// Joins a type name and its components with single spaces, so ("Vector2D", {3, -1}) gives
// "Vector2D 3 -1". The name is a free parameter because some rows expect a qualified one, such as
// "const Vector3D".
std::string show(const char* type, std::initializer_list<float> components) {
  std::string out = type;
  // A float promotes to double, so this picks the one-argument number overload and does not
  // recurse into this function.
  for (float c : components) out += " " + show(c);
  return out;
}

// Has a name of its own because a bool passed to show would convert to double and print as 1 or 0,
// while the Lua side prints true or false.
std::string yes(bool b) {
  return b ? "true" : "false";
}

std::string show(const Vector2D& v) {
  return show("Vector2D", {v.x, v.y});
}

std::string show(const Vector3D& v) {
  return show("Vector3D", {v.x, v.y, v.z});
}

std::string show(const Matrix4D& m) {
  std::string out = "Matrix4D";
  // Elements appear in storage order. The rows below read column 1 from m[4] to m[7] and the
  // translation from m[12] to m[14], so the text lists one column after another.
  for (float e : m.m) out += " " + show(e);
  return out;
}

// Objects the rows name, lent to the script as borrowed globals.
struct Operands {
  // No row or column here is a plain copy of another, and the translation 5, 6, 7 is not zero, so
  // mixing up rows with columns or dropping the translation changes the printed result.
  Matrix4D a{2, 1, 0, 0, 0, 3, 1, 0, 1, 0, 4, 0, 5, 6, 7, 1};
  Matrix4D b{1, 0, 2, 0, 0, 1, 0, 0, 3, 0, 1, 0, -1, 2, -3, 1};
  Vector3D u{0.5f, -1.5f, 2};
  Vector3D v{2, 4, -1};
  Vector3D w{-3, 1, 5};
  Vector3D up{0, 1, 0};
  Vector2D p{3, -1};
  Vector2D n{0, 1};
  Quaternion q{0.2f, 0.4f, -0.1f, 0.9f};
  Rotation3D r{Vector3D(0, 0, 1), 0.75f};
  // The box spans 0 to 2, 0 to 4 and 0 to 6. The next two are chosen around it: inner spans 0.5 to
  // 1.5 in x and 1 to 2 in y and z, so it lies wholly within, while apart starts at x = 2, exactly
  // where this one ends.
  AABB box{Vector3D(0, 0, 0), 2, 4, 6};
  AABB inner{Vector3D(0.5f, 1, 1), 1, 1, 1};
  AABB apart{Vector3D(2, 0, 0), 1, 1, 1};

  // Hands the script the addresses of the members themselves. The Operands object must therefore
  // stay where it is and outlive each chunk that uses the globals, and a script call that changed
  // one of them would change the C++ operand as well.
  void lend(lua_State* L) {
    // Pairs a global's name with the object's address and its tolua++ type name. The address is a
    // void pointer, so nothing checks that the type name fits the object: a wrong name would make
    // the bindings treat the memory as another class.
    const std::pair<const char*, std::pair<void*, const char*>> globals[] = {
        {"a", {&a, "Matrix4D"}},     {"b", {&b, "Matrix4D"}}, {"u", {&u, "Vector3D"}},
        {"v", {&v, "Vector3D"}},     {"w", {&w, "Vector3D"}}, {"up", {&up, "Vector3D"}},
        {"p", {&p, "Vector2D"}},     {"n", {&n, "Vector2D"}}, {"q", {&q, "Quaternion"}},
        {"r", {&r, "Rotation3D"}},   {"box", {&box, "AABB"}}, {"inner", {&inner, "AABB"}},
        {"apart", {&apart, "AABB"}},
    };
    for (const auto& [name, object] : globals) {
      // Pushes a plain pointer without registering it for collection, so Lua does not free these
      // members. The type name selects the metatable, and with it the methods the script can call.
      tolua_pushusertype(L, object.first, object.second);
      lua_setglobal(L, name);
    }
  }
};

// Returns an empty string on success and the Lua error message otherwise, so callers can compare
// with "" and get the message printed on failure. The chunk runs without arguments and its return
// values are dropped, which is why chunks leave their results in globals.
std::string run_chunk(lua_State* L, const std::string& chunk) {
  // The order matters: the call runs only when loading succeeded and left a function on the stack.
  // Either failure leaves exactly one value there, the message, so one handler serves both.
  if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "chunk") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
    // Copied before the pop, because the pointer from lua_tostring is only guaranteed while the
    // string is still on the stack.
    std::string error = lua_tostring(L, -1);
    lua_pop(L, 1);
    return error;
  }
  return "";
}

// One call written twice: as Lua text and as the C++ action that should leave an object of type T
// in the same state. Arguments inside the text may name the globals that Operands lends.
template <typename T>
struct SelfCase {
  const char* call;  // after "s:"
  // False means that the call gives no result at all. A call that returned nil would fail such a
  // row, since it still counts as one result.
  bool returns_self;
  // Changes the object in place. Being a std::function, it takes lambdas that capture the operands
  // by reference as well as those that capture nothing.
  std::function<void(T&)> apply;
};

// Runs "s:call" on an object made by `make` and compares it with the
// engine doing `apply` on `start`: same state, and the call returns the
// object itself (or nothing).
template <typename T>
void expect_calls_match_engine(lua_State* L, const char* make, const T& start,
                               const std::vector<SelfCase<T>>& cases) {
  // Each case builds a fresh s in Lua and copies start again in C++, so no case sees the changes
  // of an earlier one and rows can be added or reordered freely.
  for (const auto& c : cases) {
    // The call's results pass through keep, a vararg function, because select('#', ...) counts
    // trailing nils too and so tells "nothing" from "nil". rawequal compares identity without
    // running an equality metamethod, so a different object with the same coordinates does not
    // count as self. The text in got is taken after the call and therefore shows the changed
    // state.
    const std::string chunk = std::string("s = ") + make + "\n" +
                              "local results = {n = 0}\n"
                              "local function keep(...) results = {n = select('#', ...), ...} end\n"
                              "keep(s:" +
                              c.call +
                              ")\n"
                              "returned_self = results.n == 1 and rawequal(results[1], s)\n"
                              "returned_nothing = results.n == 0\n"
                              "got = show(s)\n";
    // A chunk that fails leaves the globals of the previous case in place, so reading on would
    // compare stale values. The assertion leaves this helper and skips its remaining cases, but
    // the calling test goes on with its next table.
    ASSERT_EQ(run_chunk(L, chunk), "") << c.call;
    T expected = start;
    c.apply(expected);
    lua_getglobal(L, "got");
    EXPECT_EQ(lua_tostring(L, -1), show(expected)) << c.call;
    // Just one of the two flags is checked. They cannot both be true, as one needs a result count
    // of 1 and the other a count of 0.
    lua_getglobal(L, c.returns_self ? "returned_self" : "returned_nothing");
    EXPECT_TRUE(lua_toboolean(L, -1)) << c.call;
    // Removes the text and the flag together; both had to stay on the stack until they were
    // compared.
    lua_pop(L, 2);
  }
}

// Goes through the members that change their object, one table per class. Many rows state the
// expected value through a different route than the member under test, for instance an operator,
// which also fixes what the Lua name means: rationalize must do what cartesianize does, and
// set_as_cross_with(v) must equal s * v.
TEST_F(MathPackageTest, MembersCallTheEngineAndReturnTheirOwnObject) {
  Operands o;
  o.lend(L);
  // Must hold the same numbers as the constructor text passed below, since one is the C++ start
  // and the other the Lua start.
  const Vector3D s3(1, -2, 0.5f);
  const float t = 0.25f;
  // The blend and slerp rows look alike but differ in their base. With u = (0.5, -1.5, 2), v = (2,
  // 4, -1) and t = 0.25 the step (v - u) * t is (0.375, 1.375, -0.75). blend(u, v, t) adds it to s
  // and gives (1.375, -0.625, -0.25), while slerp(u, v, t) adds it to u and gives (0.875, -0.125,
  // 1.25). The forms without u start from s in both cases and agree.
  expect_calls_match_engine<Vector3D>(
      L, "Vector3D(1, -2, 0.5)", s3,
      {
          {"set(4, 5, 6)", true, [](Vector3D& s) { s.set(4, 5, 6); }},
          {"set(v)", true, [&](Vector3D& s) { s = o.v; }},
          {"set_as_normal_of(u, v, w)", true,
           [&](Vector3D& s) { s.set_as_normal_of(o.u, o.v, o.w); }},
          {"zero()", false, [](Vector3D& s) { s.zero(); }},
          {"normalize()", true, [](Vector3D& s) { s.normalize(); }},
          {"normalize(v)", true, [&](Vector3D& s) { s = o.v.normalized(); }},
          {"set_as_cross_of(u, v)", true, [&](Vector3D& s) { s = o.u * o.v; }},
          {"set_as_cross_with(v)", true, [&](Vector3D& s) { s = s * o.v; }},
          {"coord_by_coord_mult(v)", true, [&](Vector3D& s) { s.coord_by_coord_mult(o.v); }},
          {"neg()", true, [](Vector3D& s) { s = -s; }},
          {"abs()", true, [](Vector3D& s) { s.abs(); }},
          {"rationalize()", true, [](Vector3D& s) { s.cartesianize(); }},
          {"homogenize()", true, [](Vector3D& s) { s.homogenize(); }},
          {"cartesianize()", true, [](Vector3D& s) { s.cartesianize(); }},
          {"scalar(2.5)", true, [](Vector3D& s) { s.scalar(2.5f); }},
          {"invert()", true, [](Vector3D& s) { s.invert(); }},
          {"min(v)", true, [&](Vector3D& s) { s.min(o.v); }},
          {"max(v)", true, [&](Vector3D& s) { s.max(o.v); }},
          {"cubic(u, v, w, up, 0.25)", true, [&](Vector3D& s) { s.cubic(o.u, o.v, o.w, o.up, t); }},
          {"add(v)", true, [&](Vector3D& s) { s = s + o.v; }},
          {"add(u, v)", true, [&](Vector3D& s) { s = o.u + o.v; }},
          {"sub(v)", true, [&](Vector3D& s) { s = s - o.v; }},
          {"sub(u, v)", true, [&](Vector3D& s) { s = o.u - o.v; }},
          {"adjust_min_bounds()", true, [](Vector3D& s) { s.adjust_min_bounds(); }},
          {"blend(u, v, 0.25)", true, [&](Vector3D& s) { s = s + (o.v - o.u) * t; }},
          {"blend(v, 0.25)", true, [&](Vector3D& s) { s = s + (o.v - s) * t; }},
          {"slerp(u, v, 0.25)", true, [&](Vector3D& s) { s = o.u + (o.v - o.u) * t; }},
          {"slerp(v, 0.25)", true, [&](Vector3D& s) { s = s + (o.v - s) * t; }},
      });

  const Vector2D s2(-1, 2);
  // Return values differ between the classes: normalize gives back the object for Vector3D but
  // nothing for Vector2D. Scripts can chain one and not the other, so the flags here must not be
  // copied from the table above.
  expect_calls_match_engine<Vector2D>(
      L, "Vector2D(-1, 2)", s2,
      {
          {"set(4, 5)", true, [](Vector2D& s) { s.set(4, 5); }},
          {"set(p)", true, [&](Vector2D& s) { s = o.p; }},
          {"adjust_min_bounds()", true, [](Vector2D& s) { s.adjust_min_bounds(); }},
          // The angle comes first in Lua, the centre first in the class.
          {"rotate(0.5, p)", true, [&](Vector2D& s) { s.rotate(o.p, 0.5f); }},
          {"rotate(0.5)", true, [](Vector2D& s) { s.rotate(0.5f); }},
          {"zero()", false, [](Vector2D& s) { s.zero(); }},
          {"normalize()", false, [](Vector2D& s) { s.normalize(); }},
          {"reflect_by(n)", false, [&](Vector2D& s) { s.reflect_by(o.n); }},
          {"swap_elements()", false, [](Vector2D& s) { s.swap_elements(); }},
      });

  const Matrix4D start(1, 2, 0, 0, 0, 1, 3, 0, 4, 0, 1, 0, 1, 2, 3, 1);
  using M = Matrix4D;
  // Forms with one operand combine with the current matrix and those with two replace it: mul(a)
  // is m * a, with a on the right, and mul(a, b) is a * b whatever m held. The look_at_dir rows
  // turn a direction into a target by adding the eye position, here u + v = (2.5, 2.5, 1), and
  // then use the pos form. In the billboard rows a Lua nil stands for a null optional pointer, so
  // a later argument can be given without the earlier one.
  expect_calls_match_engine<Matrix4D>(
      L, "Matrix4D(1, 2, 0, 0, 0, 1, 3, 0, 4, 0, 1, 0, 1, 2, 3, 1)", start,
      {
          {"set(a)", false, [&](M& m) { m = o.a; }},
          {"set(16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1)", false,
           [](M& m) { m.set(16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1); }},
          {"transpose()", true, [](M& m) { m.transpose(); }},
          {"transpose_optimized()", false, [](M& m) { m.transpose_optimized(); }},
          {"set_translation(v)", false, [&](M& m) { m.set_translation(o.v); }},
          {"set_translation(7, 8, 9)", false, [](M& m) { m.set_translation(Vector3D(7, 8, 9)); }},
          {"clear_translation()", false, [](M& m) { m.clear_translation(); }},
          {"clear_rotation_scaling()", false, [](M& m) { m.clear_rotation_scaling(); }},
          {"set_frustum(-1, 2, -3, 4, 1, 10)", true,
           [](M& m) { m.set_frustum(-1, 2, -3, 4, 1, 10); }},
          {"set_reflect(2.5)", true, [](M& m) { m.set_reflect(2.5f); }},
          {"add(a)", true, [&](M& m) { m.add(o.a); }},
          {"add(a, b)", true, [&](M& m) { m = o.a + o.b; }},
          {"sub(a)", true, [&](M& m) { m.sub(o.a); }},
          {"sub(a, b)", true, [&](M& m) { m = o.a - o.b; }},
          {"mul(a)", true, [&](M& m) { m = m * o.a; }},
          {"mul(a, b)", true, [&](M& m) { m = o.a * o.b; }},
          {"load_zero()", true, [](M& m) { m.load_zero(); }},
          {"load_identity()", true, [](M& m) { m = IDENTITY; }},
          {"load_translate(1, 2, 3)", true, [](M& m) { m.load_translate(1, 2, 3); }},
          {"load_translate(v)", true, [&](M& m) { m.load_translate(o.v); }},
          {"translate(1, 2, 3)", true, [](M& m) { m.translate(1, 2, 3); }},
          {"translate(v)", true, [&](M& m) { m.translate(o.v); }},
          {"translate_neg(v)", true, [&](M& m) { m.translate_neg(o.v); }},
          {"load_scale(1, 2, 3)", true, [](M& m) { m.load_scale(1, 2, 3); }},
          {"scale(1, 2, 3)", true, [](M& m) { m.scale(1, 2, 3); }},
          {"scale(v)", true, [&](M& m) { m.scale(o.v); }},
          {"load_rotate_x(0.5)", true, [](M& m) { m.load_rotate_x(0.5f); }},
          {"rotate_x(0.5)", true, [](M& m) { m.rotate_x(0.5f); }},
          {"load_rotate_y(0.5)", true, [](M& m) { m.load_rotate_y(0.5f); }},
          {"rotate_y(0.5)", true, [](M& m) { m.rotate_y(0.5f); }},
          {"load_rotate_z(0.5)", true, [](M& m) { m.load_rotate_z(0.5f); }},
          {"rotate_z(0.5)", true, [](M& m) { m.rotate_z(0.5f); }},
          {"load_rotate(q)", true, [&](M& m) { m.load_rotate(o.q); }},
          {"load_rotate(v, 0.5)", true,
           [&](M& m) {
             // The axis and angle form has to match building a quaternion first and loading that,
             // which replaces the old contents of m.
             Quaternion k;
             k.set_from_axis_angle(o.v, 0.5f);
             m.load_rotate(k);
           }},
          {"rotate(q)", true, [&](M& m) { m = m * Matrix4D(o.q); }},
          {"rotate(v, 0.5)", true,
           [&](M& m) {
             // Same quaternion as in the load_rotate row, but multiplied onto the right of the
             // current matrix, so the start values still take part in the result.
             Quaternion k;
             k.set_from_axis_angle(o.v, 0.5f);
             m = m * Matrix4D(k);
           }},
          {"rotate(r)", true,
           [&](M& m) {
             // A Rotation3D carries its axis and angle as fields; taking them apart shows that
             // rotate(r) means the same as rotate(axis, angle).
             Quaternion k;
             k.set_from_axis_angle(o.r.axis, o.r.angle);
             m = m * Matrix4D(k);
           }},
          {"rotate_euler(0.1, 0.2, 0.3)", true, [](M& m) { m.rotate_euler(0.1f, 0.2f, 0.3f); }},
          {"set_cylindrical_billboard(a, b)", false,
           [&](M& m) { m.set_cylindrical_billboard(o.a, o.b); }},
          {"set_cylindrical_billboard(a, b, a)", false,
           [&](M& m) { m.set_cylindrical_billboard(o.a, o.b, &o.a); }},
          {"set_spherical_billboard(a, b)", false,
           [&](M& m) { m.set_spherical_billboard(o.a, o.b); }},
          {"set_spherical_billboard(a, b, nil, v)", false,
           [&](M& m) { m.set_spherical_billboard(o.a, o.b, nullptr, &o.v); }},
          {"set_orthogonal_lh(4, 3, 1, 10)", true, [](M& m) { m.set_orthogonal_lh(4, 3, 1, 10); }},
          {"set_orthogonal_rh(4, 3, 1, 10)", true, [](M& m) { m.set_orthogonal_rh(4, 3, 1, 10); }},
          {"set_perspective_lh(60, 1.5, 1, 10)", true,
           [](M& m) { m.set_perspective_lh(60, 1.5f, 1, 10); }},
          {"set_perspective_rh(60, 1.5, 1, 10)", true,
           [](M& m) { m.set_perspective_rh(60, 1.5f, 1, 10); }},
          {"set_orthogonal_lh_for_linear_z(4, 3, 1, 10)", true,
           [](M& m) { m.set_orthogonal_lh_for_linear_z(4, 3, 1, 10); }},
          {"set_orthogonal_rh_for_linear_z(4, 3, 1, 10)", true,
           [](M& m) { m.set_orthogonal_rh_for_linear_z(4, 3, 1, 10); }},
          {"set_perspective_lh_for_linear_z(60, 1.5, 1, 10)", true,
           [](M& m) { m.set_perspective_lh_for_linear_z(60, 1.5f, 1, 10); }},
          {"set_perspective_rh_for_linear_z(60, 1.5, 1, 10)", true,
           [](M& m) { m.set_perspective_rh_for_linear_z(60, 1.5f, 1, 10); }},
          {"set_look_at_pos_rh(u, v, up)", true,
           [&](M& m) { m.set_look_at_pos_rh(o.u, o.v, o.up); }},
          {"set_look_at_dir_rh(u, v, up)", true,
           [&](M& m) { m.set_look_at_pos_rh(o.u, o.u + o.v, o.up); }},
          {"set_look_at_pos_lh(u, v, up)", true,
           [&](M& m) { m.set_look_at_pos_lh(o.u, o.v, o.up); }},
          {"set_look_at_dir_lh(u, v, up)", true,
           [&](M& m) { m.set_look_at_pos_lh(o.u, o.u + o.v, o.up); }},
      });
}

// Members with results: each Lua expression against the engine's value.
TEST_F(MathPackageTest, QueriesAndNewResultsMatchTheEngine) {
  // Evaluates each row's Lua expression, turns the result into text and compares it with the text
  // of the C++ result. The operands are lent once and shared by all the rows, so the expressions
  // are expected to leave them unchanged; rows that modify something work on copies such as
  // Matrix4D(a).
  Operands o;
  o.lend(L);
  const Matrix4D& a = o.a;
  const Vector3D &u = o.u, &v = o.v;
  // Receive the three weights through reference parameters. In Lua the point is the object before
  // the colon, and the weights come back as extra results after the boolean, which makes the four
  // results that one row counts. The 7s passed there are placeholders that the real weights must
  // replace.
  float wu = 0, wv = 0, ww = 0;
  const bool inside = Vector2D::is_in_triangle(Vector2D(0.25f, 0.5f), Vector2D(0, 0),
                                               Vector2D(1, 0), Vector2D(0, 1), wu, wv, ww);
  // The point (0.25, 0.5) lies inside the triangle because both coordinates are positive and their
  // sum, 0.75, is below 1. Without this the weights would not be worth comparing.
  ASSERT_TRUE(inside);
  Matrix4D q_part{};  // zero, like Matrix4D() in Lua
  Vector3D d_part, u_part;
  // Runs ahead of the table because the results arrive in three output arguments, which the
  // matching row then joins into one text.
  a.QDUDecomposition(q_part, d_part, u_part);
  // The expected texts are all computed while this array is built, before the first script runs,
  // so a query that altered a lent object would show up in later rows that use it. Some rows fix
  // the argument order: w:dot(u, v) ignores w and gives u.v = 1 - 6 - 2 = -7, and a:get_row(1)
  // picks m[1], m[5], m[9], m[13], a stride of four, where get_col(1) picks four neighbours.
  const struct {
    const char* lua;
    std::string want;
  } rows[] = {
      {"u:length()", show(u.length())},
      {"u:squared_length()", show(u.squared_length())},
      {"u:distance_to(v)", show(u.distance_to(v))},
      {"u:squared_distance_to(v)", show(u.squared_distance_to(v))},
      {"u:distance(v)", show(u.distance(v))},
      {"u:squared_distance(v)", show(u.squared_distance(v))},
      {"u:dot(v)", show(u.dot(v))},
      {"w:dot(u, v)", show(u.dot(v))},
      {"u:angle_with(v)", show(u.angle_with(v))},
      {"u:cos_with(v)", show(u.cos_with(v))},
      {"u:is_zero()", "false"},
      {"Vector3D():is_zero()", "true"},
      {"u:cmp(Vector3D(0.5, -1.5, 2))", "true"},
      {"u:cmp(v)", "false"},
      {"u:is_colinear_with(u * 2)", "true"},
      {"u:is_colinear_with(v)", "false"},
      {"u:normalized()", show(u.normalized())},
      {"u:get_min(v)", show(u.get_min(v))},
      {"u:get_max(v)", show(u.get_max(v))},
      {"u:project(v)", show(u.project(v))},
      {"u:get_orthogonal_vector()", show(u.get_orthogonal_vector())},
      {"u:cartesianized()", show(u.cartesianized())},
      {"u:get_string()", u.get_string()},
      {"u:debug_data()", u.debug_data()},
      {"p:length()", show(o.p.length())},
      {"p:squared_length()", show(o.p.squared_length())},
      {"p:normalized()", show(o.p.normalized())},
      {"p:distance_to(n)", show(o.p.distance_to(o.n))},
      {"p:squared_distance_to(n)", show(o.p.squared_distance_to(o.n))},
      {"p:get_orientation()", show(o.p.get_orientation())},
      {"p:dot(n)", show(o.p.dot(o.n))},
      {"p:debug_data()", o.p.debug_data()},
      {"p:is_clockwise(n, Vector2D(1, 1))",
       o.p.is_clockwise(o.n, Vector2D(1, 1)) ? "true" : "false"},
      {"select('#', Vector2D(0.25, 0.5):is_in_triangle(Vector2D(0, 0), Vector2D(1, 0), "
       "Vector2D(0, 1), 7, 7, 7))",
       "4"},
      {"table.concat({tostring((Vector2D(0.25, 0.5):is_in_triangle(Vector2D(0, 0), Vector2D(1, 0), "
       "Vector2D(0, 1), 7, 7, 7))), select(2, Vector2D(0.25, 0.5):is_in_triangle(Vector2D(0, 0), "
       "Vector2D(1, 0), Vector2D(0, 1), 7, 7, 7))}, ' ')",
       "true " + show(wu) + " " + show(wv) + " " + show(ww)},
      {"Point2D(3, 4):get_length()", show(Point2D(3, 4).get_length())},
      {"Point2D(3, 4):get_orientation()", show(Point2D(3, 4).get_orientation())},
      {"Point2D(3, 4):is_zero()", "false"},
      {"Point2D(3, 4):equal(Point2D(3, 4))", "true"},
      {"Point2D(3, 4):not_equal(Point2D(3, 4))", "false"},
      {"a:get(2, 1)", show(a.get(2, 1))},
      {"a:get_col(1)", show("Vector4D", {a.m[4], a.m[5], a.m[6], a.m[7]})},
      {"a:get_row(1)", show("Vector4D", {a.m[1], a.m[5], a.m[9], a.m[13]})},
      {"a:transposed()", show(a.transposed())},
      {"a:get_as_inverse()", show(a.get_as_inverse())},
      {"a:is_identity()", "false"},
      {"Matrix4D(q):is_identity()", "false"},
      {"a:cmp(Matrix4D(a))", "true"},
      {"a:cmp(b)", "false"},
      {"a:get_translation()", show("const Vector3D", {a.m[12], a.m[13], a.m[14]})},
      {"a:get_x_versor()", show(a.get_x_versor())},
      {"a:get_y_versor()", show(a.get_y_versor())},
      {"a:get_z_versor()", show(a.get_z_versor())},
      {"a:get_Y_orientation()", show(a.get_Y_orientation())},
      {"a:transform_normal(v)", show(a.transform_normal(v))},
      {"a:transform_and_project(v)", show(a.transform_and_project(v))},
      {"Matrix4D(a):set_as_inverse()", "true"},
      {"Matrix4D():set_as_inverse()", "false"},
      {"(function() local q, d, u = Matrix4D(), Vector3D(), Vector3D(); "
       "a:QDUDecomposition(q, d, u); return show(q) .. ' ' .. show(d) .. ' ' .. show(u) end)()",
       show(q_part) + " " + show(d_part) + " " + show(u_part)},
      {"box:get_center()", show("const Vector3D", {1, 2, 3})},
      {"box:get_width()", show(o.box.get_width())},
      {"box:get_height()", show(o.box.get_height())},
      {"box:get_depth()", show(o.box.get_depth())},
      {"box:get_volume()", show(o.box.get_volume())},
      {"box:get_length()", show(o.box.get_length())},
      {"box:get_string()", o.box.get_string()},
      {"box:is_null()", yes(o.box.is_null())},
      {"AABB():is_null()", yes(AABB().is_null())},
      {"box:intersects_with(inner)", yes(o.box.intersects_with(o.inner))},
      {"box:intersects_with(apart)", yes(o.box.intersects_with(o.apart))},
      {"box:fully_contains(inner)", yes(o.box.fully_contains(o.inner))},
      {"inner:fully_contains(box)", yes(o.inner.fully_contains(o.box))},
      {"inner:is_fully_contained_by(box)", yes(o.inner.is_fully_contained_by(o.box))},
      {"box:intersects(Vector3D(2, 4, 6))", "true"},
      {"box:intersects(Vector3D(2, 4, 6.5))", "false"},
      {"table.concat({tostring(AABB(Vector3D(0, 0, 0), 1, 1, 1):extend_to_fully_contain(apart)), "
       "select(2, pcall(function() local b = AABB(Vector3D(0, 0, 0), 1, 1, 1); "
       "b:extend_to_fully_contain(apart); return b:get_string() end))}, ' ')",
       [&] {
         // The Lua row needs two boxes, one for the returned boolean and one for the state
         // afterwards, while here a single box gives both. The lambda is called on the spot, so
         // the row stores a finished string.
         AABB b(Vector3D(0, 0, 0), 1, 1, 1);
         const bool ok = b.extend_to_fully_contain(o.apart);
         return std::string(ok ? "true " : "false ") + b.get_string();
       }()},
  };
  // The boxes give both answers.
  ASSERT_TRUE(o.box.fully_contains(o.inner));
  // The two boxes share just the plane x = 2, so this also records that touching faces do not
  // count as an intersection.
  ASSERT_FALSE(o.box.intersects_with(o.apart));
  for (const auto& row : rows) {
    // The row's text is pasted in as the argument of show, so it must be a single Lua expression.
    // Rows that need statements wrap them in a function called at once.
    ASSERT_EQ(run(std::string("got = show(") + row.lua + ")"), "") << row.lua;
    lua_getglobal(L, "got");
    EXPECT_EQ(lua_tostring(L, -1), row.want) << row.lua;
    // Pops only after the comparison, which still reads the string through Lua's own pointer.
    lua_pop(L, 1);
  }
}

// Checks which overload an operator or constructor ends up in when several could be tried. An
// operator expression in Lua keeps one result, so a * 2 shows the vector alone, while calling
// Vector3D[".mul"] directly also reveals the number handed back as a second result. That is why
// some rows list two expected texts, and why the Vector2D form of .add, which gives back no
// number, lists one.
TEST_F(MathPackageTest, OperatorsFallBackThroughTheirOverloadsInRegistrationOrder) {
  // A rotation of 1 radian about z. It lives on this function's stack, so the global q is usable
  // only while the test runs.
  Quaternion turn;
  turn.set_from_axis_angle(Vector3D(0, 0, 1), 1.0f);
  // Lent under the name q so that the script can compare Matrix4D(q) with load_rotate(q) on one
  // and the same quaternion.
  tolua_pushusertype(L, &turn, "Quaternion");
  lua_setglobal(L, "q");
  // Some numbers traced: a * b is (2*8 - 3*6, 3*4 - 1*8, 1*6 - 2*4) = (-2, 4, -2). The matrix m
  // only translates by (10, 20, 30), so m * m doubles that to 20 40 60 and keeps the last element
  // at 1, while m + m makes it 2. Matrix4D(2) maps y to 4 - y, which leaves the height y = 2 where
  // it is. Points cut towards zero, so 1.9 becomes 1 and -1.9 becomes -1.
  EXPECT_EQ(run(R"lua(
    local a, b = Vector3D(1, 2, 3), Vector3D(4, 6, 8)
    local e, f = Vector3D(1, 2, 4), Vector3D(2, 4, 8)
    local v, w = Vector2D(1, 2), Vector2D(3, 4)
    local m = Matrix4D(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1)
    check({
      -- .sub tries the number form, then the negation, then the vector form.
      {"a - b", function() return a - b end, "Vector3D -3 -4 -5"},
      {"a - 2", function() return a - 2 end, "Vector3D -1 0 1"},
      {"a - '2': a numeric string is a number", function() return a - "2" end, "Vector3D -1 0 1"},
      {".sub of a alone", function() return Vector3D[".sub"](a) end, "Vector3D -1 -2 -3"},
      {".sub called with a number", function() return Vector3D[".sub"](a, 1) end,
       "Vector3D 0 1 2", "1"},
      {"a + b", function() return a + b end, "Vector3D 5 8 11"},
      {"a + 0.5", function() return a + 0.5 end, "Vector3D 1.5 2.5 3.5"},
      {".add called with a number", function() return Vector3D[".add"](a, 0.5) end,
       "Vector3D 1.5 2.5 3.5", "0.5"},
      {"a * b: the cross product", function() return a * b end, "Vector3D -2 4 -2"},
      {"a * 2: the operator keeps the vector", function() return a * 2 end, "Vector3D 2 4 6"},
      {".mul called with a number", function() return Vector3D[".mul"](a, 2) end,
       "Vector3D 2 4 6", "2"},
      {"b / 2", function() return b / 2 end, "Vector3D 2 3 4"},
      {".div called with a number", function() return Vector3D[".div"](b, 2) end,
       "Vector3D 2 3 4", "2"},
      {"e / f: the class's quotient", function() return e / f end, "Vector3D -0.75 1.875 -0.75"},
      {"a < b", function() return a < b end, "true"},
      {"b < a", function() return b < a end, "false"},
      {"a < a + Vector3D(1, 1, 0)", function() return a < a + Vector3D(1, 1, 0) end, "false"},
      -- Vector2D: the vector forms come later and are tried first.
      {"v + w", function() return v + w end, "Vector2D 4 6"},
      {"v + 1", function() return v + 1 end, "Vector2D 2 3"},
      {".add called with a number", function() return Vector2D[".add"](v, 1) end, "Vector2D 2 3"},
      {"v - w", function() return v - w end, "Vector2D -2 -2"},
      {"v - 1", function() return v - 1 end, "Vector2D 0 1"},
      {"v * w: the dot product", function() return v * w end, "11"},
      {"points", function() return Point2D(5, 7) - Point2D(1, 2), Point2D(5, 7) + Point2D(1, 2) end,
       "Point2D 4 5", "Point2D 6 9"},
      -- Matrix4D's .mul: Vector4D, then Vector3D, then Matrix4D.
      {"m * Vector4D", function() return m * Vector4D(1, 1, 1, 1) end, "Vector4D 11 21 31 1"},
      {"m * Vector3D", function() return m * Vector3D(1, 1, 1) end, "Vector3D 11 21 31"},
      {"m * m", function() return m * m end,
       "Matrix4D 1 0 0 0 0 1 0 0 0 0 1 0 20 40 60 1"},
      {"m + m", function() return m + m end,
       "Matrix4D 2 0 0 0 0 2 0 0 0 0 2 0 20 40 60 2"},
      {"m - m", function() return m - m end,
       "Matrix4D 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
      -- transform: a Vector3D always takes the form with a new result.
      {"transform of a Vector3D", function()
         local p = Vector3D(1, 2, 3)
         return m:transform(p), p
       end, "Vector3D 11 22 33", "Vector3D 1 2 3"},
      {"transform of a Vector4D changes it", function()
         local p = Vector4D(1, 2, 3, 1)
         return p, m:transform(p)
       end, "Vector4D 11 22 33 1"},
      {"transform_no_translation changes its argument", function()
         local p, p4 = Vector3D(1, 2, 3), Vector4D(1, 2, 3, 5)
         m:transform_no_translation(p)
         m:transform_no_translation(p4)
         return p, p4
       end, "Vector3D 1 2 3", "Vector4D 1 2 3 5"},
      -- get_translation: without an argument a new read-only vector.
      {"get_translation()", function() return m:get_translation() end, "const Vector3D 10 20 30"},
      {"get_translation(out)", function()
         local out = Vector3D()
         return out, m:get_translation(out)
       end, "Vector3D 10 20 30"},
      -- Constructors, in the order (), (x, y, z), (v), (n).
      {"Vector3D(5)", function() return Vector3D(5) end, "Vector3D 5 5 5"},
      {"Vector3D()", function() return Vector3D() end, "Vector3D 0 0 0"},
      {"Vector3D(1, 2, 3)", function() return Vector3D:new_local(1, 2, 3) end, "Vector3D 1 2 3"},
      {"Vector3D(v)", function() return Vector3D(a) end, "Vector3D 1 2 3"},
      {"Vector2D(Point2D)", function() return Vector2D(Point2D(3, -4)) end, "Vector2D 3 -4"},
      {"Vector2D()", function() return Vector2D() end, "Vector2D 0 0"},
      {"Point2D truncates", function() return Point2D(1.9, -1.9) end, "Point2D 1 -1"},
      {"Point2D(Vector2D)", function() return Point2D(Vector2D(2.7, -2.7)) end, "Point2D 2 -2"},
      {"Point2D()", function() return Point2D() end, "Point2D 0 0"},
      {"Vector4D(Vector3D)", function() return Vector4D(a) end, "Vector4D 1 2 3 1"},
      {"Vector4D(Vector3D, w)", function() return Vector4D(a, 0) end, "Vector4D 1 2 3 0"},
      {"Vector4D() is zero", function() return Vector4D(), Vector4D:new_local() end,
       "Vector4D 0 0 0 0", "Vector4D 0 0 0 0"},
      {"Matrix4D() is zero", function() return Matrix4D(), Matrix4D:new_local() end,
       "Matrix4D 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0", "Matrix4D 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
      {"Matrix4D(height): the mirror", function() return Matrix4D(2) end,
       "Matrix4D 1 0 0 0 0 -1 0 0 0 0 1 0 0 4 0 1"},
      {"Matrix4D(q)", function() return Matrix4D(q) end, show(Matrix4D():load_rotate(q))},
      {"Matrix4D(m)", function() return Matrix4D(m) end, show(m)},
      {"AABB()", function() return AABB():get_string() end, AABB():get_string()},
      {"AABB(position, size)", function()
         local box = AABB(Vector3D(1, 2, 3), 4, 5, 6)
         return box:get_x1(), box:get_y1(), box:get_z1(), box:get_x2(), box:get_y2(), box:get_z2()
       end, "1", "2", "3", "5", "7", "9"},
    })
    -- Variables convert like arguments.
    local p = Point2D()
    p.x, p.y = 2.7, -2.7
    eq(show(p), "Point2D 2 -2")
    local v4 = Vector4D(a)
    v4:set(b)
    eq(show(v4), "Vector4D 4 6 8 1")
    v4:set(a, 3)
    eq(show(v4), "Vector4D 1 2 3 3")
  )lua"),
            "");
}

// Covers two promises about the corners: they read the box's current data through a const type,
// and holding one keeps the box from being collected. Breaking the second would leave a script
// with a corner that points into freed memory.
TEST_F(MathPackageTest, CornersAreReferencesIntoTheBoxThatKeepItAlive) {
  // The far corner is position plus size: (1, 2, 3) + (4, 5, 6) = (5, 7, 9). After set, the
  // corners are -1 and -1 + 2 = 1, and grow(1) moves them out to -2 and 2, so the dot product with
  // (1, 1, 1) is 6. The owners table holds its values weakly, so it can watch the box without
  // keeping it alive; kept must be cleared first, or that local would hold the box. Repeated
  // collections let a chain of references unwind, since one object may be released only after
  // another.
  EXPECT_EQ(run(R"lua(
    local box = AABB(Vector3D(1, 2, 3), 4, 5, 6)
    local low, high = box:get_pos(), box:get_pos_size()
    eq(show(low), "const Vector3D 1 2 3")
    eq(show(high), "const Vector3D 5 7 9")
    eq(rawequal(box:get_pos(), low), true, "the same value again")
    -- The corners read the box itself.
    box:move(Vector3D(1, 1, 1))
    eq(show(low), "const Vector3D 2 3 4")
    eq(show(high), "const Vector3D 5 7 9")
    box:move_to(Vector3D(0, 0, 0))
    eq(show(low), "const Vector3D 0 0 0")
    box:set(Vector3D(-1, -1, -1), 2, 2, 2)
    eq(show(high), "const Vector3D 1 1 1")
    box:grow(1)
    eq(show(low) .. " / " .. show(high), "const Vector3D -2 -2 -2 / const Vector3D 2 2 2")
    -- Read-only: members that change a vector refuse them, readers take them.
    fails(function() low:zero() end, arg_error("zero", 1, "const Vector3D", "Vector3D"))
    fails(function() Matrix4D():get_translation(low) end,
          arg_error("get_translation", 2, "const Vector3D", "Vector3D"))
    eq(Vector3D(1, 1, 1):dot(high), 6)
    eq(box:intersects(low), true)

    -- A corner alone keeps its box.
    local owners = setmetatable({}, {__mode = "v"})
    local corner = AABB(Vector3D(7, 8, 9), 1, 1, 1):get_pos()
    for _ = 1, 4 do collectgarbage() end
    eq(show(corner), "const Vector3D 7 8 9")
    local kept = AABB(Vector3D(1, 1, 1), 1, 1, 1)
    owners.box = kept
    local part = kept:get_pos_size()
    kept = nil
    for _ = 1, 4 do collectgarbage() end
    eq(owners.box ~= nil, true, "the box stays while its corner does")
    part = nil
    for _ = 1, 4 do collectgarbage() end
    eq(owners.box, nil, "the box goes with its corner")
  )lua"),
            "");
}

// Pins down the exact error texts. Positions count the object before the colon as argument 1, so
// the first argument written in a method call is number 2, and a read-only object that is refused
// as self is reported at position 1.
TEST_F(MathPackageTest, FailedCallsRaiseTheGeneratorTexts) {
  Vector2D fixed(1, 2);
  // The read-only state exists only in the type name given here; the C++ object itself is not
  // const. Lua code therefore meets it as a "const Vector2D", which plain parameters and changing
  // members refuse.
  tolua_pushusertype(L, &fixed, "const Vector2D");
  lua_setglobal(L, "ro_point");
  // Where overloads exist, the text comes from a single one of them: AABB(1) is reported against
  // the form without arguments, hence "[no object]". The vector made with new is deleted by the
  // script, after which its handle must raise an error instead of reading freed memory. In 2 * a
  // the number has no multiplication handler, so Lua uses the one of a with the number as first
  // operand, and that is refused. Calls with a dot and nil reach the self check that the colon
  // form would never get to.
  EXPECT_EQ(run(R"lua(
    local a = Vector3D(1, 2, 3)
    local m = Matrix4D()
    local gone = Vector3D:new(1, 2, 3)
    gone:delete()
    local cases = {
      {"a text for a vector", function() a:dot("x") end, arg_error("dot", 2, "string", "const Vector3D")},
      {"one argument too many", function() a:length(1) end,
       arg_error("length", 2, "number", "[no object]")},
      {"a missing argument", function() AABB():grow() end, arg_error("grow", 2, "[no object]", "number")},
      {"a boolean for a number", function() Vector3D():scalar(true) end,
       arg_error("scalar", 2, "boolean", "number")},
      {"a read-only vector to a plain parameter", function() Vector2D(3, 4):distance_to(ro_point) end,
       arg_error("distance_to", 2, "const Vector2D", "Vector2D")},
      {"a read-only vector to a plain member", function() ro_point:rotate(1) end,
       arg_error("rotate", 1, "const Vector2D", "Vector2D")},
      {"a read-only result to an in-place transform", function()
         m:transform_no_translation(m:get_translation())
       end, arg_error("transform_no_translation", 2, "const Vector3D", "Vector3D")},
      {"nil for an object by reference", function() m:transform(nil) end,
       arg_error("transform", 2, "nil", "value")},
      {"a vector where a matrix goes", function() m:mul(a) end,
       arg_error("mul", 2, "Vector3D", "const Matrix4D")},
      {"no constructor fits", function() AABB(1) end, arg_error("new", 2, "number", "[no object]")},
      {"a point from a boolean", function() Point2D(true, 1) end,
       arg_error("new", 2, "boolean", "const Vector2D")},
      {"a constructor called with a dot", function() Vector3D.new(1, 2, 3) end,
       arg_error("new", 1, "number", "Vector3D")},
      {"nil self", function() Vector3D.set(nil, 1, 2, 3) end, "invalid 'self' in function 'set'"},
      {"nil self of an outside member", function() Matrix4D.get(nil, 0, 0) end,
       "invalid 'self' in function 'get'"},
      {"nil self of .add", function() rawget(Vector3D, ".add")(nil, a) end,
       "invalid 'self' in function 'operator+'"},
      {"nil self of .sub", function() rawget(Vector3D, ".sub")(nil, a) end,
       "invalid 'self' in function 'operator-'"},
      {"nil self of .mul", function() rawget(Matrix4D, ".mul")(nil, a) end,
       "invalid 'self' in function 'operator*'"},
      {"nil self of .div", function() rawget(Vector3D, ".div")(nil, a) end,
       "invalid 'self' in function 'operator/'"},
      {"nil self of .lt", function() rawget(Vector3D, ".lt")(nil, a) end,
       "invalid 'self' in function 'operator<'"},
      {"a deleted vector", function() return gone:length() end, "invalid 'self' in function 'length'"},
      {"a deleted vector's variable", function() return gone.x end,
       "invalid 'self' in accessing variable 'x'"},
      {"a text for a number variable", function() a.x = "x" end, value_error("string", "number")},
      {"a table for an integer variable", function() Point2D().y = {} end,
       value_error("table", "number")},
      {"a number on the left of a vector", function() return 2 * a end,
       "Attempt to perform operation on an invalid operand"},
      {"reading a box's size", function() return AABB():get_size():length() end, nil},
    }
    for _, case in ipairs(cases) do fails(case[2], case[3], case[1]) end
  )lua"),
            "");
}

// An index must be refused before it touches the sixteen elements, as it would otherwise read or
// write beyond them. Each refused call is followed by a comparison of the whole matrix, and the
// vectors hold -1, a value not found in the matrix, so even a partial write would be noticed.
TEST_F(MathPackageTest, RowAndColumnNumbersOutsideZeroToThreeRaiseTheArgumentError) {
  // The first index selects the column: get(3.9, -0.9) truncates to (3, 0) and reads element 3*4 +
  // 0 = 12, and get("1", 2) reads 1*4 + 2 = 6. Truncation decides the limits, so -0.9 is accepted
  // as 0 while -1.5 is refused. The value 2^32 + 1 would turn into a valid 1 if it were cut to 32
  // bits, so the range has to be checked on the number itself; NaN and the infinities must fail as
  // well. The error names the Lua type, so "4" is reported as a string.
  EXPECT_EQ(run(R"lua(
    local m = Matrix4D(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)
    local before = elements(m)
    local v3, v4 = Vector3D(-1, -1, -1), Vector4D(-1, -1, -1, -1)
    -- member, position of the number, call
    local members = {
      {"get", 2, function(i) return m:get(i, 0) end},
      {"get", 3, function(i) return m:get(0, i) end},
      {"get_col", 2, function(i) return m:get_col(i) end},
      {"get_row", 2, function(i) return m:get_row(i) end},
      {"set_col", 2, function(i) m:set_col(i, v3) end},
      {"set_col", 2, function(i) m:set_col(i, v4) end},
      {"set_row", 2, function(i) m:set_row(i, v3) end},
      {"set_row", 2, function(i) m:set_row(i, v4) end},
    }
    local outside = {-1, 4, -1.5, 4.5, 16, 2^31, -2^31, 2^32 + 1, 2^64, 0/0, 1/0, -1/0, "4", "-1"}
    for _, member in ipairs(members) do
      local name, position, call = unpack(member)
      for _, i in ipairs(outside) do
        fails(function() call(i) end, arg_error(name, position, type(i), "index 0 to 3"),
              name .. " #" .. position .. " with " .. tostring(i))
        eq(elements(m), before, name .. " with " .. tostring(i) .. " left the matrix")
      end
    end
    -- Numbers that truncate into the range are rows and columns.
    eq(m:get(3.9, -0.9), 12)
    eq(m:get("1", 2), 6)
    eq(show(m:get_col(3)), "Vector4D 12 13 14 15")
    eq(show(m:get_row(3)), "Vector4D 3 7 11 15")
    -- Row and column 3 take 1 in position 15 from a Vector3D, others 0.
    m:set_col(1, v3)
    eq(show(m:get_col(1)), "Vector4D -1 -1 -1 0")
    m:set_row(2, v3)
    eq(show(m:get_row(2)), "Vector4D -1 -1 -1 0")
    m:set_col(3, Vector3D(7, 8, 9))
    eq(show(m:get_col(3)), "Vector4D 7 8 9 1")
    m:set_row(3, v4)
    eq(show(m:get_row(3)), "Vector4D -1 -1 -1 -1")
    m:set_row(3, Vector3D(5, 6, 7))
    eq(show(m:get_row(3)), "Vector4D 5 6 7 1")
    m:set_col(0, Vector4D(1, 2, 3, 4))
    eq(show(m:get_col(0)), "Vector4D 1 2 3 4")
    -- clear_rotation_scaling keeps the translation and positions 3, 7, 11, 15.
    local c = Matrix4D(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)
    c:clear_rotation_scaling()
    eq(elements(c), "1 0 0 3 0 1 0 7 0 0 1 11 12 13 14 15")
  )lua"),
            "");
}

// Results of types without a class table: a Vector3 from get_size and a
// Plane from get_surrounding_plane, owned by Lua and freed by the collector
// that the package's push installs, exactly once.
TEST_F(MathPackageTest, ClasslessResultsAreFreedOnceByTheirCollector) {
  // Has to exist before the chunk runs, because the request for plane 6 logs its message during
  // that run.
  RecordingLogger logger;
  // The four results go into globals, not locals, so they survive the chunk and C++ can inspect
  // the very objects that Lua owns. Index 6 is one past the last face; it is expected to give a
  // default Plane instead of an error.
  ASSERT_EQ(run(R"lua(
    local box = AABB(Vector3D(0, 0, 0), 1, 2, 3)
    size = box:get_size()
    up = box:get_surrounding_plane(AABB.UP)
    back = box:get_surrounding_plane(AABB.BACK)
    wrong = box:get_surrounding_plane(6)
    eq(tolua.type(size), "Vector3")
    eq(tolua.type(up), "Plane")
    eq(size.x, nil, "a Vector3 has nothing to read")
  )lua"),
            "");
  // Same position and size as the Lua box, so its planes supply the expected texts.
  const AABB box(Vector3D(0, 0, 0), 1, 2, 3);
  auto plane_text = [](const Plane& p) {
    return show(p.nx) + " " + show(p.ny) + " " + show(p.nz) + " " + show(p.d);
  };
  // Links a global to its expected text and, once read, to the address of the C++ object. The
  // address is kept so that the sanitizer checks can ask about it after Lua has let go of the
  // object.
  struct Held {
    const char* global;
    std::string want;
    const void* object = nullptr;
  } held[] = {
      {"size", "1 2 3"},
      {"up", plane_text(box.get_surrounding_plane(AABB::UP))},
      {"back", plane_text(box.get_surrounding_plane(AABB::BACK))},
      {"wrong", plane_text(Plane())},
  };
  // Index 1 is the "up" entry, so the order of the array matters here. The check guards the
  // expected value itself: x is 0 and y begins with 0.99, which shows that the plane really faces
  // upwards before it is used for comparison.
  EXPECT_EQ(held[1].want.substr(0, 6), "0 0.99") << "the face with normal +Y";
  for (Held& h : held) {
    lua_getglobal(L, h.global);
    // Gives the C++ address behind the Lua value without checking its type, so the casts below
    // rely on the type names the script has already verified.
    h.object = tolua_tousertype(L, -1, nullptr);
    // The address stays valid after the pop because the global still refers to the object.
    lua_pop(L, 1);
    ASSERT_NE(h.object, nullptr) << h.global;
    // The entry's name decides the cast, since a void pointer does not tell a vector from a plane.
    // A new vector entry would need its own branch here.
    const std::string got = std::string(h.global) == "size"
                                ? show(static_cast<const Vector3D*>(h.object)->x) + " " +
                                      show(static_cast<const Vector3D*>(h.object)->y) + " " +
                                      show(static_cast<const Vector3D*>(h.object)->z)
                                : plane_text(*static_cast<const Plane*>(h.object));
    EXPECT_EQ(got, h.want) << h.global;
  }
  const auto calls = logger.take();
  // One message for all the calls so far means that the valid faces logged nothing, in Lua or in
  // C++. It also makes the access to calls[0] valid.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, "get_surrounding_plane: p_plane must be between 0 and 5\n");
  EXPECT_EQ(calls[0].module, "AABB");

  // Looks in the registry for the metatables of the two types. Having no class table they offer no
  // methods, but they still need a collector function, or their objects would never be released.
  for (const char* type : {"Vector3", "Plane"}) {
    luaL_getmetatable(L, type);
    lua_getfield(L, -1, ".collector");
    EXPECT_TRUE(lua_iscfunction(L, -1)) << type;
    // Removes the field and the metatable, so the stack is level again for the next type.
    lua_pop(L, 2);
  }
#if defined(ORV_TEST_ASAN)
  // The objects must still be alive at this point; otherwise finding them poisoned later would say
  // nothing about the collection that follows.
  for (const Held& h : held) EXPECT_FALSE(__asan_address_is_poisoned(h.object)) << h.global;
#endif
  // Clearing the globals drops the references that kept the objects alive, so the collections can
  // release them. From here on the stored addresses may be tested but not dereferenced.
  ASSERT_EQ(run("size, up, back, wrong = nil, nil, nil, nil; collectgarbage(); collectgarbage()"),
            "");
#if defined(ORV_TEST_ASAN)
  // Freed (a second free would have stopped the sanitizer).
  for (const Held& h : held) EXPECT_TRUE(__asan_address_is_poisoned(h.object)) << h.global;
#endif
  // Many more, collected as they go.
  EXPECT_EQ(run(R"lua(
    local box = AABB(Vector3D(1, 2, 3), 1, 1, 1)
    for i = 1, 2000 do
      local s, p = box:get_size(), box:get_surrounding_plane(i % 6)
      local c, t = box:get_center(), Matrix4D(i):get_translation()
    end
    collectgarbage()
  )lua"),
            "");
}

// Checks objects from six sources, as each may allocate on its own path: three constructor forms,
// a method that returns a new matrix, and two operators.
TEST_F(MathPackageTest, MatricesComeFromTheAlignedAllocator) {
  // The table is a global so that the matrices stay alive, and their addresses stay meaningful,
  // until C++ has looked at them.
  ASSERT_EQ(run(R"lua(
    local m = Matrix4D(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16)
    made = {Matrix4D(), Matrix4D:new_local(2), Matrix4D(m), m:transposed(), m * m, m + m}
  )lua"),
            "");
  lua_getglobal(L, "made");
  // Lua arrays start at 1, and the upper bound must match the number of matrices in made.
  for (int i = 1; i <= 6; ++i) {
    lua_rawgeti(L, -1, i);
    const void* p = tolua_tousertype(L, -1, nullptr);
    lua_pop(L, 1);
    ASSERT_NE(p, nullptr) << i;
    // An address divisible by 16 is what is required. A single object could meet that by chance,
    // so testing several makes a plain allocation more likely to show.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << i;
  }
  lua_pop(L, 1);
}

TEST_F(MathPackageTest, PrintDataWritesTheNamedMatrix) {
  // Must come before the script runs, since the member prints to standard output and what was
  // written earlier would not be captured.
  testing::internal::CaptureStdout();
  ASSERT_EQ(run("Matrix4D(0):print_data('mirror')"), "");
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test: the heading is fixed, while the element lines after it are left open.
  EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("Matrix4D---printing mirror:\n", 0), 0u);
}

}  // namespace

// Members are found on the object's own class first, then through its peer
// table, the class's variables and keys that read as numbers, as tolua++
// looks them up.
TEST_F(MathPackageTest, MemberLookupFindsMethodsVariablesAndPeerFields) {
  // Writing a field the class does not have, like p.note, stores it with that one object, so
  // p.length hides the method for p while v keeps its own lookup. Members without such a field are
  // still reached through p: p:dot(v) is 4 + 10 + 18 = 32. Keys like "inf" and "nan" can read as
  // numbers and must simply give nil, yet names such as invert and neg must still find their
  // methods. Reading x on the class table fails because there is no object behind it.
  EXPECT_EQ(run(R"lua(
    local v = Vector3D(1, 2, 3)
    local p = Vector3D(4, 5, 6)
    p.note = "kept"
    p.length = "shadowed"
    check({
      {"a method", function() return v:squared_length() end, "14"},
      {"a method fetched as a value", function() return type(v.dot) end, "function"},
      {"a variable", function() return v.x, v.z end, "1", "3"},
      {"names that start like inf and nan", function() return v:is_zero(), type(v.normalize),
       type(v.invert), type(v.neg) end, "false", "function", "function", "function"},
      {"a name of no member", function() return v.nothing end, "nil"},
      {"numbers and numeric strings", function() return v[1], v["1"], v.inf, v.nan, v.Infinity,
       v[" 2"] end, "nil", "nil", "nil", "nil", "nil", "nil"},
      {"the peer's own field", function() return p.note end, "kept"},
      {"the peer before the class", function() return p.length end, "shadowed"},
      {"class members through a peer", function() return p:dot(v), p.y end, "32", "5"},
      {"the class table", function() return type(Vector3D.new) end, "function"},
    })
    fails(function() return Vector3D.x end, "invalid 'self' in accessing variable 'x'")
  )lua"),
            "");
}
