/*
 * Checks RemoteFile downloads, caching, retries and failures against small servers on the loopback
 * interface. A fixture gives each test its own cache folder, short limits and an environment
 * without proxy variables, and puts the old settings back afterwards. Tests connect an Outcome to
 * a file's signals before start(), then drive the transfer by hand: frame() moves a simulated
 * clock and yields a little real time to the network, and run_until() repeats that until a
 * condition holds. The signals, the file's state, the server's own counts and the stored webcache
 * row are then compared. Hook, limits and environment belong to the whole process, so these tests
 * cannot overlap within one process.
 */
#include "core_engine/misc/remote/remote_file.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core_engine/misc/timers/timer_test_support.h"
#include "tests/support/loopback_http_proxy.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/self_signed_certificate.h"
#include "tests/support/temp_dir.h"

namespace {

// Lives at namespace scope because sdb_hook is a free function with no fixture to read from.
// Assigning it in the middle of a test moves the database for later lookups.
std::string sdb_folder;

// Returning true says that a folder was supplied; DatabaseFolderDefaultsToTheWorkingFolder covers
// false and an empty value.
bool sdb_hook(std::string& value) {
  value = sdb_folder;
  return true;
}

// The same seed gives the same bytes on each run, as the standard fixes the mt19937 sequence. Each
// character keeps the low eight bits of one draw, so zero bytes can occur and the result must be
// handled by length, not as a C string.
std::string random_bytes(size_t count, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

// Copies by explicit size so that zero bytes inside a body survive the comparison.
std::string buffer_text(const RemoteFile& file) {
  const DynamicBuffer& buffer = file.get_buffer();
  return std::string(reinterpret_cast<const char*>(buffer.data), buffer.size);
}

HttpReply reply_with(const std::string& body, int status = 200) {
  HttpReply reply;
  reply.status = status;
  reply.body = body;
  return reply;
}

// Runs a command and returns what it printed.
std::string run_command(const std::string& command) {
  std::string out;
  // Reads standard output alone and drops the exit status. A command that cannot run therefore
  // shows up as empty or wrong text in the caller's comparison.
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[512];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// Counts the signals of one file; copies share the counts.
struct Outcome {
  // The references point into the shared array, slot 0 for loaded and slot 1 for failed. A copied
  // Outcome refers to the same two integers and keeps them alive through its own counts pointer,
  // which is what lets fetch() return one by value.
  explicit Outcome(RemoteFile& file)
      : counts(std::make_shared<std::array<int, 2>>()), loaded((*counts)[0]), failed((*counts)[1]) {
    // The handlers hold the array itself, not this Outcome, so a signal that arrives after the
    // Outcome is gone still has a valid counter to raise.
    auto shared = counts;
    file.loaded.connect([shared] { ++(*shared)[0]; });
    file.failed.connect([shared] { ++(*shared)[1]; });
  }
  bool ended() const { return loaded + failed > 0; }
  // Must stay declared before the two references: members are initialised in declaration order,
  // and the references are bound through this pointer.
  std::shared_ptr<std::array<int, 2>> counts;
  int& loaded;
  int& failed;
};

// Combines the simulated frame clock of TimerTest with a temporary database folder and saved
// copies of the process-wide settings. The constructor and destructor do the saving and restoring,
// so a test may change limits, hook or proxy variables freely.
class RemoteFileTest : public TimerTest, public ::testing::Test {
 protected:
  RemoteFileTest() {
    // A proxy configured on the developer's machine would otherwise catch the loopback requests
    // and upset the server counts. An unset variable is saved as nullopt, which keeps it apart
    // from one set to an empty string.
    for (const char* name : {"http_proxy", "no_proxy", "NO_PROXY"}) {
      const char* value = std::getenv(name);
      saved_env_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
      unsetenv(name);
    }
    sdb_folder = temp.path().string();
    RemoteFile::set_sdb_path_hook(&sdb_hook);
    // Must be read before set_limits below, or the destructor would restore the test values.
    saved_limits_ = RemoteFile::get_limits();
    RemoteFile::Limits limits;
    limits.connect_timeout_ms = 2000;
    limits.low_speed_seconds = 10;
    // Two retries mean up to three attempts, with pauses of 100 and then 200 ms on the frame
    // clock.
    limits.max_retries = 2;
    limits.retry_delay_ms = 100;
    RemoteFile::set_limits(limits);
  }

  // Runs before the members are destroyed, so the hook is removed while the temporary folder still
  // exists.
  ~RemoteFileTest() override {
    RemoteFile::set_limits(saved_limits_);
    RemoteFile::set_sdb_path_hook(nullptr);
    for (const auto& [name, value] : saved_env_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

  // One frame: the frame clock moves by `ms`, the timer updates, and the
  // network gets a moment of real time. Returns whether any event fired.
  bool frame(int64_t ms = 16) {
    // Passing 0 for `ms` lets the network progress while the frame clock stands still, which the
    // retry test uses to tell real time from frame time.
    bool fired = step(ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return fired;
  }

  // Runs frames until `until` holds or the safety limit of real time passes;
  // returns the number of frames run.
  int run_until(const std::function<bool()>& until, int64_t frame_ms = 16, int limit_ms = 5000) {
    // The limit is measured in real time, while frames advance the simulated clock, usually much
    // faster: 16 ms for a sleep of about one. Running out of time is not reported here, so callers
    // must check the awaited condition themselves.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    int frames = 0;
    // The condition is tested before each frame, so one that already holds gives a result of 0.
    while (!until() && std::chrono::steady_clock::now() < deadline) {
      frame(frame_ms);
      ++frames;
    }
    return frames;
  }

  // Runs one request to its end and returns its signals.
  Outcome fetch(RemoteFile& file, const std::string& post_fields = "") {
    // Connected before start() so that no signal can be missed. If the time limit passes first,
    // both counts are still 0 and the caller's check on loaded or failed does not hold.
    Outcome outcome(file);
    file.start(post_fields);
    run_until([&] { return outcome.ended(); });
    return outcome;
  }

  std::string database() const { return temp.file("resources.db"); }

  // The stored body of `url`, or nullopt without a row.
  std::optional<std::string> cached_body(const std::string& url) const {
    sqlite3* db = nullptr;
    std::optional<std::string> body;
    // Opening read-only without the create flag means that looking for a row never makes a
    // database file by itself.
    if (sqlite3_open_v2(database().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(db, "SELECT data FROM webcache WHERE url = ?", -1, &stmt, nullptr) ==
          SQLITE_OK) {
        sqlite3_bind_text(stmt, 1, url.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(stmt) == SQLITE_ROW) {
          const char* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, 0));
          // SQLite returns a null pointer for a zero-length blob. Mapping it to "" keeps a stored
          // empty body distinct from nullopt, which means that no row was found.
          body = std::string(bytes ? bytes : "", sqlite3_column_bytes(stmt, 0));
        }
      }
      // The statement has to go before the connection, since sqlite3_close refuses while one is
      // open. Both calls accept null, so the paths where opening or preparing failed end here as
      // well.
      sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return body;
  }

  // Moves the row's timestamp back by `seconds` instead of waiting: 3600 makes it an hour older,
  // and a negative value such as -86400 puts it a day into the future.
  void age_cache_row(const std::string& url, int64_t seconds) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE webcache SET timestamp = timestamp - ? WHERE url = ?",
                                 -1, &stmt, nullptr),
              SQLITE_OK);
    sqlite3_bind_int64(stmt, 1, seconds);
    sqlite3_bind_text(stmt, 2, url.c_str(), -1, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
  }

  // Counts INFO lines of the RemoteFile module whose text begins with `start`; rfind with position
  // 0 can match at the beginning alone. A prefix is enough because the rest of the line may carry
  // details that vary.
  int count_log(const std::string& start) const {
    int n = 0;
    for (const auto& line : logger.lines) {
      n += line.module == "RemoteFile" && line.level == Logger::INFO &&
           line.message.rfind(start, 0) == 0;
    }
    return n;
  }

  // Declared in this class, so it is ready when the constructor body reads its path and outlasts
  // the destructor body.
  TempDir temp;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
  RemoteFile::Limits saved_limits_;
};

// Three cases must lead to the working folder: no hook, a hook that returns false, and a hook that
// returns true with an empty value.
TEST_F(RemoteFileTest, DatabaseFolderDefaultsToTheWorkingFolder) {
  EXPECT_EQ(RemoteFile::get_database_path(), temp.file("resources.db"));
  RemoteFile::set_sdb_path_hook(nullptr);
  EXPECT_EQ(RemoteFile::get_database_path(), "./resources.db");
  RemoteFile::set_sdb_path_hook([](std::string&) { return false; });
  EXPECT_EQ(RemoteFile::get_database_path(), "./resources.db");
  RemoteFile::set_sdb_path_hook([](std::string& value) {
    value.clear();
    return true;
  });
  EXPECT_EQ(RemoteFile::get_database_path(), "./resources.db");
}

TEST_F(RemoteFileTest, LargeDownloadRunsAcrossFramesWithoutBlocking) {
  // Body and gate are declared before the server because its handler uses them by reference from
  // other threads, so they must outlive it.
  const std::string body = random_bytes(1024 * 1024, 7);
  // The reply waits until the test opens the gate (or five seconds pass): a
  // frame that waited for the network would let those seconds pass.
  auto gate = std::make_shared<ReplyGate>(5000);
  LoopbackHttpServer server([&](const HttpRequest&) {
    HttpReply reply = reply_with(body);
    reply.gate = gate;
    return reply;
  });
  RemoteFile file(server.url("/big.bin").c_str());
  Outcome outcome(file);
  file.start("");
  EXPECT_EQ(file.get_state(), RemoteFile::RUNNING);

  // Waits until the request has arrived; otherwise the frames below could pass before the server
  // had anything to hold back.
  run_until([&] { return server.request_count() == 1; });
  ASSERT_EQ(server.request_count(), 1);
  // Frames go on while the server holds the reply back.
  for (int i = 0; i < 20; ++i) frame();
  EXPECT_EQ(server.reply_count(), 0);
  EXPECT_EQ(outcome.loaded, 0);
  EXPECT_FALSE(file.is_done());

  gate->open();
  int frames = run_until([&] { return outcome.ended(); });
  EXPECT_GT(frames, 0);
  ASSERT_EQ(outcome.loaded, 1);
  EXPECT_EQ(outcome.failed, 0);
  EXPECT_TRUE(file.is_done());
  EXPECT_EQ(file.get_state(), RemoteFile::LOADED);
  EXPECT_EQ(file.get_http_status(), 200);
  EXPECT_EQ(file.get_size(), body.size());
  // Compared through EXPECT_TRUE so that a mismatch does not print two bodies of a megabyte each.
  EXPECT_TRUE(buffer_text(file) == body);
  EXPECT_FALSE(file.is_started());

  // Further frames must neither repeat the signal nor start another request.
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_EQ(outcome.loaded, 1);
  EXPECT_EQ(server.request_count(), 1);

  // The request carried the two no-cache headers.
  HttpRequest request = server.requests()[0];
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, "/big.bin");
  EXPECT_EQ(request.header("Pragma"), "no-cache");
  EXPECT_EQ(request.header("Cache-Control"), "no-cache");
}

TEST_F(RemoteFileTest, FramesKeepRunningWhileTheReplyIsADeclaredSecondAway) {
  const std::string body = random_bytes(1024 * 1024, 11);
  LoopbackHttpServer server([&](const HttpRequest&) {
    HttpReply reply = reply_with(body);
    // Nobody opens this gate, so the reply goes out when its own limit of 1000 ms has passed.
    reply.gate = std::make_shared<ReplyGate>(1000);
    return reply;
  });
  RemoteFile file(server.url("/slow.bin").c_str());
  Outcome outcome(file);
  file.start("");
  int frames_before_reply = 0;
  run_until([&] {
    // Runs once per poll, and run_until polls once per frame, so this counts the frames that fit
    // between the arrival of the request and the sending of the reply.
    if (server.request_count() == 1 && server.reply_count() == 0) ++frames_before_reply;
    return outcome.ended();
  });
  ASSERT_EQ(outcome.loaded, 1);
  EXPECT_TRUE(buffer_text(file) == body);
  // About a thousand one-millisecond frames fit in the delay; a blocking
  // frame would give one or two.
  EXPECT_GT(frames_before_reply, 50);
}

// Follows one row through its life: stored by the first file, used by the second, then aged by an
// hour and replaced by the third.
TEST_F(RemoteFileTest, SecondRequestWithinTheHourComesFromTheCache) {
  const std::string body = random_bytes(300000, 3);
  LoopbackHttpServer server([&](const HttpRequest&) { return reply_with(body); });
  const std::string url = server.url("/picture.png");

  RemoteFile first(url.c_str());
  ASSERT_EQ(fetch(first).loaded, 1);
  ASSERT_EQ(server.request_count(), 1);
  ASSERT_EQ(cached_body(url), body);

  RemoteFile second(url.c_str());
  // fetch() is not used here because the state between start() and the first frame matters. A
  // cached file is done at once, yet its loaded signal waits for the next frame, so a caller can
  // still connect after start().
  Outcome outcome(second);
  second.start("");
  EXPECT_TRUE(second.is_done());
  EXPECT_EQ(outcome.loaded, 0);
  frame();
  EXPECT_EQ(outcome.loaded, 1);
  EXPECT_TRUE(buffer_text(second) == body);
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_EQ(outcome.loaded, 1);
  EXPECT_EQ(server.request_count(), 1);
  EXPECT_EQ(server.connection_count(), 1);

  // The row as the sqlite3 program sees it.
  std::string shown = run_command("sqlite3 '" + database() +
                                  "' 'SELECT url, length(data), strftime(\"%s\",\"now\") - "
                                  "timestamp < 60 FROM webcache'");
  // The sqlite3 program separates columns with a bar. The last column is the result of the age
  // comparison, so 1 means that the row was stamped less than 60 seconds ago.
  EXPECT_EQ(shown, url + "|300000|1\n");
  std::string schema = run_command("sqlite3 '" + database() + "' '.schema webcache'");
  EXPECT_EQ(schema,
            "CREATE TABLE webcache (url TEXT PRIMARY KEY, timestamp INTEGER, data BLOB NOT "
            "NULL);\n");

  // After an hour the file is fetched again and the row replaced.
  age_cache_row(url, 3600);
  RemoteFile third(url.c_str());
  ASSERT_EQ(fetch(third).loaded, 1);
  EXPECT_EQ(server.request_count(), 2);
  // The first 1 is the row count, showing that the old row was replaced and not joined by a
  // second; the other shows a fresh timestamp.
  EXPECT_EQ(run_command("sqlite3 '" + database() +
                        "' 'SELECT count(*), strftime(\"%s\",\"now\") - timestamp < 60 FROM "
                        "webcache'"),
            "1|1\n");
}

TEST_F(RemoteFileTest, CacheRowsThatCannotBeTrustedAreFetchedAgain) {
  LoopbackHttpServer server([&](const HttpRequest&) { return reply_with("fresh"); });
  const std::string url = server.url("/x");
  RemoteFile file(url.c_str());
  ASSERT_EQ(fetch(file).loaded, 1);
  // Stamped a day ahead, as after the clock was set back.
  age_cache_row(url, -86400);
  // The age of this row is about -86400 seconds, which is below 3600, so a test for "younger than
  // an hour" alone would accept it for a whole day longer. The second request shows that it was
  // not used.
  RemoteFile again(url.c_str());
  ASSERT_EQ(fetch(again).loaded, 1);
  EXPECT_EQ(server.request_count(), 2);
}

TEST_F(RemoteFileTest, DatabaseTroubleNeverStopsADownload) {
  LoopbackHttpServer server([&](const HttpRequest&) { return reply_with("body"); });
  const std::string url = server.url("/db");

  // A folder that does not exist: every lookup misses, every store is skipped.
  sdb_folder = temp.file("missing/folder");
  // The request count rises with each round because nothing could be stored for the second one to
  // find.
  for (int round = 1; round <= 2; ++round) {
    RemoteFile file(url.c_str());
    ASSERT_EQ(fetch(file).loaded, 1);
    EXPECT_EQ(server.request_count(), round);
  }

  // A database another connection keeps locked is given up after a short wait.
  sdb_folder = temp.path().string();
  // Leaves a fresh row behind. If the locked database could be read, the next file would be
  // answered from it without a request.
  RemoteFile first(url.c_str());
  ASSERT_EQ(fetch(first).loaded, 1);
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(database().c_str(), &holder), SQLITE_OK);
  // An exclusive transaction keeps other connections from reading as well as writing, so both the
  // lookup and the store of the next fetch meet the lock.
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  RemoteFile locked(url.c_str());
  ASSERT_EQ(fetch(locked).loaded, 1);
  EXPECT_EQ(buffer_text(locked), "body");
  // Two rounds without a folder, one fetch that stored the row and one under the lock make four.
  EXPECT_EQ(server.request_count(), 4);
  // The lock has to be released before cached_body() opens its own connection to the same file.
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  EXPECT_EQ(cached_body(url), "body");
}

TEST_F(RemoteFileTest, NoCacheNeitherReadsNorWrites) {
  LoopbackHttpServer server([&](const HttpRequest& request) { return reply_with(request.target); });
  const std::string url = server.url("/uncached");
  for (int round = 1; round <= 2; ++round) {
    RemoteFile file;
    // The second argument turns the cache off for this file; the request count and the missing row
    // below check reading and writing separately.
    file.set_url(url, true);
    EXPECT_EQ(file.get_url(), url);
    ASSERT_EQ(fetch(file).loaded, 1);
    EXPECT_EQ(buffer_text(file), "/uncached");
    EXPECT_EQ(server.request_count(), round);
  }
  EXPECT_EQ(cached_body(url), std::nullopt);
}

TEST_F(RemoteFileTest, EmptyBodyIsStoredAndLoaded) {
  LoopbackHttpServer server([&](const HttpRequest&) { return reply_with(""); });
  const std::string url = server.url("/empty");
  RemoteFile file(url.c_str());
  ASSERT_EQ(fetch(file).loaded, 1);
  EXPECT_EQ(file.get_size(), 0u);
  // A row with an empty body must exist and count as a hit: the second file loads without another
  // request.
  EXPECT_EQ(cached_body(url), std::string());
  RemoteFile again(url.c_str());
  ASSERT_EQ(fetch(again).loaded, 1);
  EXPECT_EQ(server.request_count(), 1);
}

TEST_F(RemoteFileTest, ReusedFileAppendsUntilCleared) {
  LoopbackHttpServer server([&](const HttpRequest& request) { return reply_with(request.target); });
  RemoteFile file;
  file.set_url(server.url("/a"));
  ASSERT_EQ(fetch(file).loaded, 1);
  file.set_url(server.url("/b"));
  // A new Outcome starts from zero. The handlers connected by the earlier fetch() stay on the file
  // but raise their own separate counters.
  Outcome outcome(file);
  file.start("");
  // A new request is not done until it loads.
  EXPECT_FALSE(file.is_done());
  run_until([&] { return outcome.ended(); });
  ASSERT_EQ(outcome.loaded, 1);
  // The server echoes the path, so "/a" from the first request followed by "/b" from the second
  // gives "/a/b".
  EXPECT_EQ(buffer_text(file), "/a/b");
  file.clear_buffer();
  EXPECT_EQ(file.get_size(), 0u);
}

TEST_F(RemoteFileTest, RequestsGoThroughTheHttpProxy) {
  LoopbackHttpServer origin([&](const HttpRequest& request) {
    return reply_with("origin saw " + request.method + " " + request.target);
  });
  LoopbackHttpProxy proxy;
  // The variable is accepted both with a scheme and as a bare host and port.
  const std::string forms[] = {
      "http://127.0.0.1:" + std::to_string(proxy.port()),
      "localhost:" + std::to_string(proxy.port()),
  };
  int round = 0;
  for (const std::string& form : forms) {
    ++round;
    // No clean-up is needed if an assertion leaves the test early, since the fixture's destructor
    // restores the variable.
    setenv("http_proxy", form.c_str(), 1);
    const std::string url = origin.url("/via/" + std::to_string(round));
    RemoteFile file;
    file.set_url(url, true);
    ASSERT_EQ(fetch(file).loaded, 1) << form;
    // The origin sees just the path, while the proxy is checked below for the full URL; together
    // they show that the request passed through both.
    EXPECT_EQ(buffer_text(file), "origin saw GET /via/" + std::to_string(round));
    ASSERT_EQ(proxy.request_count(), round);
    // The proxy got the request in absolute form.
    EXPECT_EQ(proxy.requests().back().target, url);
  }
  EXPECT_EQ(origin.request_count(), 2);

  // Without the variable the request goes straight to the server.
  unsetenv("http_proxy");
  RemoteFile direct;
  direct.set_url(origin.url("/direct"), true);
  ASSERT_EQ(fetch(direct).loaded, 1);
  // The proxy count stays at 2 while the origin count rises to 3, so the last request did not pass
  // through the proxy.
  EXPECT_EQ(proxy.request_count(), 2);
  EXPECT_EQ(origin.request_count(), 3);
}

TEST_F(RemoteFileTest, SelfSignedHttpsIsRefused) {
  make_self_signed_certificate(temp.file("cert.pem"), temp.file("key.pem"));
  LoopbackHttpServer server([&](const HttpRequest&) { return reply_with("secret"); },
                            temp.file("cert.pem"), temp.file("key.pem"));
  const std::string url = server.url("/shop");
  RemoteFile file(url.c_str());
  Outcome outcome = fetch(file);
  EXPECT_EQ(outcome.loaded, 0);
  ASSERT_EQ(outcome.failed, 1);
  EXPECT_EQ(file.get_state(), RemoteFile::FAILED);
  EXPECT_FALSE(file.is_done());
  EXPECT_EQ(file.get_size(), 0u);
  // No HTTP reply was received, so there is no status to report.
  EXPECT_EQ(file.get_http_status(), 0);
  EXPECT_NE(file.get_error().find("self-signed certificate"), std::string::npos)
      << file.get_error();
  // The handshake was tried once and never carried a request.
  EXPECT_EQ(server.connection_count(), 1);
  EXPECT_EQ(server.request_count(), 0);
  EXPECT_EQ(cached_body(url), std::nullopt);
}

TEST_F(RemoteFileTest, EveryFailureEndsWithANotice) {
  LoopbackHttpServer server([&](const HttpRequest& request) {
    HttpReply reply;
    if (request.target == "/missing") {
      reply.status = 404;
      reply.body = "no such file";
    } else if (request.target == "/moved") {
      reply.status = 301;
      reply.headers.push_back({"Location", "/elsewhere"});
    } else if (request.target == "/error") {
      reply.status = 500;
    } else if (request.target == "/stall") {
      reply.action = HttpReply::STALL;
    }
    return reply;
  });
  // Nothing listens on this port, so connecting fails at once instead of timing out.
  const std::string refused = "http://127.0.0.1:" + std::to_string(unused_loopback_port()) + "/x";
  struct Case {
    std::string url;
    long status;
    std::string error;
    int attempts;  // connections the server saw (0: not our server)
  };
  // HTTP errors are final after one attempt, and the 301 is reported as a failure instead of being
  // followed to its Location. The unsupported schemes and the empty URL must also end with the
  // failed signal, so a caller waiting for an outcome is not left hanging.
  const Case cases[] = {
      {server.url("/missing"), 404, "HTTP status 404", 1},
      {server.url("/moved"), 301, "HTTP status 301", 1},
      {server.url("/error"), 500, "HTTP status 500", 1},
      {refused, 0, "Couldn't connect to server", 0},
      {"ftp://127.0.0.1:1/file", 0, "Unsupported protocol", 0},
      {"file:///etc/hostname", 0, "Unsupported protocol", 0},
      {"", 0, "URL using bad/illegal format or missing URL", 0},
  };
  for (const Case& c : cases) {
    // The server is shared by the cases, so each one is measured by the difference in connections.
    int before = server.connection_count();
    RemoteFile file(c.url.c_str());
    Outcome outcome = fetch(file);
    EXPECT_EQ(outcome.loaded, 0) << c.url;
    EXPECT_EQ(outcome.failed, 1) << c.url;
    EXPECT_EQ(file.get_state(), RemoteFile::FAILED) << c.url;
    EXPECT_FALSE(file.is_done()) << c.url;
    // Holds for "/missing" too, whose reply had a body: the text of an error page must not appear
    // as file content.
    EXPECT_EQ(file.get_size(), 0u) << c.url;
    EXPECT_EQ(file.get_http_status(), c.status) << c.url;
    EXPECT_EQ(file.get_error().rfind(c.error, 0), 0u) << c.url << ": " << file.get_error();
    EXPECT_EQ(server.connection_count() - before, c.attempts) << c.url;
    EXPECT_FALSE(file.is_started()) << c.url;
    EXPECT_EQ(cached_body(c.url), std::nullopt) << c.url;
  }
  // The refused connection was tried three times, with a log line each time.
  EXPECT_EQ(count_log("Remote file transfer failed: Couldn't connect to server"), 3);

  // A server that accepts and never answers runs into the low-speed limit.
  RemoteFile::Limits limits = RemoteFile::get_limits();
  // Without retries the stall ends after one timeout, which keeps it within the five seconds that
  // run_until allows and gives exactly one log line.
  limits.max_retries = 0;
  limits.low_speed_seconds = 1;
  RemoteFile::set_limits(limits);
  RemoteFile stalled(server.url("/stall").c_str());
  Outcome outcome = fetch(stalled);
  EXPECT_EQ(outcome.failed, 1);
  EXPECT_EQ(stalled.get_error().rfind("Timeout was reached", 0), 0u) << stalled.get_error();
  EXPECT_EQ(count_log("Remote file transfer failed: Timeout was reached"), 1);
}

TEST_F(RemoteFileTest, ConnectionThatIsNeverAcceptedRunsIntoTheConnectTimeout) {
  // A listener whose queue is full drops further connection attempts, so
  // they hang as with an unreachable host.
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  // The port was left at 0 for bind(), so the system chose one; this call reads it back for the
  // fillers and the URL.
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  std::vector<int> fillers;
  for (int i = 0; i < 2; ++i) {
    // Non-blocking, because connect() on a full queue would otherwise hold up the test itself. Two
    // are made since Linux still queues one connection with a backlog of 0.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    connect(fd, reinterpret_cast<sockaddr*>(&address), length);
    fillers.push_back(fd);
  }
  RemoteFile::Limits limits = RemoteFile::get_limits();
  limits.connect_timeout_ms = 300;
  limits.max_retries = 0;
  RemoteFile::set_limits(limits);
  RemoteFile file(
      ("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/never").c_str());
  Outcome outcome = fetch(file);
  EXPECT_EQ(outcome.failed, 1);
  EXPECT_EQ(file.get_error().rfind("Timeout was reached", 0), 0u) << file.get_error();
  // Tells a connect timeout from the low-speed one, which begins with the same words; leaving off
  // the first letter matches either case.
  EXPECT_NE(file.get_error().find("onnect"), std::string::npos) << file.get_error();
  for (int fd : fillers) close(fd);
  close(listener);
}

// With a delay of 160 the first retry is due after 160 ms of frame time and the second 320 ms
// after the next failure. Each step moves the clock by hand and then runs frames of 0 ms, so that
// network activity cannot be confused with the passing of the pause.
TEST_F(RemoteFileTest, RetriesWaitAndDoubleTheirPause) {
  LoopbackHttpServer server([&](const HttpRequest&) {
    HttpReply reply;
    reply.action = HttpReply::CLOSE;
    return reply;
  });
  RemoteFile::Limits limits = RemoteFile::get_limits();
  limits.retry_delay_ms = 160;
  RemoteFile::set_limits(limits);

  RemoteFile file(server.url("/flaky").c_str());
  Outcome outcome(file);
  file.start("");
  auto failures = [&] { return count_log("Remote file transfer failed: Server returned nothing"); };
  // The frame clock stands still: no retry may begin.
  run_until([&] { return failures() == 1; }, 0);
  ASSERT_EQ(failures(), 1);
  // Real time passes here but frame time does not, so a retry timed by the real clock would have
  // some room to show itself.
  for (int i = 0; i < 30; ++i) frame(0);
  EXPECT_EQ(server.connection_count(), 1);
  // A file waiting between attempts still counts as started.
  EXPECT_TRUE(file.is_started());

  frame(160);
  run_until([&] { return failures() == 2; }, 0);
  ASSERT_EQ(server.connection_count(), 2);
  // The second pause is twice as long.
  frame(160);
  // Only 160 of the 320 ms have passed, so the count must stay at 2; the next frame(160) completes
  // the pause and allows the third and last attempt.
  for (int i = 0; i < 30; ++i) frame(0);
  EXPECT_EQ(server.connection_count(), 2);
  frame(160);
  run_until([&] { return outcome.ended(); }, 0);
  EXPECT_EQ(server.connection_count(), 3);
  EXPECT_EQ(outcome.failed, 1);
  EXPECT_EQ(outcome.loaded, 0);
  EXPECT_EQ(file.get_error().rfind("Server returned nothing", 0), 0u) << file.get_error();
}

TEST_F(RemoteFileTest, FailedPostIsRetriedAsPostAndNeverCached) {
  // Each connection is served on a thread of its own.
  std::atomic<int> posts{0};
  LoopbackHttpServer server([&](const HttpRequest& request) {
    if (request.method == "GET") return reply_with("page");
    // The first POST loses its connection.
    if (++posts == 1) {
      HttpReply reply;
      reply.action = HttpReply::CLOSE;
      return reply;
    }
    return reply_with("bought " + request.body);
  });
  const std::string url = server.url("/shop/buy");
  // Loading the page first puts a row for the same URL in the cache, which the purchase must
  // neither use nor overwrite.
  RemoteFile page(url.c_str());
  ASSERT_EQ(fetch(page).loaded, 1);
  ASSERT_EQ(cached_body(url), "page");

  // A fresh row for the URL does not answer the POST.
  RemoteFile purchase(url.c_str());
  Outcome outcome = fetch(purchase, "item=7&count=2");
  ASSERT_EQ(outcome.loaded, 1);
  EXPECT_EQ(buffer_text(purchase), "bought item=7&count=2");
  std::vector<HttpRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  // Request 0 is the GET, 1 the POST whose connection was dropped and 2 its retry. Both POSTs must
  // carry the same body and type.
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(requests[i].method, "POST");
    EXPECT_EQ(requests[i].body, "item=7&count=2");
    EXPECT_EQ(requests[i].header("Content-Type"), "application/x-www-form-urlencoded");
  }
  EXPECT_EQ(cached_body(url), "page");
}

TEST_F(RemoteFileTest, RepliesAboveTheSizeLimitFail) {
  const std::string body = random_bytes(200000, 5);
  LoopbackHttpServer server([&](const HttpRequest& request) {
    HttpReply reply = reply_with(body);
    // A chunked reply does not declare its length, so the limit can be noticed only while data
    // arrives; the other reply can be refused from its declared size. The two error texts below
    // reflect this.
    reply.chunked = request.target == "/chunked";
    return reply;
  });
  RemoteFile::Limits limits = RemoteFile::get_limits();
  limits.max_size = 100000;
  RemoteFile::set_limits(limits);
  struct Case {
    const char* path;
    const char* error;
  };
  const Case cases[] = {
      {"/sized", "Maximum file size exceeded"},
      {"/chunked", "Failed writing received data to disk/application: reply larger than 100000"},
  };
  for (const Case& c : cases) {
    RemoteFile file(server.url(c.path).c_str());
    Outcome outcome = fetch(file);
    EXPECT_EQ(outcome.failed, 1) << c.path;
    // Bytes received before the limit was reached must not remain in the buffer.
    EXPECT_EQ(file.get_size(), 0u) << c.path;
    EXPECT_EQ(file.get_error().rfind(c.error, 0), 0u) << file.get_error();
    EXPECT_EQ(cached_body(server.url(c.path)), std::nullopt);
  }
  // One request per case, although two retries are allowed: a reply that is too large is not asked
  // for again.
  EXPECT_EQ(server.request_count(), 2);
}

TEST_F(RemoteFileTest, FileMayBeDestroyedFromItsSignalOrMidTransfer) {
  LoopbackHttpServer server([&](const HttpRequest& request) {
    HttpReply reply = reply_with("bytes");
    if (request.target == "/stall") reply.action = HttpReply::STALL;
    return reply;
  });
  auto file = std::make_unique<RemoteFile>(server.url("/a").c_str());
  bool seen = false;
  file->loaded.connect([&] {
    // Set before the reset, which destroys the file whose signal is calling this handler; nothing
    // may touch the file after that.
    seen = true;
    file.reset();
  });
  file->start("");
  run_until([&] { return seen; });
  EXPECT_TRUE(seen);
  EXPECT_EQ(file, nullptr);
  // Gives a timer or transfer left over from the destroyed file a chance to show itself.
  frame();

  auto stalled = std::make_unique<RemoteFile>(server.url("/stall").c_str());
  stalled->start("");
  // The count includes the earlier "/a", so 2 means that the stalled request has reached the
  // server and the reset below happens in mid-transfer.
  run_until([&] { return server.request_count() == 2; });
  stalled.reset();
  frame();
}

}  // namespace
