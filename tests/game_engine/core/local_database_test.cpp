/*
 * Tests that opening the client's local database yields an alphanumeric token, published through
 * get_path(), and stored in the configured folder where that is possible. A test prepares
 * resources.db, points cl_sdb_path at the folder, calls open_local_database(), then compares
 * get_path() with what is on disk. The disk side is read through separate SQLite handles or a
 * fresh SDB_File, so it shows what was really written. Row id -2 of the resources table holds the
 * token; without a resources.db it goes to the pair "pcauth" in data6. The locking tests add a
 * thread that holds the database while the client opens it.
 */
#include "game_engine/core/local_database.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include <sqlite3.h>

#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/network/system_utilities.h"
#include "core_engine/resource_system/sdb/sdb_file.h"
#include "tests/game_engine/core/client_test_support.h"

namespace {

bool is_token(const std::string& text) {
  if (text.size() != LocalDatabase::kTokenLength) return false;
  // The bytes are taken as unsigned because std::isalnum is undefined for negative values, which a
  // plain char above 0x7f could give.
  for (unsigned char c : text) {
    if (!std::isalnum(c)) return false;
  }
  return true;
}

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The rows of resources.db as id -> (version, data), read with a handle of
// the test's own.
using Rows = std::map<int64_t, std::pair<int64_t, std::string>>;

// Failures are not reported: if the file can't be opened or is locked, the map comes back empty,
// so a check that a row is absent also passes when nothing could be read.
Rows read_rows(const std::string& path) {
  Rows rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT id, version, data FROM resources", -1, &stmt, nullptr) ==
        SQLITE_OK) {
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, 2));
        // SQLite returns a null pointer for a zero-length blob, hence the fallback to "". The
        // explicit size keeps embedded zero bytes.
        rows[sqlite3_column_int64(stmt, 0)] = {
            sqlite3_column_int64(stmt, 1),
            std::string(data ? data : "", static_cast<size_t>(sqlite3_column_bytes(stmt, 2)))};
      }
    }
    // The statement must be finalized before the close, or sqlite3_close refuses with SQLITE_BUSY.
    // Both calls accept null.
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return rows;
}

// A failed ASSERT returns from this helper alone; the caller carries on with its next statement.
void exec(sqlite3* db, const char* sql) {
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
}

// resources.db as the client makes it, with three cached resources.
void make_database(const std::string& path) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // The page size takes effect only while the database is still empty, so it comes before the
  // first table.
  exec(db, "PRAGMA page_size = 16384");
  exec(db,
       "CREATE TABLE resources (id INTEGER PRIMARY KEY, version INTEGER, flags INTEGER, data BLOB "
       "NOT NULL)");
  exec(db,
       "INSERT INTO resources VALUES (-1, 3, 0, x'00ff'), (0, 1, 2, 'zero'), (1234, 9, 0, "
       "x'0102030405')");
  sqlite3_close(db);
}

class LocalDatabaseTest : public ::testing::Test {
 public:
  void point_at(const std::string& folder) {
    f.client->get_global_vars()->set_str_var("cl_sdb_path", folder.c_str());
  }
  std::string db_path() const { return f.temp.file("resources.db"); }

  ClientFixture f;
};

struct DatabaseCase {
  // Also compared by text in the loop below to pick the case whose token can't be kept, so rename
  // both together.
  const char* name;
  // Runs once per case, before the first open, while check runs after each of the two opens and so
  // must hold for both.
  std::function<void(LocalDatabaseTest&)> prepare;
  std::function<void(LocalDatabaseTest&, const std::string& first)> check;
};

TEST_F(LocalDatabaseTest, TheTokenIsKeptWhereTheFolderKeepsIt) {
  const DatabaseCase cases[] = {
      {"a database with the resource table",
       [](LocalDatabaseTest& t) { make_database(t.db_path()); },
       [](LocalDatabaseTest& t, const std::string& first) {
         const Rows rows = read_rows(t.db_path());
         ASSERT_EQ(rows.count(-2), 1u);
         EXPECT_EQ(rows.at(-2).first, 0);
         EXPECT_EQ(rows.at(-2).second, first);
         // The length is passed because the value starts with a zero byte, which would end a C
         // string at once.
         EXPECT_EQ(rows.at(-1), std::make_pair(int64_t{3}, std::string("\x00\xff", 2)));
         EXPECT_EQ(rows.at(0), std::make_pair(int64_t{1}, std::string("zero")));
         EXPECT_EQ(rows.at(1234), std::make_pair(int64_t{9}, std::string("\x01\x02\x03\x04\x05")));
         // Three prepared rows plus the token. As this runs again after the second open, it also
         // shows that reopening adds no row.
         EXPECT_EQ(rows.size(), 4u);
       }},
      {"a resources.db of plain text",
       [](LocalDatabaseTest& t) { std::ofstream(t.db_path()) << "not a database, just words\n"; },
       [](LocalDatabaseTest& t, const std::string&) {
         EXPECT_EQ(read_bytes(t.db_path()), "not a database, just words\n");
       }},
      {"no resources.db", [](LocalDatabaseTest&) {},
       [](LocalDatabaseTest& t, const std::string& first) {
         EXPECT_FALSE(std::filesystem::exists(t.db_path()));
         SDB_File container(t.f.temp.path().string(), "data6", false);
         DynamicBuffer pair;
         // False means success here: the pair's contents are used right after.
         ASSERT_FALSE(container.read_pair("pcauth", pair));
         EXPECT_EQ(std::string(reinterpret_cast<const char*>(pair.data), pair.size), first);
         auto it = container.begin();
         for (; it != container.end() && it->first != "pcauth"; ++it) {
         }
         ASSERT_NE(it, container.end());
         EXPECT_EQ(it->second.label, "auth");
       }},
  };
  for (const DatabaseCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one folder, so leftovers of the previous case are removed first; removing a
    // missing file is not an error.
    std::filesystem::remove(db_path());
    std::filesystem::remove(f.temp.file("data6.sdb"));
    std::filesystem::remove(f.temp.file("data6.idx"));
    c.prepare(*this);
    point_at(f.temp.path().string());

    f.client->open_local_database();
    const std::string first = get_path();
    EXPECT_TRUE(is_token(first)) << first;
    c.check(*this, first);

    f.client->open_local_database();
    const std::string second = get_path();
    EXPECT_TRUE(is_token(second)) << second;
    // Only a store that could keep the token gives it back.
    if (std::string(c.name) != "a resources.db of plain text") {
      EXPECT_EQ(second, first);
    }
    c.check(*this, second);
  }
}

TEST_F(LocalDatabaseTest, AnUnusableStoredTokenIsReplaced) {
  make_database(db_path());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(db_path().c_str(), &db), SQLITE_OK);
  // The bytes are 'A', a newline and a zero byte, so is_token would reject them for the last two
  // alone.
  exec(db, "INSERT INTO resources VALUES (-2, 0, 0, x'410a00')");
  sqlite3_close(db);
  point_at(f.temp.path().string());
  f.client->open_local_database();
  EXPECT_TRUE(is_token(get_path()));
  EXPECT_EQ(read_rows(db_path()).at(-2).second, get_path());
}

TEST(LocalDatabaseTokens, AThousandTokensAreDistinctAndUseEveryClass) {
  std::set<std::string> tokens;
  bool upper = false, lower = false, digit = false;
  for (int i = 0; i < 1000; ++i) {
    const std::string token = LocalDatabase::make_token();
    ASSERT_TRUE(is_token(token)) << token;
    for (unsigned char c : token) {
      upper = upper || std::isupper(c);
      lower = lower || std::islower(c);
      digit = digit || std::isdigit(c);
    }
    tokens.insert(token);
  }
  // A set drops duplicates, so one repeated token would leave 999.
  EXPECT_EQ(tokens.size(), 1000u);
  EXPECT_TRUE(upper && lower && digit);
}

// A second process's connection holds the database's exclusive lock while
// the client starts.
class LockHolder {
 public:
  explicit LockHolder(const std::string& path) {
    // The path is copied since the constructor's reference may not outlive the call. The thread
    // starts in the body, after all the members it uses are initialized.
    thread_ = std::thread([this, path] {
      sqlite3* db = nullptr;
      sqlite3_open(path.c_str(), &db);
      // EXCLUSIVE takes the lock at once, where a plain BEGIN would wait for the first read or
      // write.
      const bool held = sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
      // Set on failure too, so wait_locked() returns false instead of blocking forever.
      locked_.set_value(held);
      release_.get_future().wait();
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
      sqlite3_close(db);
    });
  }
  ~LockHolder() {
    release();
    // Joining before the release would deadlock, as the thread waits for it.
    thread_.join();
  }
  // Can be called once per holder, because a promise hands out its future a single time.
  bool wait_locked() { return locked_.get_future().get(); }
  void release() {
    // A second set_value would throw, and the destructor calls this again after an explicit
    // release.
    if (!released_) release_.set_value();
    released_ = true;
  }

 private:
  std::promise<bool> locked_;
  std::promise<void> release_;
  bool released_ = false;
  std::thread thread_;
};

class LocalDatabaseLocking : public LocalDatabaseTest {};

TEST_F(LocalDatabaseLocking, AShortLockIsWaitedFor) {
  make_database(db_path());
  point_at(f.temp.path().string());
  {
    LockHolder holder(db_path());
    ASSERT_TRUE(holder.wait_locked());
    std::thread releaser([&holder] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      holder.release();
    });
    f.client->open_local_database();
    // Joined before the block ends, since the thread refers to holder and writes released_, which
    // the destructor reads.
    releaser.join();
  }
  const Rows rows = read_rows(db_path());
  ASSERT_EQ(rows.count(-2), 1u);
  EXPECT_EQ(rows.at(-2).second, get_path());
  EXPECT_TRUE(is_token(get_path()));
}

TEST_F(LocalDatabaseLocking, ALockOutlastingTheWaitLeavesTheTokenUnstoredButPublished) {
  make_database(db_path());
  point_at(f.temp.path().string());
  {
    // The block's end joins the holder's thread, so the lock is gone before read_rows; otherwise
    // the empty result would pass the count of 0 for the wrong reason.
    LockHolder holder(db_path());
    ASSERT_TRUE(holder.wait_locked());
    testing::internal::CaptureStdout();
    f.client->open_local_database();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("db locked: retry\n"), std::string::npos) << out;
    // Held past the whole wait: released only now.
    holder.release();
  }
  EXPECT_EQ(read_rows(db_path()).count(-2), 0u);
  EXPECT_TRUE(is_token(get_path())) << get_path();
}

}  // namespace
