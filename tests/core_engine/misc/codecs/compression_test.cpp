/*
 * Runs the Compressor and Decompressor against the system's own tools, against each other, and
 * against damaged or oversized input. The method numbers are 0 for zlib, 1 for bzip2, 2 for xz and
 * 3 for the older lzma format. Both classes work in one shot through the constructor or piece by
 * piece, where the last argument of a call says whether more input follows and finish() closes a
 * stream left open. Results collect in the public output buffer, which a caller can take over by
 * clearing owns_data. A decompressor that fails leaves that buffer empty and refuses further
 * input.
 */
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/codecs/compressor.h"
#include "core_engine/misc/codecs/decompressor.h"
#include "tests/support/temp_dir.h"

namespace {
using Bytes = std::vector<uint8_t>;

// An empty buffer becomes an empty vector without its data pointer being used.
Bytes bytes_of(const DynamicBuffer& b) {
  return b.size ? Bytes(b.data, b.data + b.size) : Bytes();
}

// One-shot form: the constructor takes the whole input and leaves a complete stream in the output.
// The other tests use it as the reference result.
Bytes compress(int method, const Bytes& in) {
  Compressor c(in.data(), in.size(), method);
  return bytes_of(c.output);
}

void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Some text, some noise and a long run, so every coder has work to do.
Bytes sample_payload(size_t size, unsigned seed) {
  // A fixed seed gives the same payload on each run, so a failure can be repeated.
  std::mt19937 rng(seed);
  Bytes out;
  const std::string words[] = {"entity ", "resource ", "shader ", "message ", "\n"};
  while (out.size() < size) {
    switch (rng() % 3) {
      case 0:
        for (int i = 0; i < 20; ++i) {
          const std::string& w = words[rng() % 5];
          out.insert(out.end(), w.begin(), w.end());
        }
        break;
      case 1:
        for (int i = 0; i < 64; ++i) out.push_back(static_cast<uint8_t>(rng()));
        break;
      default:
        out.insert(out.end(), 200, static_cast<uint8_t>('z'));
    }
  }
  // The chunks have different lengths and the last one usually overshoots, so the payload is cut
  // to the exact size.
  out.resize(size);
  return out;
}

// The system tools that read and write each method's format.
struct Tool {
  int method;
  const char* decode;  // reads IN, writes OUT
  const char* encode;
};
const Tool TOOLS[] = {
    {0,
     "python3 -c \"import sys,zlib; open(sys.argv[2],'wb').write(zlib.decompress("
     "open(sys.argv[1],'rb').read()))\" IN OUT",
     "python3 -c \"import sys,zlib; open(sys.argv[2],'wb').write(zlib.compress("
     "open(sys.argv[1],'rb').read(), 6))\" IN OUT"},
    {1, "bzip2 -dc IN > OUT", "bzip2 -c IN > OUT"},
    {2, "xz -dc IN > OUT", "xz -c IN > OUT"},
    {3, "xz --format=lzma -dc IN > OUT", "xz --format=lzma -c IN > OUT"},
};

// Puts the quoted paths in place of the first IN and the first OUT, so a command may name each of
// them only once. Returns the status of std::system, which is 0 when the tool succeeded.
int run_tool(std::string command, const std::string& in, const std::string& out) {
  command.replace(command.find("IN"), 2, "'" + in + "'");
  command.replace(command.find("OUT"), 3, "'" + out + "'");
  return std::system(command.c_str());
}
}  // namespace

TEST(Compression, EmptyZlibBlockIsTheStandardEmptyStream) {
  Compressor c(nullptr, 0, 0);
  // A two-byte zlib header, an empty final deflate block (03 00) and the Adler-32 checksum of no
  // data, which is 1.
  EXPECT_EQ(bytes_of(c.output), (Bytes{0x78, 0xDA, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));
}

TEST(Compression, SystemToolsReadOurOutputAndWeReadTheirs) {
  TempDir dir;
  const std::vector<Bytes> payloads = {Bytes(), Bytes{42}, sample_payload(10000, 1),
                                       sample_payload(300000, 2)};
  for (const Tool& tool : TOOLS) {
    for (size_t i = 0; i < payloads.size(); ++i) {
      SCOPED_TRACE("method " + std::to_string(tool.method) + " payload " + std::to_string(i));
      const Bytes& plain = payloads[i];
      // The same three files serve every round; opening one for writing empties it first, so
      // nothing of a longer payload remains.
      const std::string raw = dir.file("raw"), packed = dir.file("packed"), back = dir.file("back");

      // First direction: our stream, unpacked by the tool.
      write_file(packed, compress(tool.method, plain));
      ASSERT_EQ(run_tool(tool.decode, packed, back), 0);
      EXPECT_EQ(read_file(back), plain);

      // Second direction: the tool's stream, unpacked by us. The packed bytes need not match ours,
      // only the content.
      write_file(raw, plain);
      ASSERT_EQ(run_tool(tool.encode, raw, packed), 0);
      Bytes theirs = read_file(packed);
      Decompressor d(theirs.data(), theirs.size(), tool.method);
      EXPECT_FALSE(d.has_failed());
      EXPECT_EQ(bytes_of(d.output), plain);
    }
  }
}

TEST(Compression, RoundTripInPiecesThroughEveryMethod) {
  const Bytes plain = sample_payload(150000, 3);
  for (int method = 0; method <= 3; ++method) {
    SCOPED_TRACE(method);
    // Compressed in uneven pieces, then decompressed in others.
    Compressor c(method);
    size_t at = 0;
    // Pieces of 1, 4, 13, 40 bytes and so on, the last one cut to what is left. The true flag
    // keeps the stream open between them.
    for (size_t piece = 1; at < plain.size(); piece = piece * 3 + 1) {
      size_t n = std::min(piece, plain.size() - at);
      ASSERT_TRUE(c.compress(plain.data() + at, n, true));
      at += n;
    }
    ASSERT_TRUE(c.finish());
    const Bytes packed = bytes_of(c.output);
    // Where the input was split must not show in the output: the stream equals the one-shot result
    // byte for byte.
    EXPECT_EQ(packed, compress(method, plain));

    Decompressor d(method);
    at = 0;
    // Pieces of 1, 7, 19, 43 bytes and so on, so headers and blocks are split at odd places.
    for (size_t piece = 1; at < packed.size(); piece = piece * 2 + 5) {
      size_t n = std::min(piece, packed.size() - at);
      ASSERT_TRUE(d.decompress(packed.data() + at, n, true));
      at += n;
    }
    ASSERT_TRUE(d.finish());
    EXPECT_EQ(bytes_of(d.output), plain);
  }
}

TEST(Compression, ZlibBlocksFollowEachOtherAsIndependentStreams) {
  const Bytes a = sample_payload(5000, 4), b = sample_payload(7000, 5);
  Compressor c(0);
  // With false the call ends its stream, so no finish() is needed and the next call starts a new
  // one with its own header.
  ASSERT_TRUE(c.compress(a.data(), a.size(), false));
  ASSERT_TRUE(c.compress(b.data(), b.size(), false));
  Bytes first = compress(0, a), second = compress(0, b);
  Bytes both = first;
  both.insert(both.end(), second.begin(), second.end());
  EXPECT_EQ(bytes_of(c.output), both);

  // One decompressor takes the streams in turn.
  Decompressor d(0);
  ASSERT_TRUE(d.decompress(first.data(), first.size(), false));
  ASSERT_TRUE(d.decompress(second.data(), second.size(), false));
  Bytes ab = a;
  ab.insert(ab.end(), b.begin(), b.end());
  EXPECT_EQ(bytes_of(d.output), ab);
}

TEST(Compression, LegacyAndXzFormatsAcrossDecoders) {
  const Bytes plain = sample_payload(10000, 6);
  const Bytes legacy = compress(3, plain), xz = compress(2, plain);

  EXPECT_EQ(bytes_of(Decompressor(legacy.data(), legacy.size(), 3).output), plain);
  // Method 2 refuses the older lzma format, while method 3 reads both that and xz.
  Decompressor wrong(legacy.data(), legacy.size(), 2);
  EXPECT_TRUE(wrong.has_failed());
  EXPECT_EQ(wrong.output.size, 0u);
  EXPECT_EQ(bytes_of(Decompressor(xz.data(), xz.size(), 2).output), plain);
  EXPECT_EQ(bytes_of(Decompressor(xz.data(), xz.size(), 3).output), plain);

  // Output past a 4096-byte boundary arrives whole.
  Decompressor d(xz.data(), xz.size(), 2);
  EXPECT_EQ(d.output.size, 10000u);
  EXPECT_GE(d.output.get_capacity(), 10000u);
}

TEST(Compression, OutputTakenOverReceivesNoMoreBytes) {
  // A holder takes the bytes over by clearing owns_data; the streams go on
  // working, and what they produce after that is dropped.
  const Bytes plain = sample_payload(100000, 8);
  for (int method = 0; method <= 3; ++method) {
    SCOPED_TRACE(method);
    Compressor c(method);
    // Only half the input, with the stream left open, so there is more to produce after the
    // takeover.
    ASSERT_TRUE(c.compress(plain.data(), 50000, true));
    uint8_t* taken = c.output.data;
    const uint64_t taken_size = c.output.size;
    c.output.owns_data = false;
    // The call still reports success although its output is dropped; the taken pointer and size
    // must stay as they were.
    EXPECT_TRUE(c.compress(plain.data() + 50000, plain.size() - 50000, false));
    EXPECT_EQ(c.output.data, taken);
    EXPECT_EQ(c.output.size, taken_size);
    // The test now owns the block and has to free it itself.
    std::free(taken);

    const Bytes packed = compress(method, plain);
    Decompressor d(method);
    ASSERT_TRUE(d.decompress(packed.data(), packed.size() / 2, true));
    taken = d.output.data;
    // How much half the input yields depends on the method, so these bytes are only required to be
    // a prefix of the plain data.
    const Bytes first(taken, taken + d.output.size);
    d.output.owns_data = false;
    EXPECT_TRUE(
        d.decompress(packed.data() + packed.size() / 2, packed.size() - packed.size() / 2, false));
    EXPECT_EQ(d.output.data, taken);
    EXPECT_EQ(bytes_of(d.output), first);
    EXPECT_EQ(first, Bytes(plain.begin(), plain.begin() + first.size()));
    std::free(taken);
  }
}

TEST(Compression, UnknownMethodDoesNothing) {
  const Bytes plain = {1, 2, 3};
  // Known methods are 0 to 3, so 4 is the first unknown one. The compressor reports it through its
  // return values, the decompressor through has_failed().
  Compressor c(plain.data(), plain.size(), 4);
  EXPECT_EQ(c.output.size, 0u);
  EXPECT_FALSE(c.compress(plain.data(), plain.size(), false));
  EXPECT_FALSE(c.finish());
  const Bytes packed = compress(0, plain);
  Decompressor d(packed.data(), packed.size(), 4);
  EXPECT_TRUE(d.has_failed());
  EXPECT_EQ(d.output.size, 0u);
}

TEST(Compression, TruncatedAndCorruptInputFails) {
  const Bytes plain = sample_payload(60000, 7);
  for (int method = 0; method <= 3; ++method) {
    const Bytes packed = compress(method, plain);
    // Keeps the cut and flip positions below distinct and inside the stream.
    ASSERT_GT(packed.size(), 64u);
    struct Case {
      std::string name;
      Bytes data;
    };
    std::vector<Case> cases;
    // From no input at all to a stream that lacks only its last byte; both ends count as failures.
    for (size_t cut : {size_t(0), size_t(1), size_t(5), packed.size() / 2, packed.size() - 1}) {
      cases.push_back(
          {"cut at " + std::to_string(cut), Bytes(packed.begin(), packed.begin() + cut)});
    }
    for (size_t at : {size_t(0), size_t(3), packed.size() / 3, packed.size() - 2}) {
      Bytes bad = packed;
      // XOR with a nonzero value changes the byte whatever it was.
      bad[at] ^= 0x5A;
      cases.push_back({"flip at " + std::to_string(at), bad});
    }
    // Methods 0, 1, 2 and 3 get streams of methods 1, 2, 1 and 0. Method 3 must not be given an xz
    // stream here, because it would decode it.
    const Bytes other_method = compress((method + 1) % 4 == 3 ? 1 : (method + 1) % 4, plain);
    cases.push_back({"other method", other_method});

    for (const Case& c : cases) {
      SCOPED_TRACE("method " + std::to_string(method) + ", " + c.name);
      Decompressor d(c.data.data(), c.data.size(), method);
      EXPECT_TRUE(d.has_failed());
      EXPECT_EQ(d.output.size, 0u);
      // Even an intact stream is refused once the decompressor has failed.
      EXPECT_FALSE(d.decompress(packed.data(), packed.size(), false)) << "failure is final";
    }
  }
}

TEST(Compression, OutputCapStopsBombs) {
  // 8 MiB of zeros, which pack into very little.
  const Bytes zeros(8 << 20, 0);
  for (int method = 0; method <= 3; ++method) {
    SCOPED_TRACE(method);
    const Bytes bomb = compress(method, zeros);
    // Deflate shrinks data by at most about 1032 to 1, so 8388608 bytes need a little over 8100.
    if (method == 0) {
      EXPECT_LT(bomb.size(), 10000u);
    }
    // A 1 MiB cap on 8 MiB of output: decoding fails and the part already produced is not handed
    // out.
    Decompressor capped(bomb.data(), bomb.size(), method, 1 << 20);
    EXPECT_TRUE(capped.has_failed());
    EXPECT_EQ(capped.output.size, 0u);

    // The cap is inclusive, so output of exactly that size passes.
    Decompressor exact(bomb.data(), bomb.size(), method, zeros.size());
    EXPECT_FALSE(exact.has_failed());
    EXPECT_EQ(exact.output.size, zeros.size());
  }
}
