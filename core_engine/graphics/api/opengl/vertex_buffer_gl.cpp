/*
 * Stores vertices in a GL buffer object, in client memory or in both, and points GL's vertex
 * arrays at them by format number. Every write ends up in the client copy, the buffer object or
 * both, and later reads prefer the client copy. A buffer made off the main thread starts with the
 * copy alone and gets its buffer object when the queued upload runs. Binding picks the base
 * address, zero for a buffer object or the copy's address otherwise, and the declare methods add
 * each component's offset to it. For two-stream formats, stream 0 must be bound before stream 1,
 * which only adds to its arrays.
 */
#include "core_engine/graphics/api/opengl/vertex_buffer_gl.h"

#include <GL/glext.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "core_engine/graphics/api/opengl/gl_ext_loader_arb.h"
#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/platform/backtrace.h"
#include "core_engine/platform/thread_number.h"

namespace {

constexpr int kColorArray = 0;
constexpr int kSecondaryColorArray = 1;
constexpr int kNormalArray = 4;
constexpr int kVertexArray = 5;
constexpr int kColorAttrib = 4;
constexpr int kBoneIndexAttrib = 14;
constexpr int kBoneWeightAttrib = 15;

// Components of the full declarations, in their order inside a vertex.
struct Layout {
  bool normal;
  bool color;
  // Floats per texture unit 0 to 3; 0 = absent.
  int tex[4];
  bool bone_attribs;
};

// Formats 1 to 9; format 6 declares nothing, 7 is additive only.
const Layout kLayouts[10] = {
    {},
    {false, true, {2, 2, 0, 0}, false},
    {true, false, {2, 0, 0, 0}, false},
    {false, true, {2, 2, 0, 0}, false},
    {true, true, {2, 2, 3, 1}, false},
    {true, false, {2, 2, 1, 0}, true},
    {},
    {},
    {false, false, {0, 0, 0, 0}, false},
    {false, false, {3, 2, 0, 0}, false},
};

// Offsets into a buffer object are pointers counted from 0, so the
// arithmetic is done on integers.
const GLvoid* at(uintptr_t base, uint32_t offset) {
  return reinterpret_cast<const GLvoid*>(base + offset);
}

}  // namespace

VertexBufferGL::VertexBufferGL(const CapabilitiesGL* caps, StateCacheGL* cache)
    : caps(caps), cache(cache) {}

VertexBufferGL::~VertexBufferGL() {
  // A buffer that owns no GL object can be destroyed on any thread, without the warning below.
  if (name == 0 && vertex_arrays.empty()) return;
  if (!is_main_thread()) {
    log_message("Trying to destroy a buffer from another thread", "VertexBufferGL", Logger::WARNING,
                __FILE__, __LINE__);
    std::fprintf(stderr, "%s\n", backtrace_to_string(get_backtrace()).c_str());
    // The renderer deletes the names on the main thread; without one they
    // stay with the context.
    if (RenderizerGL* renderer = RenderizerGL::get_instance()) {
      if (name != 0) renderer->queue_deleted_buffer_name(name);
      if (caps->vertex_array_object && !vertex_arrays.empty()) {
        std::vector<GLuint> names;
        for (auto& [offset, vao] : vertex_arrays) names.push_back(vao);
        // The names are moved into the job because this object is gone by the time it runs.
        renderer->queue_deferred_job([names = std::move(names)] {
          gl::glDeleteVertexArrays(static_cast<GLsizei>(names.size()), names.data());
        });
      }
    }
    return;
  }
  if (name != 0) {
    // GL may hand out a deleted name again, so the cache must not go on treating this one as
    // bound.
    cache->bind_array_buffer(0);
    gl::glDeleteBuffersARB(1, &name);
  }
  if (caps->vertex_array_object) {
    for (auto& [offset, vao] : vertex_arrays) gl::glDeleteVertexArrays(1, &vao);
  }
}

void VertexBufferGL::create_buffer_object(const void* data) {
  // Needs desc filled in, since size and usage come from it, and leaves the new buffer bound. Null
  // data allocates the storage without filling it.
  gl::glGenBuffersARB(1, &name);
  cache->bind_array_buffer(name);
  gl::glBufferDataARB(GL_ARRAY_BUFFER, desc.get_byte_size(), data,
                      is_dynamic() ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
}

bool VertexBufferGL::init(const StreamInfo& info, const void* data, uint32_t) {
  desc = info;
  uint32_t size = desc.get_byte_size();
  bool main = is_main_thread();
  if (main && caps->vertex_buffer_object) create_buffer_object(data);
  // A client copy is made in three cases: there are no buffer objects, this thread may not call
  // GL, or the buffer is dynamic. A static buffer made on the main thread with buffer objects has
  // none.
  if (!caps->vertex_buffer_object || !main || is_dynamic()) {
    client_copy.reset(new (std::nothrow) uint8_t[size]);
    if (!client_copy) return false;
    if (data != nullptr) std::memcpy(client_copy.get(), data, size);
  }
  if (!main) {
    // The queue's reference keeps the buffer until its upload has run.
    if (RenderizerGL* renderer = RenderizerGL::get_instance()) {
      renderer->queue_deferred_job([self = CountedPtr<VertexBufferGL>(this)] { self->upload(); });
    }
  }
  return true;
}

void VertexBufferGL::upload() {
  // The name check keeps a second call from creating another buffer object. Writes made to the
  // client copy before this point are included, since the whole copy is sent.
  if (caps->vertex_buffer_object && name == 0 && client_copy) {
    create_buffer_object(client_copy.get());
    // From here on, locks and reads of a static buffer go through GL mapping.
    if (!is_dynamic()) client_copy.reset();
  }
}

bool VertexBufferGL::update(const void* data, uint32_t count, uint32_t first) {
  if (count == 0) count = desc.vertex_count;
  uint32_t offset = first * desc.element_size;
  uint32_t size = count * desc.element_size;
  if (!client_copy && name == 0) return false;
  // A dynamic buffer's copy must follow too: read_back and clone read it.
  if (client_copy && data != client_copy.get() + offset) {
    std::memcpy(client_copy.get() + offset, data, size);
  }
  if (name != 0) {
    cache->bind_array_buffer(name);
    gl::glBufferSubDataARB(GL_ARRAY_BUFFER, offset, size, data);
  }
  return true;
}

void* VertexBufferGL::lock(uint32_t offset, uint32_t size, uint32_t mode) {
  if (is_dynamic()) {
    if (!client_copy) return nullptr;
    // Only the range is noted and no GL call is made; unlock sends it. One range is remembered at
    // a time, so a second lock before unlock replaces the first.
    locked_offset = offset;
    locked_size = size;
    return client_copy.get() + offset;
  }
  // A static buffer still waiting for its upload is written in client memory; unlock then has
  // nothing to do.
  if (name == 0) return client_copy ? client_copy.get() + offset : nullptr;
  cache->bind_array_buffer(name);
  if (size == 0) size = desc.get_byte_size();
  if (caps->map_buffer_range) {
    // Outside mode 2 the contents beyond the locked range become undefined too, which lets GL
    // supply fresh storage instead of waiting for draws that still use the old.
    GLbitfield access =
        GL_MAP_WRITE_BIT | (mode == 2 ? GL_MAP_INVALIDATE_RANGE_BIT : GL_MAP_INVALIDATE_BUFFER_BIT);
    return gl::glMapBufferRange(GL_ARRAY_BUFFER, offset, size, access);
  }
  // This older call maps the whole buffer, so the offset is added by hand below; glMapBufferRange
  // already returns the address of the range.
  void* mapped = gl::glMapBufferARB(GL_ARRAY_BUFFER, mode == 2 ? GL_READ_WRITE : GL_WRITE_ONLY);
  return mapped ? static_cast<uint8_t*>(mapped) + offset : nullptr;
}

void VertexBufferGL::unlock() {
  if (is_dynamic()) {
    // A count of 0 would make update take all vertices, so an unlock without a locked range must
    // stop here. With 32-byte vertices, a lock at byte 640 of 320 bytes becomes 10 vertices from
    // vertex 20.
    if (locked_size != 0 && desc.element_size != 0) {
      update(client_copy.get() + locked_offset, locked_size / desc.element_size,
             locked_offset / desc.element_size);
    }
    locked_offset = 0;
    locked_size = 0;
    return;
  }
  if (name != 0) {
    cache->bind_array_buffer(name);
    gl::glUnmapBufferARB(GL_ARRAY_BUFFER);
  }
}

bool VertexBufferGL::append(const void* data, uint32_t count, uint32_t& first_vertex) {
  uint32_t first = 0;
  void* target = begin_append(count, first);
  if (target == nullptr) return false;
  std::memcpy(target, data, count * desc.element_size);
  end_append();
  first_vertex = first;
  return true;
}

void* VertexBufferGL::begin_append(uint32_t count, uint32_t& first_vertex) {
  // With 100 vertices and the position at 60, a count of 39 ends at 99 and stays there, while 40
  // reaches 100 and restarts at 0.
  if (append_position + count >= desc.vertex_count) append_position = 0;
  void* target = lock(append_position * desc.element_size, count * desc.element_size, 0);
  if (target == nullptr) return nullptr;
  // The position moves on before the caller has written anything, so each successful begin_append
  // needs its end_append before the next. On failure first_vertex is left untouched.
  first_vertex = append_position;
  append_position += count;
  return target;
}

void VertexBufferGL::end_append() {
  unlock();
}

std::unique_ptr<uint8_t[]> VertexBufferGL::read_back(uint32_t& size) {
  size = desc.get_byte_size();
  // The array starts zeroed, so a buffer with neither copy nor buffer object reads back as zeros.
  // The size is set even when mapping fails and null is returned.
  auto out = std::make_unique<uint8_t[]>(size);
  if (client_copy) {
    std::memcpy(out.get(), client_copy.get(), size);
  } else if (name != 0) {
    cache->bind_array_buffer(name);
    const void* mapped = gl::glMapBufferARB(GL_ARRAY_BUFFER, GL_READ_ONLY);
    if (mapped == nullptr) return nullptr;
    std::memcpy(out.get(), mapped, size);
    gl::glUnmapBufferARB(GL_ARRAY_BUFFER);
  }
  return out;
}

CountedPtr<VertexBuffer> VertexBufferGL::clone() {
  uint32_t size = 0;
  std::unique_ptr<uint8_t[]> data = read_back(size);
  // The clone gets its own storage and GL names, with its ring position at vertex 0 and no vertex
  // arrays recorded yet.
  auto copy = CountedPtr<VertexBuffer>::adopt(new VertexBufferGL(caps, cache));
  if (!copy->init(desc, data.get(), 0)) return {};
  return copy;
}

void VertexBufferGL::bind(uint32_t vertex_offset, int stream) {
  uintptr_t base = 0;
  if (name == 0) {
    // With no buffer bound, GL takes the array pointers as client memory addresses.
    cache->bind_array_buffer(0);
    base = reinterpret_cast<uintptr_t>(client_copy.get());
  } else {
    // Stream 1 gets no vertex array object of its own: its arrays are added to the state that
    // stream 0 left bound.
    if (stream == 0 && caps->vertex_array_object) {
      // A dynamic buffer (a ring of scratch vertices) is drawn from a new
      // offset nearly every time: one object, its arrays pointed again.
      const uint32_t key = is_dynamic() ? 0 : vertex_offset;
      auto found = vertex_arrays.find(key);
      if (found != vertex_arrays.end()) {
        cache->bind_vertex_array(found->second, true);
        // The static buffer's object already holds its pointers for this offset, so nothing needs
        // declaring.
        if (!is_dynamic()) return;
      } else {
        GLuint vao = 0;
        gl::glGenVertexArrays(1, &vao);
        vertex_arrays.emplace(key, vao);
        cache->bind_vertex_array(vao, false);
      }
    }
    // The array buffer binding is not part of a vertex array object; each pointer call records
    // whichever buffer is bound at that moment.
    cache->bind_array_buffer(name);
  }
  // The offset is counted in vertices and widened before multiplying, so the product is not cut to
  // 32 bits where pointers are wider.
  declare(base + static_cast<uintptr_t>(vertex_offset) * desc.element_size, stream);
}

void VertexBufferGL::declare(uintptr_t base, int stream) {
  uint32_t format = desc.kind;
  // The range check also protects the table lookup in declare_full, which has entries 0 to 9 only.
  if (format == 6 || format < 1 || format > 9) return;
  if (format == 7 || (format == 9 && stream == 1)) {
    declare_additive(base, stream);
    return;
  }
  // Format 8 has a single stream, its position, so stream 1 adds nothing.
  if (format == 8 && stream == 1) return;
  declare_full(base);
}

void VertexBufferGL::declare_additive(uintptr_t base, int stream) {
  GLsizei stride = static_cast<GLsizei>(desc.element_size);
  if (desc.kind == 7 && stream == 0) {
    cache->set_client_state(true, kVertexArray);
    glVertexPointer(3, GL_FLOAT, stride, at(base, 0));
    return;
  }
  if (desc.kind == 7) {
    // The second stream of format 7 packs one float at byte 0, a colour at 4 and another colour at
    // 8. Passing GL_BGRA as the size means four bytes in blue, green, red, alpha order, and for a
    // generic attribute it requires normalization.
    cache->set_client_active_texture(0);
    cache->set_texcoord_array(true, 0);
    glTexCoordPointer(1, GL_FLOAT, stride, at(base, 0));
    cache->set_client_state(true, kColorArray);
    glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, stride, at(base, 4));
    if (caps->vertex_program) {
      cache->set_vertex_attrib_array(kColorAttrib, true);
      gl::glVertexAttribPointerARB(kColorAttrib, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                                   at(base, 8));
    }
    cache->set_client_active_texture(0);
    return;
  }
  // Second stream of format 9.
  cache->set_vertex_attrib_array(kColorAttrib, false);
  if (caps->vertex_program) {
    // Stream 0 of this format fills units 0 and 1 and switches unit 2 off, so binding it after
    // this stream would undo the array set here.
    cache->set_client_active_texture(2);
    cache->set_texcoord_array(true, 2);
    glTexCoordPointer(4, GL_FLOAT, stride, at(base, 0));
    cache->set_client_active_texture(0);
  }
}

// Walks the vertex from the front, moving the offset past each component present. Format 4 gives
// position 0, normal 12, colour 24, texture coordinates 28, 36, 44 and 56, and ends at 60. A
// component added to the table must be stepped over here in the same order.
void VertexBufferGL::declare_full(uintptr_t base) {
  const Layout& layout = kLayouts[desc.kind];
  GLsizei stride = static_cast<GLsizei>(desc.element_size);
  uint32_t offset = 0;
  // The second stream of format 7 switches this attribute on; left enabled, it would keep reading
  // that stream's buffer.
  cache->set_vertex_attrib_array(kColorAttrib, false);

  cache->set_client_state(true, kVertexArray);
  glVertexPointer(3, GL_FLOAT, stride, at(base, offset));
  offset += 12;

  cache->set_client_state(layout.normal, kNormalArray);
  if (layout.normal) {
    glNormalPointer(GL_FLOAT, stride, at(base, offset));
    offset += 12;
  }

  if (!layout.color) {
    cache->set_client_state(false, kColorArray);
    cache->set_constant_color_allowed(true);
    // Without a colour array GL uses the current colour for every vertex, so white replaces
    // whatever was set last.
    cache->set_color(StateCacheGL::Rgba8{255, 255, 255, 255});
  } else if (cache->is_constant_color_allowed()) {
    // The constant colour wins over the vertex colours.
    cache->set_client_state(false, kColorArray);
    // The colour is still stored in the vertex, so its 4 bytes are skipped or the texture
    // coordinates would be read too early.
    offset += 4;
  } else {
    cache->set_client_state(true, kColorArray);
    glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, stride, at(base, offset));
    offset += 4;
  }
  cache->set_client_state(false, kSecondaryColorArray);

  // Arrays of absent units are switched off as well, since an earlier format may have left them
  // enabled.
  int units = caps->vertex_program ? 4 : 2;
  for (int unit = 0; unit < units; ++unit) {
    int floats = layout.tex[unit];
    cache->set_texcoord_array(floats != 0, unit);
    if (floats != 0) {
      cache->set_client_active_texture(unit);
      glTexCoordPointer(floats, GL_FLOAT, stride, at(base, offset));
      offset += 4 * floats;
    }
  }
  cache->set_client_active_texture(0);

  if (caps->vertex_program) {
    cache->set_vertex_attrib_array(kBoneIndexAttrib, layout.bone_attribs);
    cache->set_vertex_attrib_array(kBoneWeightAttrib, layout.bone_attribs);
    // In format 5 the units end at 24 + 8 + 8 + 4 = 44, which puts the bone indices at 44 and the
    // weights at 48. The indices are not normalized, so the shader receives whole numbers rather
    // than fractions.
    if (layout.bone_attribs) {
      gl::glVertexAttribPointerARB(kBoneIndexAttrib, 4, GL_UNSIGNED_BYTE, GL_FALSE, stride,
                                   at(base, offset));
      gl::glVertexAttribPointerARB(kBoneWeightAttrib, 4, GL_FLOAT, GL_FALSE, stride,
                                   at(base, offset + 4));
    }
  }
}
