/*
 * Keeps the indices in a byte array in client memory and mirrors them into an ARB element array
 * buffer when the card supports one. On the main thread init makes the GL object at once; on
 * another thread it queues upload, which makes it later from the same array. A lock only notes a
 * range and unlock sends it, so each transfer to GL reads from the client copy.
 */
#include "core_engine/graphics/api/opengl/index_buffer_gl.h"

#include <GL/glext.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "core_engine/graphics/api/opengl/gl_ext_loader_arb.h"
#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/platform/backtrace.h"
#include "core_engine/platform/thread_number.h"

IndexBufferGL::IndexBufferGL(const CapabilitiesGL* caps, StateCacheGL* cache)
    : caps(caps), cache(cache) {}

IndexBufferGL::~IndexBufferGL() {
  if (name == 0) return;
  if (!is_main_thread()) {
    log_message("Trying to destroy a buffer from another thread", "IndexBufferGL", Logger::WARNING,
                __FILE__, __LINE__);
    std::fprintf(stderr, "%s\n", backtrace_to_string(get_backtrace()).c_str());
    if (RenderizerGL* renderer = RenderizerGL::get_instance()) {
      renderer->queue_deleted_buffer_name(name);
    }
    return;
  }
  // Unbinding through the cache first keeps it from remembering a name that GL may hand out again
  // after the delete.
  cache->bind_element_buffer(0);
  gl::glDeleteBuffersARB(1, &name);
}

void IndexBufferGL::create_buffer_object() {
  gl::glGenBuffersARB(1, &name);
  cache->bind_element_buffer(name);
  gl::glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER, desc.get_byte_size(), client_copy.get(),
                      GL_STATIC_DRAW);
}

bool IndexBufferGL::init(const IndexBufferDesc& new_desc, const void* data) {
  desc = new_desc;
  uint32_t size = desc.get_byte_size();
  // The nothrow form turns a failed allocation into a false return, and is_valid then stays false.
  client_copy.reset(new (std::nothrow) uint8_t[size]);
  if (!client_copy) return false;
  if (data != nullptr && size != 0) std::memcpy(client_copy.get(), data, size);
  if (is_main_thread()) {
    if (caps->vertex_buffer_object) create_buffer_object();
  } else if (RenderizerGL* renderer = RenderizerGL::get_instance()) {
    // The queue's reference keeps the buffer until its upload has run.
    renderer->queue_deferred_job([self = CountedPtr<IndexBufferGL>(this)] { self->upload(); });
  }
  return true;
}

void IndexBufferGL::upload() {
  // The test for name 0 makes a repeated upload do nothing instead of generating a second object.
  if (caps->vertex_buffer_object && name == 0 && client_copy) create_buffer_object();
}

void* IndexBufferGL::lock(uint32_t offset, uint32_t size, uint32_t) {
  if (!client_copy) return nullptr;
  locked_offset = offset;
  locked_size = size;
  return client_copy.get() + offset;
}

void IndexBufferGL::unlock() {
  // After lock(6, 12) this sends bytes 6 to 17. With no buffer object yet the written bytes just
  // stay in the client copy, and a later upload sends them with the rest.
  if (locked_size != 0 && name != 0) {
    cache->bind_element_buffer(name);
    gl::glBufferSubDataARB(GL_ELEMENT_ARRAY_BUFFER, locked_offset, locked_size,
                           client_copy.get() + locked_offset);
  }
  locked_offset = 0;
  locked_size = 0;
}

std::unique_ptr<uint8_t[]> IndexBufferGL::read_back(uint32_t& size) {
  size = desc.get_byte_size();
  auto out = std::make_unique<uint8_t[]>(size);
  if (client_copy) std::memcpy(out.get(), client_copy.get(), size);
  return out;
}
