#include "core_engine/misc/codecs/decompressor.h"

#include "core_engine/misc/codecs/compression_stream.h"

namespace {
// The least free room handed to the library per step.
constexpr size_t WORK_SIZE = 32768;
}  // namespace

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

// The library writes straight into the free room behind the output (grown
// by half each time, so the bytes are not copied again), never more than
// one byte past the cap, which is enough to see the cap passed; an output
// that takes no bytes gets a scratch area whose bytes are dropped.
uint8_t* Decompressor::room(uint8_t* scratch, size_t& size) {
  if (!output.owns_data) {
    size = WORK_SIZE;
    return scratch;
  }
  const uint64_t left = max_output >= output.size ? max_output - output.size : 0;
  const uint64_t allowed = left < UINT64_MAX ? left + 1 : left;
  output.reserve(output.size + (allowed < WORK_SIZE ? allowed : WORK_SIZE));
  size = output.get_capacity() - output.size;
  if (size > allowed) size = static_cast<size_t>(allowed);
  return output.data + output.size;
}

bool Decompressor::wrote(size_t produced) {
  produced_total += produced;
  if (produced > max_output - output.size) return false;
  if (output.owns_data) output.size += produced;
  return true;
}

bool Decompressor::decompress(const void* data, size_t length, bool more_follows) {
  if (failed) return false;
  if (length == 0 && stream_ended) return true;
  const uint8_t* in = static_cast<const uint8_t*>(data);
  uint8_t scratch[WORK_SIZE];
  for (;;) {
    size_t consumed, produced, size;
    uint8_t* out = room(scratch, size);
    auto status = stream->step(in, length, out, size, CompressionStream::RUN, consumed, produced);
    if (status == CompressionStream::FAILED || !wrote(produced)) return fail();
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
    if (length == 0 && produced < size) break;
    if (consumed == 0 && produced == 0) return fail();
  }
  return more_follows || finish_phase();
}

bool Decompressor::finish_phase() {
  uint8_t scratch[WORK_SIZE];
  for (;;) {
    size_t consumed, produced, size;
    uint8_t* out = room(scratch, size);
    auto status =
        stream->step(nullptr, 0, out, size, CompressionStream::FINISH, consumed, produced);
    if (status == CompressionStream::FAILED || !wrote(produced)) return fail();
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
