/*
 * Packs separate vertex streams into interleaved records and hands them to the renderer's buffers.
 * Creation picks a format if none is given, fills fresh zeroed memory, derives tangent frames from
 * the triangles where the layout has them, and then initialises a new buffer. An update writes
 * over the locked contents of an existing buffer, in that buffer's own format, so what it skips
 * keeps its old bytes instead of being zero. Both paths take their offsets from VertexLayout,
 * where a negative offset means the field is skipped.
 */
#include "core_engine/graphics/engine3d/buffers/vertex_buffer_builder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core_engine/graphics/engine3d/buffers/vertex_builder_constants.h"
#include "core_engine/graphics/engine3d/buffers/vertex_layout.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/graphics/engine3d/resources/stream_info.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/misc/logging/logger.h"

namespace {

constexpr const char* kUpdateModule = "VertexBufferBuilder::update_vertex_buffer";

// A null accessor counts as 0 elements, so a test such as `i < count_of(s)` also guards the
// dereference behind it.
template <typename S>
size_t count_of(const PolyArrayAccessor<S>& a) {
  return a ? a->size() : 0;
}

// Copies with memcpy, so `at` needs no alignment. The argument's type decides how many bytes are
// written.
template <typename T>
void put(uint8_t* at, const T& value) {
  std::memcpy(at, &value, sizeof(T));
}

// Goes through a float array so that exactly 12 bytes reach the vertex, however Vector3D is laid
// out.
void put_vector(uint8_t* at, const Vector3D& v) {
  const float f[3] = {v.x, v.y, v.z};
  std::memcpy(at, f, sizeof f);
}

void put_color(uint8_t* at, const VertexStreamSet& s, size_t i) {
  if (i < count_of(s.colors)) {
    const RGBA_Color& c = (*s.colors)[i];
    const uint8_t bytes[4] = {c.blue, c.green, c.red, c.alpha};
    std::memcpy(at, bytes, 4);
  } else {
    put(at, kDefaultVertexColor);
  }
}

// Bone bytes and weights of one record; influences past `count` (at most
// four) stay zero.
void put_skin(uint8_t* vertex, const VertexLayout& l, const SkinWeights& w) {
  const uint32_t count = std::min(w.count, kMaxSkinInfluences);
  float weights[4] = {};
  for (uint32_t k = 0; k < count; ++k) {
    // Only the low byte of a bone index is kept: 300 would be stored as 44, so indices have to
    // stay below 256.
    vertex[l.bones + k] = static_cast<uint8_t>(w.bone[k] & 0xFF);
    // The fourth weight is derived as what the first three leave of 1: 0.5, 0.25 and 0.125 give
    // 0.125. With fewer influences the weights are copied as they are, without normalising.
    weights[k] = k < 3 ? w.weight[k] : 1.0f - w.weight[0] - w.weight[1] - w.weight[2];
  }
  std::memcpy(vertex + l.weights, weights, sizeof weights);
}

Vector3D vector_at(const PolyArrayAccessor<Vector3Stream>& s, size_t i) {
  return i < count_of(s) ? (*s)[i] : Vector3D();
}

Vector3D cross(const Vector3D& a, const Vector3D& b) {
  return Vector3D(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

float dot(const Vector3D& a, const Vector3D& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vector3D unit(const Vector3D& v) {
  const float length = std::sqrt(dot(v, v));
  return v * (1.0f / (length + kTangentEpsilon));
}

// Tangent frames of format 4 from the index list read as triangles. A
// triangle that names a vertex without a position, normal or first texture
// coordinate, or whose texture determinant is 0, adds nothing.
void write_tangents(uint8_t* out, size_t n, const VertexLayout& l, const VertexStreamSet& s) {
  std::vector<Vector3D> b_sum(n), t_sum(n);
  // n is the position count, so an index below this limit is valid in positions, normals and
  // texture coordinates alike. A missing stream makes the limit 0, and every triangle is then
  // skipped before that stream is dereferenced.
  const size_t limit = std::min({n, count_of(s.normals), count_of(s.texcoords0)});
  // The division drops an incomplete last triangle: 7 indices give 2 triangles.
  const size_t triangles = count_of(s.indices) / 3;
  for (size_t t = 0; t < triangles; ++t) {
    const uint16_t i0 = (*s.indices)[3 * t];
    const uint16_t i1 = (*s.indices)[3 * t + 1];
    const uint16_t i2 = (*s.indices)[3 * t + 2];
    if (i0 >= limit || i1 >= limit || i2 >= limit) continue;
    const Vector3D& p0 = (*s.positions)[i0];
    const Vector3D e1 = (*s.positions)[i1] - p0;
    const Vector3D e2 = (*s.positions)[i2] - p0;
    const Vector2D& uv0 = (*s.texcoords0)[i0];
    const float s1 = (*s.texcoords0)[i1].x - uv0.x, t1 = (*s.texcoords0)[i1].y - uv0.y;
    const float s2 = (*s.texcoords0)[i2].x - uv0.x, t2 = (*s.texcoords0)[i2].y - uv0.y;
    const float det = s1 * t2 - t1 * s2;
    if (det == 0.0f) continue;
    const float r = 1.0f / det;
    // Solves the edges for the directions in which the texture coordinates grow: b follows the
    // second coordinate, tangent the first. With e1 = (1,0,0), e2 = (0,1,0) and texture steps
    // (1,0) and (0,1), det is 1, b is (0,1,0) and tangent is (1,0,0).
    const Vector3D b = (e2 * s1 - e1 * s2) * r;
    const Vector3D tangent = (e1 * t2 - e2 * t1) * r;
    // The sums stay unnormalised until all triangles are in, so a shared vertex blends the
    // directions of each triangle that uses it.
    for (uint16_t i : {i0, i1, i2}) {
      b_sum[i] = b_sum[i] + b;
      t_sum[i] = t_sum[i] + tangent;
    }
  }
  for (size_t i = 0; i < n; ++i) {
    const Vector3D b = unit(b_sum[i]);
    const Vector3D t = unit(t_sum[i]);
    const float side = dot(cross(vector_at(s.normals, i), b), t) > kHandednessThreshold
                           ? kHandednessFlipped
                           : kHandednessDefault;
    uint8_t* vertex = out + i * l.stride;
    put_vector(vertex + l.tangent, b);
    put(vertex + l.tangent + 12, side);
  }
}

}  // namespace

uint32_t VertexBufferBuilder::get_vertex_format(const VertexStreamSet& s) {
  const bool has_a = count_of(s.aux_a) != 0;
  // Skin is tested first because it decides the format whatever other streams exist.
  if (count_of(s.skin) != 0) return 5;
  if (count_of(s.normals) != 0) {
    return has_a || count_of(s.texcoords1) != 0 || count_of(s.colors) != 0 ? 4 : 2;
  }
  return has_a ? 4 : 1;
}

std::unique_ptr<uint8_t[]> VertexBufferBuilder::interleave(const VertexStreamSet& s,
                                                           uint32_t& format) const {
  // `format` is passed by reference, so the caller learns which format was chosen for 0.
  if (format == 0) format = get_vertex_format(s);
  const VertexLayout l = VertexLayout::of_format(format);
  if (l.stride == 0) return nullptr;
  const size_t n = count_of(s.positions);
  const size_t bytes = n * l.stride;
  // make_unique zeroes the array, which is what gives fields without stream data their zero
  // default; the loop below simply skips them.
  auto out = std::make_unique<uint8_t[]>(bytes ? bytes : 1);
  const size_t normals = count_of(s.normals);
  const size_t uv0 = count_of(s.texcoords0), uv1 = count_of(s.texcoords1);
  const size_t skins = count_of(s.skin);
  const size_t parts = s.body_parts ? s.body_parts->size() : 0;
  for (size_t i = 0; i < n; ++i) {
    uint8_t* vertex = out.get() + i * l.stride;
    put_vector(vertex, (*s.positions)[i]);
    if (l.normal >= 0 && i < normals) put_vector(vertex + l.normal, (*s.normals)[i]);
    if (l.texcoord0 >= 0 && i < uv0) put(vertex + l.texcoord0, (*s.texcoords0)[i]);
    if (l.texcoord1 >= 0 && i < uv1) put(vertex + l.texcoord1, (*s.texcoords1)[i]);
    if (l.weights >= 0 && i < skins) {
      put_skin(vertex, l, (*s.skin)[i]);
      if (i < parts) put(vertex + l.body_part, (*s.body_parts)[i]);
    }
    if (l.color >= 0) put_color(vertex + l.color, s, i);
  }
  if (l.tangent >= 0) write_tangents(out.get(), n, l, s);
  return out;
}

CountedPtr<VertexBuffer> VertexBufferBuilder::create_vertex_buffer(
    const VertexStreamSet& s, bool dynamic, uint32_t format,
    std::unique_ptr<uint8_t[]>* interleaved, uint8_t flag) const {
  Renderizer* renderer = Renderizer::get_instance();
  std::unique_ptr<uint8_t[]> bytes = interleave(s, format);
  if (!bytes || !renderer) return {};
  // Must come after interleave, which has replaced a format of 0 by the real one.
  const StreamInfo info(format, static_cast<uint32_t>(count_of(s.positions)), dynamic ? 1 : 0);
  CountedPtr<VertexBuffer> buffer = renderer->create_vertex_buffer();
  const bool made = buffer && buffer->init(info, bytes.get(), flag);
  // The bytes move out only after init has read them. The caller receives them even if init
  // refused the data, but not on the early return above.
  if (interleaved) *interleaved = std::move(bytes);
  return made ? buffer : CountedPtr<VertexBuffer>();
}

bool VertexBufferBuilder::update_vertex_buffer(VertexBuffer& buffer,
                                               const VertexStreamSet& s) const {
  const StreamInfo desc = buffer.get_desc();
  const size_t n = count_of(s.positions);
  // The loop below writes one record per position into the locked range, so the counts have to
  // match exactly; this method never resizes the buffer.
  if (desc.vertex_count != n) {
    log_message("vertex buffer count != polyarray vertex count", kUpdateModule, Logger::WARNING,
                __FILE__, __LINE__);
    return false;
  }
  if (desc.kind == 0) {
    log_message("vertex buffer format != polyarray vertex format", kUpdateModule, Logger::WARNING,
                __FILE__, __LINE__);
    return false;
  }
  const VertexLayout l = VertexLayout::of_format(desc.kind);
  // A buffer whose vertices are not this layout's size has no room for it.
  if (l.stride == 0 || desc.element_size != l.stride) return false;
  auto* out = static_cast<uint8_t*>(buffer.lock(0, static_cast<uint32_t>(n * l.stride), 0));
  if (!out) return false;
  const size_t normals = count_of(s.normals), aux = count_of(s.aux_a);
  const size_t uv0 = count_of(s.texcoords0), uv1 = count_of(s.texcoords1);
  const size_t skins = count_of(s.skin);
  for (size_t i = 0; i < n; ++i) {
    uint8_t* vertex = out + i * l.stride;
    put_vector(vertex, (*s.positions)[i]);
    // Once a normal stream exists, vertices past its end get the default vector. Texture
    // coordinates past the end of their streams keep their old values.
    if (l.normal >= 0 && normals != 0) put_vector(vertex + l.normal, vector_at(s.normals, i));
    if (l.tangent >= 0 && aux != 0) {
      put_vector(vertex + l.tangent, vector_at(s.aux_a, i));
      put(vertex + l.tangent + 12, 0.0f);
    }
    if (l.texcoord0 >= 0 && i < uv0) put(vertex + l.texcoord0, (*s.texcoords0)[i]);
    if (l.texcoord1 >= 0 && i < uv1) put(vertex + l.texcoord1, (*s.texcoords1)[i]);
    if (l.weights >= 0 && skins != 0) {
      // The locked memory holds the previous influences, and put_skin writes only the bone bytes
      // in use, so all are cleared first. Clearing starts at the bones, which leaves the body-part
      // value before them intact.
      std::memset(vertex + l.bones, 0, l.stride - l.bones);
      if (i < skins) put_skin(vertex, l, (*s.skin)[i]);
    }
    if (l.color >= 0) put_color(vertex + l.color, s, i);
  }
  buffer.unlock();
  return true;
}

CountedPtr<IndexBuffer> VertexBufferBuilder::create_index_buffer(const IndexStream* indices) const {
  Renderizer* renderer = Renderizer::get_instance();
  if (!renderer || !indices || indices->empty()) return {};
  CountedPtr<IndexBuffer> buffer = renderer->create_index_buffer();
  IndexBufferDesc desc;
  desc.usage = 0;
  desc.index_count = static_cast<uint32_t>(indices->size());
  // Bytes per index, matching the 16-bit elements of the stream whose data is passed to init.
  desc.index_size = 2;
  if (!buffer || !buffer->init(desc, indices->data())) return {};
  return buffer;
}
