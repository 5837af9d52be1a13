/*
 * Implements 4x4 float matrices that multiply column vectors. Storage runs column by column: row r
 * of column c is m[4 * c + r], which puts the translation in m[12] to m[14]. The load_ methods and
 * the projection, look-at and billboard setters overwrite the whole matrix, while translate, scale
 * and rotate_x, rotate_y and rotate_z combine its columns, so the newest step acts on a vector
 * before the older ones. Perspective setters leave the divisor w to row 3, and
 * transform_and_project carries out that division. Angles passed straight to the sine and cosine
 * are in radians.
 */
#include "core_engine/math/matrix4d.h"

#include <immintrin.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core_engine/math/quaternion.h"
#include "core_engine/math/rotation3d.h"
#include "core_engine/platform/aligned_memory.h"

// transpose uses _mm_load_ps and _mm_store_ps, which need addresses that are multiples of 16, so
// heap matrices come from the aligned allocator. Memory from here must go back through
// aligned_free, which is why the delete operators are replaced too.
void* Matrix4D::operator new(size_t size) {
  void* p = aligned_malloc(size);
  if (!p) throw std::bad_alloc();
  return p;
}
void* Matrix4D::operator new[](size_t size) {
  return operator new(size);
}
void Matrix4D::operator delete(void* p) noexcept {
  aligned_free(p);
}
void Matrix4D::operator delete[](void* p) noexcept {
  aligned_free(p);
}

void Matrix4D::set(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7,
                   float m8, float m9, float m10, float m11, float m12, float m13, float m14,
                   float m15) {
  *this = Matrix4D(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15);
}

// Writes across the four columns, so i must be 0 to 3. The fourth entry is overwritten as well:
// set_row(0, v) also zeroes m[12], the x translation, so set the translation afterwards.
void Matrix4D::set_row(int i, const Vector3D& v) {
  m[i] = v.x;
  m[4 + i] = v.y;
  m[8 + i] = v.z;
  m[12 + i] = i == 3 ? 1.0f : 0.0f;
}

// Column 3 is the translation and gets a 1 below it; columns 0 to 2 are axes and get 0, so that
// they ignore translation.
void Matrix4D::set_col(int i, const Vector3D& v) {
  m[4 * i] = v.x;
  m[4 * i + 1] = v.y;
  m[4 * i + 2] = v.z;
  m[4 * i + 3] = i == 3 ? 1.0f : 0.0f;
}

void Matrix4D::set_translation(const Vector3D& v) {
  m[12] = v.x;
  m[13] = v.y;
  m[14] = v.z;
}

void Matrix4D::clear_translation() {
  m[12] = m[13] = m[14] = 0.0f;
}

// Resets only the upper 3x3; the translation and the bottom row keep their values.
void Matrix4D::clear_rotation_scaling() {
  m[0] = 1, m[1] = 0, m[2] = 0;
  m[4] = 0, m[5] = 1, m[6] = 0;
  m[8] = 0, m[9] = 0, m[10] = 1;
}

// Reads the heading of column 2, the image of the z axis. After load_rotate_y(a) these entries are
// sin a and cos a, so a comes back, brought into the range of atan2, -pi to pi. A common positive
// scale cancels out.
float Matrix4D::get_Y_orientation() const {
  return std::atan2(m[8], m[10]);
}

bool Matrix4D::is_identity() const {
  return cmp(IDENTITY);
}

// Compares exactly, without a tolerance: a matrix that has gone through rounding may fail
// is_identity, and one holding a not-a-number differs even from itself.
bool Matrix4D::cmp(const Matrix4D& o) const {
  for (int i = 0; i < 16; ++i) {
    if (m[i] != o.m[i]) return false;
  }
  return true;
}

void Matrix4D::print_data(const char* name) const {
  std::printf("Matrix4D---printing %s:\n", name ? name : "");
  for (int i = 0; i < 4; ++i) {
    // Prints one mathematical row per line, so the translation shows up as the last column.
    std::printf("\t%.7f\t%.7f\t%.7f\t%.7f\n", m[i], m[4 + i], m[8 + i], m[12 + i]);
  }
  std::printf("-----\n");
  std::fflush(stdout);
}

// Each element is read before it is written, so the target may be one of the operands; the
// one-argument form relies on this.
void Matrix4D::add(const Matrix4D& a, const Matrix4D& b) {
  for (int i = 0; i < 16; ++i) m[i] = a.m[i] + b.m[i];
}
void Matrix4D::add(const Matrix4D& o) {
  add(*this, o);
}
Matrix4D Matrix4D::operator+(const Matrix4D& o) const {
  Matrix4D r;
  r.add(*this, o);
  return r;
}
void Matrix4D::sub(const Matrix4D& a, const Matrix4D& b) {
  for (int i = 0; i < 16; ++i) m[i] = a.m[i] - b.m[i];
}
void Matrix4D::sub(const Matrix4D& o) {
  sub(*this, o);
}
Matrix4D Matrix4D::operator-(const Matrix4D& o) const {
  Matrix4D r;
  r.sub(*this, o);
  return r;
}

void Matrix4D::transpose() {
  // All four columns are in registers before the first store, which lets the result overwrite its
  // source.
  __m128 c0 = _mm_load_ps(m), c1 = _mm_load_ps(m + 4), c2 = _mm_load_ps(m + 8),
         c3 = _mm_load_ps(m + 12);
  _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
  _mm_store_ps(m, c0);
  _mm_store_ps(m + 4, c1);
  _mm_store_ps(m + 8, c2);
  _mm_store_ps(m + 12, c3);
}

Matrix4D Matrix4D::transposed() const {
  Matrix4D r = *this;
  r.transpose();
  return r;
}

void Matrix4D::transpose_optimized() {
  float t = m[1];
  m[1] = m[4];
  m[4] = t;
  t = m[2];
  m[2] = m[8];
  m[8] = t;
  t = m[6];
  m[6] = m[9];
  m[9] = t;
  m[3] = -m[3];
  m[7] = -m[7];
  m[11] = -m[11];
}

bool Matrix4D::set_as_inverse() {
  // a[i][j] = m[4i + j]; the adjugate from 2x2 minors of the top and bottom
  // halves (Laplace expansion). Indexing the transpose consistently gives the
  // transpose of the transpose's inverse, that is the inverse.
  const float a00 = m[0], a01 = m[1], a02 = m[2], a03 = m[3];
  const float a10 = m[4], a11 = m[5], a12 = m[6], a13 = m[7];
  const float a20 = m[8], a21 = m[9], a22 = m[10], a23 = m[11];
  const float a30 = m[12], a31 = m[13], a32 = m[14], a33 = m[15];
  // s0 to s5 and c0 to c5 take the column pairs of a in the same order: 01, 02, 03, 12, 13, 23.
  // Pairs that complement each other have indices adding up to 5, which is why det combines s0
  // with c5, s1 with c4 and so on.
  const float s0 = a00 * a11 - a10 * a01;
  const float s1 = a00 * a12 - a10 * a02;
  const float s2 = a00 * a13 - a10 * a03;
  const float s3 = a01 * a12 - a11 * a02;
  const float s4 = a01 * a13 - a11 * a03;
  const float s5 = a02 * a13 - a12 * a03;
  const float c5 = a22 * a33 - a32 * a23;
  const float c4 = a21 * a33 - a31 * a23;
  const float c3 = a21 * a32 - a31 * a22;
  const float c2 = a20 * a33 - a30 * a23;
  const float c1 = a20 * a32 - a30 * a22;
  const float c0 = a20 * a31 - a30 * a21;
  const float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
  // Only an exact zero is refused. Nothing has been written to m yet, so a singular matrix stays
  // as it was.
  if (det == 0.0f) return false;
  const float inv = 1.0f / det;
  m[0] = (a11 * c5 - a12 * c4 + a13 * c3) * inv;
  m[1] = (-a01 * c5 + a02 * c4 - a03 * c3) * inv;
  m[2] = (a31 * s5 - a32 * s4 + a33 * s3) * inv;
  m[3] = (-a21 * s5 + a22 * s4 - a23 * s3) * inv;
  m[4] = (-a10 * c5 + a12 * c2 - a13 * c1) * inv;
  m[5] = (a00 * c5 - a02 * c2 + a03 * c1) * inv;
  m[6] = (-a30 * s5 + a32 * s2 - a33 * s1) * inv;
  m[7] = (a20 * s5 - a22 * s2 + a23 * s1) * inv;
  m[8] = (a10 * c4 - a11 * c2 + a13 * c0) * inv;
  m[9] = (-a00 * c4 + a01 * c2 - a03 * c0) * inv;
  m[10] = (a30 * s4 - a31 * s2 + a33 * s0) * inv;
  m[11] = (-a20 * s4 + a21 * s2 - a23 * s0) * inv;
  m[12] = (-a10 * c3 + a11 * c1 - a12 * c0) * inv;
  m[13] = (a00 * c3 - a01 * c1 + a02 * c0) * inv;
  m[14] = (-a30 * s3 + a31 * s1 - a32 * s0) * inv;
  m[15] = (a20 * s3 - a21 * s1 + a22 * s0) * inv;
  return true;
}

// Drops the success flag: a singular matrix yields an unchanged copy. Use set_as_inverse where
// that case matters.
Matrix4D Matrix4D::get_as_inverse() const {
  Matrix4D r = *this;
  r.set_as_inverse();
  return r;
}

void Matrix4D::load_zero() {
  std::memset(m, 0, sizeof m);
}

void Matrix4D::load_identity() {
  *this = IDENTITY;
}

void Matrix4D::load_translate(float x, float y, float z) {
  *this = IDENTITY;
  m[12] = x;
  m[13] = y;
  m[14] = z;
}

void Matrix4D::load_scale(float x, float y, float z) {
  load_zero();
  m[0] = x;
  m[5] = y;
  m[10] = z;
  m[15] = 1.0f;
}

// A positive angle turns y toward z. The y version turns z toward x and the z version x toward y,
// the same cyclic order.
void Matrix4D::load_rotate_x(float a) {
  const float c = std::cos(a), s = std::sin(a);
  load_zero();
  m[0] = 1;
  m[5] = c;
  m[6] = s;
  m[9] = -s;
  m[10] = c;
  m[15] = 1;
}

void Matrix4D::load_rotate_y(float a) {
  const float c = std::cos(a), s = std::sin(a);
  load_zero();
  m[0] = c;
  m[2] = -s;
  m[5] = 1;
  m[8] = s;
  m[10] = c;
  m[15] = 1;
}

void Matrix4D::load_rotate_z(float a) {
  const float c = std::cos(a), s = std::sin(a);
  load_zero();
  m[0] = c;
  m[1] = s;
  m[4] = -s;
  m[5] = c;
  m[10] = 1;
  m[15] = 1;
}

// Expects a unit quaternion. Every term is a product of two components, so a quaternion of length
// 2 would also scale by 4.
void Matrix4D::load_rotate(const Quaternion& q) {
  const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z, ww = q.w * q.w;
  m[0] = xx - yy - zz + ww;
  m[5] = -xx + yy - zz + ww;
  m[10] = -xx - yy + zz + ww;
  m[1] = 2 * (q.x * q.y + q.z * q.w);
  m[4] = 2 * (q.x * q.y - q.z * q.w);
  m[2] = 2 * (q.x * q.z - q.y * q.w);
  m[8] = 2 * (q.x * q.z + q.y * q.w);
  m[6] = 2 * (q.y * q.z + q.x * q.w);
  m[9] = 2 * (q.y * q.z - q.x * q.w);
  m[3] = m[7] = m[11] = m[12] = m[13] = m[14] = 0;
  m[15] = 1;
}

void Matrix4D::load_rotate(const Vector3D& axis, float angle) {
  Quaternion q;
  q.set_from_axis_angle(axis, angle);
  load_rotate(q);
}

namespace {
// Column 1 of the mirror: y becomes -y before the offset 2h.
constexpr Vector4D REFLECT_COLUMN{0.0f, -1.0f, 0.0f, 0.0f};
}  // namespace

// Mirrors across the plane y = h: with h 3, a point at y 5 goes to -5 + 6 = 1.
void Matrix4D::set_reflect(float h) {
  set(1, 0, 0, 0, REFLECT_COLUMN.x, REFLECT_COLUMN.y, REFLECT_COLUMN.z, REFLECT_COLUMN.w, 0, 0, 1,
      0, 0, 2 * h, 0, 1);
}

// Looks down -z, with w = -z from m[11]. After the division z = -n gives depth -1 and z = -f gives
// 1, unlike set_perspective_rh, whose depth starts at 0. Each pair of bounds must differ, since
// their differences are divisors.
void Matrix4D::set_frustum(float l, float r, float b, float t, float n, float f) {
  load_zero();
  m[0] = (n + n) / (r - l);
  m[8] = (r + l) / (r - l);
  m[5] = (n + n) / (t - b);
  m[9] = (t + b) / (t - b);
  m[10] = -(f + n) / (f - n);
  m[14] = -((f + f) * n) / (f - n);
  m[11] = -1;
}

// Depth runs from 0 at z = -n to 1 at z = -f. w stays 1, so no perspective division takes effect;
// n and f must differ.
void Matrix4D::set_orthogonal_rh(float w, float h, float n, float f) {
  load_zero();
  m[0] = ORTHO_SCALE / w;
  m[5] = ORTHO_SCALE / h;
  m[15] = 1;
  m[10] = 1 / (n - f);
  m[14] = n / (n - f);
}

void Matrix4D::set_orthogonal_lh(float w, float h, float n, float f) {
  load_zero();
  m[0] = ORTHO_SCALE / w;
  m[5] = ORTHO_SCALE / h;
  m[15] = 1;
  m[10] = LH_DEPTH_SIGN / (n - f);
  m[14] = n / (n - f);
}

void Matrix4D::set_orthogonal_lh_for_linear_z(float w, float h, float n, float f) {
  load_zero();
  m[0] = ORTHO_SCALE / w;
  m[5] = ORTHO_SCALE / h;
  m[15] = 1;
  const float r = 1 / (f - n);
  m[10] = r / f;
  m[14] = -(r * n) / f;
}

void Matrix4D::set_orthogonal_rh_for_linear_z(float, float, float, float) {
  load_zero();
}

namespace {
// The sine is the divisor, so the angle must not be a multiple of pi.
float cotangent(float a) {
  float s, c;
  sincosf(a, &s, &c);
  return c / s;
}
}  // namespace

// Maps z = -n to depth 0 and z = -f to 1. With n 1 and f 5, m[10] and m[14] are both -1.25; z = -5
// gives 6.25 - 1.25 = 5, and dividing by w = 5 gives 1.
void Matrix4D::set_perspective_rh(float fov, float aspect, float n, float f) {
  load_zero();
  const float s = cotangent(fov * FOV_FACTOR_A * FOV_FACTOR_B);
  m[0] = s / aspect;
  m[5] = s;
  m[10] = f / (n - f);
  m[11] = -1;
  m[14] = m[10] * n;
}

// The mirror case of set_perspective_rh: the view looks down +z, so w is z itself and the signs of
// m[10] and m[11] flip.
void Matrix4D::set_perspective_lh(float fov, float aspect, float n, float f) {
  load_zero();
  const float s = cotangent(fov * FOV_FACTOR_A * FOV_FACTOR_B);
  m[0] = s / aspect;
  m[5] = s;
  m[10] = f / (f - n);
  m[11] = 1;
  m[14] = -m[10] * n;
}

// Before the division, z runs linearly from 0 at n to 1 at f. w is still the view depth, so
// dividing by it bends that line unless a shader multiplies z by w first.
void Matrix4D::set_perspective_lh_for_linear_z(float fov, float aspect, float n, float f) {
  load_zero();
  const float s = cotangent(fov * FOV_FACTOR_A);
  m[0] = s / aspect;
  m[5] = s;
  m[10] = 1 / (f - n);
  m[14] = -m[10] * n;
  m[11] = 1;
}

void Matrix4D::set_perspective_rh_for_linear_z(float, float, float, float) {
  load_zero();
}

namespace {
// Expects z to be unit length and up not parallel to it, or the cross product has no direction to
// normalize. y needs no normalizing, being the product of two perpendicular unit vectors. The axes
// are stored as rows, which inverts the camera's rotation, and the last column moves eye to the
// origin.
void look_at_axes(Matrix4D& r, const Vector3D& eye, const Vector3D& up, const Vector3D& z) {
  const Vector3D x = (up * z).normalized();
  const Vector3D y = z * x;
  r.set(x.x, y.x, z.x, 0, x.y, y.y, z.y, 0, x.z, y.z, z.z, 0, -x.dot(eye), -y.dot(eye), -z.dot(eye),
        1);
}
}  // namespace

// z points from the target back to the eye, so the target ends up on the negative z axis; the
// left-handed version reverses this.
void Matrix4D::set_look_at_pos_rh(const Vector3D& eye, const Vector3D& target, const Vector3D& up) {
  look_at_axes(*this, eye, up, (eye - target).normalized());
}

void Matrix4D::set_look_at_pos_lh(const Vector3D& eye, const Vector3D& target, const Vector3D& up) {
  look_at_axes(*this, eye, up, (target - eye).normalized());
}

// dir may have any length but zero, since the difference from eye is normalized later.
void Matrix4D::set_look_at_dir_rh(const Vector3D& eye, const Vector3D& dir, const Vector3D& up) {
  set_look_at_pos_rh(eye, eye + dir, up);
}

void Matrix4D::set_look_at_dir_lh(const Vector3D& eye, const Vector3D& dir, const Vector3D& up) {
  set_look_at_pos_lh(eye, eye + dir, up);
}

// Turns the model to the camera about the world's y axis only. A given inverse_view is used as it
// is, so it must already have the upright column applied below. model must not be this matrix,
// because its position is read after this one is overwritten.
void Matrix4D::set_cylindrical_billboard(const Matrix4D& view, const Matrix4D& model,
                                         const Matrix4D* inverse_view) {
  if (inverse_view) {
    *this = *inverse_view;
  } else {
    *this = view;
    // Makes the view map world up onto view up, so the inverse keeps the billboard's y axis
    // vertical however the camera tilts.
    m[4] = 0, m[5] = 1, m[6] = 0, m[7] = 0;
    set_as_inverse();
  }
  std::memcpy(m + 12, model.m + 12, 4 * sizeof(float));
}

// Copies the camera's full orientation, so the model faces it in every direction. Neither view nor
// model may be this matrix, as both can be read after the overwrite.
void Matrix4D::set_spherical_billboard(const Matrix4D& view, const Matrix4D& model,
                                       const Matrix4D* inverse_view, const Vector3D* scale) {
  if (inverse_view) {
    *this = *inverse_view;
  } else {
    *this = view;
    set_as_inverse();
  }
  std::memcpy(m + 12, model.m + 12, 4 * sizeof(float));
  if (!scale) return;
  const Vector4D p = view * Vector4D(model.m[12], model.m[13], model.m[14], model.m[15]);
  // Scaling by the distance from the camera offsets perspective shrinking, so the apparent size
  // stays about constant: scale 0.1 at distance 20 gives a factor of 2. The position column is
  // left out of the scaling.
  const float d = Vector3D(p.x, p.y, p.z).length();
  const float f[3] = {scale->x * d, scale->y * d, scale->z * d};
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 4; ++r) m[4 * c + r] *= f[c];
  }
}

// Moves along the matrix's own axes: after a scale by 2, translate(1, 0, 0) shifts the position by
// 2. Row 3 is not updated, so this suits matrices whose bottom row is 0, 0, 0, 1.
void Matrix4D::translate(float x, float y, float z) {
  for (int r = 0; r < 3; ++r) m[12 + r] += x * m[r] + y * m[4 + r] + z * m[8 + r];
}

void Matrix4D::scale(float x, float y, float z) {
  for (int r = 0; r < 4; ++r) {
    m[r] *= x;
    m[4 + r] *= y;
    m[8 + r] *= z;
  }
}

namespace {
// Columns a and b become c*a + s*b and c*b - s*a.
void turn_columns(float* m, int a, int b, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  for (int r = 0; r < 4; ++r) {
    // Both old values are needed for both results, so they are read before either column is
    // written.
    const float va = m[4 * a + r], vb = m[4 * b + r];
    m[4 * a + r] = c * va + s * vb;
    m[4 * b + r] = c * vb - s * va;
  }
}
}  // namespace

void Matrix4D::rotate_x(float a) {
  turn_columns(m, 1, 2, a);
}
// The column order is 2, 0 to keep the cyclic order; swapping the two would reverse the direction
// of the turn.
void Matrix4D::rotate_y(float a) {
  turn_columns(m, 2, 0, a);
}
void Matrix4D::rotate_z(float a) {
  turn_columns(m, 0, 1, a);
}

// The order matters: the z turn is appended last and so reaches a vector first, then y, then x.
void Matrix4D::rotate_euler(float ax, float ay, float az) {
  rotate_x(ax);
  rotate_y(ay);
  rotate_z(az);
}

void Matrix4D::rotate(const Quaternion& q) {
  Matrix4D r;
  r.load_rotate(q);
  mul(r);
}

void Matrix4D::rotate(const Vector3D& axis, float angle) {
  Matrix4D r;
  r.load_rotate(axis, angle);
  mul(r);
}

void Matrix4D::rotate(const Rotation3D& rotation) {
  rotate(rotation.axis, rotation.angle);
}

Matrix4D& Matrix4D::translate_neg(const Vector3D&) {
  return *this;
}

void Matrix4D::transform(Vector3D& v) const {
  // The cast selects the const overload that returns a vector; without it the call would resolve
  // to this void method again.
  v = transform(static_cast<const Vector3D&>(v));
}

void Matrix4D::transform(Vector4D& v) const {
  v = *this * v;
}

Vector3D Matrix4D::operator*(const Vector3D& v) const {
  return transform(v);
}

Vector4D Matrix4D::operator*(const Vector4D& v) const {
  return {m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12] * v.w,
          m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13] * v.w,
          m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14] * v.w,
          m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15] * v.w};
}

void Matrix4D::transform_no_translation(Vector3D& v) const {
  v = transform_normal(v);
}

// Leaves out the translation, as suits directions. The result is not renormalized, and surface
// normals stay perpendicular only under rotation and uniform scale.
Vector3D Matrix4D::transform_normal(const Vector3D& v) const {
  return {m[0] * v.x + m[4] * v.y + m[8] * v.z, m[1] * v.x + m[5] * v.y + m[9] * v.z,
          m[2] * v.x + m[6] * v.y + m[10] * v.z};
}

Vector3D Matrix4D::transform_and_project(const Vector3D& v) const {
  // w must not be zero. With a matrix from set_perspective_lh it equals v.z, so a point at depth 4
  // is scaled by a quarter.
  const float w = m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15];
  return transform(v) * (1.0f / w);
}

// Runs Gram-Schmidt over the rows of the upper 3x3, which must be linearly independent or a length
// of zero is divided by. The rows can be rebuilt from the results: row 1 is q0 * (U.x * D.x) + q1
// * D.y. Only the nine rotation entries of Q are written, so the caller supplies the rest.
void Matrix4D::QDUDecomposition(Matrix4D& Q, Vector3D& D, Vector3D& U) const {
  const Vector3D a0(m[0], m[4], m[8]), a1(m[1], m[5], m[9]), a2(m[2], m[6], m[10]);
  Vector3D q0 = a0 * (1.0f / a0.length());
  Vector3D q1 = a1 - q0 * q0.dot(a1);
  q1 = q1 * (1.0f / q1.length());
  Vector3D q2 = a2 - q0 * q0.dot(a2) - q1 * q1.dot(a2);
  q2 = q2 * (1.0f / q2.length());
  // A negative determinant (a reflection) flips all three.
  if (q0.dot(q1 * q2) < 0.0f) {
    q0 = -q0;
    q1 = -q1;
    q2 = -q2;
  }
  Q.m[0] = q0.x, Q.m[4] = q0.y, Q.m[8] = q0.z;
  Q.m[1] = q1.x, Q.m[5] = q1.y, Q.m[9] = q1.z;
  Q.m[2] = q2.x, Q.m[6] = q2.y, Q.m[10] = q2.z;
  // After a flip these products are negative, so a reflection shows in the signs of D while Q
  // stays a pure rotation. The ratios in U are unaffected, as both signs cancel.
  D.set(q0.dot(a0), q1.dot(a1), q2.dot(a2));
  U.set(q0.dot(a1) / D.x, q0.dot(a2) / D.x, q1.dot(a2) / D.y);
}
