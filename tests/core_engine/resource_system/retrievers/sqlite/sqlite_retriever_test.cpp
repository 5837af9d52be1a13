/*
 * Exercises SQLiteRetriever, a resource store kept in an SQLite file, against a temporary folder
 * and a clock the tests move themselves. A test fills a store with offer(), moves the clock and
 * calls update(), which is when rows are saved and fetched, and then asks poll() and take() for
 * the outcome. Database is a second connection that looks at the same file from outside or plants
 * rows in it. Blocks in braces close one user of the file before the next opens it, and the log is
 * read in between to check what was reported.
 */
#include "core_engine/resource_system/retrievers/sqlite/sqlite_retriever.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/codecs/compressor.h"
#include "core_engine/misc/codecs/md5.h"
#include "core_engine/misc/remote/remote_file.h"
#include "core_engine/resource_system/manager/resource_list_manager.h"
#include "core_engine/resource_system/resource.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"

namespace {

using IdVersion = Retriever::IdVersion;

using resource_test::make_raw_resource;

// Gives the bytes that stand in a row's data column before compression, so a test can plant a row
// or compare two resources byte for byte.
std::vector<uint8_t> raw_form(const Resource& r) {
  std::vector<uint8_t> out;
  r.write_raw_data(out, false);
  return out;
}

// Reads from the buffer's current position to its end; bytes in front of the position do not show
// up in the text.
std::string content_of(const Resource& r) {
  const DynamicBuffer& b = r.get_raw_buffer();
  return std::string(reinterpret_cast<const char*>(b.data + b.position), b.remaining());
}

// A connection of the test's own to the store's file.
class Database {
 public:
  // EXPECT reports a failed open without stopping the test. The connection sets no busy timeout,
  // so a lock held by someone else fails a statement at once instead of delaying it.
  explicit Database(const std::string& path) {
    EXPECT_EQ(
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
        SQLITE_OK);
  }
  ~Database() { sqlite3_close(db); }

  void exec(const std::string& sql) {
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << sql << ": " << (error ? error : "");
    // SQLite allocates the message on an error; sqlite3_free() accepts the null pointer that is
    // left otherwise.
    sqlite3_free(error);
  }
  // The first column of every row, as integers.
  std::vector<int64_t> integers(const std::string& sql) {
    std::vector<int64_t> out;
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql;
    while (sqlite3_step(s) == SQLITE_ROW) out.push_back(sqlite3_column_int64(s, 0));
    // An unfinalized statement would make sqlite3_close() refuse, and the file would stay open
    // behind the next store.
    sqlite3_finalize(s);
    return out;
  }
  std::vector<std::string> columns(const char* table) {
    std::vector<std::string> out;
    sqlite3_stmt* s = nullptr;
    const std::string sql = std::string("PRAGMA table_info(") + table + ")";
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK);
    while (sqlite3_step(s) == SQLITE_ROW) {
      out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)));
    }
    sqlite3_finalize(s);
    return out;
  }
  std::vector<uint8_t> blob(const std::string& sql) {
    std::vector<uint8_t> out;
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql;
    if (sqlite3_step(s) == SQLITE_ROW) {
      const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(s, 0));
      // The copy has to come before sqlite3_finalize(), which ends the life of the pointer.
      // Without a row the result stays empty.
      out.assign(bytes, bytes + sqlite3_column_bytes(s, 0));
    }
    sqlite3_finalize(s);
    return out;
  }
  // A row written as the store writes it.
  void put_row(int32_t id, uint32_t version, const std::vector<uint8_t>& data,
               std::optional<int> flags) {
    sqlite3_stmt* s = nullptr;
    // Without flags the column is left out of the statement: one old table form has no such
    // column, and in the other the value becomes NULL.
    const char* sql = flags ? "INSERT INTO resources (id, version, data, flags) values (?, ?, ?, ?)"
                            : "INSERT INTO resources (id, version, data) values (?, ?, ?)";
    ASSERT_EQ(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), SQLITE_OK);
    sqlite3_bind_int(s, 1, id);
    // Bound as 64 bits, since a version above 2147483647 would turn negative in a 32-bit int.
    sqlite3_bind_int64(s, 2, version);
    sqlite3_bind_blob(s, 3, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
    if (flags) sqlite3_bind_int(s, 4, *flags);
    EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
    sqlite3_finalize(s);
  }

 private:
  sqlite3* db = nullptr;
};

// Base of the store tests: a world with a list manager, clock and log, and a folder of its own for
// each test. Stores are locals of the test bodies, so they are gone before the folder and the
// world are destroyed. Time stands still unless a helper advances it, which makes the save and
// fetch intervals exact.
class SQLiteRetrieverTest : public ::testing::Test {
 protected:
  SQLiteRetrieverTest() { resource_test::start_list_manager(world); }

  // Posts a resource list of ids and types; the names are made up from the ids. A stored row is
  // checked against the type given here, as ServesAtTheRightVersions shows.
  void set_list(const std::vector<std::pair<int32_t, std::string>>& rows) {
    std::vector<resource_test::ListRow> list;
    for (const auto& [id, type] : rows) list.emplace_back(id, "item " + std::to_string(id), type);
    resource_test::post_list(world, list);
  }

  // The busy wait can be shortened, so that a test that meets a locked file does not spend the
  // default wait on each attempt.
  std::unique_ptr<SQLiteRetriever> open_store(int64_t busy_wait_ms = SQLiteRetriever::kBusyWaitMs) {
    auto store = std::make_unique<SQLiteRetriever>(temp.path().string(), "sqlite retriever",
                                                   "resources", busy_wait_ms);
    store->initialize({});
    return store;
  }

  // The store is opened under the name "resources", to which it adds ".db"; this path must follow
  // that name.
  std::string db_path() const { return temp.file("resources.db"); }

  // Moves the frame clock on as the client's frames do.
  void advance(int64_t milliseconds) {
    // Both steps are needed: the first moves the clock, the second lets the frame timer pick up
    // the new time.
    world.clock.advance_milliseconds(milliseconds);
    world.timer.update();
  }

  // Requests `id` and runs one fetch; the status after it.
  int32_t serve(SQLiteRetriever& store, int32_t id, uint32_t version) {
    // The request alone reads nothing. The fetch happens in update(), once the fetch interval has
    // passed, so the order request, advance, update, poll matters.
    store.request(id, version, 0, 0);
    advance(SQLiteRetriever::kFetchIntervalMs);
    store.update();
    return store.poll(id);
  }

  // Stores and saves at once.
  void store_now(SQLiteRetriever& store, const std::vector<Resource>& resources) {
    // A failed ASSERT leaves this helper but not the calling test, which then goes on with fewer
    // stored rows.
    for (const Resource& r : resources) ASSERT_TRUE(store.offer(r));
    advance(SQLiteRetriever::kSaveIntervalMs);
    store.update();
  }

  // Counts the logged lines that contain the text. The tests rely on log_lines() not returning a
  // line twice: a bare call throws away what was logged so far, and a second count sees what came
  // after the first.
  int count_lines(const std::string& part, int level = -1) {
    int n = 0;
    for (const std::string& line : world.log_lines(level)) {
      n += line.find(part) != std::string::npos ? 1 : 0;
    }
    return n;
  }

  resource_test::World world;
  TempDir temp;
};

// The store returned by open_store() is not kept, so it is destroyed at the end of the statement.
// The second call therefore opens a closed, complete file and must not announce a creation again.
TEST_F(SQLiteRetrieverTest, MissingDatabaseIsCreatedOnce) {
  world.log_lines();
  open_store();
  EXPECT_EQ(count_lines("Creating SQLite resource database", Logger::INFO), 1);
  open_store();
  EXPECT_EQ(count_lines("Creating SQLite resource database"), 0);
  Database db(db_path());
  EXPECT_EQ(db.columns("resources"), (std::vector<std::string>{"id", "version", "flags", "data"}));
  EXPECT_EQ(db.integers("PRAGMA page_size"), (std::vector<int64_t>{16384}));
}

// Each case lacks one property of a present file: the flags column or the 16384-byte page. After
// one opening both must be there, and the old row must still be served.
TEST_F(SQLiteRetrieverTest, OldFilesAreUpgraded) {
  set_list({{5, "TEXTURE"}});
  const Resource stored = make_raw_resource(5, 2, "TEXTURE", "old row");
  struct Case {
    const char* name;
    const char* table;
    int page_size;
  };
  const Case cases[] = {
      {"without flags",
       "CREATE TABLE resources (id INTEGER PRIMARY KEY, version INTEGER, data BLOB "
       "NOT NULL)",
       16384},
      {"small pages",
       "CREATE TABLE resources (id INTEGER PRIMARY KEY, version INTEGER, flags "
       "INTEGER, data BLOB NOT NULL)",
       4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases share one folder; for the first one there is nothing to remove, which is no
    // error.
    std::filesystem::remove(db_path());
    {
      Database db(db_path());
      // SQLite fixes the page size when it writes the first table, so this has to come before the
      // CREATE TABLE.
      db.exec("PRAGMA page_size = " + std::to_string(c.page_size));
      db.exec(c.table);
      db.put_row(5, 2, raw_form(stored), std::nullopt);
    }
    auto store = open_store();
    ASSERT_TRUE(store->has_database());
    // The planted file has no index row with id -1, so the list must have been built from the
    // table itself.
    EXPECT_EQ(store->get_stored_list(), (std::vector<IdVersion>{{5, 2}}));
    ASSERT_EQ(serve(*store, 5, 2), Retriever::STATUS_DONE);
    EXPECT_EQ(content_of(*store->take(5)), "old row");
    // Closes the store first, so the columns and the page size are read from the file as it was
    // left.
    store.reset();
    Database db(db_path());
    const std::vector<std::string> columns = db.columns("resources");
    EXPECT_NE(std::find(columns.begin(), columns.end(), "flags"), columns.end());
    EXPECT_EQ(db.integers("PRAGMA page_size"), (std::vector<int64_t>{16384}));
  }
}

TEST_F(SQLiteRetrieverTest, CompressedRowsReadBack) {
  set_list({{1, "TEXTURE"}, {3, "TEXTURE"}});
  // Opened just to create the file and its table; the rows are planted afterwards by a separate
  // connection.
  open_store();
  struct Case {
    int32_t id;
    int flags;
    int method;
  };
  // The flags tell the reader which method packed the row: 1 goes with Compressor method 1, and 3
  // with method 2.
  const Case cases[] = {{1, 1, 1}, {3, 3, 2}};
  {
    Database db(db_path());
    for (const Case& c : cases) {
      const std::vector<uint8_t> plain =
          raw_form(make_raw_resource(c.id, 1, "TEXTURE", std::string(3000, 'z')));
      Compressor deflater(c.method);
      // The whole raw form is compressed, not just the 3000 content bytes, because that is what
      // the store expects to find after unpacking.
      ASSERT_TRUE(deflater.compress(plain.data(), plain.size(), false));
      const DynamicBuffer& out = deflater.output;
      db.put_row(c.id, 1, std::vector<uint8_t>(out.data, out.data + out.size), c.flags);
    }
  }
  auto store = open_store();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ASSERT_EQ(serve(*store, c.id, 1), Retriever::STATUS_DONE);
    EXPECT_EQ(content_of(*store->take(c.id)), std::string(3000, 'z'));
  }
}

TEST_F(SQLiteRetrieverTest, CompressedStoreWritesXzRows) {
  set_list({{8, "TEXTURE"}});
  // Set before the store is opened, so the setting is in place whenever the store looks at it.
  world.vars.set_int_var("res_store_compressed", 1);
  const Resource r = make_raw_resource(8, 4, "TEXTURE", std::string(5000, 'q'));
  {
    auto store = open_store();
    store_now(*store, {r});
  }
  {
    Database db(db_path());
    EXPECT_EQ(db.integers("SELECT flags FROM resources WHERE id = 8"), (std::vector<int64_t>{3}));
    // The content alone is 5000 bytes, so a smaller blob proves that the row was packed and not
    // merely flagged.
    EXPECT_LT(db.blob("SELECT data FROM resources WHERE id = 8").size(), 5000u);
  }
  auto store = open_store();
  ASSERT_EQ(serve(*store, 8, 4), Retriever::STATUS_DONE);
  // Comparing raw forms also covers what write_raw_data() emits besides the content.
  EXPECT_EQ(raw_form(*store->take(8)), raw_form(r));
}

// The resource list, id 0, is served only when the stored version is newer than the requested one:
// stored 6 answers a request at 5 but not at 6. A texture stored at 3 answers a request for 3 but
// not for 4. Row 6 holds a MESH where the list says TEXTURE, so it is not served even at its own
// version.
TEST_F(SQLiteRetrieverTest, ServesAtTheRightVersions) {
  set_list({{0, "RESOURCE_LIST"}, {4, "TEXTURE"}, {6, "TEXTURE"}});
  {
    auto store = open_store();
    store_now(*store, {make_raw_resource(0, 6, "RESOURCE_LIST"), make_raw_resource(4, 3, "TEXTURE"),
                       make_raw_resource(6, 1, "MESH")});
  }
  struct Case {
    int32_t id;
    uint32_t version;
    int32_t status;
  };
  const Case cases[] = {
      {0, 5, Retriever::STATUS_DONE},      {0, 6, Retriever::STATUS_NOT_FOUND},
      {4, 3, Retriever::STATUS_DONE},      {4, 4, Retriever::STATUS_NOT_FOUND},
      {6, 1, Retriever::STATUS_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " at " + std::to_string(c.version));
    // A fresh store for each case keeps the outcome of an earlier request from answering the next
    // one.
    auto store = open_store();
    EXPECT_EQ(serve(*store, c.id, c.version), c.status);
  }
  // A row of the wrong type is logged, and its id is not asked for again.
  auto store = open_store();
  world.log_lines();
  EXPECT_EQ(serve(*store, 6, 1), Retriever::STATUS_NOT_FOUND);
  EXPECT_EQ(count_lines("Resource 6 type mismatch, downloading resource again", Logger::WARNING),
            1);
  store->cancel(6);
  EXPECT_EQ(store->request(6, 1, 0, 0), Retriever::REQUEST_ACCEPTED);
  // No time passes and no update() runs after the new request, so the answer comes from what the
  // store remembers, not from another read.
  EXPECT_EQ(store->poll(6), Retriever::STATUS_NOT_FOUND);
}

// Saving has two triggers. 49 offered resources wait until the full interval is over, one
// millisecond before it nothing is stored; 50 are saved by the next update() without any wait.
TEST_F(SQLiteRetrieverTest, SavesInBatchesAndIndexesThem) {
  auto store = open_store();
  for (int32_t id = 1; id <= 49; ++id)
    ASSERT_TRUE(store->offer(make_raw_resource(id, 2, "TEXTURE")));
  advance(SQLiteRetriever::kSaveIntervalMs - 1);
  store->update();
  EXPECT_TRUE(store->get_stored_list().empty());
  advance(1);
  store->update();
  EXPECT_EQ(store->get_stored_list().size(), 49u);

  for (int32_t id = 50; id <= 99; ++id)
    ASSERT_TRUE(store->offer(make_raw_resource(id, 2, "TEXTURE")));
  store->update();
  EXPECT_EQ(store->get_stored_list().size(), 99u);
  {
    Database db(db_path());
    // The row with id -1 is the index: eight bytes for each stored resource, four for the id and
    // four for the version. For 99 resources that makes 792 bytes.
    EXPECT_EQ(db.blob("SELECT data FROM resources WHERE id = -1").size(), 99u * 8);
    // Behind the store's back: not in the index row.
    db.put_row(500, 1, raw_form(make_raw_resource(500, 1, "TEXTURE")), 0);
  }
  store.reset();
  auto again = open_store();
  const std::vector<IdVersion> list = again->get_stored_list();
  // Row 500 is in the table but missing here, which shows that a reopened store takes its list
  // from the index row when there is one.
  ASSERT_EQ(list.size(), 99u);
  EXPECT_EQ(list.front(), (IdVersion{1, 2}));
  EXPECT_EQ(list.back(), (IdVersion{99, 2}));
}

// A save is one transaction. Row 6 could be written but shares its batch with the failing row 7,
// so neither may remain, and the index row and the list in memory must both be as before.
TEST_F(SQLiteRetrieverTest, FailedSaveRollsBack) {
  auto store = open_store();
  store_now(*store, {make_raw_resource(1, 1, "TEXTURE")});
  {
    Database db(db_path());
    // Moves the new row of id 7 away, so its data cannot be opened.
    db.exec(
        "CREATE TRIGGER move_seven AFTER INSERT ON resources WHEN NEW.id = 7 BEGIN UPDATE "
        "resources SET id = 1007 WHERE id = 7; END");
  }
  // This connection is a temporary that closes at the end of the statement, before the store
  // writes again.
  const std::vector<uint8_t> index_before =
      Database(db_path()).blob("SELECT data FROM resources WHERE id = -1");
  world.log_lines();
  store_now(*store, {make_raw_resource(6, 1, "TEXTURE"), make_raw_resource(7, 1, "TEXTURE")});
  EXPECT_EQ(store->get_stored_list(), (std::vector<IdVersion>{{1, 1}}));
  Database db(db_path());
  EXPECT_EQ(db.integers("SELECT id FROM resources ORDER BY id"), (std::vector<int64_t>{-1, 1}));
  EXPECT_EQ(db.blob("SELECT data FROM resources WHERE id = -1"), index_before);
  // Not held, so not served.
  EXPECT_EQ(serve(*store, 6, 1), Retriever::STATUS_NOT_FOUND);
}

// Another connection holds the file exclusively while a store opens, reads, saves and closes.
// Opening and reading give up after the short wait; a batch that cannot be saved is kept for
// later, except at destruction, where it is reported as lost.
TEST_F(SQLiteRetrieverTest, LockedDatabaseIsWaitedForWithinTheBound) {
  constexpr int64_t kWaitMs = 20;
  set_list({{5, "TEXTURE"}});
  auto store = open_store(kWaitMs);
  store_now(*store, {make_raw_resource(5, 1, "TEXTURE", "held")});
  Database locker(db_path());
  // With no busy timeout on this connection, the statement would fail if the store had left a
  // transaction open.
  locker.exec("BEGIN EXCLUSIVE");
  world.log_lines();

  auto late = open_store(kWaitMs);
  EXPECT_FALSE(late->has_database());
  EXPECT_EQ(count_lines("Can't open SQLite database", Logger::ERROR_SEVERE), 1);
  late.reset();

  EXPECT_EQ(serve(*store, 5, 1), Retriever::STATUS_NOT_FOUND);
  EXPECT_EQ(count_lines("Can't read 1 resources from "), 1);
  // Ends the failed request, so the same id can be asked for again after the lock is gone.
  store->cancel(5);
  // Fifty offers are a full batch, so the next update() tries to save without waiting for the
  // interval.
  for (int32_t id = 100; id < 150; ++id)
    ASSERT_TRUE(store->offer(make_raw_resource(id, 1, "TEXTURE")));
  store->update();
  EXPECT_EQ(count_lines(" is locked: 50 resources wait for the next save"), 1);
  // Not asked again at every update while the file stays locked.
  store->update();
  EXPECT_EQ(count_lines(" is locked: "), 0);
  locker.exec("COMMIT");

  // What was held is still held, and the kept batch goes with the next save.
  ASSERT_EQ(serve(*store, 5, 1), Retriever::STATUS_DONE);
  EXPECT_EQ(content_of(*store->take(5)), "held");
  advance(SQLiteRetriever::kSaveIntervalMs);
  store->update();
  // One resource from before the lock plus the fifty that were kept.
  EXPECT_EQ(store->get_stored_list().size(), 51u);

  ASSERT_TRUE(store->offer(make_raw_resource(200, 1, "TEXTURE")));
  locker.exec("BEGIN EXCLUSIVE");
  store.reset();
  EXPECT_EQ(count_lines("Giving up 1 unsaved resources: "), 1);
  locker.exec("COMMIT");
  // Ids 100 to 149 were saved; 200 was still waiting when the store was destroyed under the lock.
  EXPECT_EQ(locker.integers("SELECT count(*) FROM resources WHERE id >= 100"),
            (std::vector<int64_t>{50}));
}

// A row can unpack without error and still be wrong. The digest in the resource list, taken over
// the uncompressed raw form, exposes it; the store then refuses the row and removes it from both
// the table and its list.
TEST_F(SQLiteRetrieverTest, DamagedRowIsNotServedAndDeleted) {
  const Resource kept = make_raw_resource(9, 1, "TEXTURE", std::string(4096, 'c'));
  const std::vector<uint8_t> raw = raw_form(kept);
  std::vector<resource_test::ListRow> rows;
  // The list holds digests as their 16 bytes.
  rows.emplace_back(9, "item 9", "TEXTURE", "", 1, 0,
                    hex_to_digest(MD5(std::string(raw.begin(), raw.end())).hex_digest().get()));
  resource_test::post_list(world, rows);
  world.vars.set_int_var("res_store_compressed", 1);
  auto store = open_store();
  store_now(*store, {kept});
  Database db(db_path());
  // The list carries a digest here, which adds kFlagListDigest to the two compression flags. In
  // CompressedStoreWritesXzRows the list has no digest and the row carries 3.
  EXPECT_EQ(db.integers("SELECT flags FROM resources WHERE id = 9"),
            (std::vector<int64_t>{SQLiteRetriever::kFlagListDigest |
                                  SQLiteRetriever::kFlagCompressed | SQLiteRetriever::kFlagXz}));
  ASSERT_EQ(serve(*store, 9, 1), Retriever::STATUS_DONE);
  EXPECT_EQ(content_of(*store->take(9)), std::string(4096, 'c'));

  // 64 bytes of the payload overwritten, the row kept as the store wrote it.
  std::vector<uint8_t> damaged = raw;
  // Overwrites the bytes from 100 to 37 before the end, leaving the length and the front of the
  // raw form intact.
  for (size_t i = 0; i < 64; ++i) damaged[raw.size() - 100 + i] = 'X';
  Compressor packer(2);
  // The damaged bytes are packed again properly, so unpacking succeeds and the digest check alone
  // can catch the change.
  ASSERT_TRUE(packer.compress(damaged.data(), damaged.size(), false));
  db.exec("DELETE FROM resources WHERE id = 9");
  db.put_row(9, 1,
             std::vector<uint8_t>(packer.output.data, packer.output.data + packer.output.size),
             SQLiteRetriever::kFlagListDigest | SQLiteRetriever::kFlagCompressed |
                 SQLiteRetriever::kFlagXz);
  world.log_lines();
  EXPECT_EQ(serve(*store, 9, 1), Retriever::STATUS_NOT_FOUND);
  EXPECT_EQ(store->take(9), nullptr);
  EXPECT_EQ(count_lines("Resource 9 does not match its digest", Logger::WARNING), 1);
  EXPECT_TRUE(db.integers("SELECT id FROM resources WHERE id = 9").empty());
  EXPECT_TRUE(store->get_stored_list().empty());
}

// The budget is checked between rows, not inside one. With 5000 bytes, the first row of a little
// over 3000 leaves room, the second passes the limit but is still finished, and the other two wait
// for the next interval.
TEST_F(SQLiteRetrieverTest, FetchStopsAtItsByteBudget) {
  set_list({{1, "TEXTURE"}, {2, "TEXTURE"}, {3, "TEXTURE"}, {4, "TEXTURE"}});
  auto store = open_store();
  std::vector<Resource> resources;
  for (int32_t id = 1; id <= 4; ++id) {
    resources.push_back(make_raw_resource(id, 1, "TEXTURE", std::string(3000, 'b')));
  }
  store_now(*store, resources);
  // Past the budget after the second row.
  store->set_fetch_budget(5000);
  for (int32_t id = 1; id <= 4; ++id) store->request(id, 1, 0, 0);
  // Counts statuses instead of naming ids, so the test does not depend on the order in which rows
  // are fetched.
  const auto count = [&](int32_t status) {
    int n = 0;
    for (int32_t id = 1; id <= 4; ++id) n += store->poll(id) == status ? 1 : 0;
    return n;
  };
  advance(SQLiteRetriever::kFetchIntervalMs);
  store->update();
  EXPECT_EQ(count(Retriever::STATUS_DONE), 2);
  EXPECT_EQ(count(Retriever::STATUS_IN_PROGRESS), 2);
  advance(SQLiteRetriever::kFetchIntervalMs);
  store->update();
  EXPECT_EQ(count(Retriever::STATUS_DONE), 4);
}

// get_missing() looks at ids alone: 2 is held at version 3 and does not count as missing at 1.
// get_outdated() answers with the local version, so asking for 2 at 5 gives 3. A local version
// above the remote one is an error: the row is deleted and not reported as outdated.
TEST_F(SQLiteRetrieverTest, MissingAndOutdatedAgainstTheStoredList) {
  set_list({{2, "TEXTURE"}, {4, "TEXTURE"}});
  auto store = open_store();
  store_now(*store, {make_raw_resource(2, 3, "TEXTURE"), make_raw_resource(4, 1, "TEXTURE")});
  EXPECT_EQ(store->get_missing({{1, 1}, {2, 1}, {5, 1}}), (std::vector<IdVersion>{{1, 1}, {5, 1}}));
  EXPECT_EQ(store->get_outdated({{2, 5}}), (std::vector<IdVersion>{{2, 3}}));

  world.log_lines();
  EXPECT_TRUE(store->get_outdated({{4, 0}}).empty());
  EXPECT_EQ(count_lines(
                "get_outdated_resources: local resource 4 version 1 is newer than remote version 0",
                Logger::WARNING),
            1);
  EXPECT_TRUE(Database(db_path()).integers("SELECT id FROM resources WHERE id = 4").empty());
  EXPECT_EQ(serve(*store, 4, 0), Retriever::STATUS_NOT_FOUND);
}

TEST_F(SQLiteRetrieverTest, WithoutDatabaseNothingIsKept) {
  // A directory in the file's place makes the open fail on any system, without touching
  // permissions.
  std::filesystem::create_directory(temp.file("resources.db"));
  world.log_lines();
  auto store = open_store();
  EXPECT_FALSE(store->has_database());
  EXPECT_EQ(count_lines("Can't open SQLite database", Logger::ERROR_SEVERE), 1);
  // The store still reports itself ready; it turns offers away and answers requests with not
  // found, so callers need no special case.
  EXPECT_EQ(store->get_state(), Retriever::STATE_READY);
  EXPECT_FALSE(store->offer(make_raw_resource(1, 1, "TEXTURE")));
  EXPECT_EQ(serve(*store, 1, 0), Retriever::STATUS_NOT_FOUND);
  store->wait_closed();
}

TEST_F(SQLiteRetrieverTest, EmptyDirectoryIsTheWorkingFolder) {
  // initialize() is not called: the path is settled by the constructor, while the database is not
  // yet open.
  SQLiteRetriever store("", "sqlite retriever", "nowhere/resources");
  EXPECT_EQ(store.get_path(), "./nowhere/resources.db");
  EXPECT_FALSE(store.has_database());
}

// Adds a helper that drives a real HTTP request, for the test in which the web cache and the store
// use the same database file.
class SQLiteRetrieverThreads : public SQLiteRetrieverTest {
 protected:
  // Runs frames of the web cache's request until it ends; true when it
  // loaded. Real time passes for the loopback server; a deadline ends a hang.
  bool fetch(RemoteFile& file) {
    bool loaded = false;
    bool failed = false;
    file.loaded.connect([&] { loaded = true; });
    file.failed.connect([&] { failed = true; });
    file.start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!loaded && !failed && std::chrono::steady_clock::now() < deadline) {
      // Frame time moves 16 ms a turn while the thread sleeps one real millisecond, so the server
      // gets time to answer. The deadline uses the real clock.
      advance(16);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return loaded;
  }
};

// The web cache creates the file first, with 4096-byte pages and no resources table. The store
// must then add its table and change the page size without losing the cached reply.
TEST_F(SQLiteRetrieverThreads, SharesTheWebCacheFile) {
  world.vars.set_str_var("cl_sdb_path", temp.path().string().c_str());
  LoopbackHttpServer server([](const HttpRequest&) {
    HttpReply reply;
    reply.status = 200;
    reply.body = "cached reply";
    return reply;
  });
  const std::string url = server.url("/news.txt");
  {
    RemoteFile file(url.c_str());
    ASSERT_TRUE(fetch(file));
  }
  // Proves that both sides really use one file; otherwise the checks below would mean nothing.
  ASSERT_EQ(RemoteFile::get_database_path(), db_path());
  {
    Database db(db_path());
    ASSERT_EQ(db.integers("SELECT count(*) FROM webcache"), (std::vector<int64_t>{1}));
    ASSERT_EQ(db.integers("SELECT count(*) FROM sqlite_master WHERE name = 'resources'"),
              (std::vector<int64_t>{0}));
    ASSERT_EQ(db.integers("PRAGMA page_size"), (std::vector<int64_t>{4096}));
  }

  set_list({{3, "TEXTURE"}});
  {
    auto store = open_store();
    ASSERT_TRUE(store->has_database());
    store_now(*store, {make_raw_resource(3, 1, "TEXTURE", "beside the cache")});
    ASSERT_EQ(serve(*store, 3, 1), Retriever::STATUS_DONE);
    EXPECT_EQ(content_of(*store->take(3)), "beside the cache");
  }
  {
    Database db(db_path());
    EXPECT_EQ(db.integers("PRAGMA page_size"), (std::vector<int64_t>{16384}));
    EXPECT_EQ(db.integers("SELECT count(*) FROM webcache"), (std::vector<int64_t>{1}));
  }
  // Still answered from the cache: the server sees no second request.
  RemoteFile again(url.c_str());
  ASSERT_TRUE(fetch(again));
  const DynamicBuffer& body = again.get_buffer();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(body.data), body.size), "cached reply");
  EXPECT_EQ(server.request_count(), 1);
}

// The 19 bytes hold id 1 at version 9, little-endian, then a pair with id -1, then three stray
// bytes. The second pair is dropped, as -1 is the index row's own id, and the incomplete third one
// is ignored.
TEST(SQLiteRetrieverRows, IndexRowKeepsWholePairs) {
  const uint8_t bytes[] = {1, 0, 0, 0, 9, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 2, 0, 0};
  EXPECT_EQ(SQLiteRetriever::parse_index_row(bytes, sizeof bytes),
            (std::vector<IdVersion>{{1, 9}}));
  EXPECT_TRUE(SQLiteRetriever::parse_index_row(nullptr, 0).empty());
}

// Junk is refused as a plain row and under both compression flags. A well-formed resource is
// refused too when its own id differs from the id of the row: bytes of resource 2 decode for row 2
// but not for row 1.
TEST(SQLiteRetrieverRows, UndecodableRowsAreRefused) {
  const std::string junk = "neither resource nor stream";
  for (int flags : {0, 1, 3}) {
    SCOPED_TRACE(flags);
    EXPECT_FALSE(SQLiteRetriever::decode_row(1, flags, junk.data(), junk.size()));
  }
  const std::vector<uint8_t> other = raw_form(make_raw_resource(2, 1, "TEXTURE"));
  EXPECT_FALSE(SQLiteRetriever::decode_row(1, 0, other.data(), other.size()));
  EXPECT_TRUE(SQLiteRetriever::decode_row(2, 0, other.data(), other.size()));
}

}  // namespace
