#pragma once

#include <GL/gl.h>

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "core_engine/graphics/api/opengl/capabilities_gl.h"
#include "core_engine/graphics/engine3d/resources/stream_info.h"
#include "core_engine/graphics/engine3d/resources/vertex_buffer.h"

class StateCacheGL;

// A vertex buffer kept in an OpenGL buffer object, in client memory, or in
// both (dynamic buffers keep their client copy so that a lock never waits for
// OpenGL and an unlock uploads only the locked range). It may be made on any
// thread; all OpenGL work happens on the main thread, and a buffer made
// elsewhere draws from client memory until the renderer runs its upload
// there at the next frame step. The queue holds a reference until then; as
// the count is not atomic, the making thread hands the buffer over (and
// stops touching its count) before that frame step.
class VertexBufferGL : public VertexBuffer {
 public:
  // `caps` and `cache` must outlive the buffer.
  VertexBufferGL(const CapabilitiesGL* caps, StateCacheGL* cache);
  ~VertexBufferGL() override;
  VertexBufferGL(const VertexBufferGL&) = delete;
  VertexBufferGL& operator=(const VertexBufferGL&) = delete;

  using VertexBuffer::clone;

  StreamInfo get_desc() const override { return desc; }
  // `flag` is not used by this back end.
  bool init(const StreamInfo& info, const void* data, uint32_t flag) override;
  // All vertices when `count` is 0.
  bool update(const void* data, uint32_t count, uint32_t first) override;
  // Mode 2 keeps the rest of a mapped buffer; other modes let OpenGL drop it.
  void* lock(uint32_t offset, uint32_t size, uint32_t mode) override;
  void unlock() override;
  std::unique_ptr<uint8_t[]> read_back(uint32_t& size) override;
  // A ring: a write that would reach the end starts again at vertex 0.
  bool append(const void* data, uint32_t count, uint32_t& first_vertex) override;
  // The same ring: the room is the locked range, end_append unlocks it.
  void* begin_append(uint32_t count, uint32_t& first_vertex) override;
  void end_append() override;
  bool is_valid() const override { return client_copy != nullptr || name != 0; }
  CountedPtr<VertexBuffer> clone() override;

  // Main thread: gives a buffer made on another thread its buffer object; a
  // static buffer then drops its client copy.
  void upload();
  // Main thread: declares the arrays of the vertex format for `stream` (0 or
  // 1) starting at `vertex_offset`. Stream 0 of a buffer object records them
  // once per offset in a vertex array object; a dynamic buffer keeps one
  // and points its arrays again at each bind.
  void bind(uint32_t vertex_offset, int stream);

  GLuint get_name() const { return name; }
  bool has_client_copy() const { return client_copy != nullptr; }
  size_t get_vertex_array_count() const { return vertex_arrays.size(); }
  bool is_dynamic() const { return desc.is_dynamic(); }

 private:
  void create_buffer_object(const void* data);
  void declare(uintptr_t base, int stream);
  void declare_full(uintptr_t base);
  void declare_additive(uintptr_t base, int stream);

  const CapabilitiesGL* caps;
  StateCacheGL* cache;
  StreamInfo desc;
  uint32_t append_position = 0;
  uint32_t locked_offset = 0;
  uint32_t locked_size = 0;
  std::unique_ptr<uint8_t[]> client_copy;
  GLuint name = 0;
  std::unordered_map<uint32_t, GLuint> vertex_arrays;
};
