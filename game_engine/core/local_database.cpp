/*
 * Finds the token that identifies the installation, or makes one, and keeps it in either an SQLite
 * table or a container pair. load_machine_token picks the store by whether the database file
 * exists. Both paths check what they read with is_usable_token and fall back to make_token, which
 * a failed read also leads to. An empty string passed between the helpers means that no usable
 * token was found. Storing is best effort: its failure is not reported to the caller, who gets a
 * token regardless.
 */
#include "game_engine/core/local_database.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>

#include <sqlite3.h>

#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/platform/file_system.h"
#include "core_engine/resource_system/sdb/sdb_file.h"

namespace {
const char* const kModule = "ClientBase";
const char* const kSource = "game_engine/core/local_database";
const char* const kSelect = "SELECT version, data FROM resources WHERE id = -2";
const char* const kInsert =
    "INSERT OR REPLACE INTO resources (id, version, data) values (-2, 0, ?)";
const char* const kContainer = "data6";
const char* const kPairKey = "pcauth";
const char* const kPairType = "auth";

// Draws from the system's random source; a time seed would make the token
// that identifies the installation guessable.
void fill_random(uint32_t* out, size_t count) {
  auto* bytes = reinterpret_cast<unsigned char*>(out);
  size_t wanted = count * sizeof(uint32_t);
  size_t got = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
  // on from where it stopped. Any other error leaves the rest to the fallback below.
  while (got < wanted) {
    const ssize_t n = getrandom(bytes + got, wanted - got, 0);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      break;
    }
  }
  if (got < wanted) {
    std::random_device device;
    // Starts at the first word that is not completely filled: after 10 bytes that is index 2, so
    // words 0 and 1 are kept and the half-filled word is drawn anew.
    for (size_t i = got / sizeof(uint32_t); i < count; ++i) out[i] = device();
  }
}

bool is_busy(int rc) {
  return rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
}

void report_locked() {
  std::fputs("db locked: retry\n", stdout);
  std::fflush(stdout);
}

// The statement ends with the object; a failed prepare leaves it null.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr); }
  // Finalizing a null statement does nothing, so a failed prepare needs no special case.
  ~Statement() { sqlite3_finalize(stmt); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* stmt = nullptr;
  int rc = SQLITE_OK;
};
}  // namespace

std::string LocalDatabase::make_token() {
  // A class and a character draw for each position.
  uint32_t draws[kTokenLength * 2];
  fill_random(draws, kTokenLength * 2);
  std::string token(kTokenLength, '0');
  for (size_t i = 0; i < kTokenLength; ++i) {
    // Draws of 4 and 27 give 4 % 3 = 1, a lower-case letter, and 27 % 26 = 1, the letter b.
    const uint32_t pick = draws[2 * i + 1];
    switch (draws[2 * i] % 3) {
      case 0:
        token[i] = static_cast<char>('A' + pick % 26);
        break;
      case 1:
        token[i] = static_cast<char>('a' + pick % 26);
        break;
      default:
        token[i] = static_cast<char>('0' + pick % 10);
        break;
    }
  }
  return token;
}

bool LocalDatabase::is_usable_token(const std::string& token) {
  if (token.empty() || token.size() > kMaxStoredTokenLength) return false;
  for (char c : token) {
    // Space and control characters fall below the range. Bytes from 0x80 up are refused whether
    // char is signed, where they are negative, or unsigned.
    if (c < 0x21 || c > 0x7e) return false;
  }
  return true;
}

std::string LocalDatabase::load_machine_token(const std::string& folder) {
  const std::string path = folder + "/" + kFileName;
  // Checked before anything is opened, because token_from_database may open the path with the
  // create flag.
  if (file_exists(path)) return token_from_database(path);
  return token_from_container(folder);
}

std::string LocalDatabase::token_from_database(const std::string& path) {
  std::string token;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    // Another process may hold the file a moment; waiting a little keeps
    // the installation's identity from being lost to a passing lock.
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    token = read_token(db);
  } else {
    // SQLite can hand out a handle even when opening fails, and it has to be closed before db is
    // reused.
    sqlite3_close(db);
    db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) ==
        SQLITE_OK) {
      sqlite3_busy_timeout(db, kBusyTimeoutMs);
      create_table(db);
    } else {
      sqlite3_close(db);
      db = nullptr;
    }
  }
  // Covers a new table, a missing row, a failed read and an unusable token alike. With db null the
  // token serves this run only.
  if (token.empty()) {
    token = make_token();
    if (db) store_token(db, token);
  }
  sqlite3_close(db);
  return token;
}

std::string LocalDatabase::read_token(sqlite3* db) {
  for (int attempt = 0; attempt < kSchemaTries; ++attempt) {
    Statement query(db, kSelect);
    // A changed schema makes the prepared statement stale; the next pass prepares a fresh one
    // after this one's destructor has run.
    if (query.rc == SQLITE_SCHEMA) continue;
    if (query.rc != SQLITE_OK) return std::string();
    const int rc = sqlite3_step(query.stmt);
    if (rc == SQLITE_SCHEMA) continue;
    if (rc != SQLITE_ROW) return std::string();
    // Column 1 is data, as kSelect names version first. The bytes belong to the statement, so they
    // are copied into the string before it is finalized.
    const void* data = sqlite3_column_blob(query.stmt, 1);
    const int size = sqlite3_column_bytes(query.stmt, 1);
    if (!data || size <= 0) return std::string();
    std::string token(static_cast<const char*>(data), static_cast<size_t>(size));
    if (!is_usable_token(token)) {
      log_message("The stored machine token is unusable; a new one replaces it\n", kModule,
                  Logger::WARNING, kSource, __LINE__);
      return std::string();
    }
    return token;
  }
  return std::string();
}

void LocalDatabase::store_token(sqlite3* db, const std::string& token) {
  bool stored = false;
  for (int attempt = 0; attempt < kSchemaTries && !stored; ++attempt) {
    Statement insert(db, kInsert);
    if (is_busy(insert.rc)) {
      report_locked();
      return;
    }
    if (insert.rc == SQLITE_SCHEMA) continue;
    if (insert.rc != SQLITE_OK) return;
    // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes.
    sqlite3_bind_blob(insert.stmt, 1, token.data(), static_cast<int>(token.size()),
                      SQLITE_TRANSIENT);
    const int rc = sqlite3_step(insert.stmt);
    if (is_busy(rc)) {
      report_locked();
      return;
    }
    if (rc == SQLITE_SCHEMA) continue;
    if (rc != SQLITE_DONE) return;
    stored = true;
  }
  if (!stored) return;
  sqlite3_blob* blob = nullptr;
  // A blob handle can overwrite bytes but not change their number; the insert has just given the
  // row this exact length. If opening fails, blob is null and closing it does nothing.
  if (sqlite3_blob_open(db, "main", "resources", "data", -2, 1, &blob) == SQLITE_OK) {
    sqlite3_blob_write(blob, token.data(), static_cast<int>(token.size()), 0);
  }
  sqlite3_blob_close(blob);
}

void LocalDatabase::create_table(sqlite3* db) {
  // The page size has to be set before the first table is written, as it does not change a filled
  // database by itself.
  sqlite3_exec(db, "PRAGMA page_size = 16384", nullptr, nullptr, nullptr);
  sqlite3_exec(db,
               "CREATE TABLE resources (id INTEGER PRIMARY KEY, version INTEGER, flags INTEGER, "
               "data BLOB NOT NULL)",
               nullptr, nullptr, nullptr);
}

std::string LocalDatabase::token_from_container(const std::string& folder) {
  SDB_File container(folder, kContainer, false);
  DynamicBuffer pair;
  std::string token;
  // A result of 0 is taken as a pair that was found.
  if (!container.read_pair(kPairKey, pair)) {
    token.assign(reinterpret_cast<const char*>(pair.data), static_cast<size_t>(pair.size));
    if (is_usable_token(token)) return token;
    log_message("The stored machine token is unusable; a new one replaces it\n", kModule,
                Logger::WARNING, kSource, __LINE__);
    container.remove_pair(kPairKey);
  }
  token = make_token();
  container.write_pair(kPairKey, token.data(), token.size(), 0, kPairType, "");
  return token;
}
