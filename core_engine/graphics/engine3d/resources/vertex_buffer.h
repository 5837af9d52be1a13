#pragma once

#include <cstdint>
#include <memory>

#include "core_engine/graphics/engine3d/resources/stream_info.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/managed_object.h"

// A vertex buffer as the engine uses it; the back end implements it and owns
// the storage. The comments give each operation's place in the interface
// (1 and 2 are the destructors); no code depends on that layout.
class VertexBuffer : public IManagedObject {
 public:
  VertexBuffer() = default;
  ~VertexBuffer() override = default;

  using IManagedObject::clone;

  // 3: the stream the buffer was made for.
  virtual StreamInfo get_desc() const = 0;
  // 4: storage for vertex_count x element_size bytes, filled from `data`
  // when given. False on failure; the caller then keeps no buffer.
  virtual bool init(const StreamInfo& info, const void* data, uint32_t flag) = 0;
  // 5: `count` vertices from `data` into the buffer from vertex `first`.
  virtual bool update(const void* data, uint32_t count, uint32_t first) = 0;
  // 6: `size` bytes from byte `offset`, null on failure.
  virtual void* lock(uint32_t offset, uint32_t size, uint32_t mode) = 0;
  // 7
  virtual void unlock() = 0;
  // 8: a copy of the contents; `size` receives its byte count.
  virtual std::unique_ptr<uint8_t[]> read_back(uint32_t& size) = 0;
  // 9: `count` vertices after the ones written so far; `first_vertex`
  // receives where they start.
  virtual bool append(const void* data, uint32_t count, uint32_t& first_vertex) = 0;
  // 10
  virtual bool is_valid() const = 0;
  // 11: a new buffer with the same layout and contents.
  virtual CountedPtr<VertexBuffer> clone() = 0;
  // 12: room for `count` vertices where append would put them, for the
  // caller to write until end_append; null when the buffer has no such room
  // (the caller appends a copy instead). Spares a copy of large streams.
  virtual void* begin_append(uint32_t count, uint32_t& first_vertex) {
    (void)count;
    (void)first_vertex;
    return nullptr;
  }
  // 13: finishes what begin_append started.
  virtual void end_append() {}
};
