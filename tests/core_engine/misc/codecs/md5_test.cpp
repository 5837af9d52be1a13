/*
 * Checks the MD5 class against three independent references: fixed digests, OpenSSL's EVP_Digest
 * and the md5sum program. Input goes in as strings, files, streams or pieces of uneven size, and
 * the results are compared as lower-case hex. An object fed through update must be finalized
 * before its digest can be read, while one built from text or a stream is ready at once. The
 * random data comes from fixed seeds, so a failing case can be repeated.
 */
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "core_engine/misc/codecs/md5.h"
#include "tests/support/temp_dir.h"

namespace {
// EVP_Digest sets n to the 16 bytes that MD5 yields, and n cuts the larger buffer down to them.
// The hex comes from digest_to_hex, which HexConversions checks against literal values.
std::string openssl_md5_hex(const std::string& bytes) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), out, &n, EVP_md5(), nullptr);
  return digest_to_hex(std::string(reinterpret_cast<char*>(out), n));
}

// The bytes may include zeros, so callers pass data with its length and not as a C string.
std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// A null digest becomes an empty string, so an object that was not finalized shows up as a failed
// comparison and not as a null read.
std::string hex_of(const MD5& md5) {
  auto hex = md5.hex_digest();
  return hex ? std::string(hex.get()) : std::string();
}
}  // namespace

TEST(MD5, Rfc1321Suite) {
  struct Case {
    const char* text;
    const char* digest;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"1234567890123456789012345678901234567890"
       "1234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  MD5 reused;
  for (const Case& c : cases) {
    EXPECT_EQ(reused.crypt(c.text), c.digest) << c.text;
    // The second run would differ if crypt left state behind from the first.
    EXPECT_EQ(reused.crypt(c.text), c.digest) << "second crypt of " << c.text;
    EXPECT_EQ(hex_of(MD5(c.text)), c.digest);
    EXPECT_EQ(hex_of(MD5(std::string(c.text))), c.digest);
  }
}

TEST(MD5, UnevenFeedsMatchOpenSsl) {
  std::mt19937 rng(11);
  // The lengths sit around the points where padding changes. One marker byte and an 8-byte length
  // follow the data, so 55 + 9 = 64 fits one block while 56 + 9 = 65 needs a second; 119 and 120
  // do the same for two blocks.
  for (size_t length : {0, 1, 55, 56, 63, 64, 65, 119, 120, 127, 128, 1000, 4097}) {
    const std::string data = random_bytes(length, static_cast<unsigned>(length));
    MD5 md5;
    size_t at = 0;
    while (at < data.size()) {
      // Pieces run from 0 to 69 bytes, which covers empty updates and ones longer than a 64-byte
      // block. The minimum stops the last piece at the end of the data.
      size_t n = std::min<size_t>(rng() % 70, data.size() - at);
      md5.update(reinterpret_cast<const uint8_t*>(data.data() + at), static_cast<uint32_t>(n));
      at += n;
    }
    md5.finalize();
    EXPECT_EQ(hex_of(md5), openssl_md5_hex(data)) << length;
  }

  const std::string block = random_bytes(64, 99);
  MD5 split;
  // 10 + 54 fills one block exactly across two updates.
  split.update(reinterpret_cast<const uint8_t*>(block.data()), 10);
  split.update(reinterpret_cast<const uint8_t*>(block.data()) + 10, 54);
  split.finalize();
  EXPECT_EQ(hex_of(split), hex_of(MD5(block)));
}

TEST(MD5, LargeFileEqualsMd5sum) {
  TempDir dir;
  const std::string path = dir.file("random.bin");
  const std::string data = random_bytes(10 * 1000 * 1000, 7);
  // The temporary stream is closed at the end of this statement, so the whole file is on disk
  // before md5sum opens it.
  std::ofstream(path, std::ios::binary)
      .write(data.data(), static_cast<std::streamsize>(data.size()));

  FILE* pipe = popen(("md5sum '" + path + "'").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[128] = {};
  ASSERT_NE(fgets(line, sizeof line, pipe), nullptr);
  pclose(pipe);
  // md5sum prints 32 hex digits before the file name.
  const std::string expected(line, 32);

  MD5 pieces;
  std::mt19937 rng(3);
  for (size_t at = 0; at < data.size();) {
    size_t n = std::min<size_t>(1 + rng() % 100000, data.size() - at);
    pieces.update(reinterpret_cast<const uint8_t*>(data.data() + at), static_cast<uint32_t>(n));
    at += n;
  }
  pieces.finalize();
  EXPECT_EQ(hex_of(pieces), expected);

  EXPECT_EQ(hex_of(MD5(std::fopen(path.c_str(), "rb"))), expected);
  std::ifstream file(path, std::ios::binary);
  EXPECT_EQ(hex_of(MD5(file)), expected);
  std::istringstream text(data);
  std::ostringstream printed;
  printed << MD5(static_cast<std::istream&>(text));
  EXPECT_EQ(printed.str(), expected);
}

TEST(MD5, MisuseIsReportedAndChangesNothing) {
  MD5 md5;
  testing::internal::CaptureStdout();
  EXPECT_EQ(md5.hex_digest(), nullptr);
  EXPECT_EQ(md5.raw_digest(), nullptr);
  // These two messages end without a line break, unlike those of finalize and update below.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "MD5::hex_digest:  Can't get digest if you haven't finalized the digest!"
            "MD5::raw_digest:  Can't get digest if you haven't finalized the digest!");

  md5.update(reinterpret_cast<const uint8_t*>("abc"), 3);
  md5.finalize();
  testing::internal::CaptureStdout();
  md5.finalize();
  md5.update(reinterpret_cast<const uint8_t*>("x"), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "MD5::finalize:  Already finalized this digest!\n"
            "MD5::update:  Can't update a finalized digest!\n");
  // Still the digest of "abc": the refused update and the second finalize left it alone.
  EXPECT_EQ(hex_of(md5), "900150983cd24fb0d6963f7d28e17f72");
  auto raw = md5.raw_digest();
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(digest_to_hex(std::string(reinterpret_cast<char*>(raw.get()), 16)),
            "900150983cd24fb0d6963f7d28e17f72");

  // A stream that is not readable adds nothing.
  std::ifstream missing("/nonexistent/file");
  EXPECT_EQ(hex_of(MD5(missing)), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(MD5, HexConversions) {
  const std::string digest = random_bytes(16, 5);
  const std::string hex = digest_to_hex(digest);
  EXPECT_EQ(hex.size(), 32u);
  EXPECT_EQ(hex_to_digest(hex), digest);
  // The explicit length 3 keeps the leading zero byte, which would otherwise end the string. Hex
  // digits are accepted in either case.
  EXPECT_EQ(hex_to_digest("00FFa0"), std::string("\x00\xff\xa0", 3));
  EXPECT_EQ(digest_to_hex(std::string("\x00\xff\x0a", 3)), "00ff0a");
  // One pair that is not hex empties the whole result, even though "00" after it is valid.
  EXPECT_EQ(hex_to_digest("zz00"), "");
  // The odd digit at the end is dropped: "ab" gives 0xab and "c" gives nothing.
  EXPECT_EQ(hex_to_digest("abc"), "\xab");
}
