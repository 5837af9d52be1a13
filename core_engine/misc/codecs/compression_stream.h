#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// One library stream (zlib, bzip2 or liblzma) behind a common step, so the
// compressor and decompressor share their loops. Internal to the two.
class CompressionStream {
 public:
  enum Action { RUN, FINISH };
  enum Status {
    PROGRESS,    // the step ran; call again while input or output space remains
    STREAM_END,  // the stream is complete
    FAILED       // corrupt data, a memory limit or a library error
  };

  virtual ~CompressionStream() = default;

  // Feeds `in` and fills `out`; `consumed` and `produced` say how much of
  // each was used.
  virtual Status step(const uint8_t* in, size_t in_size, uint8_t* out, size_t out_size,
                      Action action, size_t& consumed, size_t& produced) = 0;
  // Starts a new, independent stream (zlib only; false for the others).
  virtual bool reset() { return false; }

  // Null for an unknown method code. Compression method 2 throws
  // std::bad_alloc when liblzma refuses to set up its encoder; a decoder that
  // cannot be set up yields null.
  static std::unique_ptr<CompressionStream> make_compressor(int method);
  static std::unique_ptr<CompressionStream> make_decompressor(int method, uint64_t memory_limit);
};
