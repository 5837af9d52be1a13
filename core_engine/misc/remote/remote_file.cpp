/*
 * Fetches a URL over HTTP in per-frame steps and keeps plain replies in an SQLite cache. start
 * either fills the buffer from the cache or launches a libcurl transfer; in both cases the outcome
 * is signalled later, from poll. poll drives the transfer and hands its result to finish_transfer,
 * which stores the body, schedules a retry or fails the request. The limits are shared by all
 * objects, while each object owns its multi handle, its header list and at most one easy handle.
 */
#include "core_engine/misc/remote/remote_file.h"

#include <curl/curl.h>
#include <sqlite3.h>

#include <atomic>
#include <climits>
#include <ctime>
#include <new>

#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/remote/curl_library.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/http_proxy.h"

namespace {

const char* const LOG_PREFIX = "Remote file transfer failed: ";
const char* const CREATE_TABLE =
    "CREATE TABLE webcache (url TEXT PRIMARY KEY, timestamp INTEGER, data BLOB NOT NULL)";
const int64_t CACHE_LIFETIME_SECONDS = 3600;
// A locked database is waited for this long at most; the frame must go on.
const int DATABASE_BUSY_WAIT_MS = 200;

RemoteFile::Limits limits;
std::atomic<bool (*)(std::string&)> sdb_path_hook{nullptr};

// Failures that may pass by themselves; the others repeat on every attempt.
bool is_transient(CURLcode code) {
  // An oversized reply ends in a write error or a size error, both of which fall to the default,
  // so it is not downloaded again.
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return true;
    default:
      return false;
  }
}

// One connection per lookup or store, as the cache is touched rarely.
class CacheDatabase {
 public:
  // Callers must check db for null after construction: a failed open leaves no connection, and the
  // cache is then skipped.
  CacheDatabase() {
    std::string path = RemoteFile::get_database_path();
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
      // SQLite usually hands out a handle even when opening fails, and it has to be closed too.
      sqlite3_close(db);
      db = nullptr;
      return;
    }
    sqlite3_busy_timeout(db, DATABASE_BUSY_WAIT_MS);
  }
  ~CacheDatabase() { sqlite3_close(db); }
  CacheDatabase(const CacheDatabase&) = delete;
  CacheDatabase& operator=(const CacheDatabase&) = delete;

  sqlite3* db = nullptr;
};

// Owns one prepared statement. A failed prepare, for example when the table does not exist yet,
// leaves stmt null, which sqlite3_finalize accepts. Declare it after its CacheDatabase, so that it
// is finalized before the connection closes.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr); }
  ~Statement() { sqlite3_finalize(stmt); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  sqlite3_stmt* stmt = nullptr;
};

bool execute(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace

void RemoteFile::set_limits(const Limits& new_limits) {
  limits = new_limits;
  // Zero would switch libcurl's low-speed check off, and a stalled transfer would then never be
  // given up.
  if (limits.low_speed_seconds < 1) limits.low_speed_seconds = 1;
}

const RemoteFile::Limits& RemoteFile::get_limits() {
  return limits;
}

// Passing null goes back to reading the value from GlobalVars.
void RemoteFile::set_sdb_path_hook(bool (*hook)(std::string& value)) {
  sdb_path_hook = hook;
}

std::string RemoteFile::get_database_path() {
  std::string folder;
  // An empty value would put the database at the root of the file system.
  auto* hook = sdb_path_hook.load();
  const bool found =
      hook != nullptr ? hook(folder) : GlobalVars::read_locked_string("cl_sdb_path", folder);
  // With no value the path becomes "./resources.db".
  if (!found || folder.empty()) folder = ".";
  return folder + "/resources.db";
}

RemoteFile::RemoteFile(const char* initial_url) : FrameTimerEvent(nullptr, 1, 1) {
  init_curl_library();
  multi = curl_multi_init();
  headers = curl_slist_append(headers, "Pragma: no-cache");
  headers = curl_slist_append(headers, "Cache-Control: no-cache");
  if (initial_url != nullptr) {
    url = initial_url;
    use_cache = true;
  }
}

RemoteFile::~RemoteFile() {
  // A signal destroyed from its own handler keeps its slots unless they are
  // dropped explicitly.
  loaded.clear();
  failed.clear();
  // The order matters: the easy handle refers to the header list and is attached to the multi
  // handle, so it goes before both.
  release_transfer();
  curl_slist_free_all(headers);
  if (multi != nullptr) curl_multi_cleanup(multi);
}

void RemoteFile::set_url(const std::string& new_url, bool no_cache) {
  url = new_url;
  use_cache = !no_cache;
}

void RemoteFile::start(const std::string& fields) {
  // Detaches the old transfer before the request fields change, so none of its bytes or results
  // can reach the new request.
  release_transfer();
  stop();
  post_fields = fields;
  request_url = url;
  // Answers to POST requests depend on the body: never cached.
  request_cached = use_cache && post_fields.empty();
  done = false;
  state = RUNNING;
  http_status = 0;
  error.clear();
  attempts = 0;
  retry_pending = false;
  if (request_cached && load_from_cache()) {
    // Announced by the next frame's poll.
    done = true;
    state = LOADED;
    FrameTimerEvent::start();
    return;
  }
  launch_transfer();
}

void RemoteFile::launch_transfer() {
  error_text[0] = '\0';
  received = 0;
  too_large = false;
  // Both failure exits of this method set FAILED and leave easy null, then start the event, so
  // that poll emits the failure on a later frame and not inside the caller's start.
  CURL* handle = multi != nullptr ? curl_easy_init() : nullptr;
  if (handle == nullptr) {
    error = "no transfer handle";
    state = FAILED;
    FrameTimerEvent::start();
    return;
  }
  if (!post_fields.empty()) {
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    // The size has to be set before COPYPOSTFIELDS, which copies that many bytes; otherwise
    // libcurl would measure the body with strlen and cut it at a zero byte.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(post_fields.size()));
    curl_easy_setopt(handle, CURLOPT_COPYPOSTFIELDS, post_fields.data());
  }
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(handle, CURLOPT_URL, request_url.c_str());
  // Redirects get the same restriction as the first URL, so a reply cannot lead the transfer to
  // another scheme such as file.
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &RemoteFile::write_data);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &RemoteFile::discard_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(handle, CURLOPT_PRIVATE, this);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 1L);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, limits.connect_timeout_ms);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, limits.low_speed_seconds);
  // Stops a reply early when its announced length is too big; write_data counts the bytes for
  // replies that announce none.
  curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_size));
  NetAddress proxy = get_system_http_proxy();
  if (proxy.is_set()) {
    // libcurl copies string options, so the temporary string may go at the end of the statement.
    curl_easy_setopt(handle, CURLOPT_PROXY, proxy.to_string().c_str());
    curl_easy_setopt(handle, CURLOPT_PROXYPORT, static_cast<long>(proxy.get_port()));
  } else {
    // Only the proxy read above is used, never the library's own reading of
    // the environment.
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
  }
  if (curl_multi_add_handle(multi, handle) != CURLM_OK) {
    curl_easy_cleanup(handle);
    error = "no transfer handle";
    state = FAILED;
    FrameTimerEvent::start();
    return;
  }
  easy = handle;
  FrameTimerEvent::start();
}

// Does nothing without a transfer, so it can be called at any point. The easy handle must leave
// the multi handle before it is cleaned up.
void RemoteFile::release_transfer() {
  if (easy == nullptr) return;
  curl_multi_remove_handle(multi, easy);
  curl_easy_cleanup(easy);
  easy = nullptr;
}

// Stops the event before the caller emits its signal, so a handler that calls start again is not
// stopped afterwards.
void RemoteFile::end_request(State final_state) {
  state = final_state;
  retry_pending = false;
  stop();
}

void RemoteFile::poll() {
  // Without an easy handle there are two cases: a retry waiting for its time, or an outcome
  // already settled in state that only needs its signal.
  if (easy == nullptr) {
    if (retry_pending) {
      CentralTimer* timer = get_central_timer();
      // Without a central timer there is no clock to wait for, and the retry starts at the next
      // poll.
      if (timer != nullptr && timer->current_time < retry_at) return;
      retry_pending = false;
      launch_transfer();
      return;
    }
    // A cache hit, or a request that could not begin.
    stop();
    if (state == LOADED) {
      loaded.emit();
    } else if (state == FAILED) {
      failed.emit();
    }
    return;
  }
  int running = 0;
  if (curl_multi_perform(multi, &running) != CURLM_OK) return;
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
    if (message->msg != CURLMSG_DONE || message->easy_handle != easy) continue;
    // The last thing poll does: a signal handler may destroy this object.
    finish_transfer(message->data.result);
    return;
  }
}

void RemoteFile::finish_transfer(int result_code) {
  auto result = static_cast<CURLcode>(result_code);
  long status = 0;
  // The status must be read before release_transfer frees the handle. error_text is a member, so
  // it stays readable afterwards.
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  release_transfer();
  http_status = status;

  if (result == CURLE_OK && status == 200) {
    done = true;
    end_request(LOADED);
    // Stored before the signal, because a handler may clear the buffer or destroy this object.
    if (request_cached) store_in_cache();
    loaded.emit();
    return;
  }
  // The server did answer, so any status but 200 is final and not retried: a 404 gives "HTTP
  // status 404", and a 204 fails as well.
  if (result == CURLE_OK) {
    data.clear();
    error = "HTTP status " + std::to_string(status);
    end_request(FAILED);
    failed.emit();
    return;
  }

  log_message(LOG_PREFIX + std::string(curl_easy_strerror(result)), "RemoteFile", Logger::INFO,
              __FILE__, __LINE__);
  if (error_text[0] != '\0') {
    log_message(LOG_PREFIX + std::string(error_text), "RemoteFile", Logger::INFO, __FILE__,
                __LINE__);
  }
  // Drops the partial body, so that a retry does not append its bytes after those of the broken
  // attempt.
  data.clear();
  error = curl_easy_strerror(result);
  if (too_large) {
    error += ": reply larger than " + std::to_string(limits.max_size) + " bytes";
  } else if (error_text[0] != '\0') {
    error += std::string(": ") + error_text;
  }

  // With the default limits the pauses are 1000, 2000 and 4000 ms, and the fourth failure is
  // final. The shift is capped at 16 to keep the pause bounded. On a retry the state stays RUNNING
  // and no signal goes out; poll sees retry_pending and launches again once retry_at is reached.
  if (is_transient(result) && attempts < limits.max_retries) {
    // The same request again (method and body kept) after a pause that
    // doubles with each attempt; polling goes on meanwhile.
    uint64_t pause = static_cast<uint64_t>(limits.retry_delay_ms)
                     << (attempts < 16 ? attempts : 16);
    ++attempts;
    CentralTimer* timer = get_central_timer();
    retry_at = (timer != nullptr ? timer->current_time.load() : 0) + pause;
    retry_pending = true;
    return;
  }
  end_request(FAILED);
  failed.emit();
}

// Called by libcurl from within curl_multi_perform for each piece of the body. Returning less than
// the given length makes libcurl abort the transfer with a write error.
size_t RemoteFile::write_data(char* bytes, size_t size, size_t count, void* self) {
  auto* file = static_cast<RemoteFile*>(self);
  size_t length = size * count;
  // The first test keeps the subtraction from wrapping below zero. With a limit of 100, 90 bytes
  // received and 20 more arriving, 90 > 80 refuses the piece.
  if (length > limits.max_size || file->received > limits.max_size - length) {
    file->too_large = true;
    return 0;
  }
  try {
    file->data.append_bytes(bytes, length);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  file->received += length;
  return length;
}

size_t RemoteFile::discard_header(char*, size_t size, size_t count, void*) {
  // The full length must be reported, or libcurl would abort the transfer.
  return size * count;
}

// Appends a fresh row's body to data and returns true; every database problem counts as a miss, so
// the request goes to the network.
bool RemoteFile::load_from_cache() {
  CacheDatabase database;
  if (database.db == nullptr) return false;
  Statement query(database.db, "SELECT timestamp, data FROM webcache WHERE url = ?");
  if (query.stmt == nullptr) return false;
  sqlite3_bind_text(query.stmt, 1, request_url.data(), static_cast<int>(request_url.size()),
                    SQLITE_TRANSIENT);
  bool hit = false;
  int64_t now = static_cast<int64_t>(std::time(nullptr));
  while (sqlite3_step(query.stmt) == SQLITE_ROW) {
    // An age of 3599 seconds is still a hit, 3600 is a miss.
    int64_t age = now - sqlite3_column_int64(query.stmt, 0);
    // A row stamped in the future (the clock went back) is not trusted.
    if (age < 0 || age >= CACHE_LIFETIME_SECONDS) continue;
    const void* blob = sqlite3_column_blob(query.stmt, 1);
    auto length = static_cast<uint64_t>(sqlite3_column_bytes(query.stmt, 1));
    if (length > limits.max_size) continue;
    // SQLite gives a null pointer for an empty blob; an empty body is still a hit.
    if (length > 0) data.append_bytes(blob, length);
    hit = true;
  }
  return hit;
}

// Failures here are silent: the request has loaded already, and only the cached copy is lost.
void RemoteFile::store_in_cache() {
  // SQLite's blob calls used below take the length as an int.
  if (data.size > static_cast<uint64_t>(INT_MAX)) return;
  CacheDatabase database;
  sqlite3* db = database.db;
  if (db == nullptr) return;
  // One transaction: a row never stays behind with its zero-filled body.
  if (!execute(db, "BEGIN IMMEDIATE")) return;
  bool stored = false;
  {
    // Fails harmlessly when the table exists.
    execute(db, CREATE_TABLE);
    Statement insert(db, "INSERT OR REPLACE INTO webcache (url, timestamp, data) values (?, ?, ?)");
    Statement find(db, "SELECT rowid FROM webcache WHERE url = ?");
    if (insert.stmt != nullptr && find.stmt != nullptr) {
      sqlite3_bind_text(insert.stmt, 1, request_url.data(), static_cast<int>(request_url.size()),
                        SQLITE_TRANSIENT);
      sqlite3_bind_int64(insert.stmt, 2, static_cast<sqlite3_int64>(std::time(nullptr)));
      // Reserves the exact length, because writing through a blob handle cannot change a blob's
      // size.
      sqlite3_bind_zeroblob(insert.stmt, 3, static_cast<int>(data.size));
      sqlite3_bind_text(find.stmt, 1, request_url.data(), static_cast<int>(request_url.size()),
                        SQLITE_TRANSIENT);
      // The row id is looked up after the insert, as replacing a row may give it a new one, and
      // sqlite3_blob_open needs it.
      if (sqlite3_step(insert.stmt) == SQLITE_DONE && sqlite3_step(find.stmt) == SQLITE_ROW) {
        sqlite3_int64 row = sqlite3_column_int64(find.stmt, 0);
        // The body is streamed into the placeholder, not bound as one value.
        sqlite3_blob* blob = nullptr;
        if (data.size == 0) {
          stored = true;
        } else if (sqlite3_blob_open(db, "main", "webcache", "data", row, 1, &blob) == SQLITE_OK) {
          stored = sqlite3_blob_write(blob, data.data, static_cast<int>(data.size), 0) == SQLITE_OK;
        }
        // Closing a null handle does nothing, which covers the empty body and a failed open.
        sqlite3_blob_close(blob);
      }
    }
  }
  execute(db, stored ? "COMMIT" : "ROLLBACK");
}
