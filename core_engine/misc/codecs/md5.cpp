/*
 * Computes MD5 digests piece by piece: update gathers input into 64-byte blocks, transform folds a
 * full block into the four state words, and finalize pads the tail, appends the bit length and
 * stores the words as 16 bytes. The constructors that take input, and crypt, run init, update and
 * finalize in that order; the default constructor stops after init and leaves the rest to the
 * caller. The finalized flag orders the calls: once set, it turns update away and opens raw_digest
 * and hex_digest. The two free functions at the end convert between raw bytes and hexadecimal text
 * without an MD5 object.
 */
#include "core_engine/misc/codecs/md5.h"

#include <cstring>
#include <iostream>

namespace {
// One 0x80 byte and 63 zeros, enough for the longest padding finalize asks for, which is 64 bytes.
constexpr uint8_t PADDING[64] = {0x80};

// n has to lie between 1 and 31, as shifting a 32-bit value by 32 is undefined; the steps in
// transform use 4 to 23.
inline uint32_t rotate_left(uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}
// Takes the bits of y where x is 1 and those of z where x is 0. G makes the same kind of choice
// with z as the selector between x and y.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) {
  return (x & y) | (~x & z);
}
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) {
  return (x & z) | (y & ~z);
}
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) {
  return x ^ y ^ z;
}
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) {
  return y ^ (x | ~z);
}

// Changes a alone; transform passes the four words in rotated order, so the next step changes
// another word. The sums wrap modulo 2^32, which the algorithm relies on.
#define MD5_STEP(f, a, b, c, d, x, s, ac) a = rotate_left(a + f(b, c, d) + (x) + (ac), s) + b

// Puts the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01. out
// needs four bytes for each word.
void encode_le(uint8_t* out, const uint32_t* in, size_t words) {
  for (size_t i = 0; i < words; ++i) {
    out[4 * i] = static_cast<uint8_t>(in[i]);
    out[4 * i + 1] = static_cast<uint8_t>(in[i] >> 8);
    out[4 * i + 2] = static_cast<uint8_t>(in[i] >> 16);
    out[4 * i + 3] = static_cast<uint8_t>(in[i] >> 24);
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

MD5::MD5() {
  init();
}

MD5::MD5(const char* text) {
  init();
  // A null text adds nothing and so gives the digest of empty input.
  if (text)
    update(reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(std::strlen(text)));
  finalize();
}

MD5::MD5(const std::string& bytes) {
  init();
  update(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
  finalize();
}

MD5::MD5(FILE* file) {
  init();
  update(file);
  finalize();
}

MD5::MD5(std::istream& stream) {
  init();
  update(stream);
  finalize();
}

MD5::MD5(std::ifstream& stream) {
  init();
  update(stream);
  finalize();
}

void MD5::init() {
  finalized = false;
  count[0] = count[1] = 0;
  state[0] = 0x67452301;
  state[1] = 0xefcdab89;
  state[2] = 0x98badcfe;
  state[3] = 0x10325476;
  std::memset(buffer, 0, sizeof buffer);
  std::memset(digest, 0, sizeof digest);
}

void MD5::update(const uint8_t* bytes, uint32_t length) {
  if (finalized) {
    std::cout << "MD5::update:  Can't update a finalized digest!" << std::endl;
    return;
  }
  // count holds the message length in bits, low word first, so this is the number of bytes waiting
  // in buffer, 0 to 63.
  uint32_t index = (count[0] >> 3) & 0x3F;
  uint32_t low_bits = length << 3;
  // A sum smaller than what was added means the low word wrapped, and one is carried. The shift by
  // 3 drops the top three bits of length; length >> 29 adds them to the high word.
  if ((count[0] += low_bits) < low_bits) ++count[1];
  count[1] += length >> 29;

  uint32_t fill = 64 - index;
  uint32_t i = 0;
  // With 60 bytes waiting and 10 arriving, fill is 4: the buffer is completed and transformed, no
  // whole block follows, and the last 6 bytes go to the buffer's start. A length of 0 is below
  // fill, which is at least 1, and copies nothing.
  if (length >= fill) {
    std::memcpy(buffer + index, bytes, fill);
    transform(buffer);
    for (i = fill; i + 63 < length; i += 64) transform(bytes + i);
    index = 0;
  }
  if (length > i) std::memcpy(buffer + index, bytes + i, length - i);
}

void MD5::update(FILE* file) {
  if (!file) return;
  uint8_t chunk[1024];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
    update(chunk, static_cast<uint32_t>(n));
  std::fclose(file);
}

void MD5::update(std::istream& stream) {
  if (!stream.good()) return;
  char chunk[1024];
  while (stream.good()) {
    stream.read(chunk, sizeof chunk);
    // A short last read puts the stream in a failed state, yet gcount still tells how many bytes
    // arrived, so the tail is hashed before the loop ends.
    std::streamsize n = stream.gcount();
    if (n > 0) update(reinterpret_cast<const uint8_t*>(chunk), static_cast<uint32_t>(n));
  }
}

void MD5::update(std::ifstream& stream) {
  // Without the cast this overload would call itself.
  update(static_cast<std::istream&>(stream));
}

void MD5::finalize() {
  if (finalized) {
    std::cout << "MD5::finalize:  Already finalized this digest!" << std::endl;
    return;
  }
  uint8_t bits[8];
  // The length is taken before the padding goes in, because update counts padding bytes too.
  encode_le(bits, count, 2);
  uint32_t index = (count[0] >> 3) & 0x3F;
  // Pads to 8 bytes short of a block's end: 3 waiting bytes need 53, while 60 leave no room for
  // the length and need 60 more, running into a second block. Exactly 56 takes 64, so the 0x80
  // marker is always written.
  uint32_t pad = index < 56 ? 56 - index : 120 - index;
  update(PADDING, pad);
  update(bits, 8);
  encode_le(digest, state, 4);
  std::memset(buffer, 0, sizeof buffer);
  // Set last, since the two updates above would be refused otherwise.
  finalized = true;
}

std::unique_ptr<uint8_t[]> MD5::raw_digest() const {
  if (!finalized) {
    std::cout << "MD5::raw_digest:  Can't get digest if you haven't finalized the digest!"
              << std::flush;
    return nullptr;
  }
  auto out = std::make_unique<uint8_t[]>(16);
  std::memcpy(out.get(), digest, 16);
  return out;
}

std::unique_ptr<char[]> MD5::hex_digest() const {
  if (!finalized) {
    std::cout << "MD5::hex_digest:  Can't get digest if you haven't finalized the digest!"
              << std::flush;
    return nullptr;
  }
  static const char digits[] = "0123456789abcdef";
  auto out = std::make_unique<char[]>(33);
  for (int i = 0; i < 16; ++i) {
    out[2 * i] = digits[digest[i] >> 4];
    out[2 * i + 1] = digits[digest[i] & 15];
  }
  out[32] = '\0';
  return out;
}

std::string MD5::crypt(const std::string& bytes) {
  init();
  update(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
  finalize();
  return std::string(hex_digest().get());
}

void MD5::transform(const uint8_t block[64]) {
  if (finalized) {
    std::cout << "ASSERT: " << 340 << " | core_engine/misc/md5" << std::endl;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], x[16];
  for (int i = 0; i < 16; ++i) {
    x[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 |
           uint32_t(block[4 * i + 2]) << 16 | uint32_t(block[4 * i + 3]) << 24;
  }

  // Each round of sixteen steps reads every word of x once: here in order, then from 1 in steps of
  // 5, from 5 in steps of 3 and from 0 in steps of 7, modulo 16.
  MD5_STEP(F, a, b, c, d, x[0], 7, 0xd76aa478);
  MD5_STEP(F, d, a, b, c, x[1], 12, 0xe8c7b756);
  MD5_STEP(F, c, d, a, b, x[2], 17, 0x242070db);
  MD5_STEP(F, b, c, d, a, x[3], 22, 0xc1bdceee);
  MD5_STEP(F, a, b, c, d, x[4], 7, 0xf57c0faf);
  MD5_STEP(F, d, a, b, c, x[5], 12, 0x4787c62a);
  MD5_STEP(F, c, d, a, b, x[6], 17, 0xa8304613);
  MD5_STEP(F, b, c, d, a, x[7], 22, 0xfd469501);
  MD5_STEP(F, a, b, c, d, x[8], 7, 0x698098d8);
  MD5_STEP(F, d, a, b, c, x[9], 12, 0x8b44f7af);
  MD5_STEP(F, c, d, a, b, x[10], 17, 0xffff5bb1);
  MD5_STEP(F, b, c, d, a, x[11], 22, 0x895cd7be);
  MD5_STEP(F, a, b, c, d, x[12], 7, 0x6b901122);
  MD5_STEP(F, d, a, b, c, x[13], 12, 0xfd987193);
  MD5_STEP(F, c, d, a, b, x[14], 17, 0xa679438e);
  MD5_STEP(F, b, c, d, a, x[15], 22, 0x49b40821);

  MD5_STEP(G, a, b, c, d, x[1], 5, 0xf61e2562);
  MD5_STEP(G, d, a, b, c, x[6], 9, 0xc040b340);
  MD5_STEP(G, c, d, a, b, x[11], 14, 0x265e5a51);
  MD5_STEP(G, b, c, d, a, x[0], 20, 0xe9b6c7aa);
  MD5_STEP(G, a, b, c, d, x[5], 5, 0xd62f105d);
  MD5_STEP(G, d, a, b, c, x[10], 9, 0x02441453);
  MD5_STEP(G, c, d, a, b, x[15], 14, 0xd8a1e681);
  MD5_STEP(G, b, c, d, a, x[4], 20, 0xe7d3fbc8);
  MD5_STEP(G, a, b, c, d, x[9], 5, 0x21e1cde6);
  MD5_STEP(G, d, a, b, c, x[14], 9, 0xc33707d6);
  MD5_STEP(G, c, d, a, b, x[3], 14, 0xf4d50d87);
  MD5_STEP(G, b, c, d, a, x[8], 20, 0x455a14ed);
  MD5_STEP(G, a, b, c, d, x[13], 5, 0xa9e3e905);
  MD5_STEP(G, d, a, b, c, x[2], 9, 0xfcefa3f8);
  MD5_STEP(G, c, d, a, b, x[7], 14, 0x676f02d9);
  MD5_STEP(G, b, c, d, a, x[12], 20, 0x8d2a4c8a);

  MD5_STEP(H, a, b, c, d, x[5], 4, 0xfffa3942);
  MD5_STEP(H, d, a, b, c, x[8], 11, 0x8771f681);
  MD5_STEP(H, c, d, a, b, x[11], 16, 0x6d9d6122);
  MD5_STEP(H, b, c, d, a, x[14], 23, 0xfde5380c);
  MD5_STEP(H, a, b, c, d, x[1], 4, 0xa4beea44);
  MD5_STEP(H, d, a, b, c, x[4], 11, 0x4bdecfa9);
  MD5_STEP(H, c, d, a, b, x[7], 16, 0xf6bb4b60);
  MD5_STEP(H, b, c, d, a, x[10], 23, 0xbebfbc70);
  MD5_STEP(H, a, b, c, d, x[13], 4, 0x289b7ec6);
  MD5_STEP(H, d, a, b, c, x[0], 11, 0xeaa127fa);
  MD5_STEP(H, c, d, a, b, x[3], 16, 0xd4ef3085);
  MD5_STEP(H, b, c, d, a, x[6], 23, 0x04881d05);
  MD5_STEP(H, a, b, c, d, x[9], 4, 0xd9d4d039);
  MD5_STEP(H, d, a, b, c, x[12], 11, 0xe6db99e5);
  MD5_STEP(H, c, d, a, b, x[15], 16, 0x1fa27cf8);
  MD5_STEP(H, b, c, d, a, x[2], 23, 0xc4ac5665);

  MD5_STEP(I, a, b, c, d, x[0], 6, 0xf4292244);
  MD5_STEP(I, d, a, b, c, x[7], 10, 0x432aff97);
  MD5_STEP(I, c, d, a, b, x[14], 15, 0xab9423a7);
  MD5_STEP(I, b, c, d, a, x[5], 21, 0xfc93a039);
  MD5_STEP(I, a, b, c, d, x[12], 6, 0x655b59c3);
  MD5_STEP(I, d, a, b, c, x[3], 10, 0x8f0ccc92);
  MD5_STEP(I, c, d, a, b, x[10], 15, 0xffeff47d);
  MD5_STEP(I, b, c, d, a, x[1], 21, 0x85845dd1);
  MD5_STEP(I, a, b, c, d, x[8], 6, 0x6fa87e4f);
  MD5_STEP(I, d, a, b, c, x[15], 10, 0xfe2ce6e0);
  MD5_STEP(I, c, d, a, b, x[6], 15, 0xa3014314);
  MD5_STEP(I, b, c, d, a, x[13], 21, 0x4e0811a1);
  MD5_STEP(I, a, b, c, d, x[4], 6, 0xf7537e82);
  MD5_STEP(I, d, a, b, c, x[11], 10, 0xbd3af235);
  MD5_STEP(I, c, d, a, b, x[2], 15, 0x2ad7d2bb);
  MD5_STEP(I, b, c, d, a, x[9], 21, 0xeb86d391);

  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

std::ostream& operator<<(std::ostream& out, const MD5& md5) {
  auto hex = md5.hex_digest();
  if (hex) out << hex.get();
  return out;
}

std::string digest_to_hex(const std::string& digest) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(digest.size() * 2);
  // The unsigned type matters: a plain char may be negative from 0x80 up and would index before
  // the table.
  for (unsigned char c : digest) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

std::string hex_to_digest(const std::string& hex) {
  std::string bytes;
  // Comparing i + 1 avoids size() - 1, which would wrap on an empty string. The pair "4a" gives 4
  // << 4 | 10, the byte 0x4a.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    int hi = hex_value(hex[i]), lo = hex_value(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::string();
    bytes += static_cast<char>(hi << 4 | lo);
  }
  return bytes;
}
