#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/resource_system/sdb/file_manager.h"

// A single-file key and data store (".sdb"). Each pair holds a byte block
// under a text key with a version, a label and an extra text; key and data
// carry MD5 digests. Fixed-size index records in the same file link the pairs
// in one circular chain, so the file can be walked, repaired and compacted on
// its own; the ".idx" file beside it caches the maps so that opening need not
// walk the chain.
//
// Layout (little-endian; offsets are absolute and 32-bit):
//   header  46 bytes   "ORVSDB", version 1, first index offset, 32 zero bytes
//   index   23 bytes   "INDX", kind ("NIL" "PAR" "BEG" "END"), next, prev,
//                      data (the pair's offset for PAR), "XDNI"
//   pair    54+K+L+E+D "PAIR", version, K, MD5(key), key, L, label, E,
//                      extra, D, MD5(data), data, "RIAP"
// A new store is the header, BEG at 46 and END at 69. Pairs are appended:
// the END slot becomes the pair's PAR record, the pair follows it and a new
// END follows the pair. Removed pairs are dead space until compaction.
//
// The file is outside input: every length read from it is checked against
// the file before use, a damaged pair is logged and dropped, never trusted.
//
// No lock: one thread at a time, and one instance per path.
class SDB_File {
 public:
  enum Status {
    STATUS_OK = 0,
    STATUS_OPEN_FAILED = 1,
    STATUS_CREATE_FAILED = 2,
    STATUS_FORMAT_ERROR = 3,
    STATUS_APPEND_FAILED = 4
  };
  enum PairResult {
    PAIR_OK = 0,
    PAIR_READ_FAILED = 1,
    PAIR_READ_INVALID = 2,
    PAIR_WRITE_FAILED = 3
  };
  enum Kind : uint32_t { KIND_NIL = 0, KIND_PAR = 1, KIND_BEG = 2, KIND_END = 3, KIND_INVALID = 4 };

  static constexpr uint32_t HEADER_SIZE = 46;
  static constexpr uint32_t INDEX_RECORD_SIZE = 23;
  // Pair record bytes besides key, label, extra and data.
  static constexpr uint32_t PAIR_OVERHEAD = 54;
  static constexpr size_t MAX_PATH_LENGTH = 255;
  static constexpr size_t MAX_KEY_LENGTH = 255;
  static constexpr size_t MAX_LABEL_LENGTH = 255;
  static constexpr size_t MAX_EXTRA_LENGTH = 256;
  static constexpr uint32_t ABSENT_VERSION = 0xFFFFFFFFu;
  // Opening compacts the file from this fragmentation on (percent).
  static constexpr double COMPACTION_THRESHOLD = 30.0;

  struct IndexRecord {
    uint32_t kind = KIND_NIL;
    uint32_t next = 0;
    uint32_t prev = 0;
    uint32_t data = 0;
  };

  struct Entry {
    // Offset of the key's PAR record.
    uint32_t offset = 0;
    uint32_t version = 0;
    uint32_t data_length = 0;
    std::string label;
    std::string extra;
  };

  struct KeyHash {
    size_t operator()(const std::string& key) const;
  };
  using KeyMap = std::unordered_map<std::string, Entry, KeyHash>;
  using IndexMap = std::unordered_map<uint32_t, IndexRecord>;
  // (key, buffer to fill)
  using PairList = std::vector<std::pair<std::string, DynamicBuffer*>>;

  // Opens `path` (extension included) and compacts it.
  explicit SDB_File(const std::string& path);
  // Opens directory + "/" + name + ".sdb".
  SDB_File(const std::string& directory, const std::string& name, bool compact);
  // Writes the index file (when the store loaded cleanly), then closes.
  ~SDB_File();
  SDB_File(const SDB_File&) = delete;
  SDB_File& operator=(const SDB_File&) = delete;

  bool contains(const std::string& key) const;
  // ABSENT_VERSION when the key is not stored.
  uint32_t get_version(const std::string& key) const;
  // True on failure: an absent key, an unreadable pair, or empty data. The
  // buffer adopts a fresh block with the data, read from its start.
  bool read_pair(const std::string& key, DynamicBuffer& buffer);
  // Fills the buffer of every stored key as read_pair does; keys not stored
  // leave theirs alone; a pair that cannot be read is logged and removed.
  void read_pairs(PairList& list);
  // False on success; true when the key is stored already (remove it first
  // to replace it), too long, or the pair cannot be written. The label keeps
  // its first 255 bytes; extra texts over 256 bytes are refused.
  bool write_pair(const std::string& key, const void* data, uint64_t length, uint32_t version,
                  const std::string& label, const std::string& extra);
  // As write_pair, but a stored key is replaced: the new pair is written
  // first and the old one unlinked only then, so a failed write (a full
  // disk) leaves the old pair in place. False on success.
  bool replace_pair(const std::string& key, const void* data, uint64_t length, uint32_t version,
                    const std::string& label, const std::string& extra);
  // Unlinks the key's pair; its bytes stay as dead space.
  void remove_pair(const std::string& key);
  // False when the data file is (or could be made) open for writing.
  bool open_for_update();
  // Reloads the chain and compacts the file now.
  void compact();
  // Unlinks the index record at `offset` from its neighbours; nothing for an
  // offset the index does not hold, nor for the chain's BEG and END records.
  void remove_index(uint32_t offset);
  // Percentage of the file lying in gaps between live records and pairs.
  double compute_fragmentation();

  KeyMap::const_iterator begin() const { return key_map.begin(); }
  KeyMap::const_iterator end() const { return key_map.end(); }
  size_t size() const { return key_map.size(); }

  int get_status() const { return status; }
  const std::string& get_path() const { return path; }
  const std::string& get_index_path() const { return idx_path; }

  static const char* pair_result_name(int result);

 private:
  // The fields of a pair record up to its data length.
  struct PairHeader {
    std::string key;
    uint32_t version = 0;
    std::string label;
    std::string extra;
    uint32_t data_length = 0;
    uint64_t record_size() const {
      return PAIR_OVERHEAD + uint64_t{key.size()} + label.size() + extra.size() + data_length;
    }
  };
  // What move_index did.
  enum MoveResult { MOVED, MOVE_UNREADABLE, MOVE_CHAIN_ENDED };

  void open(bool compact_now);
  void create();
  void post_open();
  void rebuild();
  void read_header();
  void load_index();
  int read_index_record(uint32_t offset, IndexRecord& record);
  void write_index_record(uint32_t offset, const IndexRecord& record);
  // At the current position, through the extra text.
  int read_pair_header(PairHeader& header);
  // The whole pair at `offset`, which must end by `limit`; on success `data`
  // holds a std::malloc block of header.data_length bytes (none for 0).
  int read_pair_record(uint32_t offset, uint64_t limit, PairHeader& header, void** data);
  void write_pair_record(const PairHeader& header, const void* data);
  bool append_index(uint32_t pair_offset, uint32_t new_end);
  // Appends the pair and maps the key to it; true on failure.
  bool append_pair(const std::string& key, const void* data, uint64_t length, uint32_t version,
                   const std::string& label, const std::string& extra);
  void build_key_map();
  void strip(uint32_t offset);
  bool set_next(uint32_t at, uint32_t value);
  bool set_prev(uint32_t at, uint32_t value);
  MoveResult move_index(uint32_t from, uint32_t to);
  // Size of the moved pair record; 0 when it could not be read.
  uint64_t move_pair(uint32_t at, uint32_t to, uint64_t limit);
  // Size of the pair record at `offset`; 0 when unreadable or passing `limit`.
  uint64_t pair_size_at(uint32_t offset, uint64_t limit);
  // Links the neighbours of the record at `at` to each other, in the file.
  void unlink_in_file(uint32_t at);
  // Unlinks the record at `offset` in memory and in the file.
  void unlink_record(uint32_t offset);
  void optimize();
  bool read_idx();
  void write_idx();
  bool idx_is_current();
  bool idx_matches_data(uint64_t data_size) const;

  // Opens the data file when it is closed, in error, or (for UPDATE) open
  // for reading only. Reading works in either mode.
  bool use_mode(FileManager::Mode mode);
  // The data file is about to change: the index file would no longer match
  // it, so it goes until the next write_idx.
  void invalidate_idx();
  uint64_t data_size();
  int read_pair_at(const std::string& key, uint32_t par_offset, DynamicBuffer& buffer);
  void log_read_error(int result);

  std::string path;
  std::string idx_path;
  bool path_ok = false;
  FileManager file;
  IndexMap index_map;
  KeyMap key_map;
  uint32_t first_offset = HEADER_SIZE;
  uint32_t end_offset = 0;
  int status = STATUS_OK;
  bool idx_removed = false;
  // Nested repairs; a guard against damage that no cut resolves.
  int strip_depth = 0;
};
