#include "core_engine/graphics/engine3d/renderizer/skinner/cpu_skinner.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/poly_array.h"
#include "core_engine/graphics/engine3d/mesh/skeleton.h"
#include "core_engine/graphics/engine3d/mesh/skin_weights.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/engine3d/renderizer/geometry_chunk.h"
#include "core_engine/graphics/engine3d/renderizer/i_material.h"
#include "core_engine/graphics/engine3d/renderizer/i_shader.h"
#include "core_engine/graphics/engine3d/renderizer/render_list.h"
#include "core_engine/graphics/engine3d/renderizer/render_operation.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/graphics/engine3d/renderizer/skinner/bone_index_table.h"
#include "core_engine/graphics/engine3d/renderizer/skinner/skinning_constants.h"
#include "core_engine/graphics/engine3d/resources/vertex_buffer.h"
#include "core_engine/graphics/engine3d/shader_system/float_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/material_parameter.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/timers/cycle_debugger.h"

namespace {

constexpr const char* kModule = "Mesh Process Skeleton";

// The top three rows of a bone matrix: p becomes rows . (p, 1).
struct Rows {
  float m[12];
};

constexpr Rows kIdentityRows = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}};

CycleDebugger& probe() {
  static CycleDebugger debugger("skeleton");
  return debugger;
}

class TimingSection {
 public:
  TimingSection() { probe().begin(); }
  ~TimingSection() { probe().end(); }
  TimingSection(const TimingSection&) = delete;
  TimingSection& operator=(const TimingSection&) = delete;
};

// The skinned vertices of the last call, with the words every call leaves
// alone already set. It lives for the process.
uint8_t* scratch_vertices() {
  static const std::unique_ptr<uint8_t[]> scratch = [] {
    auto bytes = std::make_unique<uint8_t[]>(size_t{kSkinScratchVertices} * kSkinVertexBytes);
    std::memset(bytes.get(), 0, size_t{kSkinScratchVertices} * kSkinVertexBytes);
    const uint32_t all_ones = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < kSkinScratchVertices; ++i) {
      std::memcpy(bytes.get() + size_t{i} * kSkinVertexBytes + 24, &all_ones, 4);
    }
    return bytes;
  }();
  return scratch.get();
}

// Bone matrices of a skeleton; an index past them (mesh data) counts as the
// identity.
class BoneRows {
 public:
  BoneRows(const Skeleton& skeleton, const BoneIndexTable* palette)
      : matrices(skeleton.get_skin_matrix_list().data()),
        matrix_count(skeleton.get_skin_matrix_list().size()),
        table(palette ? palette->bytes.data() : nullptr),
        table_size(palette ? palette->bytes.size() : 0),
        has_table(palette != nullptr) {}
  // Kept as plain pointers and sizes: stores into the skinned vertices would
  // otherwise make the compiler reload the containers for every vertex.
  const float* get(uint32_t vertex_index) const {
    return has_table ? get_as<true>(vertex_index) : get_as<false>(vertex_index);
  }
  bool has_palette() const { return has_table; }
  // With the palette test decided outside the vertex loop.
  template <bool kPalette>
  const float* get_as(uint32_t vertex_index) const {
    uint32_t bone = vertex_index;
    if (kPalette) {
      if (vertex_index >= table_size) return kIdentityRows.m;
      bone = table[vertex_index];
    }
    return bone < matrix_count ? matrices[bone].m : kIdentityRows.m;
  }

 private:
  const Matrix4D* matrices;
  size_t matrix_count;
  const uint8_t* table;
  size_t table_size;
  bool has_table;
};

void set_rows(Rows& out, const float* rows, float w) {
  for (int i = 0; i < 12; ++i) out.m[i] = w * rows[i];
}
void add_rows(Rows& out, const float* rows, float w) {
  for (int i = 0; i < 12; ++i) out.m[i] += w * rows[i];
}

void transform_point(const Rows& r, const float* p, float* out) {
  for (int row = 0; row < 3; ++row) {
    const float* m = r.m + row * 4;
    out[row] = m[0] * p[0] + m[1] * p[1] + m[2] * p[2] + m[3];
  }
}
void transform_normal(const Rows& r, const float* n, float* out) {
  for (int row = 0; row < 3; ++row) {
    const float* m = r.m + row * 4;
    out[row] = m[0] * n[0] + m[1] * n[1] + m[2] * n[2];
  }
}

// Truncated toward zero, AND 3; 0 for values no int holds.
uint32_t atlas_cell(float value) {
  if (!(value > -2147483648.0f && value < 2147483648.0f)) return 0;
  return static_cast<uint32_t>(static_cast<int32_t>(value)) & 3u;
}

uint32_t float_cell(IMaterial& material, int32_t index) {
  FloatMaterialParameter* p = MaterialParameter::as_kind0(material.get_parameter(index));
  return p ? atlas_cell(p->get_value()) : 0;
}

// Moves the skinned texture coordinates of each operation with a face atlas
// into the cells its "EyeID" and "FaceID" select.
void apply_face_atlas(const RenderList& list, uint8_t* skinned, uint32_t n) {
  for (const auto& op : list.operations) {
    if (!op || !op->material) continue;
    CountedPtr<IShader> shader = op->material->get_shader();
    if (!shader) continue;
    const int32_t eye_index = shader->find_material_parameter("EyeID");
    const int32_t face_index = shader->find_material_parameter("FaceID");
    if (eye_index < 0 || face_index < 0) continue;
    const uint32_t eye = float_cell(*op->material, eye_index);
    const uint32_t face = float_cell(*op->material, face_index);
    const uint64_t first = op->base_vertex_index;
    const uint64_t end = std::min<uint64_t>(first + op->vertex_count, n);
    for (uint64_t v = first; v < end; ++v) {
      uint8_t* vertex = skinned + v * kSkinVertexBytes;
      float uv[2];
      std::memcpy(uv, vertex + 28, sizeof(uv));
      if (uv[0] > 1.0f) {
        uv[0] += kFaceAtlasOffsetU[eye];
        uv[1] += kFaceAtlasOffsetV[eye];
      } else if (uv[0] < 0.0f) {
        uv[0] += kFaceAtlasOffsetU[face];
        uv[1] += kFaceAtlasOffsetV[face];
      } else {
        continue;
      }
      std::memcpy(vertex + 28, uv, sizeof(uv));
    }
  }
}

// Adds `w` times the bone's three rows to the blend, lane by lane as the
// scalar sum m[e] += w * rows[e].
[[gnu::always_inline]] inline void add_weighted(__m128& r0, __m128& r1, __m128& r2,
                                                const float* rows, float w) {
  const __m128 weight = _mm_set1_ps(w);
  r0 = _mm_add_ps(r0, _mm_mul_ps(weight, _mm_loadu_ps(rows)));
  r1 = _mm_add_ps(r1, _mm_mul_ps(weight, _mm_loadu_ps(rows + 4)));
  r2 = _mm_add_ps(r2, _mm_mul_ps(weight, _mm_loadu_ps(rows + 8)));
}

// The blend of up to four bones applied to the position and normal, kept in
// SSE registers (the compiler spilled the twelve-float blend to the stack
// for every vertex). Each lane does the scalar operations in the scalar
// order, so results are the same to the bit.
template <bool kPalette>
[[gnu::always_inline]] inline void skin_one(const BoneRows& bones, const uint8_t* in,
                                            uint8_t* out) {
  float weights[4];
  uint32_t words[5];
  uint8_t index[4];
  std::memcpy(words, in + 24, 20);
  std::memcpy(index, in + 44, 4);
  std::memcpy(weights, in + 48, 16);
  const float* first = bones.template get_as<kPalette>(index[0]);
  __m128 r0 = _mm_loadu_ps(first);
  __m128 r1 = _mm_loadu_ps(first + 4);
  __m128 r2 = _mm_loadu_ps(first + 8);
  if (!(weights[0] > kSkinFullWeight)) {
    const __m128 weight = _mm_set1_ps(weights[0]);
    r0 = _mm_mul_ps(weight, r0);
    r1 = _mm_mul_ps(weight, r1);
    r2 = _mm_mul_ps(weight, r2);
    // Unrolled: a loop that may stop early is not unrolled by the compiler.
    if (weights[1] > kSkinMinimumWeight) {
      add_weighted(r0, r1, r2, bones.template get_as<kPalette>(index[1]), weights[1]);
      if (weights[2] > kSkinMinimumWeight) {
        add_weighted(r0, r1, r2, bones.template get_as<kPalette>(index[2]), weights[2]);
        if (weights[3] > kSkinMinimumWeight) {
          add_weighted(r0, r1, r2, bones.template get_as<kPalette>(index[3]), weights[3]);
        }
      }
    }
  }
  // Columns of the blend: each output lane sums its row left to right.
  __m128 c3 = _mm_setzero_ps();
  _MM_TRANSPOSE4_PS(r0, r1, r2, c3);
  const __m128 v0 = _mm_loadu_ps(reinterpret_cast<const float*>(in));       // p0 p1 p2 n0
  const __m128 v1 = _mm_loadu_ps(reinterpret_cast<const float*>(in + 16));  // n1 n2 . .
  __m128 position = _mm_add_ps(_mm_mul_ps(r0, _mm_shuffle_ps(v0, v0, _MM_SHUFFLE(0, 0, 0, 0))),
                               _mm_mul_ps(r1, _mm_shuffle_ps(v0, v0, _MM_SHUFFLE(1, 1, 1, 1))));
  position = _mm_add_ps(position, _mm_mul_ps(r2, _mm_shuffle_ps(v0, v0, _MM_SHUFFLE(2, 2, 2, 2))));
  position = _mm_add_ps(position, c3);
  __m128 normal = _mm_add_ps(_mm_mul_ps(r0, _mm_shuffle_ps(v0, v0, _MM_SHUFFLE(3, 3, 3, 3))),
                             _mm_mul_ps(r1, _mm_shuffle_ps(v1, v1, _MM_SHUFFLE(0, 0, 0, 0))));
  normal = _mm_add_ps(normal, _mm_mul_ps(r2, _mm_shuffle_ps(v1, v1, _MM_SHUFFLE(1, 1, 1, 1))));
  // The whole vertex, the words no call changes included, stored at once in
  // order: `out` may be mapped buffer memory.
  const __m128 z_x = _mm_shuffle_ps(position, normal, _MM_SHUFFLE(0, 0, 2, 2));
  const __m128 chunk0 = _mm_shuffle_ps(position, z_x, _MM_SHUFFLE(2, 0, 1, 0));
  const __m128 tail = _mm_castsi128_ps(_mm_setr_epi32(0, 0, -1, static_cast<int32_t>(words[0])));
  const __m128 chunk1 = _mm_shuffle_ps(normal, tail, _MM_SHUFFLE(3, 2, 2, 1));
  const __m128i chunk2 =
      _mm_setr_epi32(static_cast<int32_t>(words[1]), static_cast<int32_t>(words[4]),
                     static_cast<int32_t>(words[3]), 0);
  const __m128i chunk3 = _mm_setr_epi32(0, 0, 0, static_cast<int32_t>(words[4]));
  _mm_storeu_ps(reinterpret_cast<float*>(out), chunk0);
  _mm_storeu_ps(reinterpret_cast<float*>(out + 16), chunk1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), chunk2);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 48), chunk3);
}

// Skins `n` vertices of `in` into `out`; one loop for both destinations so
// that the per-vertex work is inlined into it.
template <bool kPalette>
void skin_range_as(const BoneRows& table, const uint8_t* in, uint8_t* out, uint32_t n) {
  // A local copy: the compiler keeps it in registers across the stores.
  const BoneRows bones = table;
  for (uint32_t i = 0; i < n; ++i) {
    skin_one<kPalette>(bones, in + size_t{i} * kSkinVertexBytes,
                       out + size_t{i} * kSkinVertexBytes);
  }
}

void skin_range(const BoneRows& bones, const uint8_t* in, uint8_t* out, uint32_t n) {
  if (bones.has_palette()) {
    skin_range_as<true>(bones, in, out, n);
  } else {
    skin_range_as<false>(bones, in, out, n);
  }
}

}  // namespace

bool CpuSkinner::skin_vertices(Mesh& mesh, const Skeleton* skeleton, GeometryChunk& chunk,
                               const RenderOperation* operation) {
  if (!skeleton || skeleton->get_skin_matrix_list().empty()) return false;
  TimingSection timing;
  CountedPtr<RenderList> list(mesh.get_renderable(0));
  if (!list) return false;
  const uint32_t n = chunk.vertex_count;
  // One skin_offset and one draw per chunk: a larger chunk cannot be skinned
  // in parts, so it is not skinned at all.
  if (n > kSkinScratchVertices) {
    if (reported_large.insert(mesh.get_name()).second) {
      log_message(
          "Mesh " + mesh.get_name() + " has more than 32768 vertices, not skinned on the CPU\n",
          kModule, Logger::WARNING, __FILE__, __LINE__);
    }
    return false;
  }
  Renderizer* renderer = Renderizer::get_instance();
  if (!renderer) return false;
  CountedPtr<VertexBuffer> buffer = renderer->get_skinning_buffer(n);
  if (!buffer || n == 0 || !chunk.cpu_vertices) return false;

  const RenderOperation* first_op = list->operations.empty() ? nullptr : list->operations[0].get();
  const auto* palette =
      first_op ? dynamic_cast<const BoneIndexTable*>(first_op->bone_palette.get()) : nullptr;
  const BoneRows bones(*skeleton, palette);
  const uint8_t* cpu = chunk.cpu_vertices.get();
  // The face atlas reads the skinned vertices back: mapped memory may not
  // allow that, so it works on the scratch array.
  const bool face_atlas = renderer->is_minimal_mode() && operation && operation->owner_list;
  uint32_t first = 0;
  uint8_t* target = nullptr;
  if (!face_atlas && buffer->get_desc().element_size == kSkinVertexBytes) {
    target = static_cast<uint8_t*>(buffer->begin_append(n, first));
  }
  if (target) {
    skin_range(bones, cpu, target, n);
    buffer->end_append();
    chunk.skin_offset = first;
    mesh.skinning_dirty = 0;
    return true;
  }
  uint8_t* skinned = scratch_vertices();
  skin_range(bones, cpu, skinned, n);
  if (face_atlas) apply_face_atlas(*operation->owner_list, skinned, n);
  if (!buffer->append(skinned, n, first)) return false;
  chunk.skin_offset = first;
  mesh.skinning_dirty = 0;
  return true;
}

void CpuSkinner::process_skeleton(Mesh& mesh) {
  const Skeleton* skeleton = mesh.get_skeleton();
  if (!skeleton) return;
  TimingSection timing;
  const BoneRows bones(*skeleton, nullptr);
  for (uint32_t s = 0; s < mesh.get_surface_count(); ++s) {
    Surface* surface = mesh.get_surface(s);
    if (!surface || !surface->visible) continue;
    for (uint32_t level = 0; level < surface->get_lod_count(); ++level) {
      PolyArray* part = surface->get_polyarray(static_cast<int32_t>(level));
      if (!part) continue;
      auto position_access = part->positions();
      auto& positions = *position_access.operator->();
      const size_t n = positions.size();
      if (n == 0) continue;
      auto weight_access = part->skin_weights();
      const auto& weights = *weight_access.operator->();
      if (weights.size() != n) {
        log_message("Invalid weight list in mesh " + mesh.get_name() + "\n", kModule,
                    Logger::ERROR_SEVERE, __FILE__, __LINE__);
        continue;
      }
      auto normal_access = part->normals();
      auto& normals = *normal_access.operator->();
      const bool with_normals = normals.size() == n;
      for (size_t v = 0; v < n; ++v) {
        const SkinWeights& w = weights[v];
        const uint32_t count = std::min<uint32_t>(w.count, 4);
        if (count == 0) continue;
        Rows m;
        if (count == 1) {
          std::memcpy(m.m, bones.get(w.bone[0]), sizeof(m.m));
        } else {
          const float all[4] = {w.weight[0], w.weight[1], w.weight[2],
                                1.0f - w.weight[0] - w.weight[1] - w.weight[2]};
          set_rows(m, bones.get(w.bone[0]), all[0]);
          for (uint32_t j = 1; j < count; ++j) add_rows(m, bones.get(w.bone[j]), all[j]);
        }
        Vector3D& p = positions[v];
        const float in[3] = {p.x, p.y, p.z};
        float out[3];
        transform_point(m, in, out);
        p = Vector3D(out[0], out[1], out[2]);
        if (with_normals) {
          Vector3D& nrm = normals[v];
          const float nin[3] = {nrm.x, nrm.y, nrm.z};
          transform_normal(m, nin, out);
          nrm = Vector3D(out[0], out[1], out[2]);
        }
      }
    }
  }
  mesh.update_renderable();
}
