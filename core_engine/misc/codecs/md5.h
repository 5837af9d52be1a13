#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <istream>
#include <memory>
#include <ostream>
#include <string>

// Incremental MD5 (RFC 1321): feed bytes with update, close with finalize,
// then read the 16-byte digest or its hexadecimal text. Misuse (updating or
// finalizing twice, reading too early) prints a message on standard output
// and changes nothing.
class MD5 {
 public:
  MD5();
  // Each of these feeds its input and finalizes.
  explicit MD5(const char* text);
  explicit MD5(const std::string& bytes);
  // Reads the file to its end and closes it.
  explicit MD5(FILE* file);
  explicit MD5(std::istream& stream);
  explicit MD5(std::ifstream& stream);

  void update(const uint8_t* bytes, uint32_t length);
  // Reads the file in 1024-byte chunks until a read returns nothing, then
  // closes it.
  void update(FILE* file);
  void update(std::istream& stream);
  void update(std::ifstream& stream);
  void finalize();

  // Null (with a message) before finalize.
  std::unique_ptr<uint8_t[]> raw_digest() const;
  // 32 lowercase hexadecimal digits and a NUL; null (with a message) before
  // finalize.
  std::unique_ptr<char[]> hex_digest() const;

  // Starts over, digests the bytes and returns the hexadecimal digest.
  std::string crypt(const std::string& bytes);

 private:
  void init();
  void transform(const uint8_t block[64]);

  uint32_t state[4];
  uint32_t count[2];
  uint8_t buffer[64];
  uint8_t digest[16];
  bool finalized;
};

std::ostream& operator<<(std::ostream& out, const MD5& md5);

// 16 digest bytes to 32 lowercase hexadecimal digits (two per byte, any
// length of input).
std::string digest_to_hex(const std::string& digest);
// 32 hexadecimal digits to 16 bytes; a pair holding a character that is not a
// hexadecimal digit gives an empty result, and an odd last digit is ignored.
std::string hex_to_digest(const std::string& hex);
