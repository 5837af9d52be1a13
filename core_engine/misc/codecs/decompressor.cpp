#include "core_engine/misc/codecs/decompressor.h"

#include "core_engine/misc/codecs/compression_stream.h"

namespace {
constexpr size_t WORK_SIZE = 32768;
}

Decompressor::Decompressor(int method, uint64_t max_output)
    : method(method),
      max_output(max_output),
      stream(CompressionStream::make_decompressor(method, LZMA_MEMORY_LIMIT)) {
  if (!stream) failed = true;
}

Decompressor::Decompressor(const void* data, size_t length, int method, uint64_t max_output)
    : Decompressor(method, max_output) {
  decompress(data, length, false);
}

Decompressor::~Decompressor() = default;

bool Decompressor::decompress(const DynamicBuffer& buffer) {
  return decompress(buffer.data, buffer.size, false);
}

bool Decompressor::fail() {
  failed = true;
  output.clear();
  return false;
}

bool Decompressor::append(const uint8_t* bytes, size_t count) {
  if (count > max_output - output.size) return false;
  output.append_bytes(bytes, count);
  return true;
}

bool Decompressor::decompress(const void* data, size_t length, bool more_follows) {
  if (failed) return false;
  if (length == 0 && stream_ended) return true;
  const uint8_t* in = static_cast<const uint8_t*>(data);
  uint8_t work[WORK_SIZE];
  for (;;) {
    size_t consumed, produced;
    auto status =
        stream->step(in, length, work, WORK_SIZE, CompressionStream::RUN, consumed, produced);
    if (status == CompressionStream::FAILED || !append(work, produced)) return fail();
    in += consumed;
    length -= consumed;
    if (consumed > 0) stream_ended = false;
    if (status == CompressionStream::STREAM_END) {
      // Bytes behind the end of the stream are ignored; zlib is ready for a
      // following stream.
      if (method == 0) stream->reset();
      stream_ended = true;
      return true;
    }
    // Stop once all input is taken and the output space was not filled: the
    // library has given all it can from this data.
    if (length == 0 && produced < WORK_SIZE) break;
    if (consumed == 0 && produced == 0) return fail();
  }
  return more_follows || finish_phase();
}

bool Decompressor::finish_phase() {
  uint8_t work[WORK_SIZE];
  for (;;) {
    size_t consumed, produced;
    auto status =
        stream->step(nullptr, 0, work, WORK_SIZE, CompressionStream::FINISH, consumed, produced);
    if (status == CompressionStream::FAILED || !append(work, produced)) return fail();
    if (status == CompressionStream::STREAM_END) {
      if (method == 0) stream->reset();
      stream_ended = true;
      return true;
    }
    // The stream needs bytes it never got: truncated input.
    if (produced == 0) return fail();
  }
}

bool Decompressor::finish() {
  return !failed && (stream_ended || finish_phase());
}
