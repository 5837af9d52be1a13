#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core_engine/misc/codecs/dynamic_buffer.h"

class CompressionStream;

// Compresses blocks with one of the method codes: 0 zlib (level 9), 1 bzip2
// (900 000-byte blocks), 2 xz (LZMA2 preset 6, 512 KiB dictionary, CRC32),
// 3 the legacy LZMA format (preset 0, extreme). Any other code makes an
// object that does nothing. The compressed bytes collect in `output`.
class Compressor {
 public:
  explicit Compressor(int method);
  Compressor(const void* data, size_t length, int method);
  ~Compressor();
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  // Appends the compressed form of the data; without `more_follows` the
  // stream is finished (method 0 then starts a new stream for the next
  // call). False on a library failure or an unknown method.
  bool compress(const void* data, size_t length, bool more_follows);
  bool compress(const DynamicBuffer& buffer);
  bool compress(const std::string& bytes);
  // The finishing phase alone, for a stream fed with `more_follows`.
  bool finish();

  int get_method() const { return method; }

  DynamicBuffer output;

 private:
  bool run_phase(const uint8_t* data, size_t length);
  bool finish_phase();
  // Where the next step writes, and how much room it has there.
  uint8_t* room(uint8_t* scratch, size_t& size);
  // Counts the bytes the step wrote into the output's room.
  void wrote(size_t produced);

  int method;
  std::unique_ptr<CompressionStream> stream;
};
