#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>

#include "core_engine/graphics/api/opengl/gl_ext_loader_arb.h"
#include "core_engine/graphics/api/opengl/renderizer_gl.h"

namespace {

constexpr uint32_t kUserVertexBytes = 32;
// The user-primitive buffer's size in vertices.
constexpr uint32_t kUserChunkVertices = 8192;

// Vertices per chunk and vertices shared with the next chunk, so that
// every chunk holds whole primitives and strips go on where they stopped.
struct ChunkRule {
  uint32_t size;
  uint32_t overlap;
};

ChunkRule chunk_rule(GLenum mode) {
  switch (mode) {
    case GL_TRIANGLES:
      return {kUserChunkVertices - kUserChunkVertices % 3, 0};
    case GL_LINE_STRIP:
      return {kUserChunkVertices, 1};
    case GL_TRIANGLE_STRIP:
      // An even step keeps every chunk's first triangle wound as the
      // strip's first.
      return {kUserChunkVertices, 2};
    default:
      return {kUserChunkVertices, 0};
  }
}

const void* index_pointer(const IndexBufferGL* buffer, uint32_t start_index) {
  const uintptr_t offset = uintptr_t{start_index} * sizeof(uint16_t);
  if (buffer != nullptr && buffer->get_client_pointer() != nullptr) {
    return buffer->get_client_pointer() + offset;
  }
  return reinterpret_cast<const void*>(offset);
}

}  // namespace

// Marked hot: runs for every draw. The linker places hot code together, so
// the draw path takes few instruction-cache lines beside the driver's.
[[gnu::hot]] GLenum RenderizerGL::primitive_gl_mode(uint32_t primitive_type) {
  // Type 4 is never built; it draws as triangles.
  constexpr GLenum kModes[5] = {GL_LINES, GL_LINE_STRIP, GL_TRIANGLES, GL_TRIANGLES,
                                GL_TRIANGLE_STRIP};
  if (primitive_type < 2 || primitive_type > 6) return GL_POINTS;
  return kModes[primitive_type - 2];
}

[[gnu::hot]] void RenderizerGL::count_primitives(GLenum mode, uint32_t count) {
  switch (mode) {
    case GL_TRIANGLES:
      frame_polygons += count / 3;
      break;
    case GL_TRIANGLE_STRIP:
      frame_polygons += count >= 2 ? count - 2 : 0;
      break;
    case GL_QUADS:
      frame_polygons += count / 4;
      break;
    default:
      break;
  }
}

void RenderizerGL::draw_arrays(GLenum mode, uint32_t base_vertex, uint32_t vertex_count) {
  if (vertex_count == 0) return;
  state_cache->set_draw_range(base_vertex, 0, vertex_count, 0, 0);
  if (state_cache->can_render_primitives(false)) {
    glDrawArrays(mode, 0, static_cast<GLsizei>(vertex_count));
  }
  count_primitives(mode, vertex_count);
}

[[gnu::hot]] bool RenderizerGL::draw_indexed(GLenum mode, uint32_t base_vertex,
                                             uint32_t range_start, uint32_t vertex_count,
                                             uint32_t start_index, uint32_t index_count) {
  if (vertex_count == 0 || index_count == 0) return false;
  // The loader never sets draw_elements_base_vertex: the base vertex goes
  // into the array pointers.
  state_cache->set_draw_range(base_vertex, range_start, vertex_count, start_index, index_count);
  if (!state_cache->can_render_primitives(false)) {
    count_primitives(mode, index_count);
    return false;
  }
  redraw_indexed(mode, range_start, vertex_count, start_index, index_count);
  return true;
}

[[gnu::hot]] void RenderizerGL::redraw_indexed(GLenum mode, uint32_t range_start,
                                               uint32_t vertex_count, uint32_t start_index,
                                               uint32_t index_count) {
  const void* indices = index_pointer(state_cache->get_index_buffer(), start_index);
  if (capabilities.draw_range_elements) {
    // The range bounds the index values, which count from the base vertex.
    gl::glDrawRangeElementsEXT(mode, range_start, range_start + vertex_count - 1,
                               static_cast<GLsizei>(index_count), GL_UNSIGNED_SHORT, indices);
  } else {
    glDrawElements(mode, static_cast<GLsizei>(index_count), GL_UNSIGNED_SHORT, indices);
  }
  count_primitives(mode, index_count);
}

void RenderizerGL::draw_indexed_instanced(GLenum mode, uint32_t base_vertex, uint32_t range_start,
                                          uint32_t vertex_count, uint32_t start_index,
                                          uint32_t index_count, uint32_t instance_count) {
  if (vertex_count == 0 || index_count == 0) return;
  state_cache->set_draw_range(base_vertex, range_start, vertex_count, start_index, index_count);
  if (capabilities.draw_instanced && state_cache->can_render_primitives(false)) {
    gl::glDrawElementsInstancedARB(mode, static_cast<GLsizei>(index_count), GL_UNSIGNED_SHORT,
                                   index_pointer(state_cache->get_index_buffer(), start_index),
                                   static_cast<GLsizei>(instance_count));
  }
  count_primitives(mode, index_count);
}

void RenderizerGL::draw_user_primitives(uint32_t primitive_type, const void* vertices,
                                        uint32_t vertex_count, uint32_t primitive_count) {
  if (vertex_count == 0 || primitive_count == 0 || vertices == nullptr) return;
  auto* buffer = static_cast<VertexBufferGL*>(user_primitive_buffer.get());
  const GLenum mode = primitive_gl_mode(primitive_type);
  if (buffer != nullptr) {
    const ChunkRule rule = chunk_rule(mode);
    const auto* bytes = static_cast<const uint8_t*>(vertices);
    uint32_t first = 0;
    while (first < vertex_count) {
      const uint32_t count = std::min(rule.size, vertex_count - first);
      // A strip's tail shorter than one primitive was drawn by the chunk
      // before.
      if (first != 0 && count <= rule.overlap) break;
      void* target = buffer->lock(0, count * kUserVertexBytes, 0);
      if (target == nullptr) break;
      std::memcpy(target, bytes + size_t{first} * kUserVertexBytes,
                  size_t{count} * kUserVertexBytes);
      buffer->unlock();
      state_cache->set_vertex_buffer(buffer, 0, 0);
      state_cache->set_draw_range(0, 0, count, 0, 0);
      if (state_cache->can_render_primitives(false)) {
        glDrawArrays(mode, 0, static_cast<GLsizei>(count));
      }
      if (first + count >= vertex_count) break;
      first += count - rule.overlap;
    }
  }
  count_primitives(mode, vertex_count);
}
