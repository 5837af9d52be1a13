#pragma once

#include <cstdint>
#include <memory>

#include "core_engine/misc/basic_types/managed_object.h"

// What an index buffer holds.
struct IndexBufferDesc {
  uint32_t usage = 0;
  uint32_t index_count = 0;
  // Bytes per index.
  uint32_t index_size = 2;

  uint32_t get_byte_size() const { return index_count * index_size; }
  bool operator==(const IndexBufferDesc&) const = default;
};

// An index buffer as the engine uses it; the back end implements it. The
// comments give each operation's place in the interface (1 and 2 are the
// destructors); no code depends on that layout.
class IndexBuffer : public IManagedObject {
 public:
  IndexBuffer() = default;
  ~IndexBuffer() override = default;

  // 3
  virtual IndexBufferDesc get_descriptor() const = 0;
  // 4: `size` bytes from byte `offset`, null on failure.
  virtual void* lock(uint32_t offset, uint32_t size, uint32_t mode) = 0;
  // 5
  virtual void unlock() = 0;
  // 6: storage for the described indices, filled from `data` when given.
  // False on failure; the caller then keeps no buffer.
  virtual bool init(const IndexBufferDesc& desc, const void* data) = 0;
  // 7: a copy of the contents; `size` receives its byte count.
  virtual std::unique_ptr<uint8_t[]> read_back(uint32_t& size) = 0;
  // 8
  virtual bool is_valid() const = 0;
};
