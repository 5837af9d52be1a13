/*
 * Gives scripts a layer of free functions over Matrix4D: the matrix arrives as self, and the
 * functions forward to its members or work on its elements directly. Row and column numbers pass
 * through checked_index first, which raises a Lua error instead of returning when a number is out
 * of range. Functions that return Matrix4D& hand back *self, so the result is the same object and
 * script calls can be chained. Elements are stored column by column: the one at row r and column c
 * is m[4 * c + r].
 */
#include "core_engine/math/scripting/matrix_script_api.h"

#include <string>

#include <tolua++.h>

namespace {

// Stack positions of the row or column numbers: the matrix is argument 1.
constexpr int FIRST_INDEX_ARG = 2;
// Used by get alone, the one function here that takes both a row and a column.
constexpr int SECOND_INDEX_ARG = 3;
// The matrix is square, so this one bound serves for row and column numbers alike.
constexpr int ROWS = 4;

// The script's number at `narg` must truncate to 0..3. It is read again
// from the stack, because the converted int keeps only the low bits of a
// large number (2^32 + 1 would pass as 1). NaN fails both comparisons.
int checked_index(lua_State* L, int narg, int converted, const char* member) {
  // narg must be the stack position that converted was read from, or the two tests below would
  // judge different arguments.
  const lua_Number raw = lua_tonumber(L, narg);
  // The open bound at -1 matches truncation toward zero: -0.5 becomes 0 and 3.9 becomes 3, so both
  // pass, while -1 and 4 fail. The tests on converted cover the value that is really used as the
  // index.
  if (!(raw > -1 && raw < ROWS) || converted < 0 || converted >= ROWS) {
    // The leading "#f" tells tolua_error that this is an argument error; it then adds the
    // argument's position, its actual type and the expected text from the tolua_Error to the
    // message.
    const std::string message = std::string("#ferror in function '") + member + "'.";
    tolua_Error error{narg, 0, "index 0 to 3"};
    tolua_error(L, message.c_str(), &error);
  }
  // Reached only with a valid index, since tolua_error leaves through a Lua error and does not
  // come back.
  return converted;
}

}  // namespace

// Both checks finish before the element is read. C++ does not fix the order of the two, so when
// both numbers are bad, either one may be the one reported.
float get(const Matrix4D* self, int i, int j, lua_State* L) {
  return self->get(checked_index(L, FIRST_INDEX_ARG, i, "get"),
                   checked_index(L, SECOND_INDEX_ARG, j, "get"));
}

void set(Matrix4D* self, const Matrix4D& m) {
  *self = m;
}

void set_row(Matrix4D* self, int i, const Vector3D& v, lua_State* L) {
  self->set_row(checked_index(L, FIRST_INDEX_ARG, i, "set_row"), v);
}

// Writes all four elements of the row, which lie 4 apart in storage: row 1 fills m[1], m[5], m[9]
// and m[13]. The checked index is stored back in i because four writes depend on it.
void set_row(Matrix4D* self, int i, const Vector4D& v, lua_State* L) {
  i = checked_index(L, FIRST_INDEX_ARG, i, "set_row");
  self->m[i] = v.x;
  self->m[4 + i] = v.y;
  self->m[8 + i] = v.z;
  self->m[12 + i] = v.w;
}

void set_col(Matrix4D* self, int i, const Vector3D& v, lua_State* L) {
  self->set_col(checked_index(L, FIRST_INDEX_ARG, i, "set_col"), v);
}

// A column is contiguous in storage: column 2 fills m[8] to m[11]. Compare the Vector4D form of
// set_row, which steps by 4.
void set_col(Matrix4D* self, int i, const Vector4D& v, lua_State* L) {
  i = checked_index(L, FIRST_INDEX_ARG, i, "set_col");
  self->m[4 * i] = v.x;
  self->m[4 * i + 1] = v.y;
  self->m[4 * i + 2] = v.z;
  self->m[4 * i + 3] = v.w;
}

// The column is returned by value, so a script that changes the result does not change the matrix;
// it has to write it back with set_col.
Vector4D get_col(const Matrix4D* self, int i, lua_State* L) {
  return self->get_col(checked_index(L, FIRST_INDEX_ARG, i, "get_col"));
}

Vector4D get_row(const Matrix4D* self, int i, lua_State* L) {
  return self->get_row(checked_index(L, FIRST_INDEX_ARG, i, "get_row"));
}

Matrix4D& transpose(Matrix4D* self) {
  self->transpose();
  return *self;
}

// The result goes into the caller's vector, overwriting what it held, and nothing is returned.
void get_translation(const Matrix4D* self, Vector3D& out) {
  out = self->get_translation();
}

// Packs the three numbers into the vector that the member takes. Unlike the load and transform
// functions, this returns nothing, so a script cannot chain on it.
void set_translation(Matrix4D* self, float x, float y, float z) {
  self->set_translation(Vector3D(x, y, z));
}

// The six bounds are all floats, so a swapped pair would still compile; keep the order the same
// here and in the call.
Matrix4D& set_frustum(Matrix4D* self, float left, float right, float bottom, float top, float near,
                      float far) {
  self->set_frustum(left, right, bottom, top, near, far);
  return *self;
}

Matrix4D& set_reflect(Matrix4D* self, float height) {
  self->set_reflect(height);
  return *self;
}

Matrix4D& add(Matrix4D* self, const Matrix4D& m) {
  self->add(m);
  return *self;
}

Matrix4D& add(Matrix4D* self, const Matrix4D& a, const Matrix4D& b) {
  self->add(a, b);
  return *self;
}

Matrix4D& sub(Matrix4D* self, const Matrix4D& m) {
  self->sub(m);
  return *self;
}

Matrix4D& sub(Matrix4D* self, const Matrix4D& a, const Matrix4D& b) {
  self->sub(a, b);
  return *self;
}

Matrix4D& mul(Matrix4D* self, const Matrix4D& m) {
  self->mul(m);
  return *self;
}

// The product is complete before self is assigned, so self may also be a or b.
Matrix4D& mul(Matrix4D* self, const Matrix4D& a, const Matrix4D& b) {
  *self = a * b;
  return *self;
}

Matrix4D& load_zero(Matrix4D* self) {
  self->load_zero();
  return *self;
}

Matrix4D& load_identity(Matrix4D* self) {
  self->load_identity();
  return *self;
}

Matrix4D& load_translate(Matrix4D* self, float x, float y, float z) {
  self->load_translate(x, y, z);
  return *self;
}

Matrix4D& load_translate(Matrix4D* self, const Vector3D& v) {
  self->load_translate(v);
  return *self;
}

Matrix4D& translate(Matrix4D* self, float x, float y, float z) {
  self->translate(x, y, z);
  return *self;
}

Matrix4D& translate(Matrix4D* self, const Vector3D& v) {
  self->translate(v);
  return *self;
}

Matrix4D& load_scale(Matrix4D* self, float x, float y, float z) {
  self->load_scale(x, y, z);
  return *self;
}

Matrix4D& scale(Matrix4D* self, float x, float y, float z) {
  self->scale(x, y, z);
  return *self;
}

Matrix4D& scale(Matrix4D* self, const Vector3D& v) {
  self->scale(v);
  return *self;
}

Matrix4D& load_rotate_x(Matrix4D* self, float angle) {
  self->load_rotate_x(angle);
  return *self;
}

Matrix4D& rotate_x(Matrix4D* self, float angle) {
  self->rotate_x(angle);
  return *self;
}

Matrix4D& load_rotate_y(Matrix4D* self, float angle) {
  self->load_rotate_y(angle);
  return *self;
}

Matrix4D& rotate_y(Matrix4D* self, float angle) {
  self->rotate_y(angle);
  return *self;
}

Matrix4D& load_rotate_z(Matrix4D* self, float angle) {
  self->load_rotate_z(angle);
  return *self;
}

Matrix4D& rotate_z(Matrix4D* self, float angle) {
  self->rotate_z(angle);
  return *self;
}

Matrix4D& load_rotate(Matrix4D* self, const Quaternion& q) {
  self->load_rotate(q);
  return *self;
}

Matrix4D& load_rotate(Matrix4D* self, const Vector3D& axis, float angle) {
  self->load_rotate(axis, angle);
  return *self;
}

// The three rotate overloads differ only in how the rotation is given: a quaternion, an axis with
// an angle, or a Rotation3D that holds both.
Matrix4D& rotate(Matrix4D* self, const Quaternion& q) {
  self->rotate(q);
  return *self;
}

Matrix4D& rotate(Matrix4D* self, const Vector3D& axis, float angle) {
  self->rotate(axis, angle);
  return *self;
}

Matrix4D& rotate(Matrix4D* self, const Rotation3D& r) {
  self->rotate(r);
  return *self;
}

Matrix4D& rotate_euler(Matrix4D* self, float x, float y, float z) {
  self->rotate_euler(x, y, z);
  return *self;
}

// Treats v as a column vector. The translation elements m[12] to m[14] are left out and w is
// copied through: (1, 0, 0, 5) becomes (m[0], m[1], m[2], 5). The new vector is built in full
// before the assignment, so every sum reads the old x, y and z.
void transform_no_translation(const Matrix4D* self, Vector4D& v) {
  const float* m = self->m;
  v = Vector4D(m[0] * v.x + m[4] * v.y + m[8] * v.z, m[1] * v.x + m[5] * v.y + m[9] * v.z,
               m[2] * v.x + m[6] * v.y + m[10] * v.z, v.w);
}

// The left-handed and right-handed forms share one parameter list, so the compiler cannot catch a
// call to the wrong one; the suffix must match the member called.
Matrix4D& set_orthogonal_lh(Matrix4D* self, float width, float height, float near, float far) {
  self->set_orthogonal_lh(width, height, near, far);
  return *self;
}

Matrix4D& set_orthogonal_rh(Matrix4D* self, float width, float height, float near, float far) {
  self->set_orthogonal_rh(width, height, near, far);
  return *self;
}

Matrix4D& set_perspective_lh(Matrix4D* self, float fov, float aspect, float near, float far) {
  self->set_perspective_lh(fov, aspect, near, far);
  return *self;
}

Matrix4D& set_perspective_rh(Matrix4D* self, float fov, float aspect, float near, float far) {
  self->set_perspective_rh(fov, aspect, near, far);
  return *self;
}

Matrix4D& set_orthogonal_lh_for_linear_z(Matrix4D* self, float width, float height, float near,
                                         float far) {
  self->set_orthogonal_lh_for_linear_z(width, height, near, far);
  return *self;
}

Matrix4D& set_orthogonal_rh_for_linear_z(Matrix4D* self, float width, float height, float near,
                                         float far) {
  self->set_orthogonal_rh_for_linear_z(width, height, near, far);
  return *self;
}

Matrix4D& set_perspective_lh_for_linear_z(Matrix4D* self, float fov, float aspect, float near,
                                          float far) {
  self->set_perspective_lh_for_linear_z(fov, aspect, near, far);
  return *self;
}

Matrix4D& set_perspective_rh_for_linear_z(Matrix4D* self, float fov, float aspect, float near,
                                          float far) {
  self->set_perspective_rh_for_linear_z(fov, aspect, near, far);
  return *self;
}

Matrix4D& set_look_at_pos_rh(Matrix4D* self, const Vector3D& eye, const Vector3D& target,
                             const Vector3D& up) {
  self->set_look_at_pos_rh(eye, target, up);
  return *self;
}

// The member wants a point to look at, so the direction is added to the eye: eye (1, 2, 3) with
// direction (0, 0, -1) gives the target (1, 2, 2). A zero direction would make the target equal to
// the eye.
Matrix4D& set_look_at_dir_rh(Matrix4D* self, const Vector3D& eye, const Vector3D& direction,
                             const Vector3D& up) {
  self->set_look_at_pos_rh(eye, eye + direction, up);
  return *self;
}

Matrix4D& set_look_at_pos_lh(Matrix4D* self, const Vector3D& eye, const Vector3D& target,
                             const Vector3D& up) {
  self->set_look_at_pos_lh(eye, target, up);
  return *self;
}

// Builds its target as set_look_at_dir_rh does, but passes it to the left-handed member.
Matrix4D& set_look_at_dir_lh(Matrix4D* self, const Vector3D& eye, const Vector3D& direction,
                             const Vector3D& up) {
  self->set_look_at_pos_lh(eye, eye + direction, up);
  return *self;
}
