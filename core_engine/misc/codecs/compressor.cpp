#include "core_engine/misc/codecs/compressor.h"

#include "core_engine/misc/codecs/compression_stream.h"

namespace {
// The least free room handed to the library per step.
constexpr size_t WORK_SIZE = 32768;
}  // namespace

Compressor::Compressor(int method)
    : method(method), stream(CompressionStream::make_compressor(method)) {}

Compressor::Compressor(const void* data, size_t length, int method) : Compressor(method) {
  compress(data, length, false);
}

Compressor::~Compressor() = default;

bool Compressor::compress(const DynamicBuffer& buffer) {
  return compress(buffer.data, buffer.size, false);
}

bool Compressor::compress(const std::string& bytes) {
  return compress(bytes.data(), bytes.size(), false);
}

// The library writes straight into the free room behind the output (grown
// by half each time, so the bytes are not copied again); an output that
// takes no bytes gets a scratch area whose bytes are dropped.
uint8_t* Compressor::room(uint8_t* scratch, size_t& size) {
  if (!output.owns_data) {
    size = WORK_SIZE;
    return scratch;
  }
  output.reserve(output.size + WORK_SIZE);
  size = output.get_capacity() - output.size;
  return output.data + output.size;
}

void Compressor::wrote(size_t produced) {
  if (output.owns_data) output.size += produced;
}

bool Compressor::run_phase(const uint8_t* data, size_t length) {
  uint8_t scratch[WORK_SIZE];
  while (length > 0) {
    size_t consumed, produced, size;
    uint8_t* out = room(scratch, size);
    auto status = stream->step(data, length, out, size, CompressionStream::RUN, consumed, produced);
    wrote(produced);
    if (status == CompressionStream::FAILED) return false;
    data += consumed;
    length -= consumed;
    if (consumed == 0 && produced == 0) return false;
  }
  return true;
}

bool Compressor::finish_phase() {
  uint8_t scratch[WORK_SIZE];
  for (;;) {
    size_t consumed, produced, size;
    uint8_t* out = room(scratch, size);
    auto status =
        stream->step(nullptr, 0, out, size, CompressionStream::FINISH, consumed, produced);
    wrote(produced);
    if (status == CompressionStream::STREAM_END) break;
    if (status == CompressionStream::FAILED || produced == 0) return false;
  }
  // zlib streams restart so the next block follows as its own stream.
  if (method == 0) stream->reset();
  return true;
}

bool Compressor::compress(const void* data, size_t length, bool more_follows) {
  if (!stream) return false;
  if (!run_phase(static_cast<const uint8_t*>(data), length)) return false;
  return more_follows || finish_phase();
}

bool Compressor::finish() {
  return stream && finish_phase();
}
