#pragma once

#include <immintrin.h>

#include <cstddef>
#include <new>

#include "core_engine/math/vector3d.h"
#include "core_engine/math/vector4d.h"

class Quaternion;
class Rotation3D;

// Turns a stored field of view in degrees into the half angle whose
// cotangent is the vertical scale.
inline constexpr float FOV_FACTOR_A = 0.5f;
inline constexpr float FOV_FACTOR_B = 3.14159265358979323846f / 180.0f;
// Clip-space extent of the orthographic view volume (-1 to 1).
inline constexpr float ORTHO_SCALE = 2.0f;
// -1 maps the near plane of the left-handed orthographic projection to depth 0.
inline constexpr float LH_DEPTH_SIGN = -1.0f;

// 4x4 matrix of 16 floats in column order (element of row r, column c at
// m[4c + r]), acting on column vectors; the translation sits in m[12..14].
// Composing operations post-multiply (this = this * X), as OpenGL's matrix
// stack does. Always 16-byte aligned; heap copies come from aligned_malloc.
// The default constructor leaves the elements unset.
class alignas(16) Matrix4D {
 public:
  float m[16];

  Matrix4D() = default;
  constexpr Matrix4D(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7,
                     float m8, float m9, float m10, float m11, float m12, float m13, float m14,
                     float m15)
      : m{m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15} {}
  // The rotation matrix of q, as load_rotate(q).
  explicit Matrix4D(const Quaternion& q) { load_rotate(q); }
  // The mirror in the plane y = reflect_height, as set_reflect.
  explicit Matrix4D(float reflect_height) { set_reflect(reflect_height); }

  static void* operator new(size_t size);
  static void* operator new[](size_t size);
  static void operator delete(void* p) noexcept;
  static void operator delete[](void* p) noexcept;

  // Access; i and j count from 0.
  void set(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7, float m8,
           float m9, float m10, float m11, float m12, float m13, float m14, float m15);
  // The element in column i, row j.
  float get(int i, int j) const { return m[4 * i + j]; }
  Vector4D get_row(int i) const { return {m[i], m[4 + i], m[8 + i], m[12 + i]}; }
  Vector4D get_col(int i) const { return {m[4 * i], m[4 * i + 1], m[4 * i + 2], m[4 * i + 3]}; }
  // The fourth element becomes 1 for index 3, else 0.
  void set_row(int i, const Vector3D& v);
  void set_col(int i, const Vector3D& v);
  Vector3D get_translation() const { return {m[12], m[13], m[14]}; }
  void set_translation(const Vector3D& v);
  Vector3D get_x_versor() const { return {m[0], m[4], m[8]}; }
  Vector3D get_y_versor() const { return {m[1], m[5], m[9]}; }
  Vector3D get_z_versor() const { return {m[2], m[6], m[10]}; }
  void clear_translation();
  void clear_rotation_scaling();
  // Heading of the transformed z axis, not wrapped.
  float get_Y_orientation() const;
  bool is_identity() const;
  // Exact comparison.
  bool cmp(const Matrix4D& o) const;
  // Writes the rows to standard output.
  void print_data(const char* name) const;

  // Arithmetic.
  void add(const Matrix4D& a, const Matrix4D& b);
  void add(const Matrix4D& o);
  Matrix4D operator+(const Matrix4D& o) const;
  void sub(const Matrix4D& a, const Matrix4D& b);
  void sub(const Matrix4D& o);
  Matrix4D operator-(const Matrix4D& o) const;
  // this = this * o; o may be this.
  void mul(const Matrix4D& o) { product(*this, o, *this); }
  Matrix4D operator*(const Matrix4D& o) const {
    Matrix4D r;
    product(*this, o, r);
    return r;
  }
  void transpose();
  Matrix4D transposed() const;
  // Swaps the 3x3 off-diagonal pairs and negates m[3], m[7], m[11].
  void transpose_optimized();
  // False, leaving the matrix unchanged, when the determinant is exactly 0.
  bool set_as_inverse();
  // The inverse, or an unchanged copy of a singular matrix.
  Matrix4D get_as_inverse() const;

  // Loaders: each replaces the whole matrix.
  void load_zero();
  void load_identity();
  void load_translate(float x, float y, float z);
  void load_translate(const Vector3D& v) { load_translate(v.x, v.y, v.z); }
  void load_scale(float x, float y, float z);
  void load_rotate_x(float a);
  void load_rotate_y(float a);
  void load_rotate_z(float a);
  // A non-unit quaternion gives a rotation scaled by its squared length.
  void load_rotate(const Quaternion& q);
  void load_rotate(const Vector3D& axis, float angle);
  // Mirror in the plane y = h.
  void set_reflect(float h);
  // OpenGL frustum, depth -1 to 1.
  void set_frustum(float left, float right, float bottom, float top, float near, float far);
  // Width and height of the view volume; depth 0 to 1.
  void set_orthogonal_rh(float w, float h, float near, float far);
  void set_orthogonal_lh(float w, float h, float near, float far);
  void set_orthogonal_lh_for_linear_z(float w, float h, float near, float far);
  void set_orthogonal_rh_for_linear_z(float w, float h, float near, float far);
  // fov in degrees; depth 0 to 1.
  void set_perspective_rh(float fov, float aspect, float near, float far);
  void set_perspective_lh(float fov, float aspect, float near, float far);
  // Here fov is scaled by FOV_FACTOR_A only.
  void set_perspective_lh_for_linear_z(float fov, float aspect, float near, float far);
  void set_perspective_rh_for_linear_z(float fov, float aspect, float near, float far);
  void set_look_at_pos_rh(const Vector3D& eye, const Vector3D& target, const Vector3D& up);
  void set_look_at_pos_lh(const Vector3D& eye, const Vector3D& target, const Vector3D& up);
  void set_look_at_dir_rh(const Vector3D& eye, const Vector3D& dir, const Vector3D& up);
  void set_look_at_dir_lh(const Vector3D& eye, const Vector3D& dir, const Vector3D& up);
  void set_cylindrical_billboard(const Matrix4D& view, const Matrix4D& model,
                                 const Matrix4D* inverse_view = nullptr);
  void set_spherical_billboard(const Matrix4D& view, const Matrix4D& model,
                               const Matrix4D* inverse_view = nullptr,
                               const Vector3D* scale = nullptr);

  // Post-multipliers: this = this * X, so X acts first on a point.
  void translate(float x, float y, float z);
  void translate(const Vector3D& v) { translate(v.x, v.y, v.z); }
  void scale(float x, float y, float z);
  void scale(const Vector3D& v) { scale(v.x, v.y, v.z); }
  void rotate_x(float a);
  void rotate_y(float a);
  void rotate_z(float a);
  // Rx(ax) * Ry(ay) * Rz(az).
  void rotate_euler(float ax, float ay, float az);
  void rotate(const Quaternion& q);
  void rotate(const Vector3D& axis, float angle);
  void rotate(const Rotation3D& rotation);
  // Has no effect.
  Matrix4D& translate_neg(const Vector3D& v);

  // Transforms; points get w = 1 and no division by w.
  void transform(Vector3D& v) const;
  Vector3D transform(const Vector3D& v) const {
    return {m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12],
            m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13],
            m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14]};
  }
  void transform(Vector4D& v) const;
  Vector3D operator*(const Vector3D& v) const;
  Vector4D operator*(const Vector4D& v) const;
  // The 3x3 part only (normals are not transformed by the inverse transpose).
  void transform_no_translation(Vector3D& v) const;
  Vector3D transform_normal(const Vector3D& v) const;
  Vector3D transform_and_project(const Vector3D& v) const;
  // Gram-Schmidt split of the 3x3 part into an orthogonal Q (its other seven
  // elements untouched), the scales D and the shears U.
  void QDUDecomposition(Matrix4D& Q, Vector3D& D, Vector3D& U) const;

 private:
  // a's columns weighted by the four elements of one column of b.
  static __m128 column(__m128 a0, __m128 a1, __m128 a2, __m128 a3, __m128 col) {
    __m128 c = _mm_mul_ps(a0, _mm_shuffle_ps(col, col, 0x00));
    c = _mm_add_ps(c, _mm_mul_ps(a1, _mm_shuffle_ps(col, col, 0x55)));
    c = _mm_add_ps(c, _mm_mul_ps(a2, _mm_shuffle_ps(col, col, 0xAA)));
    return _mm_add_ps(c, _mm_mul_ps(a3, _mm_shuffle_ps(col, col, 0xFF)));
  }
  // out = a * b. Every column of both operands is in registers before the
  // first store, so out may alias either.
  static void product(const Matrix4D& a, const Matrix4D& b, Matrix4D& out) {
    const __m128 a0 = _mm_load_ps(a.m), a1 = _mm_load_ps(a.m + 4), a2 = _mm_load_ps(a.m + 8),
                 a3 = _mm_load_ps(a.m + 12);
    const __m128 r0 = column(a0, a1, a2, a3, _mm_load_ps(b.m));
    const __m128 r1 = column(a0, a1, a2, a3, _mm_load_ps(b.m + 4));
    const __m128 r2 = column(a0, a1, a2, a3, _mm_load_ps(b.m + 8));
    const __m128 r3 = column(a0, a1, a2, a3, _mm_load_ps(b.m + 12));
    _mm_store_ps(out.m, r0);
    _mm_store_ps(out.m + 4, r1);
    _mm_store_ps(out.m + 8, r2);
    _mm_store_ps(out.m + 12, r3);
  }
};

inline constexpr Matrix4D IDENTITY{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
