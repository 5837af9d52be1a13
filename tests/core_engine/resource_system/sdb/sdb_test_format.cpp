/*
 * Builds the bytes of an SDB store and of its index file for the tests, and reads single fields
 * and records back out of such bytes. store_bytes and idx_bytes both take their positions from
 * record_offset, which measures pairs with pair_record, so a change to the pair layout moves the
 * offsets in both outputs together. Numbers are stored low byte first, by append_u32 and put_u32,
 * and u32_at reads them the same way. index_record and index_record_at are the matching writer and
 * reader of the 23-byte linked records.
 */
#include "tests/core_engine/resource_system/sdb/sdb_test_format.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "core_engine/misc/codecs/md5.h"

namespace sdb_test {
namespace {

// Gives the 16 raw digest bytes, not hex text; the explicit length keeps zero bytes inside the
// digest.
std::string md5_bytes(const std::string& bytes) {
  MD5 md5(bytes);
  std::unique_ptr<uint8_t[]> raw = md5.raw_digest();
  return std::string(reinterpret_cast<const char*>(raw.get()), 16);
}

// kind must have three characters: 4 + 3 + 3 * 4 + 4 gives the 23 bytes that record_offset,
// store_bytes and index_record_at count on.
std::string index_record(const char* kind, uint32_t next, uint32_t prev, uint32_t data) {
  std::string r = std::string("INDX") + kind;
  append_u32(r, next);
  append_u32(r, prev);
  append_u32(r, data);
  return r + "XDNI";
}

void append_u16(std::string& bytes, uint16_t value) {
  bytes.push_back(static_cast<char>(value & 0xFF));
  bytes.push_back(static_cast<char>(value >> 8));
}

// The stored length leaves out the closing zero byte: "ab" becomes 02 00 61 62 00.
void append_idx_text(std::string& bytes, const std::string& text) {
  append_u16(bytes, static_cast<uint16_t>(text.size()));
  bytes += text;
  bytes.push_back('\0');
}

void append_idx_record(std::string& bytes, uint32_t offset, uint32_t kind, uint32_t next,
                       uint32_t prev, uint32_t data) {
  for (uint32_t v : {offset, kind, next, prev, data}) append_u32(bytes, v);
}

}  // namespace

uint32_t u32_at(const std::string& bytes, size_t offset) {
  if (offset + 4 > bytes.size()) throw std::out_of_range("u32_at");
  // Read as unsigned bytes, since a plain char of 0x80 or above may be negative and would spoil
  // the higher bytes when widened.
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + offset);
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void put_u32(std::string& bytes, size_t offset, uint32_t value) {
  // at() throws when the four bytes would run past the end, so the string never grows here.
  for (int i = 0; i < 4; ++i) bytes.at(offset + i) = static_cast<char>(value >> (8 * i));
}

void append_u32(std::string& bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
}

std::string pair_record(const Pair& pair) {
  std::string r = "PAIR";
  append_u32(r, pair.version);
  // Key and label lengths get one byte each, so both must stay within 255 bytes; extra and data
  // have 32-bit lengths.
  r.push_back(static_cast<char>(pair.key.size()));
  r += md5_bytes(pair.key);
  r += pair.key;
  r.push_back(static_cast<char>(pair.label.size()));
  r += pair.label;
  append_u32(r, static_cast<uint32_t>(pair.extra.size()));
  r += pair.extra;
  append_u32(r, static_cast<uint32_t>(pair.data.size()));
  r += md5_bytes(pair.data);
  r += pair.data;
  return r + "RIAP";
}

uint32_t record_offset(const std::vector<Pair>& pairs, size_t i) {
  uint32_t offset = kFirstRecord;
  // A pair takes its 23-byte PAR record plus its pair record: with K = 3, D = 10 and no label or
  // extra that is 23 + 67 = 90, so the record after it starts at 69 + 90 = 159.
  for (size_t k = 0; k < i; ++k) offset += 23 + static_cast<uint32_t>(pair_record(pairs[k]).size());
  return offset;
}

std::string store_bytes(const std::vector<Pair>& pairs) {
  const uint32_t end = record_offset(pairs, pairs.size());
  std::string out = "ORVSDB";
  append_u32(out, 1);
  append_u32(out, kBeg);
  out += std::string(32, '\0');
  // The header before this is 6 + 4 + 4 + 32 = 46 bytes, which is kBeg. BEG links back to END and
  // END links on to BEG, so the records form a ring; with no pairs END sits at 69 and both links
  // of BEG name it.
  out += index_record("BEG", kFirstRecord, end, 0);
  uint32_t prev = kBeg;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const uint32_t here = record_offset(pairs, i);
    out += index_record("PAR", record_offset(pairs, i + 1), prev, here + 23);
    out += pair_record(pairs[i]);
    prev = here;
  }
  return out + index_record("END", kBeg, prev, 0);
}

std::string idx_bytes(const std::vector<Pair>& pairs) {
  const uint32_t end = record_offset(pairs, pairs.size());
  std::string out;
  append_u32(out, kBeg);
  append_u32(out, end);
  // Two more than the pairs, for BEG and END, which are listed as records too.
  append_u32(out, static_cast<uint32_t>(pairs.size() + 2));
  append_idx_record(out, kBeg, 2, kFirstRecord, end, 0);
  uint32_t prev = kBeg;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const uint32_t here = record_offset(pairs, i);
    // Repeats the links of the PAR record in store_bytes; the kind is a number here, 1 for PAR, 2
    // for BEG and 3 for END.
    append_idx_record(out, here, 1, record_offset(pairs, i + 1), prev, here + 23);
    prev = here;
  }
  append_idx_record(out, end, 3, kBeg, prev, 0);
  append_u32(out, static_cast<uint32_t>(pairs.size()));
  for (size_t i = 0; i < pairs.size(); ++i) {
    append_idx_text(out, pairs[i].key);
    append_u32(out, record_offset(pairs, i));
    append_u32(out, pairs[i].version);
    append_u32(out, static_cast<uint32_t>(pairs[i].data.size()));
    append_idx_text(out, pairs[i].label);
    append_idx_text(out, pairs[i].extra);
  }
  return out;
}

IndexRecord index_record_at(const std::string& bytes, uint32_t offset) {
  if (offset + 23 > bytes.size()) throw std::out_of_range("index_record_at");
  IndexRecord r;
  r.tag = bytes.substr(offset, 4);
  r.kind = bytes.substr(offset + 4, 3);
  r.next = u32_at(bytes, offset + 7);
  r.prev = u32_at(bytes, offset + 11);
  r.data = u32_at(bytes, offset + 15);
  r.end_tag = bytes.substr(offset + 19, 4);
  return r;
}

std::string fuzz_input(const std::string& sdb, const std::string& idx) {
  std::string out;
  append_u32(out, static_cast<uint32_t>(sdb.size()));
  return out + sdb + idx;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Covers a failed open as well, since writing to a stream that did not open leaves it failed.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::time_t mtime_of(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path);
  return st.st_mtim.tv_sec;
}

void set_mtime(const std::string& path, std::time_t seconds) {
  // The first entry is the access time, the second the modification time.
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
    throw std::runtime_error("cannot set the time of " + path);
  }
}

std::vector<Pair> sample_pairs(size_t count, size_t data_bytes) {
  std::vector<Pair> pairs;
  for (size_t i = 0; i < count; ++i) {
    Pair p;
    p.key = "resource_" + std::to_string(100 + i);
    p.version = static_cast<uint32_t>(i + 1);
    p.label = i % 2 ? "TEXTURE::stone wall" : "MESH::tree";
    p.extra = i % 3 ? "" : "extra " + std::to_string(i);
    // Lengths differ by one from pair to pair: sample_pairs(3, 10) gives 10, 11 and 12 bytes.
    p.data.resize(data_bytes + i);
    for (size_t k = 0; k < p.data.size(); ++k)
      p.data[k] = static_cast<char>((k * 7 + i * 13) & 0xFF);
    pairs.push_back(p);
  }
  return pairs;
}

}  // namespace sdb_test
