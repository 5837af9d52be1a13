#pragma once

#include <GL/gl.h>

#include <cstdint>
#include <memory>

#include "core_engine/graphics/api/opengl/capabilities_gl.h"
#include "core_engine/graphics/engine3d/resources/index_buffer.h"

class StateCacheGL;

// 16-bit indices in client memory and, with buffer objects, in an element
// array buffer. The client copy always remains: locks write into it and
// unlocks upload the locked range.
class IndexBufferGL : public IndexBuffer {
 public:
  // `caps` and `cache` must outlive the buffer.
  IndexBufferGL(const CapabilitiesGL* caps, StateCacheGL* cache);
  ~IndexBufferGL() override;
  IndexBufferGL(const IndexBufferGL&) = delete;
  IndexBufferGL& operator=(const IndexBufferGL&) = delete;

  IndexBufferDesc get_descriptor() const override { return desc; }
  void* lock(uint32_t offset, uint32_t size, uint32_t mode) override;
  void unlock() override;
  bool init(const IndexBufferDesc& desc, const void* data) override;
  std::unique_ptr<uint8_t[]> read_back(uint32_t& size) override;
  bool is_valid() const override { return client_copy != nullptr; }

  // Main thread: gives a buffer made on another thread its buffer object.
  void upload();
  GLuint get_name() const { return name; }
  // What glDrawElements reads from when there is no buffer object.
  const uint8_t* get_client_pointer() const { return name == 0 ? client_copy.get() : nullptr; }

 private:
  void create_buffer_object();

  const CapabilitiesGL* caps;
  StateCacheGL* cache;
  IndexBufferDesc desc;
  uint32_t locked_offset = 0;
  uint32_t locked_size = 0;
  std::unique_ptr<uint8_t[]> client_copy;
  GLuint name = 0;
};
