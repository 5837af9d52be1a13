#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <lzma.h>

// The legacy LZMA form of the bytes, as resource servers send bodies and
// the client writes its list file. One encoder for the run, with the
// smallest dictionary: building the client's own (preset 0, extreme) for
// every input cost more than the rest of the input's work, and the readers
// take any settings the header names.
inline std::vector<uint8_t> lzma_alone(const uint8_t* data, size_t size) {
  static lzma_stream stream = LZMA_STREAM_INIT;
  lzma_options_lzma options;
  if (lzma_lzma_preset(&options, 0)) std::abort();
  options.dict_size = LZMA_DICT_SIZE_MIN;
  if (lzma_alone_encoder(&stream, &options) != LZMA_OK) std::abort();
  std::vector<uint8_t> out(size + size / 2 + 256);
  stream.next_in = data;
  stream.avail_in = size;
  stream.next_out = out.data();
  stream.avail_out = out.size();
  for (;;) {
    const lzma_ret ret = lzma_code(&stream, LZMA_FINISH);
    if (ret == LZMA_STREAM_END) break;
    if (ret != LZMA_OK && ret != LZMA_BUF_ERROR) std::abort();
    if (stream.avail_out == 0) {
      const size_t used = out.size();
      out.resize(used * 2);
      stream.next_out = out.data() + used;
      stream.avail_out = out.size() - used;
    }
  }
  out.resize(out.size() - stream.avail_out);
  return out;
}
