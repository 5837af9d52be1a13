#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Little-endian pieces of the packed record form, shared with the message
// and wire encoders.

// The longest name or text the readers accept.
constexpr uint32_t kPackMaxTextLength = 16384;

// Writes `value` little-endian at `offset`, growing `out` as needed.
void pack_write_u32(std::vector<uint8_t>& out, size_t offset, uint32_t value);
// Copies `size` bytes to `offset`, growing `out` as needed.
void pack_write_bytes(std::vector<uint8_t>& out, size_t offset, const void* bytes, size_t size);
// Reads 4 bytes at `block` as a little-endian value; the caller has checked
// that they are there.
uint32_t pack_read_u32(const void* block);
// Reads a text stored as a 32-bit length and its bytes at `offset` of a block
// of `size` bytes. Returns the bytes consumed (length + 4), or -1 when the
// length word or the text runs past the end, or when the length exceeds
// kPackMaxTextLength (which also prints a line on `messages`).
int64_t pack_read_string(const void* block, uint32_t size, uint32_t offset, std::string& out,
                         std::FILE* messages = stderr);
