#pragma once

#include <cstddef>
#include <string>

struct sqlite3;

// The client's local database "resources.db" (table `resources`; row -2
// holds the machine token that identifies the installation) and, when that
// file does not exist, the pair "pcauth" of the SDB container "data6" that
// keeps the token instead.
class LocalDatabase {
 public:
  static constexpr size_t kTokenLength = 32;
  // The most a stored token may hold: it goes into every login request.
  static constexpr size_t kMaxStoredTokenLength = 256;
  static constexpr int kBusyTimeoutMs = 2000;
  // Tries of a statement that SQLite answers with "schema changed".
  static constexpr int kSchemaTries = 3;
  static constexpr const char* kFileName = "resources.db";

  // 32 characters, each an upper-case letter, a lower-case letter or a
  // digit, drawn from the system's random source.
  static std::string make_token();

  // The token kept in `folder`, made and stored when there is none. A
  // database that cannot be read or written still gives a new token (not
  // stored). Never creates resources.db where there is none.
  static std::string load_machine_token(const std::string& folder);

  // Whether a stored token is fit to use: 1 to kMaxStoredTokenLength
  // printable ASCII characters.
  static bool is_usable_token(const std::string& token);

 private:
  static std::string token_from_database(const std::string& path);
  static std::string read_token(sqlite3* db);
  static void store_token(sqlite3* db, const std::string& token);
  static void create_table(sqlite3* db);
  static std::string token_from_container(const std::string& folder);
};
