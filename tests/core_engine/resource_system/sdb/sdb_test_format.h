#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// The tests' own writer and reader of SDB bytes, written from the format
// rather than from SDB_File, so each side checks the other. The fuzz seeds
// come from it too.
namespace sdb_test {

struct Pair {
  std::string key;
  uint32_t version = 0;
  std::string label;
  std::string extra;
  std::string data;
};

struct IndexRecord {
  std::string tag;
  std::string kind;
  uint32_t next = 0;
  uint32_t prev = 0;
  uint32_t data = 0;
  std::string end_tag;
};

constexpr uint32_t kBeg = 46;
constexpr uint32_t kFirstRecord = 69;

// The 54 + K + L + E + D bytes of one pair record.
std::string pair_record(const Pair& pair);
// A store that was only appended to: header, BEG, then each pair's PAR
// record and pair record, then END.
std::string store_bytes(const std::vector<Pair>& pairs);
// Offset of pair i's PAR record in store_bytes (i = pairs.size() gives END).
uint32_t record_offset(const std::vector<Pair>& pairs, size_t i);
// The index file of store_bytes(pairs).
std::string idx_bytes(const std::vector<Pair>& pairs);

IndexRecord index_record_at(const std::string& bytes, uint32_t offset);
uint32_t u32_at(const std::string& bytes, size_t offset);
void put_u32(std::string& bytes, size_t offset, uint32_t value);
void append_u32(std::string& bytes, uint32_t value);

// Fuzz input: the data file's length (32-bit), its bytes, then the index
// file's bytes (none: no index file).
std::string fuzz_input(const std::string& sdb, const std::string& idx);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
// Modification time in whole seconds; sets keep the nanoseconds at 0.
std::time_t mtime_of(const std::string& path);
void set_mtime(const std::string& path, std::time_t seconds);

// Some sample pairs with distinct keys, labels and contents.
std::vector<Pair> sample_pairs(size_t count, size_t data_bytes);

}  // namespace sdb_test
