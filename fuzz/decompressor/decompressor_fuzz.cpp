#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core_engine/misc/codecs/decompressor.h"

// Input: one byte choosing the method (low two bits), then the compressed
// data, fed whole and then again in two pieces.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int method = data[0] & 3;
  // Small enough that an input that inflates to the cap costs little, so
  // inputs that reach it, and the refusal past it, are cheap to explore.
  const uint64_t cap = 64 << 10;
  Decompressor whole(data + 1, size - 1, method, cap);
  if (!whole.has_failed() && whole.output.size > cap) std::abort();

  const size_t half = (size - 1) / 2;
  Decompressor pieces(method, cap);
  if (pieces.decompress(data + 1, half, true)) {
    pieces.decompress(data + 1 + half, size - 1 - half, false);
  }
  if (pieces.output.size > cap) std::abort();
  return 0;
}
