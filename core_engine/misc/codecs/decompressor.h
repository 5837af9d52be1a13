#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core_engine/misc/codecs/dynamic_buffer.h"

class CompressionStream;

// Decompresses blocks made by Compressor (same method codes; method 3 also
// accepts xz data). Input is treated as untrusted: the output is capped,
// liblzma runs under a memory limit, and truncated or corrupt data is a
// failure that empties `output` rather than a partial result.
class Decompressor {
 public:
  static constexpr uint64_t DEFAULT_MAX_OUTPUT = 256ull << 20;
  static constexpr uint64_t LZMA_MEMORY_LIMIT = 256ull << 20;

  explicit Decompressor(int method, uint64_t max_output = DEFAULT_MAX_OUTPUT);
  Decompressor(const void* data, size_t length, int method,
               uint64_t max_output = DEFAULT_MAX_OUTPUT);
  ~Decompressor();
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;

  // Appends the decompressed bytes. With `more_follows` the stream may stay
  // open for the next call; without it the stream must end within the data.
  // False, with `output` emptied, on corrupt or truncated data, on passing
  // the output cap, or for an unknown method; a failed object stays failed.
  bool decompress(const void* data, size_t length, bool more_follows);
  bool decompress(const DynamicBuffer& buffer);
  // The finishing phase alone, for a stream fed with `more_follows`.
  bool finish();

  bool has_failed() const { return failed; }
  // Bytes the library has handed out so far, kept after a failure, so a
  // caller can see how far a refused stream got.
  uint64_t get_produced() const { return produced_total; }
  int get_method() const { return method; }

  DynamicBuffer output;

 private:
  // Where the next step writes, and how much room it has there.
  uint8_t* room(uint8_t* scratch, size_t& size);
  // Counts the bytes the step wrote; false when they pass the cap.
  bool wrote(size_t produced);
  bool fail();
  bool finish_phase();

  int method;
  uint64_t max_output;
  bool failed = false;
  uint64_t produced_total = 0;
  // The last stream ended and no byte of a next one has arrived.
  bool stream_ended = false;
  std::unique_ptr<CompressionStream> stream;
};
