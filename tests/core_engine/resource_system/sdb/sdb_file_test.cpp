/*
 * Tests SDB_File, a key-value store in one .sdb file whose pairs hang on a doubly linked ring of
 * index records, with a separate .idx file that saves walking the ring on opening. The expected
 * files come from store_bytes() and idx_bytes(), so layouts are compared byte for byte with a
 * second writer. Most tests write a store, damage or age one of the two files, open it again and
 * check what survives. Closing a store writes the index file, so a test that wants the ring walked
 * deletes or ages that file after the close. The write, read and open calls answer true on
 * failure.
 */
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system/sdb/sdb_file.h"
#include "tests/core_engine/resource_system/sdb/sdb_test_format.h"
#include "tests/support/recording_logger.h"
#include "tests/support/temp_dir.h"

namespace {

using sdb_test::index_record_at;
using sdb_test::Pair;
using sdb_test::read_file;
using sdb_test::record_offset;
using sdb_test::store_bytes;
using sdb_test::write_file;

// An empty store: a 46-byte header with the version at offset 6 and the first record's offset,
// 0x2E or 46, at 10. Two 23-byte records follow, BEG at 46 and END at 69. Each one's two links
// name the other, which closes the ring.
std::string golden_new_store() {
  const uint8_t bytes[] = {'O',  'R',  'V',  'S',  'D',  'B',  0x01, 0x00, 0x00, 0x00, 0x2E, 0x00,
                           0x00, 0x00, 0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
                           0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
                           0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    'I',  'N',
                           'D',  'X',  'B',  'E',  'G',  0x45, 0x00, 0x00, 0x00, 0x45, 0x00, 0x00,
                           0x00, 0x00, 0x00, 0x00, 0x00, 'X',  'D',  'N',  'I',  'I',  'N',  'D',
                           'X',  'E',  'N',  'D',  0x2E, 0x00, 0x00, 0x00, 0x2E, 0x00, 0x00, 0x00,
                           0x00, 0x00, 0x00, 0x00, 'X',  'D',  'N',  'I'};
  static_assert(sizeof bytes == 92);
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// A store at dir/name.sdb, with its index file beside it.
struct Paths {
  explicit Paths(const TempDir& dir, const std::string& name = "store")
      : folder(dir.path().string()),
        name(name),
        sdb(dir.file(name + ".sdb")),
        idx(dir.file(name + ".idx")) {}
  // The constructor's initializers run in this order; folder and name are what SDB_File takes, sdb
  // and idx are for looking at the files directly.
  std::string folder, name, sdb, idx;
};

// With compact set, the store is compacted on opening; without it, opening still compacts a store
// that is fragmented enough.
std::unique_ptr<SDB_File> open_store(const Paths& p, bool compact = false) {
  return std::make_unique<SDB_File>(p.folder, p.name, compact);
}

// write_pair() answers true when it refuses a pair, hence the ASSERT_FALSE. The length comes from
// the string, so data may contain zero bytes.
void write_all(SDB_File& store, const std::vector<Pair>& pairs) {
  for (const Pair& pair : pairs) {
    ASSERT_FALSE(store.write_pair(pair.key, pair.data.data(), pair.data.size(), pair.version,
                                  pair.label, pair.extra))
        << pair.key;
  }
}

// The data, or "<failed>" when read_pair answers true.
std::string read_back(SDB_File& store, const std::string& key) {
  DynamicBuffer buffer;
  if (store.read_pair(key, buffer)) return "<failed>";
  return std::string(reinterpret_cast<const char*>(buffer.data), buffer.size);
}

// The keys are sorted because the tests do not rely on the order in which a store is iterated.
std::vector<std::string> keys_of(const SDB_File& store) {
  std::vector<std::string> keys;
  for (const auto& item : store) keys.push_back(item.first);
  std::sort(keys.begin(), keys.end());
  return keys;
}

std::vector<std::string> keys_of(const std::vector<Pair>& pairs) {
  std::vector<std::string> keys;
  for (const Pair& p : pairs) keys.push_back(p.key);
  std::sort(keys.begin(), keys.end());
  return keys;
}

using EntryView = std::tuple<uint32_t, uint32_t, uint32_t, std::string, std::string>;
// Copies the entries out, so they can be compared after the store is closed. Field 2 of the tuple
// is the data length.
std::map<std::string, EntryView> entries_of(const SDB_File& store) {
  std::map<std::string, EntryView> out;
  for (const auto& [key, e] : store) {
    out[key] = {e.offset, e.version, e.data_length, e.label, e.extra};
  }
  return out;
}

// Checks that the store has exactly these keys. The data is read before the version is asked for,
// because a read can correct an entry that came from the index file.
void expect_holds(SDB_File& store, const std::vector<Pair>& pairs) {
  EXPECT_EQ(keys_of(store), keys_of(pairs));
  for (const Pair& p : pairs) {
    EXPECT_EQ(read_back(store, p.key), p.data) << p.key;
    EXPECT_EQ(store.get_version(p.key), p.version) << p.key;
  }
}

// Module and level must match exactly, the text just in part. The store logs under two module
// names, "SDB File" and "SDB_File", and a test must name the right one.
size_t count_logged(RecordingLogger& logger, const std::string& text, const char* module,
                    int level) {
  size_t n = 0;
  for (const auto& call : logger.calls) {
    if (call.message.find(text) != std::string::npos && call.module == module &&
        call.level == level) {
      ++n;
    }
  }
  return n;
}

// A pair's bytes follow directly behind its 23-byte index record. For the first pair that is 69 +
// 23 = 92.
uint32_t pair_offset(const std::vector<Pair>& pairs, size_t i) {
  return record_offset(pairs, i) + 23;
}

// Offset of the first data byte of pair i in store_bytes(pairs).
uint32_t data_offset(const std::vector<Pair>& pairs, size_t i) {
  // Fifty fixed bytes plus key, label and extra stand between the start of a pair and its data.
  const Pair& p = pairs[i];
  return pair_offset(pairs, i) + 50 +
         static_cast<uint32_t>(p.key.size() + p.label.size() + p.extra.size());
}

void flip_byte(const std::string& path, uint32_t offset) {
  std::string bytes = read_file(path);
  // XOR with a value other than zero changes the byte whatever it was; at() throws if the offset
  // lies outside the file.
  bytes.at(offset) = static_cast<char>(bytes.at(offset) ^ 0x5A);
  write_file(path, bytes);
}

// Makes the index file count as current whatever the clock did.
void make_idx_current(const Paths& p) {
  // The index file counts as current when the data file is not newer. Ten seconds of distance
  // outweigh coarse file times and files written in quick succession.
  sdb_test::set_mtime(p.sdb, sdb_test::mtime_of(p.idx) - 10);
}

// Opening a path without a file writes the complete empty store at once, with either constructor.
// Closing adds the index file and leaves the data file as it was.
TEST(SdbFile, NewStoreIsTheGoldenNinetyTwoBytes) {
  EXPECT_EQ(store_bytes({}), golden_new_store());
  for (bool one_argument : {false, true}) {
    SCOPED_TRACE(one_argument);
    TempDir dir;
    const Paths p(dir);
    {
      std::unique_ptr<SDB_File> store =
          one_argument ? std::make_unique<SDB_File>(p.sdb) : open_store(p);
      EXPECT_EQ(store->get_status(), SDB_File::STATUS_OK);
      EXPECT_EQ(store->size(), 0u);
      EXPECT_EQ(read_file(p.sdb), golden_new_store());
    }
    EXPECT_EQ(read_file(p.sdb), golden_new_store());
    EXPECT_TRUE(std::filesystem::exists(p.idx));
  }
}

// Appending turns the END record at 69 into the new pair's record, puts the pair behind it at 92
// and writes a new END after the pair. Existing bytes do not move.
TEST(SdbFile, FirstPairTakesTheEndSlot) {
  TempDir dir;
  const Paths p(dir);
  const Pair pair{"resource_4711", 7, "TEXTURE::wall", "", "hello world"};
  auto store = open_store(p);
  write_all(*store, {pair});
  const std::string bytes = read_file(p.sdb);
  const uint32_t pair_size = static_cast<uint32_t>(sdb_test::pair_record(pair).size());
  const uint32_t end = 92 + pair_size;

  const sdb_test::IndexRecord par = index_record_at(bytes, 69);
  // The kind changed from END to PAR in place; tag and end tag frame the record as before.
  EXPECT_EQ(par.tag + par.kind + par.end_tag, "INDXPARXDNI");
  EXPECT_EQ(par.data, 92u);
  EXPECT_EQ(par.next, end);
  // The pair's neighbours are BEG at 46 and the new END, whose offset depends on the size of the
  // pair.
  EXPECT_EQ(par.prev, 46u);
  EXPECT_EQ(bytes.substr(92, pair_size), sdb_test::pair_record(pair));
  const sdb_test::IndexRecord end_record = index_record_at(bytes, end);
  EXPECT_EQ(end_record.kind, "END");
  EXPECT_EQ(end_record.next, 46u);
  EXPECT_EQ(end_record.prev, 69u);
  EXPECT_EQ(bytes.size(), end + 23u);
  const sdb_test::IndexRecord beg = index_record_at(bytes, 46);
  EXPECT_EQ(beg.kind, "BEG");
  EXPECT_EQ(beg.next, 69u);
  // BEG's backward link must follow the moved END, or the ring would still lead to the old place.
  EXPECT_EQ(beg.prev, end);
  EXPECT_EQ(bytes, store_bytes({pair}));
}

TEST(SdbFile, AppendedStoreIsTheFormatsLayout) {
  TempDir dir;
  const Paths p(dir);
  const std::vector<Pair> pairs = sdb_test::sample_pairs(5, 40);
  auto store = open_store(p);
  write_all(*store, pairs);
  // Checked while the store is open and again after closing: write_pair() leaves a complete file,
  // and closing does not change it.
  EXPECT_EQ(read_file(p.sdb), store_bytes(pairs));
  expect_holds(*store, pairs);
  store.reset();
  EXPECT_EQ(read_file(p.sdb), store_bytes(pairs));
}

// Opens files that SDB_File did not write, once through a matching index file and once by walking
// the chain. Both ways must give the same entries.
TEST(SdbFile, ReadsStoresWrittenByAnotherWriter) {
  const std::vector<Pair> pairs = sdb_test::sample_pairs(4, 100);
  for (bool with_idx : {true, false}) {
    SCOPED_TRACE(with_idx);
    TempDir dir;
    const Paths p(dir);
    write_file(p.sdb, store_bytes(pairs));
    if (with_idx) {
      write_file(p.idx, sdb_test::idx_bytes(pairs));
      make_idx_current(p);
    }
    auto store = open_store(p);
    expect_holds(*store, pairs);
    for (const Pair& pair : pairs) {
      // Label, extra and length are reached through the iterator's entry.
      const auto& entry = std::find_if(store->begin(), store->end(), [&](const auto& item) {
                            return item.first == pair.key;
                          })->second;
      EXPECT_EQ(entry.label, pair.label);
      EXPECT_EQ(entry.extra, pair.extra);
      EXPECT_EQ(entry.data_length, pair.data.size());
    }
  }
}

// Runs each limit through the same steps: write, read in the same store, then read after reopening
// through the index file and through the chain. This also catches a pair that is accepted but
// would be lost on the next opening.
TEST(SdbFile, PairRules) {
  struct Row {
    const char* name;
    size_t key_length;
    size_t label_length;
    size_t extra_length;
    size_t data_length;
    bool refused;
    // What read_pair answers for a stored pair.
    bool read_fails;
  };
  const Row rows[] = {
      {"a 255-byte key is stored", 255, 4, 0, 10, false, false},
      {"a 256-byte key is refused", 256, 4, 0, 10, true, false},
      {"a 300-byte label keeps 255 bytes", 8, 300, 0, 10, false, false},
      {"a 256-byte extra is stored", 8, 0, 256, 10, false, false},
      // It would never read back, and the chain walk would cut the store there.
      {"a 257-byte extra is refused", 8, 0, 257, 10, true, false},
      {"empty data is stored but reads as a failure", 8, 3, 0, 0, false, true},
      {"an empty key is stored", 0, 2, 1, 5, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const Paths p(dir);
    const std::string key(row.key_length, 'k');
    const std::string label(row.label_length, 'l');
    const std::string extra(row.extra_length, 'e');
    const std::string data(row.data_length, 'd');
    // Labels of up to 255 bytes come through unchanged; the 300-byte one is cut.
    const std::string stored_label = label.substr(0, 255);
    {
      auto store = open_store(p);
      EXPECT_EQ(store->write_pair(key, data.data(), data.size(), 9, label, extra), row.refused);
      EXPECT_EQ(store->contains(key), !row.refused);
      if (row.refused) {
        // A refusal must come before anything is written, so the file is still an empty store and
        // there is nothing to reopen.
        EXPECT_EQ(read_file(p.sdb), golden_new_store());
        continue;
      }
      EXPECT_EQ(store->get_version(key), 9u);
      EXPECT_EQ(read_back(*store, key), row.read_fails ? "<failed>" : data);
    }
    // What the file holds, through the index file and through the chain.
    for (bool drop_idx : {false, true}) {
      // The second pass has no index file, so opening must read the pair from the chain.
      if (drop_idx) std::filesystem::remove(p.idx);
      auto store = open_store(p);
      ASSERT_TRUE(store->contains(key));
      EXPECT_EQ(store->begin()->second.label, stored_label);
      EXPECT_EQ(store->begin()->second.extra, extra);
      EXPECT_EQ(read_back(*store, key), row.read_fails ? "<failed>" : data);
    }
    EXPECT_EQ(read_file(p.sdb), store_bytes({Pair{key, 9, stored_label, extra, data}}));
  }
}

// Writing to a key that exists is refused and leaves the file as it is. Replacing a value takes
// remove_pair() first and then a new write.
TEST(SdbFile, StoredKeyIsReplacedOnlyAfterRemoval) {
  TempDir dir;
  const Paths p(dir);
  auto store = open_store(p);
  const std::string first = "first value";
  const std::string second = "second, longer value";
  ASSERT_FALSE(store->write_pair("key", first.data(), first.size(), 1, "", ""));
  const std::string before = read_file(p.sdb);
  EXPECT_TRUE(store->write_pair("key", second.data(), second.size(), 2, "", ""));
  EXPECT_EQ(read_file(p.sdb), before);
  EXPECT_EQ(read_back(*store, "key"), first);

  store->remove_pair("key");
  EXPECT_FALSE(store->contains("key"));
  EXPECT_FALSE(store->write_pair("key", second.data(), second.size(), 2, "", ""));
  EXPECT_EQ(read_back(*store, "key"), second);
  EXPECT_EQ(store->get_version("key"), 2u);
  store.reset();
  // Without the index file the chain is walked, which shows that the removed first value is no
  // longer linked.
  std::filesystem::remove(p.idx);
  store = open_store(p);
  EXPECT_EQ(keys_of(*store), std::vector<std::string>{"key"});
  EXPECT_EQ(read_back(*store, "key"), second);
}

TEST(SdbFile, AbsentKeyAnswers) {
  TempDir dir;
  const Paths p(dir);
  auto store = open_store(p);
  EXPECT_FALSE(store->contains("nothing"));
  // The answer for an absent key is the largest uint32_t, so a caller cannot tell it from a stored
  // version of that value.
  EXPECT_EQ(store->get_version("nothing"), 0xFFFFFFFFu);
  DynamicBuffer buffer;
  buffer.append_bytes("kept", 4);
  EXPECT_TRUE(store->read_pair("nothing", buffer));
  // A failed read leaves the caller's buffer as it was.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data), buffer.size), "kept");
  store->remove_pair("nothing");
  EXPECT_EQ(read_file(p.sdb), golden_new_store());
}

TEST(SdbFile, ReadPairHandsItsBlockToTheBuffer) {
  TempDir dir;
  const Paths p(dir);
  auto store = open_store(p);
  const std::string data = "ten bytes!";
  ASSERT_FALSE(store->write_pair("k", data.data(), data.size(), 1, "", ""));

  // A buffer that held a larger block: the new one replaces it, and a later
  // append grows the new block instead of writing past it.
  DynamicBuffer owner;
  owner.append_bytes(std::string(64 * 1024, 'x').data(), 64 * 1024);
  // A position of 100 would lie beyond the ten new bytes, so the read has to set it back to zero.
  owner.position = 100;
  ASSERT_FALSE(store->read_pair("k", owner));
  EXPECT_EQ(owner.size, data.size());
  EXPECT_EQ(owner.position, 0u);
  EXPECT_TRUE(owner.owns_data);
  const std::string tail(5000, 't');
  owner.append_bytes(tail.data(), tail.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(owner.data), owner.size), data + tail);

  // A buffer over foreign bytes leaves them alone.
  char foreign[] = "foreign";
  // sizeof counts the terminating zero, so the wrapper covers eight bytes of the array.
  DynamicBuffer wrapper(foreign, sizeof foreign);
  ASSERT_FALSE(store->read_pair("k", wrapper));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(wrapper.data), wrapper.size), data);
  EXPECT_STREQ(foreign, "foreign");
}

TEST(SdbFile, ReadPairsFillsStoredKeysOnly) {
  TempDir dir;
  const Paths p(dir);
  const std::vector<Pair> pairs = sdb_test::sample_pairs(3, 50);
  auto store = open_store(p);
  write_all(*store, pairs);
  DynamicBuffer a, b, missing;
  missing.append_bytes("untouched", 9);
  // The keys are not in file order and include one that is absent; each buffer must still get the
  // data of its own key.
  SDB_File::PairList list = {{pairs[2].key, &a}, {"absent", &missing}, {pairs[0].key, &b}};
  store->read_pairs(list);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.data), a.size), pairs[2].data);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data), b.size), pairs[0].data);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(missing.data), missing.size), "untouched");
  // An absent key is skipped; nothing is added or removed.
  EXPECT_EQ(store->size(), 3u);
}

// remove_index() takes a raw file offset. It must check what stands there: unlinking BEG or END
// would break the ring, and an offset inside a record would make it follow links that are none.
TEST(SdbFile, RemoveIndexUnlinksOnlyRecordsBetweenTheEnds) {
  const std::vector<Pair> pairs = sdb_test::sample_pairs(3, 20);
  struct Row {
    const char* name;
    uint32_t offset;
    bool unlinks;
  };
  const Row rows[] = {
      {"the BEG record", 46, false},
      {"the END record", record_offset(pairs, 3), false},
      {"an offset that holds no record", record_offset(pairs, 1) + 5, false},
      {"the middle pair's record", record_offset(pairs, 1), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const Paths p(dir);
    write_file(p.sdb, store_bytes(pairs));
    {
      auto store = open_store(p);
      store->remove_index(row.offset);
      EXPECT_EQ(store->contains(pairs[1].key), !row.unlinks);
      if (!row.unlinks) {
        EXPECT_EQ(read_file(p.sdb), store_bytes(pairs));
      }
    }
    // Reopened through the chain, so the links in the file are tested and not the maps in memory.
    std::filesystem::remove(p.idx);
    auto store = open_store(p);
    expect_holds(*store, row.unlinks ? std::vector<Pair>{pairs[0], pairs[2]} : pairs);
  }
}

// A flipped data byte is noticed when the pair is read, not when the store is opened. read_pair()
// reports it and keeps the key; read_pairs() also removes the pair and goes on with the rest of
// the list.
TEST(SdbFileDamage, FlippedDataByteFailsTheReadAndReadPairsRemovesTheKey) {
  RecordingLogger logger;
  TempDir dir;
  const Paths p(dir);
  const std::vector<Pair> pairs = sdb_test::sample_pairs(3, 64);
  // The store is a temporary that closes at the end of the statement, so both files are complete
  // before the byte is flipped.
  write_all(*open_store(p), pairs);
  flip_byte(p.sdb, data_offset(pairs, 1) + 10);

  auto store = open_store(p);
  // Drops the lines logged while opening, so the counts below belong to this one read.
  logger.take();
  DynamicBuffer buffer;
  EXPECT_TRUE(store->read_pair(pairs[1].key, buffer));
  EXPECT_EQ(count_logged(logger, p.sdb + ": MD5 mismatch\n", "SDB File", Logger::ERROR_SEVERE), 1u);
  EXPECT_EQ(count_logged(logger, p.sdb + ": Read_pair error: PAIR_READ_INVALID\n", "SDB File",
                         Logger::ERROR_MINOR),
            1u);
  EXPECT_TRUE(store->contains(pairs[1].key));

  DynamicBuffer first, damaged, last;
  SDB_File::PairList list = {
      {pairs[0].key, &first}, {pairs[1].key, &damaged}, {pairs[2].key, &last}};
  store->read_pairs(list);
  EXPECT_FALSE(store->contains(pairs[1].key));
  EXPECT_EQ(damaged.size, 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(last.data), last.size), pairs[2].data);

  // The removal is in the file: the chain walk no longer reaches the pair.
  store.reset();
  std::filesystem::remove(p.idx);
  store = open_store(p);
  expect_holds(*store, {pairs[0], pairs[2]});
}

// Damage to a key is found by the walk itself. The store then keeps the pairs in front of the
// damaged one and cuts off the rest, even those that are intact: with pair 2 of four damaged,
// pairs 0 and 1 stay. With pair 0 damaged, the store comes back empty.
TEST(SdbFileDamage, FlippedKeyByteStripsTheChainWhenWalked) {
  const std::vector<Pair> pairs = sdb_test::sample_pairs(4, 30);
  for (size_t damaged : {size_t{0}, size_t{2}, size_t{3}}) {
    SCOPED_TRACE(damaged);
    RecordingLogger logger;
    TempDir dir;
    const Paths p(dir);
    write_file(p.sdb, store_bytes(pairs));
    flip_byte(p.sdb, pair_offset(pairs, damaged) + 25);

    // The pairs in front of the damaged one; for damaged = 0 this is empty.
    const std::vector<Pair> kept(pairs.begin(), pairs.begin() + damaged);
    {
      auto store = open_store(p);
      EXPECT_EQ(count_logged(logger, p.sdb + ": Database corruption. Stripping file.\n", "SDB_File",
                             Logger::ERROR_SEVERE),
                1u);
      EXPECT_EQ(count_logged(logger, p.sdb + ": MD5 mismatch\n", "SDB File", Logger::ERROR_MINOR),
                1u);
      expect_holds(*store, kept);
      // The damaged pair's own record ends the chain; what followed is gone.
      EXPECT_EQ(read_file(p.sdb).size(), store_bytes(kept).size());
      // And the cut chain takes new pairs.
      write_all(*store, {Pair{"new", 1, "", "", "after the cut"}});
    }
    std::filesystem::remove(p.idx);
    std::vector<Pair> now = kept;
    now.push_back(Pair{"new", 1, "", "", "after the cut"});
    auto store = open_store(p);
    expect_holds(*store, now);
  }
}

// A data file with an unknown version is replaced by an empty store instead of being read. The
// index file describes the old contents and must be disregarded, although its time says that it is
// current.
TEST(SdbFileDamage, VersionTwoComesBackEmpty) {
  RecordingLogger logger;
  TempDir dir;
  const Paths p(dir);
  const std::vector<Pair> pairs = sdb_test::sample_pairs(3, 20);
  write_all(*open_store(p), pairs);
  std::string bytes = read_file(p.sdb);
  // The version number sits directly behind the six letters that open the file.
  sdb_test::put_u32(bytes, 6, 2);
  write_file(p.sdb, bytes);
  // The old index file still looks current; it must not bring the pairs back.
  make_idx_current(p);

  {
    auto store = open_store(p);
    EXPECT_EQ(count_logged(logger, p.sdb + ": Invalid version.\n", "SDB File", Logger::ERROR_MINOR),
              1u);
    EXPECT_EQ(store->size(), 0u);
    const std::string now = read_file(p.sdb);
    EXPECT_EQ(now.substr(0, 92), golden_new_store());
    // Older bytes behind the new store are dead space.
    EXPECT_EQ(now.size(), bytes.size());
  }
  // Opened a second time to show that the index file written at the close is empty as well.
  auto store = open_store(p);
  EXPECT_EQ(store->size(), 0u);
}

// The length field is read from the file and may be nonsense. It has to be held against the file
// size before it is used; the pair then fails to read, while its neighbour is still served.
TEST(SdbFileDamage, DataLengthPastTheEndReadsAsInvalid) {
  const std::vector<Pair> pairs = sdb_test::sample_pairs(2, 64);
  for (bool with_idx : {true, false}) {
    SCOPED_TRACE(with_idx);
    RecordingLogger logger;
    TempDir dir;
    const Paths p(dir);
    std::string bytes = store_bytes(pairs);
    // The length field starts 20 bytes in front of the data. The value is close to the 32-bit
    // limit, so adding it to an offset in 32 bits would wrap around to a small number.
    sdb_test::put_u32(bytes, data_offset(pairs, 0) - 20, 0xFFFFFFF0u);
    write_file(p.sdb, bytes);
    if (with_idx) {
      write_file(p.idx, sdb_test::idx_bytes(pairs));
      make_idx_current(p);
    }
    auto store = open_store(p);
    logger.take();
    // Opening does not reject the pair with either way of loading; the length is checked on
    // reading.
    EXPECT_TRUE(store->contains(pairs[0].key));
    EXPECT_EQ(read_back(*store, pairs[0].key), "<failed>");
    EXPECT_EQ(count_logged(logger, p.sdb + ": Pair data passes the end of the file\n", "SDB File",
                           Logger::ERROR_MINOR),
              1u);
    EXPECT_EQ(count_logged(logger, p.sdb + ": Read_pair error: PAIR_READ_INVALID\n", "SDB File",
                           Logger::ERROR_MINOR),
              1u);
    EXPECT_EQ(read_back(*store, pairs[1].key), pairs[1].data);
  }
}

// One bad pair must not cost the others. Unlike the chain walk, compaction drops that pair and
// carries on with the next, and the result equals a fresh store of the two good pairs.
TEST(SdbFileDamage, CompactionDropsOnlyTheUnreadablePair) {
  RecordingLogger logger;
  TempDir dir;
  const Paths p(dir);
  const std::vector<Pair> pairs = sdb_test::sample_pairs(4, 200);
  write_file(p.sdb, store_bytes(pairs));
  {
    auto store = open_store(p);
    // Moves every later pair, so each is read in full.
    store->remove_pair(pairs[0].key);
  }
  flip_byte(p.sdb, data_offset(pairs, 2) + 3);
  auto store = open_store(p);
  store->compact();
  EXPECT_EQ(count_logged(logger, "Dropping an unreadable pair while compacting", "SDB File",
                         Logger::ERROR_MINOR),
            1u);
  expect_holds(*store, {pairs[1], pairs[3]});
  EXPECT_EQ(read_file(p.sdb), store_bytes({pairs[1], pairs[3]}));
}

// Each row breaks the index file in one place. The store must notice it, warn, rebuild its maps
// from the intact data file and write a good index file again.
TEST(SdbFileDamage, DamagedIndexFileCountsAsMissing) {
  const std::vector<Pair> pairs = sdb_test::sample_pairs(3, 30);
  const std::string good = sdb_test::idx_bytes(pairs);
  // The index file has a 12-byte head, 20 bytes for each record including BEG and END, and a
  // 4-byte key count. With three pairs the first key starts at 12 + 100 + 4 = 116, with a 2-byte
  // length.
  const size_t first_key = 12 + 20 * (pairs.size() + 2) + 4;
  const auto patched = [&](size_t offset, uint32_t value) {
    std::string bytes = good;
    sdb_test::put_u32(bytes, offset, value);
    return bytes;
  };
  std::string long_key = good;
  // Both length bytes become 0xFF, a length of 65535 in a file of a few hundred bytes.
  long_key[first_key] = '\xFF';
  long_key[first_key + 1] = '\xFF';
  struct Row {
    const char* name;
    std::string idx;
  };
  // Offset 0 holds the first record's position, 8 the record count; the key count stands four
  // bytes in front of the first key. A key's text is followed by one more byte and then by the
  // offset of its record, here pointed at BEG.
  const Row rows[] = {
      {"cut inside the records", good.substr(0, 12 + 20 * 2 + 7)},
      {"cut inside the keys", good.substr(0, good.size() - 3)},
      {"record count past the end", patched(8, 0x10000000)},
      {"key count past the end", patched(first_key - 4, 0xFFFFFFFF)},
      {"key length past the end", long_key},
      {"a key names a record that is no pair",
       patched(first_key + 2 + pairs[0].key.size() + 1, 46)},
      {"a record past the data file", patched(12 + 20, 0x7FFFFFF0)},
      {"another first record", patched(0, 69)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RecordingLogger logger;
    TempDir dir;
    const Paths p(dir);
    write_file(p.sdb, store_bytes(pairs));
    write_file(p.idx, row.idx);
    // The file must count as current, or it would be passed over for its age and the damage never
    // looked at.
    make_idx_current(p);
    {
      auto store = open_store(p);
      expect_holds(*store, pairs);
      EXPECT_EQ(count_logged(logger, ": Index file damaged, reading the chain\n", "SDB File",
                             Logger::WARNING),
                1u);
    }
    // Written again from the chain, it serves the next open.
    logger.take();
    auto store = open_store(p);
    expect_holds(*store, pairs);
    EXPECT_EQ(count_logged(logger, "Index file damaged", "SDB File", Logger::WARNING), 0u);
  }
}

// Removal just unlinks, so the file keeps its full length after the pairs are gone. The space
// comes back with compaction, which leaves exactly the 92 bytes of an empty store.
TEST(SdbFileCompaction, RemovingEveryPairAndCompactingLeavesANewStore) {
  TempDir dir;
  const Paths p(dir);
  const std::vector<Pair> pairs = sdb_test::sample_pairs(5, 300);
  {
    auto store = open_store(p);
    write_all(*store, pairs);
    for (const Pair& pair : pairs) store->remove_pair(pair.key);
  }
  EXPECT_EQ(read_file(p.sdb).size(), store_bytes(pairs).size());
  auto store = open_store(p, true);
  EXPECT_EQ(store->size(), 0u);
  EXPECT_EQ(read_file(p.sdb), golden_new_store());
}

// The comparison with 0.0 is exact on purpose: without dead bytes the result has no rounding to
// allow for. It must hold for an empty store, after appending and after reopening.
TEST(SdbFileCompaction, AppendOnlyStoreHasNoFragmentation) {
  TempDir dir;
  const Paths p(dir);
  auto store = open_store(p);
  EXPECT_EQ(store->compute_fragmentation(), 0.0);
  write_all(*store, sdb_test::sample_pairs(6, 500));
  EXPECT_EQ(store->compute_fragmentation(), 0.0);
  store.reset();
  store = open_store(p);
  EXPECT_EQ(store->compute_fragmentation(), 0.0);
}

// The live pairs keep their order and close the gaps, so the file equals one into which just those
// four were written.
TEST(SdbFileCompaction, CompactMovesLivePairsTogether) {
  TempDir dir;
  const Paths p(dir);
  const std::vector<Pair> pairs = sdb_test::sample_pairs(6, 100);
  auto store = open_store(p);
  write_all(*store, pairs);
  store->remove_pair(pairs[1].key);
  store->remove_pair(pairs[4].key);
  EXPECT_GT(store->compute_fragmentation(), 0.0);
  store->compact();
  const std::vector<Pair> live = {pairs[0], pairs[2], pairs[3], pairs[5]};
  EXPECT_EQ(read_file(p.sdb), store_bytes(live));
  EXPECT_EQ(store->compute_fragmentation(), 0.0);
  expect_holds(*store, live);
  // Appending goes on behind the moved END.
  write_all(*store, {pairs[1]});
  // The key of pairs[1] is free again, and its pair now comes last.
  std::vector<Pair> now = live;
  now.push_back(pairs[1]);
  EXPECT_EQ(read_file(p.sdb), store_bytes(now));
}

// Two of four pairs of like size are dead, about half of the file, so the next opening compacts
// without being told to.
TEST(SdbFileCompaction, OpeningCompactsFromThirtyPercent) {
  TempDir dir;
  const Paths p(dir);
  const std::vector<Pair> pairs = sdb_test::sample_pairs(4, 1000);
  {
    auto store = open_store(p);
    write_all(*store, pairs);
    store->remove_pair(pairs[1].key);
    store->remove_pair(pairs[2].key);
    EXPECT_GE(store->compute_fragmentation(), SDB_File::COMPACTION_THRESHOLD);
  }
  // Created after the first block, so it records the lines of the second opening alone.
  RecordingLogger logger;
  auto store = open_store(p);
  // The terminal colour sequence that marks the statistics line of a store over the threshold. It
  // appears twice, before the path and before the word fragmentation.
  const std::string yellow = "\033[01;32;33m";
  EXPECT_EQ(count_logged(logger, yellow + p.sdb + "(0.00 MB), " + yellow + "fragmentation: ",
                         "SDB_File", Logger::INFO),
            1u);
  EXPECT_EQ(count_logged(logger, "Optimizing space in " + p.sdb + "\n", "SDB File", Logger::INFO),
            1u);
  EXPECT_EQ(read_file(p.sdb), store_bytes({pairs[0], pairs[3]}));
  expect_holds(*store, {pairs[0], pairs[3]});
}

// Below the threshold the line carries no colour. The whole message is compared, so the "SDB: "
// prefix, both decimals and the line end count.
TEST(SdbFileCompaction, StatisticsLineBelowTheThreshold) {
  RecordingLogger logger;
  TempDir dir;
  const Paths p(dir);
  auto store = open_store(p);
  bool found = false;
  for (const auto& call : logger.calls) {
    if (call.message == "SDB: " + p.sdb + "(0.00 MB), fragmentation: 0.00%\n") {
      found = call.module == "SDB_File" && call.level == Logger::INFO &&
              call.source == "core_engine/resource_system/sdb/sdb_file";
    }
  }
  EXPECT_TRUE(found);
}

// An index file is used only when it is not older than the data file. If it is missing or older,
// the walk must give the same entries as the index did, offsets included, and the index is written
// anew during the opening.
TEST(SdbFileIndexCache, StaleOrMissingIndexMakesTheOpenWalkTheChain) {
  const std::vector<Pair> pairs = sdb_test::sample_pairs(3, 80);
  for (bool delete_idx : {true, false}) {
    SCOPED_TRACE(delete_idx ? "index file deleted" : "data file newer than the index file");
    TempDir dir;
    const Paths p(dir);
    write_all(*open_store(p), {pairs[0], pairs[1]});
    // Knows two pairs. The third is added by a later store, which makes this copy outdated.
    const std::string old_idx = read_file(p.idx);
    write_all(*open_store(p), {pairs[2]});
    // This opening uses the index file left by the last close and serves as the reference for the
    // walk.
    std::map<std::string, EntryView> from_index = entries_of(*open_store(p));

    if (delete_idx) {
      std::filesystem::remove(p.idx);
    } else {
      // An index of an earlier state: used, it would hide pairs[2].
      write_file(p.idx, old_idx);
      // Writing the old contents just now gave the file a fresh time, which must be set back
      // behind the data file's.
      sdb_test::set_mtime(p.idx, sdb_test::mtime_of(p.sdb) - 5);
    }
    {
      auto store = open_store(p);
      expect_holds(*store, pairs);
      EXPECT_EQ(entries_of(*store), from_index);
      EXPECT_NE(read_file(p.idx), old_idx);
    }
    // The rewritten index file is current and gives the same maps.
    EXPECT_LE(sdb_test::mtime_of(p.sdb), sdb_test::mtime_of(p.idx));
    EXPECT_EQ(entries_of(*open_store(p)), from_index);
  }
}

// Proves that a current index file is trusted without a walk: the third record has a broken tag,
// which a walk would treat as corruption, yet the three pairs are served and nothing is logged.
TEST(SdbFileIndexCache, CurrentIndexSparesTheWalk) {
  RecordingLogger logger;
  TempDir dir;
  const Paths p(dir);
  const std::vector<Pair> pairs = sdb_test::sample_pairs(3, 10);
  write_file(p.sdb, store_bytes(pairs));
  write_file(p.idx, sdb_test::idx_bytes(pairs));
  // Damage a record the walk would stumble on.
  std::string bytes = read_file(p.sdb);
  // The tag starts with 'I', so this one byte is enough to make the record invalid.
  bytes[record_offset(pairs, 2)] = 'Y';
  write_file(p.sdb, bytes);
  make_idx_current(p);
  auto store = open_store(p);
  expect_holds(*store, pairs);
  EXPECT_EQ(count_logged(logger, "Database corruption", "SDB_File", Logger::ERROR_SEVERE), 0u);
}

// The index file gives a wrong version and length for the first key. The version shows until the
// pair is read; then the pair's own header, confirmed by its digest, replaces both values in the
// entry.
TEST(SdbFileIndexCache, IntactPairOverridesAnEntryThatDisagrees) {
  TempDir dir;
  const Paths p(dir);
  const std::vector<Pair> pairs = sdb_test::sample_pairs(2, 40);
  std::string idx = sdb_test::idx_bytes(pairs);
  // The first key's version and data length, as the index file holds them.
  const size_t entry = 12 + 20 * (pairs.size() + 2) + 4 + 2 + pairs[0].key.size() + 1 + 4;
  sdb_test::put_u32(idx, entry, 77);
  sdb_test::put_u32(idx, entry + 4, 5);
  write_file(p.sdb, store_bytes(pairs));
  write_file(p.idx, idx);
  make_idx_current(p);
  auto store = open_store(p);
  EXPECT_EQ(store->get_version(pairs[0].key), 77u);
  EXPECT_EQ(read_back(*store, pairs[0].key), pairs[0].data);
  EXPECT_EQ(store->get_version(pairs[0].key), pairs[0].version);
  EXPECT_EQ(std::get<2>(entries_of(*store)[pairs[0].key]), pairs[0].data.size());
}

// The first change deletes the index file and closing writes it back, so an index file on disk
// never describes an older state of the data.
TEST(SdbFileIndexCache, ChangesRemoveTheIndexUntilItIsWritten) {
  TempDir dir;
  const Paths p(dir);
  write_all(*open_store(p), sdb_test::sample_pairs(2, 10));
  auto store = open_store(p);
  EXPECT_TRUE(std::filesystem::exists(p.idx));
  // A crash from here on must not leave an index file that reads as current.
  const std::string value = "v";
  ASSERT_FALSE(store->write_pair("later", value.data(), value.size(), 1, "", ""));
  EXPECT_FALSE(std::filesystem::exists(p.idx));
  store.reset();
  EXPECT_TRUE(std::filesystem::exists(p.idx));
}

// When the file cannot be opened for writing, changes are refused and the status says so, but the
// entries already loaded stay in place.
TEST(SdbFile, UnwritableLocationStillServesWhatWasRead) {
  RecordingLogger logger;
  TempDir dir;
  const Paths p(dir);
  const std::vector<Pair> pairs = sdb_test::sample_pairs(2, 10);
  write_all(*open_store(p), pairs);
  auto store = open_store(p);
  // False means success here, as with write_pair().
  EXPECT_FALSE(store->open_for_update());
  store.reset();
  store = open_store(p);
  // The folder goes: nothing can be written there any more.
  std::filesystem::remove_all(p.folder);
  EXPECT_TRUE(store->open_for_update());
  const std::string value = "v";
  EXPECT_TRUE(store->write_pair("new", value.data(), value.size(), 1, "", ""));
  // Two calls failed to open the file, and the message still appears once.
  EXPECT_EQ(
      count_logged(logger, p.sdb + ": Cannot open SDB file\n", "SDB File", Logger::ERROR_MINOR),
      1u);
  EXPECT_EQ(store->get_status(), SDB_File::STATUS_OPEN_FAILED);
  EXPECT_TRUE(store->contains(pairs[0].key));
  EXPECT_FALSE(store->contains("new"));
}

// The store is refused as a whole: no file is created, and later writes and openings fail as well.
TEST(SdbFile, PathLongerThan255BytesIsRefused) {
  RecordingLogger logger;
  TempDir dir;
  const std::string name(260, 'n');
  SDB_File store(dir.path().string(), name, false);
  EXPECT_EQ(store.get_status(), SDB_File::STATUS_OPEN_FAILED);
  const std::string value = "v";
  EXPECT_TRUE(store.write_pair("k", value.data(), value.size(), 1, "", ""));
  EXPECT_TRUE(store.open_for_update());
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  EXPECT_EQ(count_logged(logger, "Path longer than 255 bytes", "SDB File", Logger::ERROR_MINOR),
            1u);
}

// Offsets are 32 bits wide, so a pair may not carry the file past 4 GiB. From END at 0xFFFFFF00
// there are 256 bytes left. Pair "a" needs 201 of them and moves END 178 bytes on; the remaining
// 78 are too few for "b".
TEST(SdbFile, PairsStayBelowFourGibibytes) {
  RecordingLogger logger;
  TempDir dir;
  const Paths p(dir);
  // A sparse store whose END record sits just below 4 GiB.
  const uint32_t end = 0xFFFFFF00u;
  // Header and BEG record, with both links turned to the distant END. END itself already points
  // back to 46 and needs no change.
  std::string head = golden_new_store().substr(0, 69);
  sdb_test::put_u32(head, 46 + 7, end);
  sdb_test::put_u32(head, 46 + 11, end);
  std::string end_record = golden_new_store().substr(69);
  {
    std::ofstream out(p.sdb, std::ios::binary);
    out.write(head.data(), static_cast<std::streamsize>(head.size()));
    // Seeking past the end leaves a hole, so on a file system with sparse files this takes little
    // real space.
    out.seekp(end);
    out.write(end_record.data(), static_cast<std::streamsize>(end_record.size()));
    ASSERT_TRUE(out);
  }
  auto store = open_store(p);
  ASSERT_EQ(store->get_status(), SDB_File::STATUS_OK);
  // 23 + 54 + 1 + 100 + 23 bytes still end at or below 2^32.
  const std::string data(100, 'd');
  EXPECT_FALSE(store->write_pair("a", data.data(), data.size(), 1, "", ""));
  EXPECT_TRUE(store->write_pair("b", data.data(), data.size(), 1, "", ""));
  EXPECT_EQ(count_logged(logger, "Pair does not fit below 4 GiB", "SDB File", Logger::ERROR_MINOR),
            1u);
  EXPECT_EQ(read_back(*store, "a"), data);
  EXPECT_FALSE(store->contains("b"));
  EXPECT_LE(std::filesystem::file_size(p.sdb), uint64_t{1} << 32);
}

}  // namespace
