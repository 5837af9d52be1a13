/*
 * Adapts zlib, bzip2 and liblzma to one step call: each adapter points its library at the caller's
 * input and output, runs it once, and works out the bytes used from what the library left over.
 * Library codes are reduced to three results. PROGRESS may also mean that nothing moved, so the
 * loops in Compressor and Decompressor look at the byte counts to know when to stop. A failed zlib
 * or bzip2 setup is not reported by the factories but by the first step, as FAILED.
 */
#include "core_engine/misc/codecs/compression_stream.h"

#include <algorithm>
#include <climits>
#include <new>

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

namespace {
// The libraries count in unsigned int; larger blocks go in slices.
constexpr size_t MAX_SLICE = 1u << 30;

unsigned slice(size_t n) {
  return static_cast<unsigned>(std::min(n, MAX_SLICE));
}

class ZlibStream : public CompressionStream {
 public:
  explicit ZlibStream(bool compress) : compressing(compress) {
    ok = (compress ? deflateInit(&z, 9) : inflateInit(&z)) == Z_OK;
  }
  ~ZlibStream() override {
    if (ok) compressing ? deflateEnd(&z) : inflateEnd(&z);
  }
  Status step(const uint8_t* in, size_t in_size, uint8_t* out, size_t out_size, Action action,
              size_t& consumed, size_t& produced) override {
    consumed = produced = 0;
    if (!ok) return FAILED;
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = slice(in_size);
    z.next_out = out;
    z.avail_out = slice(out_size);
    // Finishing with only a slice of the input would end the stream early, so Z_FINISH waits for
    // the step whose slice holds all that remains.
    int flush = action == FINISH && z.avail_in == in_size ? Z_FINISH : Z_NO_FLUSH;
    int r = compressing ? deflate(&z, flush) : inflate(&z, flush);
    // Counted from what was offered, not from in_size: of 3 GiB only 1 GiB is offered, and if 1
    // MiB of that is left over, 1023 MiB were consumed.
    consumed = in_size > MAX_SLICE ? MAX_SLICE - z.avail_in : in_size - z.avail_in;
    produced = std::min(out_size, MAX_SLICE) - z.avail_out;
    switch (r) {
      case Z_OK:
      case Z_BUF_ERROR:  // no progress possible now; the caller's loop decides
        return PROGRESS;
      case Z_STREAM_END:
        return STREAM_END;
      default:
        return FAILED;
    }
  }
  // Keeps the allocated state and the settings, so the same object can code the next stream.
  bool reset() override {
    return ok && (compressing ? deflateReset(&z) : inflateReset(&z)) == Z_OK;
  }

 private:
  // Zeroed before init, which reads the allocator fields; null there selects zlib's own allocator.
  z_stream z{};
  bool compressing;
  bool ok;
};

class Bzip2Stream : public CompressionStream {
 public:
  explicit Bzip2Stream(bool compress) : compressing(compress) {
    ok = (compress ? BZ2_bzCompressInit(&s, 9, 0, 0) : BZ2_bzDecompressInit(&s, 0, 0)) == BZ_OK;
  }
  ~Bzip2Stream() override {
    if (ok) compressing ? BZ2_bzCompressEnd(&s) : BZ2_bzDecompressEnd(&s);
  }
  Status step(const uint8_t* in, size_t in_size, uint8_t* out, size_t out_size, Action action,
              size_t& consumed, size_t& produced) override {
    consumed = produced = 0;
    if (!ok || ended) return FAILED;
    s.next_in = const_cast<char*>(reinterpret_cast<const char*>(in));
    s.avail_in = slice(in_size);
    s.next_out = reinterpret_cast<char*>(out);
    s.avail_out = slice(out_size);
    int r;
    if (compressing) {
      bool last = action == FINISH && s.avail_in == in_size;
      // After the first BZ_FINISH libbz2 accepts nothing but BZ_FINISH until the stream ends;
      // Compressor::finish_phase meets this by repeating FINISH with no input.
      r = BZ2_bzCompress(&s, last ? BZ_FINISH : BZ_RUN);
    } else {
      r = BZ2_bzDecompress(&s);
    }
    consumed = in_size > MAX_SLICE ? MAX_SLICE - s.avail_in : in_size - s.avail_in;
    produced = std::min(out_size, MAX_SLICE) - s.avail_out;
    switch (r) {
      case BZ_OK:
      case BZ_RUN_OK:
      case BZ_FINISH_OK:
        return PROGRESS;
      case BZ_STREAM_END:
        // bzip2 streams are not restartable; further steps report failure.
        ended = true;
        return STREAM_END;
      default:
        return FAILED;
    }
  }

 private:
  bz_stream s{};
  bool compressing;
  bool ok;
  bool ended = false;
};

class LzmaStream : public CompressionStream {
 public:
  // Encoder of method 2 or 3.
  explicit LzmaStream(int method) {
    if (method == 2) {
      lzma_options_lzma opts;
      if (lzma_lzma_preset(&opts, 6)) throw std::bad_alloc();
      // Set after the preset, which fills in a dictionary size of its own and would overwrite this
      // one.
      opts.dict_size = 524288;
      lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &opts}, {LZMA_VLI_UNKNOWN, nullptr}};
      if (lzma_stream_encoder(&s, filters, LZMA_CHECK_CRC32) != LZMA_OK) throw std::bad_alloc();
      ok = true;
    } else {
      // A failure here leaves ok false instead of throwing as method 2 does, so it shows up as
      // FAILED from the first step.
      ok = !lzma_lzma_preset(&alone_options, 0 | LZMA_PRESET_EXTREME) &&
           lzma_alone_encoder(&s, &alone_options) == LZMA_OK;
    }
  }
  // Decoder of method 2 (xz only) or 3 (xz or the legacy format).
  LzmaStream(int method, uint64_t memory_limit) {
    // LZMA_CONCATENATED lets several streams follow one another, so liblzma reports the end only
    // under LZMA_FINISH: Decompressor gets it in finish_phase, not in its RUN loop.
    lzma_ret r = method == 2 ? lzma_stream_decoder(&s, memory_limit, LZMA_CONCATENATED)
                             : lzma_auto_decoder(&s, memory_limit, LZMA_CONCATENATED);
    ok = r == LZMA_OK;
  }
  ~LzmaStream() override { lzma_end(&s); }

  bool ready() const { return ok; }

  Status step(const uint8_t* in, size_t in_size, uint8_t* out, size_t out_size, Action action,
              size_t& consumed, size_t& produced) override {
    consumed = produced = 0;
    if (!ok) return FAILED;
    s.next_in = in;
    s.avail_in = in_size;
    s.next_out = out;
    s.avail_out = out_size;
    lzma_ret r = lzma_code(&s, action == FINISH ? LZMA_FINISH : LZMA_RUN);
    consumed = in_size - s.avail_in;
    produced = out_size - s.avail_out;
    switch (r) {
      case LZMA_OK:
      // Reported when repeated calls make no progress; it is not fatal, as more input or room lets
      // the coder go on.
      case LZMA_BUF_ERROR:
        return PROGRESS;
      case LZMA_STREAM_END:
        return STREAM_END;
      // A decoder that would exceed its memory limit ends up here as well.
      default:
        return FAILED;
    }
  }

 private:
  lzma_stream s = LZMA_STREAM_INIT;
  lzma_options_lzma alone_options{};
  bool ok = false;
};
}  // namespace

std::unique_ptr<CompressionStream> CompressionStream::make_compressor(int method) {
  switch (method) {
    case 0:
      return std::make_unique<ZlibStream>(true);
    case 1:
      return std::make_unique<Bzip2Stream>(true);
    case 2:
    case 3:
      return std::make_unique<LzmaStream>(method);
    default:
      return nullptr;
  }
}

std::unique_ptr<CompressionStream> CompressionStream::make_decompressor(int method,
                                                                        uint64_t memory_limit) {
  switch (method) {
    case 0:
      return std::make_unique<ZlibStream>(false);
    case 1:
      return std::make_unique<Bzip2Stream>(false);
    case 2:
    case 3: {
      auto s = std::make_unique<LzmaStream>(method, memory_limit);
      if (!s->ready()) return nullptr;
      return s;
    }
    default:
      return nullptr;
  }
}
