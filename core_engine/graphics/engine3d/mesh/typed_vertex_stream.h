#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "core_engine/graphics/engine3d/mesh/skin_weights.h"
#include "core_engine/graphics/engine3d/mesh/vertex_stream.h"
#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/math/vector2d.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/platform/aligned_memory.h"

// A vertex stream of elements of type T in 16-byte aligned storage. It grows
// like a vector: the capacity at least doubles on a push, and an append of a
// range reserves exactly old size + range size when the capacity is short.
template <typename T>
class TypedVertexStream final : public VertexStream {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  using value_type = T;

  TypedVertexStream() = default;
  TypedVertexStream(const TypedVertexStream&) = delete;
  TypedVertexStream& operator=(const TypedVertexStream&) = delete;
  ~TypedVertexStream() override { aligned_free(first); }

  // A new counted stream holding a copy of the elements, with room for
  // `extra` more.
  CountedPtr<TypedVertexStream> copy(size_t extra = 0) const {
    auto c = CountedPtr<TypedVertexStream>::adopt(new TypedVertexStream());
    c->reserve(count + extra);
    c->append(first, count);
    return c;
  }

  size_t get_element_size() const override { return sizeof(T); }
  size_t get_byte_size() const override { return count * sizeof(T); }
  const void* get_bytes() const override { return first; }

  size_t size() const { return count; }
  size_t capacity() const { return cap; }
  bool empty() const { return count == 0; }
  T* data() { return first; }
  const T* data() const { return first; }
  T* begin() { return first; }
  T* end() { return first + count; }
  const T* begin() const { return first; }
  const T* end() const { return first + count; }
  T& operator[](size_t i) { return first[i]; }
  const T& operator[](size_t i) const { return first[i]; }

  void reserve(size_t n) {
    if (n <= cap) return;
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    T* fresh = static_cast<T*>(aligned_malloc(n * sizeof(T)));
    if (!fresh) throw std::bad_alloc();
    if (count) std::memcpy(static_cast<void*>(fresh), first, count * sizeof(T));
    aligned_free(first);
    first = fresh;
    cap = n;
  }
  // New elements are value-initialised.
  void resize(size_t n) {
    reserve(n);
    for (size_t i = count; i < n; ++i) new (first + i) T{};
    count = n;
  }
  void push_back(const T& value) {
    if (count == cap) {
      const T copy = value;  // `value` may live in this stream
      reserve(cap ? 2 * cap : 4);
      first[count++] = copy;
      return;
    }
    first[count++] = value;
  }
  // `from` must not point into this stream; append(other) may be this one.
  void append(const T* from, size_t n) {
    if (!n) return;
    if (count + n > cap) reserve(count + n);
    std::memcpy(static_cast<void*>(first + count), from, n * sizeof(T));
    count += n;
  }
  void append(const TypedVertexStream& other) {
    const size_t n = other.count;
    if (!n) return;
    if (count + n > cap) reserve(count + n);
    // After the reserve, other.first is current even when other is this.
    std::memcpy(static_cast<void*>(first + count), other.first, n * sizeof(T));
    count += n;
  }
  // Keeps the storage.
  void clear() { count = 0; }

 private:
  T* first = nullptr;
  size_t count = 0;
  size_t cap = 0;
};

using IndexStream = TypedVertexStream<uint16_t>;
// Positions, normals and the auxiliary vectors.
using Vector3Stream = TypedVertexStream<Vector3D>;
using TexCoordStream = TypedVertexStream<Vector2D>;
// Red, green, blue, alpha bytes.
using ColorStream = TypedVertexStream<RGBA_Color>;
using SkinWeightStream = TypedVertexStream<SkinWeights>;
