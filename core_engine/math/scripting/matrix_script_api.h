#pragma once

#include <lua.hpp>

#include "core_engine/math/matrix4d.h"
#include "core_engine/math/quaternion.h"
#include "core_engine/math/rotation3d.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/math/vector4d.h"

// Matrix members that scripts call, as free functions named like the Lua
// member (the bindings name them in their error texts). Those that change
// the matrix return it, so a script gets its own object back.
//
// Row and column numbers come from scripts: the argument at that stack
// position must lie in 0 to 3 after truncation toward zero, else the call
// raises the argument error before any element is read or written.

float get(const Matrix4D* self, int i, int j, lua_State* L);
void set(Matrix4D* self, const Matrix4D& m);
void set_row(Matrix4D* self, int i, const Vector3D& v, lua_State* L);
void set_row(Matrix4D* self, int i, const Vector4D& v, lua_State* L);
void set_col(Matrix4D* self, int i, const Vector3D& v, lua_State* L);
void set_col(Matrix4D* self, int i, const Vector4D& v, lua_State* L);
Vector4D get_col(const Matrix4D* self, int i, lua_State* L);
Vector4D get_row(const Matrix4D* self, int i, lua_State* L);

Matrix4D& transpose(Matrix4D* self);
void get_translation(const Matrix4D* self, Vector3D& out);
void set_translation(Matrix4D* self, float x, float y, float z);
Matrix4D& set_frustum(Matrix4D* self, float left, float right, float bottom, float top, float near,
                      float far);
Matrix4D& set_reflect(Matrix4D* self, float height);
Matrix4D& add(Matrix4D* self, const Matrix4D& m);
Matrix4D& add(Matrix4D* self, const Matrix4D& a, const Matrix4D& b);
Matrix4D& sub(Matrix4D* self, const Matrix4D& m);
Matrix4D& sub(Matrix4D* self, const Matrix4D& a, const Matrix4D& b);
Matrix4D& mul(Matrix4D* self, const Matrix4D& m);
Matrix4D& mul(Matrix4D* self, const Matrix4D& a, const Matrix4D& b);
Matrix4D& load_zero(Matrix4D* self);
Matrix4D& load_identity(Matrix4D* self);
Matrix4D& load_translate(Matrix4D* self, float x, float y, float z);
Matrix4D& load_translate(Matrix4D* self, const Vector3D& v);
Matrix4D& translate(Matrix4D* self, float x, float y, float z);
Matrix4D& translate(Matrix4D* self, const Vector3D& v);
Matrix4D& load_scale(Matrix4D* self, float x, float y, float z);
Matrix4D& scale(Matrix4D* self, float x, float y, float z);
Matrix4D& scale(Matrix4D* self, const Vector3D& v);
Matrix4D& load_rotate_x(Matrix4D* self, float angle);
Matrix4D& rotate_x(Matrix4D* self, float angle);
Matrix4D& load_rotate_y(Matrix4D* self, float angle);
Matrix4D& rotate_y(Matrix4D* self, float angle);
Matrix4D& load_rotate_z(Matrix4D* self, float angle);
Matrix4D& rotate_z(Matrix4D* self, float angle);
Matrix4D& load_rotate(Matrix4D* self, const Quaternion& q);
Matrix4D& load_rotate(Matrix4D* self, const Vector3D& axis, float angle);
Matrix4D& rotate(Matrix4D* self, const Quaternion& q);
Matrix4D& rotate(Matrix4D* self, const Vector3D& axis, float angle);
Matrix4D& rotate(Matrix4D* self, const Rotation3D& r);
Matrix4D& rotate_euler(Matrix4D* self, float x, float y, float z);
// The 3x3 part on x, y and z; w stays.
void transform_no_translation(const Matrix4D* self, Vector4D& v);
Matrix4D& set_orthogonal_lh(Matrix4D* self, float width, float height, float near, float far);
Matrix4D& set_orthogonal_rh(Matrix4D* self, float width, float height, float near, float far);
Matrix4D& set_perspective_lh(Matrix4D* self, float fov, float aspect, float near, float far);
Matrix4D& set_perspective_rh(Matrix4D* self, float fov, float aspect, float near, float far);
Matrix4D& set_orthogonal_lh_for_linear_z(Matrix4D* self, float width, float height, float near,
                                         float far);
Matrix4D& set_orthogonal_rh_for_linear_z(Matrix4D* self, float width, float height, float near,
                                         float far);
Matrix4D& set_perspective_lh_for_linear_z(Matrix4D* self, float fov, float aspect, float near,
                                          float far);
Matrix4D& set_perspective_rh_for_linear_z(Matrix4D* self, float fov, float aspect, float near,
                                          float far);
Matrix4D& set_look_at_pos_rh(Matrix4D* self, const Vector3D& eye, const Vector3D& target,
                             const Vector3D& up);
// Looks from eye toward eye + direction.
Matrix4D& set_look_at_dir_rh(Matrix4D* self, const Vector3D& eye, const Vector3D& direction,
                             const Vector3D& up);
Matrix4D& set_look_at_pos_lh(Matrix4D* self, const Vector3D& eye, const Vector3D& target,
                             const Vector3D& up);
Matrix4D& set_look_at_dir_lh(Matrix4D* self, const Vector3D& eye, const Vector3D& direction,
                             const Vector3D& up);
