/*
 * Keeps a key-to-bytes store in one file: a header, then index records chained both ways from BEG
 * to END, each PAR record pointing at a pair with MD5 digests. Opening fills index_map (records by
 * offset) and key_map (keys to records) from the .idx cache or, failing that, by walking the
 * chain; lookups then use the maps. Appending turns the END record into the new pair's record,
 * removal just unlinks, and optimize() slides live bytes together. Code that changes the data
 * calls invalidate_idx() first, and strip() cuts a damaged chain. The methods share one stream and
 * one status without locking.
 */
#include "core_engine/resource_system/sdb/sdb_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core_engine/misc/basic_types/hash_string.h"
#include "core_engine/misc/codecs/md5.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/platform/file_system.h"

namespace {

const char kSource[] = "core_engine/resource_system/sdb/sdb_file";
const char kModule[] = "SDB File";
// Corruption and statistics lines.
const char kModuleStats[] = "SDB_File";
// The end-tag line.
const char kModuleEnd[] = "SDB file";

const char kMagic[] = "ORVSDB";
constexpr uint32_t kFormatVersion = 1;
constexpr size_t kReservedBytes = 32;
// Indexed by record kind, so the order must follow KIND_NIL to KIND_END; the three letters are
// what the file stores.
const char* const kKindNames[] = {"NIL", "PAR", "BEG", "END"};
// Offsets are 32-bit: the file ends at 4 GiB.
constexpr uint64_t kOffsetLimit = uint64_t{1} << 32;
constexpr double kMegabyte = 1048576.0;
// Bytes of one index file record, and the least bytes of one key entry.
constexpr uint64_t kIdxRecordBytes = 20;
// Three texts of at least 3 bytes (a 2-byte length and the ending zero) and three 4-byte numbers:
// 9 + 12 = 21.
constexpr uint64_t kIdxMinKeyBytes = 21;
// Bounds the recursion of strip(), whose reload may find more damage and strip again.
constexpr int kMaxStripDepth = 16;

using Digest = std::array<uint8_t, 16>;

void log_line(int level, const char* module, const std::string& text, int line) {
  log_message(text, module, level, kSource, line);
}

// Feeds MD5 in pieces of at most 1 GiB because the chunk count is 32-bit; 3 GiB takes three
// rounds. With length 0 the pointer is not read, so it may be null.
Digest md5_of(const void* bytes, uint64_t length) {
  MD5 md5;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  while (length > 0) {
    const uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(length, 1u << 30));
    md5.update(p, chunk);
    p += chunk;
    length -= chunk;
  }
  md5.finalize();
  Digest out;
  std::unique_ptr<uint8_t[]> raw = md5.raw_digest();
  std::memcpy(out.data(), raw.get(), out.size());
  return out;
}

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void put_le32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// Pair data comes from malloc, so it has to be released with free rather than delete.
struct FreeBlock {
  void operator()(void* p) const { std::free(p); }
};
using Block = std::unique_ptr<void, FreeBlock>;

// Reads the index file without passing its end: every count is checked
// against the bytes left before anything is allocated for it.
class IdxReader {
 public:
  // Borrows the stream; the caller closes it.
  IdxReader(FILE* f, uint64_t size) : file(f), left(size) {}

  bool ok() const { return good; }
  uint64_t remaining() const { return left; }

  // After the first failure nothing more is read and `out` may be left unfilled, so callers test
  // ok() before using what they got.
  void bytes(void* out, size_t count) {
    if (!good || count > left || std::fread(out, 1, count, file) != count) {
      good = false;
      return;
    }
    left -= count;
  }
  uint32_t u32() {
    uint8_t b[4] = {};
    bytes(b, 4);
    return le32(b);
  }
  uint16_t u16() {
    uint8_t b[2] = {};
    bytes(b, 2);
    return static_cast<uint16_t>(b[0] | b[1] << 8);
  }
  // `length` bytes and the zero byte that ends them.
  std::string text(size_t length) {
    std::string s(length, '\0');
    bytes(s.data(), length);
    // Starts as non-zero so that a byte that was not read can't pass for the ending zero.
    uint8_t zero = 1;
    bytes(&zero, 1);
    if (zero != 0) good = false;
    return good ? s : std::string();
  }
  void fail() { good = false; }

 private:
  FILE* file;
  uint64_t left;
  bool good = true;
};

// Skips further writes after the first failed one, so write_idx() can test ok() once at the end.
class IdxWriter {
 public:
  explicit IdxWriter(FILE* f) : file(f) {}
  bool ok() const { return good; }
  void bytes(const void* p, size_t count) {
    if (good && count > 0 && std::fwrite(p, 1, count, file) != count) good = false;
  }
  void u32(uint32_t v) {
    uint8_t b[4];
    put_le32(b, v);
    bytes(b, 4);
  }
  void u16(uint16_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    bytes(b, 2);
  }
  void text(const std::string& s) {
    // Only 16 bits of the length are kept, so the length limits checked before a text enters the
    // maps matter here too.
    u16(static_cast<uint16_t>(s.size()));
    bytes(s.data(), s.size());
    const uint8_t zero = 0;
    bytes(&zero, 1);
  }

 private:
  FILE* file;
  bool good = true;
};

}  // namespace

size_t SDB_File::KeyHash::operator()(const std::string& key) const {
  return hash_string(key.data(), key.size());
}

const char* SDB_File::pair_result_name(int result) {
  switch (result) {
    case PAIR_OK:
      return "PAIR_OK";
    case PAIR_READ_FAILED:
      return "PAIR_READ_FAILED";
    case PAIR_READ_INVALID:
      return "PAIR_READ_INVALID";
    case PAIR_WRITE_FAILED:
      return "PAIR_WRITE_FAILED";
    default:
      return "PAIR_UNKNOWN";
  }
}

// Opening by full path asks for compaction; the other constructor leaves that choice to the
// caller.
SDB_File::SDB_File(const std::string& file_path) : path(file_path) {
  open(true);
}

SDB_File::SDB_File(const std::string& directory, const std::string& name, bool compact_now)
    : path(directory + "/" + name + ".sdb") {
  open(compact_now);
}

SDB_File::~SDB_File() {
  // Must come before the close: write_idx() flushes the data stream first, so the cache does not
  // end up older than the data. A store in an error state gets no new cache.
  if (path_ok && status == STATUS_OK) write_idx();
  file.close();
}

// Sets up the maps and paths, creates a missing file, then loads it through post_open(). If
// loading fails, the store is recreated empty and loaded once more; a second failure stays in
// status.
void SDB_File::open(bool compact_now) {
  index_map.max_load_factor(2.0f);
  index_map.rehash(25);
  key_map.max_load_factor(2.0f);
  key_map.rehash(25);

  // The last four characters are cut whatever they are: "store/a.sdb" gives "store/a.idx", while
  // the shorter "abc" gives "abc.idx".
  idx_path = path.size() >= 4 ? path.substr(0, path.size() - 4) + ".idx" : path + ".idx";
  // A zero byte inside the path would end it early in the C file calls.
  path_ok = !path.empty() && path.size() <= MAX_PATH_LENGTH && path.find('\0') == std::string::npos;
  if (!path_ok) {
    log_line(Logger::ERROR_MINOR, kModule, path + ": Path longer than 255 bytes\n", __LINE__);
    status = STATUS_OPEN_FAILED;
    return;
  }

  status = STATUS_OK;
  if (!file_exists(path)) {
    create();
    // A fresh file holds no pairs, so there is nothing to compact.
    compact_now = false;
  }
  post_open();
  if (status != STATUS_OK) {
    // Damaged or unreadable: start over with an empty store.
    create();
    post_open();
  }
  // Runs whatever the fragmentation is, unlike the rebuild inside post_open(), and then loads and
  // logs the compacted store.
  if (compact_now && status == STATUS_OK) {
    rebuild();
    post_open();
  }
}

// Makes the stream usable in the given mode and returns false if it can't. An UPDATE stream also
// serves reads, so it is kept. A stream in error is reopened, which clears the error; the position
// may be lost, so callers seek afterwards.
bool SDB_File::use_mode(FileManager::Mode mode) {
  if (file.is_open() && file.get_state() == FileManager::OK &&
      (mode == FileManager::READ || file.get_mode() == FileManager::UPDATE)) {
    return true;
  }
  file.close();
  return file.open(path, mode) == FileManager::OPENED;
}

void SDB_File::invalidate_idx() {
  // Spares a file removal on each further change; write_idx() resets the flag when it writes a new
  // cache.
  if (idx_removed) return;
  remove_file(idx_path);
  idx_removed = true;
}

// Prefers the stream, whose size includes bytes still buffered, and falls back to the file system.
// Gives 0 when neither can tell.
uint64_t SDB_File::data_size() {
  if (file.is_open() && file.get_state() == FileManager::OK) {
    const uint64_t n = file.size();
    if (file.get_state() == FileManager::OK) return n;
  }
  const int64_t n = get_file_size(path);
  return n < 0 ? 0 : static_cast<uint64_t>(n);
}

void SDB_File::create() {
  status = STATUS_OK;
  // A store that cannot be rewritten keeps what it could read.
  if (!use_mode(FileManager::UPDATE)) {
    status = STATUS_CREATE_FAILED;
    return;
  }
  index_map.clear();
  key_map.clear();
  end_offset = 0;
  // A cache of the old contents would read as current for the rest of the
  // second.
  invalidate_idx();
  // An empty store is a ring of two: BEG directly behind the header, END behind BEG, each naming
  // the other as next and prev.
  const uint32_t beg = HEADER_SIZE;
  const uint32_t end = HEADER_SIZE + INDEX_RECORD_SIZE;
  // Overwrites from the start without cutting the file. Old bytes further back are out of the new
  // chain's reach until appends overwrite them or optimize() cuts them off.
  file.seek(0);
  // The layout is 6 bytes of magic, a 4-byte version, the 4-byte offset of the first record at
  // offset 10, and 32 reserved zero bytes.
  file.write_bytes(kMagic, 6);
  file.write_u32(kFormatVersion);
  file.write_u32(beg);
  const uint8_t zeros[kReservedBytes] = {};
  file.write_bytes(zeros, sizeof zeros);
  write_index_record(beg, {KIND_BEG, end, end, 0});
  write_index_record(end, {KIND_END, beg, beg, 0});
  file.flush();
  // One test covers all the writes above, because the stream's state keeps an earlier error.
  if (file.get_state() != FileManager::OK) status = STATUS_CREATE_FAILED;
  first_offset = beg;
}

void SDB_File::read_header() {
  status = STATUS_OK;
  if (!use_mode(FileManager::READ)) {
    status = STATUS_OPEN_FAILED;
    return;
  }
  file.seek(0);
  char magic[6] = {};
  file.read_bytes(magic, sizeof magic);
  if (file.get_state() != FileManager::OK || std::memcmp(magic, kMagic, 6) != 0) {
    status = STATUS_FORMAT_ERROR;
    return;
  }
  // A failed read gives 0 here and so is refused as well.
  if (file.read_u32() != kFormatVersion) {
    log_line(Logger::ERROR_MINOR, kModule, path + ": Invalid version.\n", __LINE__);
    status = STATUS_FORMAT_ERROR;
    return;
  }
  first_offset = file.read_u32();
  if (file.get_state() != FileManager::OK) {
    log_line(Logger::ERROR_SEVERE, kModule, path + ": File manager error\n", __LINE__);
    status = STATUS_FORMAT_ERROR;
  }
}

// Reads the 23-byte record: tag (4), kind (3), next, prev and data (4 each), end tag (4). Leaves
// status alone, but a read past the end puts the stream in error, which the next use_mode() clears
// by reopening.
int SDB_File::read_index_record(uint32_t offset, IndexRecord& record) {
  // Nothing but the header lies below the first record.
  if (offset < HEADER_SIZE) return PAIR_READ_INVALID;
  uint8_t b[INDEX_RECORD_SIZE];
  file.seek(offset);
  file.read_bytes(b, sizeof b);
  if (file.get_state() != FileManager::OK) return PAIR_READ_INVALID;
  if (std::memcmp(b, "INDX", 4) != 0 || std::memcmp(b + 19, "XDNI", 4) != 0) {
    return PAIR_READ_INVALID;
  }
  // Stays invalid when the three letters match no known kind, and the record is then refused.
  record.kind = KIND_INVALID;
  for (uint32_t k = KIND_NIL; k <= KIND_END; ++k) {
    if (std::memcmp(b + 4, kKindNames[k], 3) == 0) record.kind = k;
  }
  record.next = le32(b + 7);
  record.prev = le32(b + 11);
  record.data = le32(b + 15);
  return record.kind == KIND_INVALID ? PAIR_READ_INVALID : PAIR_OK;
}

// Writes into the stream without flushing or reporting; callers flush and test the state.
void SDB_File::write_index_record(uint32_t offset, const IndexRecord& record) {
  uint8_t b[INDEX_RECORD_SIZE];
  std::memcpy(b, "INDX", 4);
  std::memcpy(b + 4, kKindNames[record.kind <= KIND_END ? record.kind : KIND_NIL], 3);
  put_le32(b + 7, record.next);
  put_le32(b + 11, record.prev);
  put_le32(b + 15, record.data);
  std::memcpy(b + 19, "XDNI", 4);
  file.seek(offset);
  file.write_bytes(b, sizeof b);
}

// Follows the next links from first_offset, which read_header() must have set, and fills
// index_map. It does not look at the pairs; build_key_map() does that and needs this map.
void SDB_File::load_index() {
  status = STATUS_OK;
  index_map.clear();
  end_offset = 0;
  if (!use_mode(FileManager::READ)) {
    status = STATUS_OPEN_FAILED;
    return;
  }
  IndexRecord first;
  if (read_index_record(first_offset, first) != PAIR_OK) {
    status = STATUS_FORMAT_ERROR;
    return;
  }
  // A first record of another kind is turned into BEG in the file as well, since append_pair() and
  // the cache check both insist on BEG.
  if (first.kind != KIND_BEG) {
    first.kind = KIND_BEG;
    invalidate_idx();
    if (use_mode(FileManager::UPDATE)) {
      write_index_record(first_offset, first);
      file.flush();
    }
    // Catches both a failed reopen, which leaves no open stream, and a failed write.
    if (!file.is_open() || file.get_state() != FileManager::OK) {
      status = STATUS_FORMAT_ERROR;
      return;
    }
  }
  // Entered before the loop so that a link back to the first record ends it.
  index_map[first_offset] = first;

  uint32_t next = first.next;
  // Stops at an END, an unreadable record or an offset already seen. In the last two cases
  // end_offset stays 0 and build_key_map() finds the break and strips it.
  while (!index_map.contains(next)) {
    IndexRecord record;
    if (read_index_record(next, record) != PAIR_OK) break;
    index_map[next] = record;
    // The chain ends at its first END: records behind a cut are dead.
    if (record.kind == KIND_END) {
      end_offset = next;
      break;
    }
    next = record.next;
  }
}

// Reads from the current position up to the extra text and leaves the stream at the data length,
// which the caller reads. The key's digest is checked, not the data's.
int SDB_File::read_pair_header(PairHeader& header) {
  char tag[4] = {};
  file.read_bytes(tag, 4);
  header.version = file.read_u32();
  const size_t key_length = file.read_byte();
  Digest stored{};
  file.read_bytes(stored.data(), stored.size());
  header.key.assign(key_length, '\0');
  file.read_bytes(header.key.data(), key_length);
  header.label = file.read_string();
  const uint32_t extra_length = file.read_u32();
  // The limit is tested before the extra text is allocated, so a damaged length can't ask for
  // gigabytes.
  if (file.get_state() != FileManager::OK || std::memcmp(tag, "PAIR", 4) != 0 ||
      extra_length > MAX_EXTRA_LENGTH) {
    return PAIR_READ_INVALID;
  }
  header.extra.assign(extra_length, '\0');
  file.read_bytes(header.extra.data(), extra_length);
  if (file.get_state() != FileManager::OK) return PAIR_READ_INVALID;
  if (md5_of(header.key.data(), header.key.size()) != stored) {
    log_line(Logger::ERROR_MINOR, kModule, path + ": MD5 mismatch\n", __LINE__);
    return PAIR_READ_INVALID;
  }
  return PAIR_OK;
}

// Reads a whole pair and checks its digests and both tags. `limit` is the offset the pair must not
// pass. On PAIR_OK the caller owns *data and releases it with free; it is null for an empty pair
// and after a failure.
int SDB_File::read_pair_record(uint32_t offset, uint64_t limit, PairHeader& header, void** data) {
  *data = nullptr;
  if (offset < HEADER_SIZE) return PAIR_READ_INVALID;
  file.seek(offset);
  // A non-zero result counts as failure, so PAIR_OK has to be 0.
  if (int result = read_pair_header(header)) return result;
  header.data_length = file.read_u32();
  Digest stored{};
  file.read_bytes(stored.data(), stored.size());
  if (file.get_state() != FileManager::OK) return PAIR_READ_INVALID;
  // The length comes from the file: it must fit in what is left of it
  // before anything is allocated for it.
  if (uint64_t{offset} + header.record_size() > limit) {
    log_line(Logger::ERROR_MINOR, kModule, path + ": Pair data passes the end of the file\n",
             __LINE__);
    return PAIR_READ_INVALID;
  }
  // Holds the memory until all checks have passed, so the early returns below release it.
  Block block;
  if (header.data_length > 0) {
    block.reset(std::malloc(header.data_length));
    if (!block) return PAIR_READ_FAILED;
    file.read_bytes(block.get(), header.data_length);
    if (file.get_state() != FileManager::OK) return PAIR_READ_INVALID;
  }
  if (md5_of(block.get(), header.data_length) != stored) {
    log_line(Logger::ERROR_SEVERE, kModule, path + ": MD5 mismatch\n", __LINE__);
    return PAIR_READ_INVALID;
  }
  char tag[4] = {};
  file.read_bytes(tag, 4);
  if (file.get_state() != FileManager::OK || std::memcmp(tag, "RIAP", 4) != 0) {
    log_line(Logger::ERROR_MINOR, kModuleEnd, path + ": End is not fine\n", __LINE__);
    return PAIR_READ_INVALID;
  }
  *data = block.release();
  return PAIR_OK;
}

// Writes at the current position, field by field in the order read_pair_record() expects. The
// fixed fields take 54 bytes, so a 3-byte key with 100 data bytes and no label or extra takes 157.
// append_pair() computes the next record's place from this size, so a changed field must change
// PAIR_OVERHEAD too.
void SDB_File::write_pair_record(const PairHeader& header, const void* data) {
  const Digest key_digest = md5_of(header.key.data(), header.key.size());
  const Digest data_digest = md5_of(data, header.data_length);
  file.write_bytes("PAIR", 4);
  file.write_u32(header.version);
  file.write_byte(static_cast<uint8_t>(header.key.size()));
  file.write_bytes(key_digest.data(), key_digest.size());
  file.write_bytes(header.key.data(), header.key.size());
  file.write_string(header.label);
  file.write_u32(static_cast<uint32_t>(header.extra.size()));
  file.write_bytes(header.extra.data(), header.extra.size());
  file.write_u32(header.data_length);
  file.write_bytes(data_digest.data(), data_digest.size());
  file.write_bytes(data, header.data_length);
  file.write_bytes("RIAP", 4);
}

// Links a pair already written at pair_offset into the chain. The new END is written and flushed
// first; until the old END slot is overwritten, the chain still ends there and the old contents
// stay readable.
bool SDB_File::append_index(uint32_t pair_offset, uint32_t new_end) {
  status = STATUS_OK;
  // END points on to the first record, which closes the ring, and back to the slot that becomes
  // the pair's record.
  const IndexRecord end_record{KIND_END, first_offset, end_offset, 0};
  write_index_record(new_end, end_record);
  file.flush();
  if (file.get_state() != FileManager::OK) {
    log_line(Logger::ERROR_SEVERE, kModule, path + ": Error appending index\n", __LINE__);
    status = STATUS_APPEND_FAILED;
    return false;
  }
  // The old END slot turns into the pair's record: from here on the chain
  // reaches the new pair.
  const IndexRecord pair_record{KIND_PAR, new_end, index_map[end_offset].prev, pair_offset};
  // The record before needs no change, as its next already names this slot. With BEG at 46, END at
  // 69 and a 157-byte pair at 92, record 69 becomes PAR with next 249, prev 46 and data 92, and
  // the new END sits at 249.
  write_index_record(end_offset, pair_record);
  IndexRecord beg = index_map[first_offset];
  beg.prev = new_end;
  write_index_record(first_offset, beg);
  file.flush();
  if (file.get_state() != FileManager::OK) {
    log_line(Logger::ERROR_SEVERE, kModule, path + ": Error appending index\n", __LINE__);
    status = STATUS_APPEND_FAILED;
    return false;
  }
  // The maps follow only once both flushes have succeeded.
  index_map[end_offset] = pair_record;
  index_map[first_offset] = beg;
  index_map[new_end] = end_record;
  end_offset = new_end;
  return true;
}

// Returns true when nothing was stored, also when the key is already held; the old pair then stays
// as it is.
bool SDB_File::write_pair(const std::string& key, const void* data, uint64_t length,
                          uint32_t version, const std::string& label, const std::string& extra) {
  if (key_map.contains(key)) return true;
  return append_pair(key, data, length, version, label, extra);
}

// Appends the new pair before unlinking the old one, so a failed append leaves the old pair in
// place. The old offset is taken first because append_pair() overwrites the key's entry. Returns
// true when the new pair was not stored.
bool SDB_File::replace_pair(const std::string& key, const void* data, uint64_t length,
                            uint32_t version, const std::string& label, const std::string& extra) {
  const auto held = key_map.find(key);
  const bool had_one = held != key_map.end();
  const uint32_t old_offset = had_one ? held->second.offset : 0;
  if (append_pair(key, data, length, version, label, extra)) return true;
  if (!had_one) return false;
  // Should the unlink not reach the file, the later record of the key
  // still wins when the chain is walked again.
  const int before = status;
  // The new pair is already stored, so a failure to unlink the old one is kept out of status.
  unlink_record(old_offset);
  status = before;
  return false;
}

// Writes a pair behind the END record and links it in. Returns true when nothing was stored, false
// on success. Duplicates are not checked here; write_pair() and replace_pair() deal with them.
bool SDB_File::append_pair(const std::string& key, const void* data, uint64_t length,
                           uint32_t version, const std::string& label, const std::string& extra) {
  if (!path_ok || key.size() > MAX_KEY_LENGTH) return true;
  // A longer extra text is refused when read back, and the walk would cut
  // the chain there.
  if (extra.size() > MAX_EXTRA_LENGTH || (length > 0 && !data)) return true;
  // Both ends must be loaded and of the right kind, or there is no place to append to and no BEG
  // to update.
  const auto end_record = index_map.find(end_offset);
  const auto beg_record = index_map.find(first_offset);
  if (end_record == index_map.end() || end_record->second.kind != KIND_END ||
      beg_record == index_map.end() || beg_record->second.kind != KIND_BEG) {
    return true;
  }

  PairHeader header;
  header.key = key;
  header.version = version;
  header.label = label.substr(0, MAX_LABEL_LENGTH);
  header.extra = extra;
  const uint64_t position = uint64_t{end_offset} + INDEX_RECORD_SIZE;
  const uint64_t new_end =
      position + PAIR_OVERHEAD + key.size() + header.label.size() + extra.size() + length;
  // The new END record must fit below the limit as well as the pair. The separate length test also
  // covers a sum that wrapped around.
  if (length > UINT32_MAX || new_end + INDEX_RECORD_SIZE > kOffsetLimit) {
    log_line(Logger::ERROR_MINOR, kModule, path + ": Pair does not fit below 4 GiB\n", __LINE__);
    return true;
  }
  header.data_length = static_cast<uint32_t>(length);

  invalidate_idx();
  if (!use_mode(FileManager::UPDATE)) {
    log_line(Logger::ERROR_MINOR, kModule, path + ": Cannot open SDB file\n", __LINE__);
    status = STATUS_OPEN_FAILED;
    return true;
  }
  // Written beyond the chain's end: until append_index() links it, no record refers to these
  // bytes, and a failure leaves just dead space.
  file.seek(position);
  write_pair_record(header, data);
  // Saved now because append_index() moves end_offset on to the new END.
  const uint32_t pair_record = end_offset;
  if (!append_index(static_cast<uint32_t>(position), static_cast<uint32_t>(new_end))) return true;
  key_map[key] = Entry{pair_record, version, header.data_length, header.label, header.extra};
  return false;
}

// Joins the record's two neighbours in memory and in the file. The record and its pair keep their
// bytes as a gap until optimize() closes it. key_map is left to the caller.
void SDB_File::unlink_record(uint32_t offset) {
  const auto found = index_map.find(offset);
  if (found == index_map.end()) return;
  invalidate_idx();
  // Nothing changes, in memory either, unless the file can follow.
  if (!use_mode(FileManager::UPDATE)) {
    status = STATUS_OPEN_FAILED;
    return;
  }
  const IndexRecord record = found->second;
  // Neighbours are looked up by offset; one that is not in the map is skipped.
  const auto prev = index_map.find(record.prev);
  if (prev != index_map.end()) {
    prev->second.next = record.next;
    write_index_record(record.prev, prev->second);
    file.flush();
    if (file.get_state() != FileManager::OK) {
      log_line(Logger::ERROR_SEVERE, kModule, path + ": Error writing prev-index\n", __LINE__);
    }
  }
  const auto next = index_map.find(record.next);
  if (next != index_map.end()) {
    next->second.prev = record.prev;
    write_index_record(record.next, next->second);
    file.flush();
    if (file.get_state() != FileManager::OK) {
      log_line(Logger::ERROR_SEVERE, kModule, path + ": Error writing next-index\n", __LINE__);
    }
  }
  index_map.erase(offset);
}

void SDB_File::remove_pair(const std::string& key) {
  const auto found = key_map.find(key);
  if (found == key_map.end()) return;
  const int before = status;
  // Cleared so that a failure of unlink_record() can be told from an older one. The old status
  // returns on success; on failure the key stays in the map.
  status = STATUS_OK;
  unlink_record(found->second.offset);
  if (status != STATUS_OK) return;
  status = before;
  key_map.erase(found);
}

void SDB_File::remove_index(uint32_t offset) {
  // The chain needs its two ends.
  if (offset == first_offset || offset == end_offset || !index_map.contains(offset)) return;
  const int before = status;
  status = STATUS_OK;
  unlink_record(offset);
  if (status != STATUS_OK) return;
  status = before;
  // Entries are found by key, not by record, so all of them have to be searched.
  std::erase_if(key_map, [offset](const auto& item) { return item.second.offset == offset; });
}

// Returns true on failure, like the write methods.
bool SDB_File::open_for_update() {
  return !path_ok || !use_mode(FileManager::UPDATE);
}

bool SDB_File::contains(const std::string& key) const {
  return key_map.contains(key);
}

uint32_t SDB_File::get_version(const std::string& key) const {
  const auto found = key_map.find(key);
  return found == key_map.end() ? ABSENT_VERSION : found->second.version;
}

// Reads and verifies the pair behind a PAR record. The buffer is changed only on success.
int SDB_File::read_pair_at(const std::string& key, uint32_t par_offset, DynamicBuffer& buffer) {
  if (!use_mode(FileManager::READ)) return PAIR_READ_FAILED;
  const auto record = index_map.find(par_offset);
  if (record == index_map.end() || record->second.kind != KIND_PAR) return PAIR_READ_INVALID;
  PairHeader header;
  void* block = nullptr;
  const int result = read_pair_record(record->second.data, data_size(), header, &block);
  if (result != PAIR_OK) return result;
  // A stale index may name another key's intact pair.
  if (header.key != key) {
    std::free(block);
    return PAIR_READ_INVALID;
  }
  // The pair is intact, so it holds over a cached entry that disagrees.
  const auto entry = key_map.find(key);
  if (entry != key_map.end()) {
    entry->second.version = header.version;
    entry->second.data_length = header.data_length;
    entry->second.label = header.label;
    entry->second.extra = header.extra;
  }
  // The block is not freed here; the buffer takes it over.
  buffer.adopt(block, header.data_length);
  return PAIR_OK;
}

void SDB_File::log_read_error(int result) {
  log_line(Logger::ERROR_MINOR, kModule,
           path + ": Read_pair error: " + pair_result_name(result) + "\n", __LINE__);
}

// Returns true when there are no bytes to use: an unknown key, a failed read or an intact but
// empty pair.
bool SDB_File::read_pair(const std::string& key, DynamicBuffer& buffer) {
  const auto found = key_map.find(key);
  if (found == key_map.end()) return true;
  const int result = read_pair_at(key, found->second.offset, buffer);
  if (result != PAIR_OK) {
    log_read_error(result);
    return true;
  }
  return buffer.size == 0;
}

// Fills each buffer in the list, skipping unknown keys and null buffers. Unlike read_pair(), it
// removes a pair that can't be read, so the key is gone from the store afterwards.
void SDB_File::read_pairs(PairList& list) {
  for (auto& [key, buffer] : list) {
    const auto found = key_map.find(key);
    if (found == key_map.end() || !buffer) continue;
    const int result = read_pair_at(key, found->second.offset, *buffer);
    if (result != PAIR_OK) {
      log_read_error(result);
      remove_pair(key);
    }
  }
}

// Walks the chain in index_map and reads each pair's header for its key, version and texts. Data
// bytes are not verified until the pair is read. Each call of strip() reloads the maps, so the
// walk has to return right after it.
void SDB_File::build_key_map() {
  key_map.clear();
  if (!use_mode(FileManager::READ)) {
    status = STATUS_OPEN_FAILED;
    return;
  }
  const auto corruption = [this](int line) {
    log_line(Logger::ERROR_SEVERE, kModuleStats, path + ": Database corruption. Stripping file.\n",
             line);
  };
  // Without the offsets already passed, a damaged link back would keep the walk going forever.
  std::unordered_set<uint32_t> visited;
  uint32_t at = first_offset;
  while (true) {
    const auto found = index_map.find(at);
    if (found == index_map.end()) return;
    // Removing an older duplicate below unlinks a record earlier in the chain, so this record's
    // next still holds.
    const IndexRecord record = found->second;
    if (record.kind == KIND_END) return;
    visited.insert(at);
    if (record.kind == KIND_PAR) {
      PairHeader header;
      int result = PAIR_READ_INVALID;
      if (record.data >= HEADER_SIZE) {
        file.seek(record.data);
        result = read_pair_header(header);
        // The data length follows the header directly, so the size is known without reading the
        // data.
        header.data_length = file.read_u32();
        if (result == PAIR_OK && file.get_state() != FileManager::OK) result = PAIR_READ_INVALID;
      }
      if (result != PAIR_OK) {
        corruption(__LINE__);
        // The damaged pair's own record ends the chain, so the pair before
        // it stays.
        strip(at);
        return;
      }
      // The later record of a duplicated key wins.
      if (key_map.contains(header.key)) remove_pair(header.key);
      key_map[header.key] =
          Entry{at, header.version, header.data_length, header.label, header.extra};
    }
    const uint32_t next = record.next;
    // Offset 0 lies in the header, so it can't be a record. An offset missing from the map is one
    // load_index() could not read.
    if (next == 0 || !index_map.contains(next)) {
      corruption(__LINE__);
      strip(at);
      return;
    }
    if (visited.contains(next)) {
      // A cycle: the chain ends where it turned back.
      strip(at);
      return;
    }
    at = next;
  }
}

// Turns the record at `offset` into the chain's END, which drops its own pair and all records
// behind it, then compacts and loads the store again. The maps are rebuilt on the way, so callers
// must not go on with what they held.
void SDB_File::strip(uint32_t offset) {
  const auto found = index_map.find(offset);
  // Nothing before BEG can end the chain; the store has to start over.
  if (offset == first_offset || found == index_map.end() || strip_depth >= kMaxStripDepth) {
    // While the store is being opened, this status makes open() create it afresh.
    status = STATUS_FORMAT_ERROR;
    return;
  }
  found->second.kind = KIND_END;
  invalidate_idx();
  if (!use_mode(FileManager::UPDATE)) {
    status = STATUS_OPEN_FAILED;
    return;
  }
  write_index_record(offset, found->second);
  file.flush();
  if (file.get_state() != FileManager::OK) {
    // Reloading would meet the same damage again.
    status = STATUS_FORMAT_ERROR;
    return;
  }
  // Counts nested calls: rebuild() and post_open() may each come back here through
  // build_key_map().
  ++strip_depth;
  rebuild();
  post_open();
  --strip_depth;
}

// Changes one link in the file and leaves index_map alone, as optimize() works on the file and the
// chain is loaded again afterwards. False when the record can't be read; nothing is written then.
bool SDB_File::set_next(uint32_t at, uint32_t value) {
  IndexRecord record;
  if (read_index_record(at, record) != PAIR_OK) return false;
  record.next = value;
  write_index_record(at, record);
  return true;
}

bool SDB_File::set_prev(uint32_t at, uint32_t value) {
  IndexRecord record;
  if (read_index_record(at, record) != PAIR_OK) return false;
  record.prev = value;
  write_index_record(at, record);
  return true;
}

// Copies a record to a lower offset and points the header and both neighbours at its new place. It
// reads the links from the file, where earlier moves have already updated them. The pair stays
// where it is; move_pair() follows.
SDB_File::MoveResult SDB_File::move_index(uint32_t from, uint32_t to) {
  IndexRecord record;
  if (read_index_record(from, record) != PAIR_OK) {
    log_line(Logger::ERROR_MINOR, kModule,
             path + ": Move_index: error reading index " + std::to_string(from) + "\n", __LINE__);
    return MOVE_UNREADABLE;
  }
  write_index_record(to, record);
  if (from == first_offset) {
    // The first record's offset follows 6 bytes of magic and the 4-byte version, hence 10.
    file.seek(10);
    file.write_u32(to);
    first_offset = to;
  }
  set_next(record.prev, to);
  // With no readable record behind it, the moved record becomes the end of the chain.
  if (!set_prev(record.next, to)) {
    record.kind = KIND_END;
    write_index_record(to, record);
    return MOVE_CHAIN_ENDED;
  }
  return MOVED;
}

// Reads the pair into memory and verifies it before writing, so the old and new places may
// overlap. Returns the pair's size, or 0 with nothing written when it can't be read.
uint64_t SDB_File::move_pair(uint32_t at, uint32_t to, uint64_t limit) {
  IndexRecord record;
  if (read_index_record(at, record) != PAIR_OK) return 0;
  PairHeader header;
  void* data = nullptr;
  if (read_pair_record(record.data, limit, header, &data) != PAIR_OK) return 0;
  const Block block(data);
  file.seek(to);
  write_pair_record(header, block.get());
  record.data = to;
  write_index_record(at, record);
  return header.record_size();
}

// Sizes a pair that needs no move: it checks the header and the bounds but does not read the data.
// Returns 0 for a damaged header or a pair that passes `limit`.
uint64_t SDB_File::pair_size_at(uint32_t offset, uint64_t limit) {
  PairHeader header;
  file.seek(offset);
  if (read_pair_header(header) != PAIR_OK) return 0;
  header.data_length = file.read_u32();
  if (file.get_state() != FileManager::OK) return 0;
  if (uint64_t{offset} + header.record_size() > limit) return 0;
  return header.record_size();
}

void SDB_File::unlink_in_file(uint32_t at) {
  IndexRecord record;
  if (read_index_record(at, record) != PAIR_OK) return;
  set_next(record.prev, record.next);
  set_prev(record.next, record.prev);
}

// Slides records and pairs towards the start of the file and cuts off the rest. Needs index_map
// fresh from load_index(), and leaves both maps out of date, so rebuild() loads them again.
void SDB_File::optimize() {
  log_line(Logger::INFO, kModule, "Optimizing space in " + path + "\n", __LINE__);
  invalidate_idx();
  if (!use_mode(FileManager::UPDATE)) return;
  const uint64_t size = data_size();
  std::vector<uint32_t> offsets;
  offsets.reserve(index_map.size());
  // Works in file order, not chain order, so that a move overwrites just gaps and bytes already
  // moved.
  for (const auto& item : index_map) offsets.push_back(item.first);
  std::sort(offsets.begin(), offsets.end());
  if (offsets.empty()) return;
  // Appending puts every record and its pair behind the previous ones;
  // records that overlap come from damage, and moving them would overwrite
  // live bytes.
  for (size_t i = 0; i < offsets.size(); ++i) {
    if (offsets[i] < HEADER_SIZE || uint64_t{offsets[i]} + INDEX_RECORD_SIZE > size ||
        (i > 0 && uint64_t{offsets[i - 1]} + INDEX_RECORD_SIZE > offsets[i])) {
      log_line(Logger::ERROR_MINOR, kModule, path + ": Overlapping records, not compacting\n",
               __LINE__);
      return;
    }
  }

  // The lowest record (normally BEG) stays where it is.
  uint64_t write_at = offsets[0];
  // Example: BEG at 46, a record at 69 with its pair in 92 to 249, and a live record at 400. The
  // first two stay and write_at reaches 249; the third moves to 249 and its pair goes to 272.
  for (size_t i = 0; i < offsets.size(); ++i) {
    const uint32_t original = offsets[i];
    // A pair must end before the next record, which has not moved yet.
    const uint64_t limit = i + 1 < offsets.size() ? offsets[i + 1] : size;
    const uint32_t place = static_cast<uint32_t>(write_at);
    if (original > place) {
      const MoveResult moved = move_index(original, place);
      // Leaves without cutting the file, since records further back have not been moved.
      if (moved == MOVE_UNREADABLE) return;
      if (moved == MOVE_CHAIN_ENDED) {
        // Keeps the new END and gives up the records behind it, which the chain no longer reaches.
        write_at += INDEX_RECORD_SIZE;
        break;
      }
    }
    write_at += INDEX_RECORD_SIZE;
    IndexRecord record;
    if (read_index_record(place, record) != PAIR_OK) return;
    if (record.kind != KIND_PAR) continue;
    // append_pair() puts a pair directly behind its record. One found elsewhere might lie in space
    // this loop overwrites, so compaction stops.
    if (record.data != uint64_t{original} + INDEX_RECORD_SIZE) {
      log_line(Logger::ERROR_MINOR, kModule, path + ": Overlapping records, not compacting\n",
               __LINE__);
      return;
    }
    // A pair already in place is just measured; the others are read, verified and moved down.
    const uint64_t pair_size = record.data > write_at
                                   ? move_pair(place, static_cast<uint32_t>(write_at), limit)
                                   : pair_size_at(record.data, limit);
    if (pair_size == 0) {
      // Only the damaged pair goes; its record's slot is reused.
      log_line(Logger::ERROR_MINOR, kModule,
               path + ": Dropping an unreadable pair while compacting\n", __LINE__);
      unlink_in_file(place);
      // Steps back over the dropped record, so the next one is written in its place.
      write_at = place;
      continue;
    }
    write_at += pair_size;
  }
  // The stream is closed before the cut so that no buffered write can follow it. If the flush
  // failed, the file keeps its length.
  const bool written = file.flush();
  file.close();
  if (written && write_at < size) file.truncate(path, write_at);
}

// Gives the gaps between pair records and pairs as a percentage of the file. With extents 69-92,
// 92-249, 400-423 and 423-500 in a 523-byte file, the gap is 151 bytes, about 28.9. Dead space
// before the first extent or after the last is not counted.
double SDB_File::compute_fragmentation() {
  std::vector<std::pair<uint64_t, uint64_t>> extents;
  extents.reserve(index_map.size() + key_map.size());
  for (const auto& [offset, record] : index_map) {
    if (record.kind == KIND_PAR) extents.emplace_back(offset, uint64_t{offset} + INDEX_RECORD_SIZE);
  }
  for (const auto& [key, entry] : key_map) {
    const auto record = index_map.find(entry.offset);
    if (record == index_map.end()) continue;
    const uint64_t start = record->second.data;
    extents.emplace_back(start, start + PAIR_OVERHEAD + key.size() + entry.label.size() +
                                    entry.extra.size() + entry.data_length);
  }
  std::sort(extents.begin(), extents.end());
  uint64_t gaps = 0;
  for (size_t i = 1; i < extents.size(); ++i) {
    // Overlaps come only from damage; they count as no gap.
    if (extents[i].first > extents[i - 1].second) gaps += extents[i].first - extents[i - 1].second;
  }
  const uint64_t size = data_size();
  // An empty or unreadable file gives 0 instead of a division by zero.
  return size == 0 ? 0.0 : 100.0 * static_cast<double>(gaps) / static_cast<double>(size);
}

// Loads the store from the header on: the cache if it is current, else the chain, after which a
// new cache is written. It then logs the size and compacts once fragmentation reaches
// COMPACTION_THRESHOLD. It returns early when status already holds an error.
void SDB_File::post_open() {
  if (status != STATUS_OK) return;
  read_header();
  if (status != STATUS_OK) return;
  // A true result means that the maps and end_offset have been filled from the cache.
  if (!idx_is_current()) {
    load_index();
    if (status != STATUS_OK) return;
    build_key_map();
    if (status != STATUS_OK) return;
    write_idx();
  }
  const double fragmentation = compute_fragmentation();
  const double megabytes = static_cast<double>(data_size()) / kMegabyte;
  char size_text[64];
  char fragmentation_text[64];
  std::snprintf(size_text, sizeof size_text, "(%.02f MB), ", megabytes);
  std::snprintf(fragmentation_text, sizeof fragmentation_text, "fragmentation: %.02f%%\n",
                fragmentation);
  if (fragmentation < COMPACTION_THRESHOLD) {
    log_line(Logger::INFO, kModuleStats,
             std::string("SDB: ") + path + size_text + fragmentation_text, __LINE__);
    return;
  }
  const char* yellow = log_color_codes[Logger::YELLOW];
  log_line(Logger::INFO, kModuleStats,
           std::string(yellow) + path + size_text + yellow + fragmentation_text, __LINE__);
  rebuild();
}

// Loads the chain itself, not the cache, so that optimize() sees the live records, then loads it
// all again because compaction changes offsets. Needs first_offset from an earlier read_header().
// Stops at the first step that leaves an error in status.
void SDB_File::rebuild() {
  load_index();
  if (status != STATUS_OK) return;
  build_key_map();
  if (status != STATUS_OK) return;
  optimize();
  // Also restores first_offset from the file, since move_index() may have changed it.
  read_header();
  if (status != STATUS_OK) return;
  load_index();
  if (status != STATUS_OK) return;
  build_key_map();
  if (status != STATUS_OK) return;
  write_idx();
}

void SDB_File::compact() {
  if (path_ok) rebuild();
}

// A cache from the same second as the data counts as current: index time 100 passes for data time
// 100, 99 does not. That is why changes remove the cache instead of relying on times.
bool SDB_File::idx_is_current() {
  struct stat data_stat;
  struct stat idx_stat;
  if (stat(path.c_str(), &data_stat) != 0 || stat(idx_path.c_str(), &idx_stat) != 0) return false;
  // Whole seconds, as the file system keeps them everywhere.
  if (data_stat.st_mtim.tv_sec > idx_stat.st_mtim.tv_sec) return false;
  return read_idx();
}

// Fills the maps from the cache, reading fields in the order write_idx() puts them. If a count, a
// length or the final check is wrong, both maps are emptied and the caller walks the chain.
bool SDB_File::read_idx() {
  index_map.clear();
  key_map.clear();
  FILE* raw = std::fopen(idx_path.c_str(), "rb");
  if (!raw) return false;
  // Closes the cache file on each way out.
  const std::unique_ptr<FILE, int (*)(FILE*)> hold(raw, std::fclose);
  const int64_t idx_size = get_stream_size(raw);
  const uint64_t size = data_size();
  IdxReader in(raw, idx_size < 0 ? 0 : static_cast<uint64_t>(idx_size));

  const uint32_t first = in.u32();
  const uint32_t end = in.u32();
  const uint32_t records = in.u32();
  // Limits the count before memory is reserved for it: a 100-byte cache has 88 bytes left after
  // the three numbers, so it can claim at most 4 records of 20 bytes.
  if (!in.ok() || records > in.remaining() / kIdxRecordBytes ||
      records > size / INDEX_RECORD_SIZE) {
    in.fail();
  }
  if (in.ok()) index_map.reserve(records);
  for (uint32_t i = 0; in.ok() && i < records; ++i) {
    const uint32_t offset = in.u32();
    IndexRecord record;
    record.kind = in.u32();
    record.next = in.u32();
    record.prev = in.u32();
    record.data = in.u32();
    // An unknown kind or an offset listed twice means the cache is damaged.
    if (record.kind > KIND_END || !index_map.emplace(offset, record).second) in.fail();
  }
  const uint32_t keys = in.ok() ? in.u32() : 0;
  // Each key has a record of its own, so there can't be more keys than records.
  if (!in.ok() || keys > in.remaining() / kIdxMinKeyBytes || keys > records) in.fail();
  if (in.ok()) key_map.reserve(keys);
  for (uint32_t i = 0; in.ok() && i < keys; ++i) {
    const uint16_t key_length = in.u16();
    // Failing here makes the rest of the entry read as zeros and empty texts, and the loop then
    // ends.
    if (key_length > MAX_KEY_LENGTH) in.fail();
    std::string key = in.text(key_length);
    Entry entry;
    entry.offset = in.u32();
    entry.version = in.u32();
    entry.data_length = in.u32();
    const uint16_t label_length = in.u16();
    if (label_length > MAX_LABEL_LENGTH) in.fail();
    entry.label = in.text(label_length);
    const uint16_t extra_length = in.u16();
    if (extra_length > MAX_EXTRA_LENGTH) in.fail();
    entry.extra = in.text(extra_length);
    if (in.ok() && !key_map.emplace(std::move(key), std::move(entry)).second) in.fail();
  }
  // A cache that starts the chain elsewhere than the data file's header does not belong to its
  // present layout.
  if (in.ok() && first == first_offset) {
    // Set before the check, which looks up the END record through it.
    end_offset = end;
    if (idx_matches_data(size)) return true;
  }
  log_line(Logger::WARNING, kModule, idx_path + ": Index file damaged, reading the chain\n",
           __LINE__);
  index_map.clear();
  key_map.clear();
  end_offset = 0;
  return false;
}

// Checks that both ends exist, that records and pairs lie inside the file and that each key has a
// PAR record. Links and pair contents are not compared; read_pair_at() verifies the key and
// digests when a pair is read.
bool SDB_File::idx_matches_data(uint64_t size) const {
  const auto first = index_map.find(first_offset);
  const auto end = index_map.find(end_offset);
  if (first == index_map.end() || first->second.kind != KIND_BEG || end == index_map.end() ||
      end->second.kind != KIND_END) {
    return false;
  }
  for (const auto& [offset, record] : index_map) {
    if (offset < HEADER_SIZE || uint64_t{offset} + INDEX_RECORD_SIZE > size) return false;
    if (record.kind == KIND_PAR &&
        (record.data < HEADER_SIZE || uint64_t{record.data} + PAIR_OVERHEAD > size)) {
      return false;
    }
  }
  for (const auto& [key, entry] : key_map) {
    const auto record = index_map.find(entry.offset);
    if (record == index_map.end() || record->second.kind != KIND_PAR) return false;
  }
  return true;
}

void SDB_File::write_idx() {
  // The data must reach the file first, or the index would be the older.
  if (file.is_open() && file.get_mode() == FileManager::UPDATE && !file.flush()) {
    invalidate_idx();
    return;
  }
  // Reset before the file is opened, so that invalidate_idx() below, or at the next change, really
  // removes it.
  idx_removed = false;
  FILE* raw = std::fopen(idx_path.c_str(), "wb");
  if (!raw) return;
  IdxWriter out(raw);
  // The order and widths must match read_idx(); both sides have to change together.
  out.u32(first_offset);
  out.u32(end_offset);
  out.u32(static_cast<uint32_t>(index_map.size()));
  for (const auto& [offset, record] : index_map) {
    out.u32(offset);
    out.u32(record.kind);
    out.u32(record.next);
    out.u32(record.prev);
    out.u32(record.data);
  }
  out.u32(static_cast<uint32_t>(key_map.size()));
  for (const auto& [key, entry] : key_map) {
    out.text(key);
    out.u32(entry.offset);
    out.u32(entry.version);
    out.u32(entry.data_length);
    out.text(entry.label);
    out.text(entry.extra);
  }
  // Closing writes out what is still buffered, so a full disk may show only here.
  const bool closed = std::fclose(raw) == 0;
  // A cut index file must not stay behind as a cache.
  if (!out.ok() || !closed) invalidate_idx();
}
