#pragma once

#include <cstddef>

#include "core_engine/misc/basic_types/managed_object.h"

// A counted array of one vertex attribute. Streams are shared between the
// data blocks of polyarray copies; the one class per element type is
// TypedVertexStream.
class VertexStream : public IManagedObject {
 public:
  ~VertexStream() override = default;

  virtual size_t get_element_size() const = 0;
  virtual size_t get_byte_size() const = 0;
  virtual const void* get_bytes() const = 0;
};
