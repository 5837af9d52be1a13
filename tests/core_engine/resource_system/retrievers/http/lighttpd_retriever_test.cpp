/*
 * Tests the HTTP retriever against small servers and a proxy on the loopback address. Resources
 * are written in raw form, compressed with LZMA and served from a temporary folder; the retriever
 * is built after the host variable is set, given requests, and driven by repeated update and poll
 * until take can collect the result. The resource list supplies digests and sizes, which decide
 * whether a download is accepted, how far it may inflate and how long it may last. Failures are
 * forced through closed ports, bad files, silent or dripping replies and small limits, and are
 * checked by status, by the servers' request counts and by log lines.
 */
#include "core_engine/resource_system/retrievers/http/lighttpd_retriever.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/codecs/md5.h"
#include "core_engine/network/traffic_stats.h"
#include "core_engine/resource_system/manager/resource_list_manager.h"
#include "core_engine/resource_system/resource.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/support/http_folder_handler.h"
#include "tests/support/loopback_http_proxy.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"

namespace {

using Status = Retriever::Status;

// Clears the proxy variables for the test's life (or sets http_proxy).
class ProxyEnvironment {
 public:
  // The optional keeps a variable that was missing apart from one that was set but empty, so that
  // both can be restored exactly.
  ProxyEnvironment() {
    for (const char* name : {"http_proxy", "no_proxy", "NO_PROXY"}) {
      const char* value = std::getenv(name);
      saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
  }
  // Variables that were missing are removed again, so an http_proxy set during a test does not
  // outlive it.
  ~ProxyEnvironment() {
    for (const auto& [name, value] : saved) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

// Callers pass the raw data form before compression: the list's digest covers the unpacked bytes,
// not the file as served.
std::string md5_hex(const std::vector<uint8_t>& bytes) {
  return MD5(std::string(bytes.begin(), bytes.end())).hex_digest().get();
}

// The raw data form of a raw-kind TEXT resource.
std::vector<uint8_t> raw_form(int32_t id, uint32_t header_version, const std::string& content) {
  Resource r;
  r.set_id(id);
  r.set_version(header_version);
  r.set_name("TEXT");
  r.set_description("text " + std::to_string(id));
  r.set_storage_type(Resource::STORAGE_RAW);
  r.get_raw_buffer().append_bytes(content.data(), content.size());
  std::vector<uint8_t> out;
  // EXPECT rather than ASSERT, because a fatal check can only be used in a function that returns
  // void.
  EXPECT_TRUE(r.write_raw_data(out, false));
  return out;
}

std::string content_of(const Resource& r) {
  const DynamicBuffer& b = r.get_raw_buffer();
  return std::string(reinterpret_cast<const char*>(b.data + b.position), b.remaining());
}

// Writes `bytes` LZMA-compressed to `file` with the xz tool.
void write_lzma(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(file.parent_path());
  const std::string plain = file.string() + ".plain";
  {
    // The inner scope closes the stream, so that all bytes are in the file before xz reads it.
    std::ofstream out(plain, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  const std::string command = "xz --format=lzma -c '" + plain + "' > '" + file.string() + "'";
  // A fatal failure here leaves only this helper; the calling test goes on.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::filesystem::remove(plain);
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Only the columns that these tests vary; set_list fills in the rest.
struct ListRow {
  int32_t id;
  // Hexadecimal; empty for none.
  std::string md5;
};

// A world with "list_manager":0 and the proxy variables cleared.
class HttpRetrieverTest : public ::testing::Test {
 protected:
  HttpRetrieverTest() { resource_test::start_list_manager(world); }

  void set_list(const std::vector<ListRow>& rows) {
    std::vector<resource_test::ListRow> list;
    // The list holds digests as their 16 bytes.
    for (const ListRow& r : rows) {
      list.emplace_back(r.id, "text " + std::to_string(r.id), "TEXT", "", 1, 0,
                        hex_to_digest(r.md5));
    }
    resource_test::post_list(world, list);
  }

  // Tests call this before they build a retriever, which takes its servers from the variable.
  void set_hosts(const std::string& hosts) {
    world.vars.set_str_var("sv_retriever_host", hosts.c_str());
  }

  static std::string loopback(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

  // Updates and polls, as the resource manager's iterations do, until no id
  // is in progress or the deadline passes; the last status of each id.
  static std::map<int32_t, int32_t> run(HTTPRetriever& retriever, const std::vector<int32_t>& ids,
                                        const std::function<void()>& each_iteration = {}) {
    std::map<int32_t, int32_t> status;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (true) {
      // update moves the transfers along; without it a queued request would stay in progress until
      // the deadline.
      retriever.update();
      bool busy = false;
      for (int32_t id : ids) {
        status[id] = retriever.poll(id);
        busy = busy || status[id] == Status::STATUS_IN_PROGRESS;
      }
      // Runs after the polls but before the exit check, so the callback also sees the final state.
      if (each_iteration) each_iteration();
      // Past the deadline an unfinished id is returned as in progress, so the caller's status
      // check fails and the test does not hang.
      if (!busy || std::chrono::steady_clock::now() > deadline) return status;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Matches the text anywhere in a line, so colour codes and endings do not matter. A line counts
  // once, however often it holds the text.
  int count_lines(const std::vector<std::string>& lines, const std::string& part) {
    int n = 0;
    for (const std::string& line : lines) n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
  }

  // Declared first, so the proxy variables are cleared before the world is built and restored
  // after it is gone.
  ProxyEnvironment environment;
  resource_test::World world;
  TempDir temp;
};

// Neither class adds anything; the names sort the tests. Those under HttpRetrieverConfig do not
// call update and so send nothing, while those under HttpRetrieverThreads run transfers.
class HttpRetrieverConfig : public HttpRetrieverTest {};
class HttpRetrieverThreads : public HttpRetrieverTest {};

TEST_F(HttpRetrieverConfig, ServersFromTheHostVariable) {
  struct Case {
    std::optional<std::string> hosts;
    std::vector<std::pair<std::string, uint16_t>> servers;
  };
  const Case cases[] = {
      {"10.0.0.1;10.0.0.2:8080", {{"10.0.0.1", 80}, {"10.0.0.2", 8080}}},
      {"", {}},
      {std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hosts.value_or("(missing)"));
    // Removes the value of the case before, without which the case of the missing variable would
    // not be tested.
    world.vars.delete_var("sv_retriever_host");
    if (c.hosts) set_hosts(*c.hosts);
    LighttpdRetriever retriever;
    std::vector<std::pair<std::string, uint16_t>> servers;
    for (const NetAddress& a : retriever.get_servers())
      servers.emplace_back(a.to_string(), a.get_port());
    EXPECT_EQ(servers, c.servers);
    // The retriever is ready exactly when it has at least one server.
    EXPECT_EQ(retriever.get_state() == Retriever::STATE_READY, !c.servers.empty());
    EXPECT_EQ(retriever.get_name(), "http retriever");
  }
}

// A URL is made of the server, the database and "res_" plus the id. The port is written out even
// when it is 80, and a missing res_database gives "live".
TEST_F(HttpRetrieverConfig, UrlsOfResources) {
  struct Case {
    std::string hosts;
    std::optional<std::string> database;
    int32_t id;
    std::string url;
  };
  const Case cases[] = {
      {"10.0.0.5:80", "live", 1234, "http://10.0.0.5:80/live/res_1234"},
      {"192.168.1.2", std::nullopt, 5, "http://192.168.1.2:80/live/res_5"},
      {"10.0.0.5:8080", "test", 0, "http://10.0.0.5:8080/test/res_0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    set_hosts(c.hosts);
    world.vars.delete_var("res_database");
    if (c.database) world.vars.set_str_var("res_database", c.database->c_str());
    LighttpdRetriever retriever;
    // Queued only: without update nothing is sent.
    EXPECT_EQ(retriever.request(c.id, 1, 0, 0), Retriever::REQUEST_ACCEPTED);
    EXPECT_EQ(retriever.build_url(c.id), c.url);
    EXPECT_EQ(retriever.poll(c.id), Status::STATUS_IN_PROGRESS);
  }
}

// No host is set, so there is no server to ask. The request is still accepted, and the error shows
// at the first poll without any update.
TEST_F(HttpRetrieverConfig, StartWithoutServerIsAnError) {
  LighttpdRetriever retriever;
  EXPECT_EQ(retriever.request(3, 1, 0, 0), Retriever::REQUEST_ACCEPTED);
  EXPECT_EQ(retriever.poll(3), Status::STATUS_ERROR);
  EXPECT_EQ(retriever.take(3), nullptr);
}

TEST_F(HttpRetrieverThreads, DeliversCheckedResources) {
  const std::string content = "the content of a text resource";
  struct Case {
    const char* name;
    int32_t id;
    // Header the server adds, if any.
    std::vector<std::pair<std::string, std::string>> headers;
    // The list holds the right digest, a wrong one, or none for the id.
    enum { RIGHT, WRONG, UNLISTED } digest;
    // The server's X-Resource-version header comes first, spelled exactly so, then the requested
    // version 5. The 99 inside the file is not used in either case.
    uint32_t delivered_version;
  };
  const Case cases[] = {
      {"listed, requested version over the header's", 42, {}, Case::RIGHT, 5},
      {"version header", 43, {{"X-Resource-version", "17"}}, Case::RIGHT, 17},
      {"lower-case version header ignored", 44, {{"x-resource-version", "17"}}, Case::RIGHT, 5},
      {"resource list not checked", 0, {}, Case::WRONG, 5},
      {"unlisted id not checked", 45, {}, Case::UNLISTED, 5},
  };
  std::vector<ListRow> rows;
  for (const Case& c : cases) {
    // Every file's own header says version 99.
    const std::vector<uint8_t> raw = raw_form(c.id, 99, content);
    write_lzma(temp.path() / "live" / ("res_" + std::to_string(c.id)), raw);
    // An UNLISTED case matches neither condition, so its id gets no row in the list.
    if (c.digest == Case::RIGHT) rows.push_back({c.id, md5_hex(raw)});
    if (c.digest == Case::WRONG) rows.push_back({c.id, std::string(32, '0')});
  }
  set_list(rows);
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> extra;
  for (const Case& c : cases) extra["/live/res_" + std::to_string(c.id)] = c.headers;
  auto files = http_folder_handler(temp.path());
  // The map of extra headers is complete before the server starts, so the handler only reads it.
  LoopbackHttpServer server([&](const HttpRequest& request) {
    HttpReply reply = files(request);
    auto found = extra.find(request.target);
    if (found != extra.end()) reply.headers = found->second;
    return reply;
  });
  set_hosts(loopback(server.port()));
  LighttpdRetriever retriever;

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(retriever.request(c.id, 5, 0, 0), Retriever::REQUEST_ACCEPTED);
    // The cases run one after another, so the server's log keeps their order and its first entry
    // is res_42.
    EXPECT_EQ(run(retriever, {c.id})[c.id], Status::STATUS_DONE);
    std::unique_ptr<Resource> r = retriever.take(c.id);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->get_id(), c.id);
    EXPECT_EQ(r->get_version(), c.delivered_version);
    EXPECT_EQ(r->get_name(), "TEXT");
    EXPECT_EQ(r->get_description(), "text " + std::to_string(c.id));
    EXPECT_EQ(content_of(*r), content);
  }
  // Taken before the version queries below add requests of their own.
  const std::vector<HttpRequest> requests = server.requests();
  // One request for each case means that no download was repeated.
  ASSERT_EQ(requests.size(), std::size(cases));
  EXPECT_EQ(requests[0].target, "/live/res_42");
  for (const HttpRequest& request : requests) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("Pragma"), "no-cache");
    EXPECT_EQ(request.header("Cache-Control"), "no-cache");
  }

  // A version query takes the server's version header, else 0.
  for (const auto& [id, version] : {std::pair<int32_t, uint32_t>{43, 17}, {42, 0}}) {
    // Id 42 has no version header and gives 0 here, whereas its load above fell back to the
    // requested version.
    ASSERT_EQ(retriever.query_version(id), Retriever::REQUEST_ACCEPTED);
    EXPECT_EQ(run(retriever, {id})[id], Status::STATUS_DONE);
    EXPECT_EQ(retriever.take_version(id), version);
  }
}

// An HTTP error status sends the request on to the next server, and after one turn through all
// three it ends: 404 as not found, 503 as an error. Unlike failed transfers, such answers do not
// lead to another round.
TEST_F(HttpRetrieverThreads, StatusFromEveryServerInTurnEndsTheRequest) {
  struct Case {
    int status;
    int32_t final_status;
  };
  for (const Case& c : {Case{404, Status::STATUS_NOT_FOUND}, Case{503, Status::STATUS_ERROR}}) {
    SCOPED_TRACE(c.status);
    // One counter for all servers, so its values give the order of the requests across them.
    std::atomic<int> sequence{0};
    std::vector<std::unique_ptr<LoopbackHttpServer>> servers;
    std::vector<std::vector<int>> seen(3);
    std::mutex seen_mutex;
    std::string hosts;
    for (size_t i = 0; i < 3; ++i) {
      // The index is captured by value because it changes with the loop; everything else is shared
      // by reference.
      servers.push_back(std::make_unique<LoopbackHttpServer>([&, i](const HttpRequest&) {
        std::lock_guard<std::mutex> hold(seen_mutex);
        seen[i].push_back(sequence++);
        HttpReply reply;
        reply.status = c.status;
        return reply;
      }));
      hosts += (i ? ";" : "") + loopback(servers.back()->port());
    }
    set_hosts(hosts);
    LighttpdRetriever retriever;
    retriever.request(8, 1, 0, 0);
    EXPECT_EQ(run(retriever, {8})[8], c.final_status);
    // The first request takes server 1 of the round robin, then each next one.
    std::lock_guard<std::mutex> hold(seen_mutex);
    // Read by server: server 1 got request 0, server 2 got request 1, and server 0 came last with
    // request 2.
    EXPECT_EQ(seen, (std::vector<std::vector<int>>{{2}, {0}, {1}}));
  }
}

// Five requests are queued at once while the server holds back its replies, so that the number of
// transfers in flight can be observed. Once two are waiting, the oldest is let go.
TEST_F(HttpRetrieverThreads, TwoTransfersAtATimeInStartOrder) {
  // Switches on the REQUEST and SUCCESS lines from which the start order is read below.
  world.vars.set_int_var("res_download_log", 1);
  const std::vector<int32_t> ids = {7, 3, 9, 1, 5};
  // The rows supply the descriptions that appear in brackets in the expected log lines.
  set_list({{7, ""}, {3, ""}, {9, ""}, {1, ""}, {5, ""}});
  for (int32_t id : ids)
    write_lzma(temp.path() / "live" / ("res_" + std::to_string(id)), raw_form(id, 1, "x"));
  auto files = http_folder_handler(temp.path());
  std::mutex gates_mutex;
  std::map<std::string, std::shared_ptr<ReplyGate>> gates;
  LoopbackHttpServer server([&](const HttpRequest& request) {
    HttpReply reply = files(request);
    // Each reply waits at a gate of its own, so the test decides when a transfer may finish.
    reply.gate = std::make_shared<ReplyGate>(20000);
    // The handler fills the map while the test's thread searches it, so both take the lock.
    std::lock_guard<std::mutex> hold(gates_mutex);
    gates[request.target] = reply.gate;
    return reply;
  });
  set_hosts(loopback(server.port()));
  LighttpdRetriever retriever;
  for (int32_t id : ids) retriever.request(id, 1, 0, 0);

  int completed = 0;
  int most_in_flight = 0;
  // Index, in the server's order of arrival, of the next reply to let go.
  size_t opened = 0;
  std::map<int32_t, int32_t> last;
  const auto status = run(retriever, ids, [&] {
    completed = 0;
    for (int32_t id : ids) completed += retriever.poll(id) == Status::STATUS_DONE ? 1 : 0;
    // Requests the server has seen minus those the client has finished.
    most_in_flight = std::max(most_in_flight, server.request_count() - completed);
    // Once two wait, let the oldest go.
    const std::vector<HttpRequest> seen = server.requests();
    // Two waiting replies are the normal condition. The second one is for the end: with five seen
    // and four completed only one is left, and without it that last gate would stay shut.
    if (opened < seen.size() &&
        (static_cast<int>(seen.size()) - completed >= 2 || seen.size() == ids.size())) {
      std::lock_guard<std::mutex> hold(gates_mutex);
      // The server logs a request just before its handler makes the gate.
      auto gate = gates.find(seen[opened].target);
      // If the gate is not there yet, the index stays put and the next iteration tries again.
      if (gate != gates.end()) {
        gate->second->open();
        ++opened;
      }
    }
  });
  for (int32_t id : ids) EXPECT_EQ(status.at(id), Status::STATUS_DONE) << id;
  // Checks both sides: no third transfer was started, and the two slots really were in use
  // together.
  EXPECT_EQ(most_in_flight, 2);
  std::vector<std::string> admitted;
  const std::vector<std::string> lines = world.log_lines();
  for (const std::string& line : lines) {
    if (line.find("Resource download REQUEST: ") == 0) admitted.push_back(line);
  }
  std::vector<std::string> expected;
  for (int32_t id : ids) {
    const std::string n = std::to_string(id);
    expected.push_back("Resource download REQUEST: " + n + " (text " + n + ")");
  }
  // The order is that of the requests, 7, 3, 9, 1, 5, and not that of the ids.
  EXPECT_EQ(admitted, expected);
  EXPECT_EQ(count_lines(lines, "Resource download SUCCESS: "), static_cast<int>(ids.size()));
}

// Two servers and two rounds make four attempts. Each kind of failure has to use all of them, log
// its line each time and then end as an error.
TEST_F(HttpRetrieverThreads, FailingServersEndTheRequestAfterTheirRounds) {
  const std::string content(3000, 'q');
  const std::vector<uint8_t> raw = raw_form(11, 1, content);
  std::vector<uint8_t> one_byte_off = raw;
  // The served file stays intact. The list gets the digest of these altered bytes, so a good
  // download fails its check.
  one_byte_off.back() ^= 1;
  write_lzma(temp.path() / "good" / "live" / "res_11", raw);
  const std::string whole = read_file(temp.path() / "good" / "live" / "res_11");
  std::filesystem::create_directories(temp.path() / "truncated" / "live");
  // Half of the compressed file. The temporary stream closes at the end of the statement, so the
  // data is on disk before a server reads it.
  std::ofstream(temp.path() / "truncated" / "live" / "res_11", std::ios::binary)
      << whole.substr(0, whole.size() / 2);

  struct Case {
    const char* name;
    // Folder the servers serve; none for closed ports.
    const char* folder;
    // Logged once per attempt; the whole line when `exact`.
    std::string line;
    bool exact;
  };
  const std::string red = log_color_codes[Logger::LIGHT_RED];
  const Case cases[] = {
      {"closed port", nullptr, red + "Couldn't connect to server", true},
      {"digest one byte off", "good", "Error downloading resource 11. ", false},
      {"corrupt LZMA", "truncated", "Error unpacking resource 11. ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the "good" folder is paired with the false digest; the other cases keep the right one,
    // so they fail for their own reason.
    set_list({{11, md5_hex(c.folder && std::string(c.folder) == "good" ? one_byte_off : raw)}});
    std::vector<std::unique_ptr<LoopbackHttpServer>> servers;
    std::string hosts;
    for (int i = 0; i < 2; ++i) {
      // Without a folder nothing listens on this port and the connection is refused; otherwise the
      // server's own port replaces it.
      uint16_t port = unused_loopback_port();
      if (c.folder) {
        servers.push_back(
            std::make_unique<LoopbackHttpServer>(http_folder_handler(temp.path() / c.folder)));
        port = servers.back()->port();
      }
      hosts += (i ? ";" : "") + loopback(port);
    }
    set_hosts(hosts);
    // Drops earlier lines, since the counts below are for this case alone.
    world.log_lines();
    LighttpdRetriever retriever;
    HTTPRetriever::Limits limits;
    limits.rounds = 2;
    retriever.set_limits(limits);
    retriever.request(11, 1, 0, 0);
    EXPECT_EQ(run(retriever, {11})[11], Status::STATUS_ERROR);
    EXPECT_EQ(retriever.take(11), nullptr);
    // Two rounds over two servers.
    for (const auto& server : servers) EXPECT_EQ(server->request_count(), 2);
    const std::vector<std::string> lines = world.log_lines();
    EXPECT_EQ(c.exact ? std::count(lines.begin(), lines.end(), c.line) : count_lines(lines, c.line),
              4);
    // The first three of the four attempts announce a retry and the last one gives up. A refused
    // connection logs no retry line, but its request still ends with the one that follows.
    EXPECT_EQ(count_lines(lines, "resource 11. Retrying.\n"), c.folder ? 3 : 0);
    EXPECT_EQ(count_lines(lines, "resource 11. Giving up.\n"), 1);
  }
}

// With a single server the second attempt goes back to the one that has just failed. The rounds
// are left at their default, which has to allow for that.
TEST_F(HttpRetrieverThreads, OneServerRecoversFromAFailedAttempt) {
  write_lzma(temp.path() / "live" / "res_12", raw_form(12, 1, "after a blip"));
  auto files = http_folder_handler(temp.path());
  struct Case {
    const char* name;
    HttpReply::Action first;
  };
  for (const Case& c : {Case{"closed without a reply", HttpReply::CLOSE},
                        Case{"silent server", HttpReply::STALL}}) {
    SCOPED_TRACE(c.name);
    std::atomic<int> calls{0};
    LoopbackHttpServer server([&](const HttpRequest& request) {
      HttpReply reply = files(request);
      // Only the first call misbehaves; the second gets the file.
      if (calls++ == 0) reply.action = c.first;
      return reply;
    });
    set_hosts(loopback(server.port()));
    LighttpdRetriever retriever;
    HTTPRetriever::Limits limits;
    // The silent server is given up after about a second instead of the default 30.
    limits.low_speed_seconds = 1;
    retriever.set_limits(limits);
    retriever.request(12, 1, 0, 0);
    EXPECT_EQ(run(retriever, {12})[12], Status::STATUS_DONE);
    std::unique_ptr<Resource> r = retriever.take(12);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(content_of(*r), "after a blip");
    EXPECT_EQ(server.request_count(), 2);
  }
}

// Three separate caps are tested: on the body as received, on the inflated data, and on the
// inflated resource list. Each case sets one of them low enough to be hit and leaves the others
// wide enough to pass.
TEST_F(HttpRetrieverThreads, OversizedBodiesStopAtTheirCaps) {
  // 4 MiB of zeros: a few kilobytes as LZMA.
  for (int32_t id : {0, 13}) {
    write_lzma(temp.path() / "live" / ("res_" + std::to_string(id)),
               raw_form(id, 1, std::string(4u << 20, '\0')));
  }
  const uint64_t file_size = std::filesystem::file_size(temp.path() / "live" / "res_13");
  // The files are far smaller than the 1 MiB body cap, so in the first and third case it can only
  // be inflation that fails.
  ASSERT_LT(file_size, 64u * 1024);
  LoopbackHttpServer server(http_folder_handler(temp.path()));
  set_hosts(loopback(server.port()));
  struct Case {
    const char* name;
    int32_t id;
    uint64_t max_body;
    uint64_t max_inflated;
    uint64_t max_list_inflated;
    const char* line;
  };
  // The 4 MiB resource passes 1 MiB while inflating; half the file's size stops the download
  // before unpacking; and the list fails on its own 1 MiB although the general cap of 64 MiB would
  // let it through.
  const Case cases[] = {
      {"inflated past the cap", 13, 1u << 20, 1u << 20, 64u << 20,
       "Error unpacking resource 13. Giving up.\n"},
      {"body past the cap", 13, file_size / 2, 64u << 20, 64u << 20,
       "Error downloading resource 13. Giving up.\n"},
      {"list inflated past its own cap", 0, 1u << 20, 64u << 20, 1u << 20,
       "Error unpacking resource 0. Giving up.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world.log_lines();
    LighttpdRetriever retriever;
    HTTPRetriever::Limits limits;
    EXPECT_EQ(limits.max_list_inflated, 32u << 20);
    // A single round with a single server gives one attempt, hence exactly one line that gives up.
    limits.rounds = 1;
    limits.max_body = c.max_body;
    limits.max_inflated = c.max_inflated;
    limits.max_list_inflated = c.max_list_inflated;
    retriever.set_limits(limits);
    retriever.request(c.id, 1, 0, 0);
    EXPECT_EQ(run(retriever, {c.id})[c.id], Status::STATUS_ERROR);
    EXPECT_EQ(count_lines(world.log_lines(), c.line), 1);
  }
}

// A listed resource may inflate to its listed size plus a margin, long before the general cap
// matters. This keeps a tiny file with a small listed size from unpacking to 16 MiB.
TEST_F(HttpRetrieverThreads, InflationStopsNearTheListedSize) {
  // 16 MiB of zeros: a few kilobytes as LZMA.
  const std::vector<uint8_t> bomb = raw_form(14, 1, std::string(16u << 20, '\0'));
  write_lzma(temp.path() / "live" / "res_14", bomb);
  ASSERT_LT(std::filesystem::file_size(temp.path() / "live" / "res_14"), 64u * 1024);
  LoopbackHttpServer server(http_folder_handler(temp.path()));
  set_hosts(loopback(server.port()));
  constexpr uint64_t kMargin = 64 * 1024;
  struct Case {
    const char* name;
    // 0: not listed.
    int32_t listed_size;
    int32_t status;
    // Bounds of the decoder's output.
    uint64_t least;
    // The decoder may go one byte past the cap, which is how it can tell that there is more: 1000
    // + 65536 + 1 = 66537 bytes in the first case.
    uint64_t most;
  };
  const Case cases[] = {
      {"listed far below its inflated size", 1000, Status::STATUS_ERROR, 1, 1000 + kMargin + 1},
      {"listed at its inflated size", static_cast<int32_t>(bomb.size()), Status::STATUS_DONE,
       bomb.size(), bomb.size()},
      {"not listed: the general cap", 0, Status::STATUS_DONE, bomb.size(), bomb.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<resource_test::ListRow> rows;
    // An unrelated row, so the list still has content in the case that leaves 14 out.
    rows.emplace_back(99, "text 99", "TEXT", "", 1, 10);
    if (c.listed_size != 0) {
      // The digest is right even where the size is wrong, so the size alone causes the refusal.
      rows.emplace_back(14, "text 14", "TEXT", "", 1, c.listed_size, hex_to_digest(md5_hex(bomb)));
    }
    resource_test::post_list(world, rows);
    world.log_lines();
    LighttpdRetriever retriever;
    HTTPRetriever::Limits limits;
    EXPECT_EQ(limits.inflated_margin, 1u << 20);
    limits.rounds = 1;
    limits.inflated_margin = kMargin;
    retriever.set_limits(limits);
    // For a listed size of 1000 this is 66536; an unlisted resource falls back to max_inflated.
    EXPECT_EQ(retriever.inflation_cap(14),
              c.listed_size != 0 ? c.listed_size + kMargin : limits.max_inflated);
    retriever.request(14, 1, 0, 0);
    EXPECT_EQ(run(retriever, {14})[14], c.status);
    // The lower bound of 1 in the refused case shows that unpacking did begin and was then
    // stopped.
    EXPECT_GE(retriever.get_inflated_bytes(), c.least);
    EXPECT_LE(retriever.get_inflated_bytes(), c.most);
    const std::vector<std::string> lines = world.log_lines();
    // Doubles as the expected count of both log lines: one each when refused, none otherwise.
    const int refused = c.status == Status::STATUS_ERROR ? 1 : 0;
    EXPECT_EQ(count_lines(lines,
                          "Resource 14 inflates past " + std::to_string(1000 + kMargin) + " bytes"),
              refused);
    EXPECT_EQ(count_lines(lines, "Error unpacking resource 14. Giving up.\n"), refused);
  }
}

// The time allowed for a transfer is its listed size divided by the assumed rate, but at least
// min_deadline_ms.
TEST_F(HttpRetrieverConfig, DeadlineFollowsTheListedSize) {
  std::vector<resource_test::ListRow> rows;
  rows.emplace_back(31, "small", "TEXT", "", 1, 100);
  rows.emplace_back(32, "large", "TEXT", "", 1, 64 * 1024 * 1024);
  resource_test::post_list(world, rows);
  // Needed only to give the retriever a server; no request is made, so nothing connects.
  set_hosts("127.0.0.1:1");
  LighttpdRetriever retriever;
  HTTPRetriever::Limits limits;
  EXPECT_EQ(limits.low_speed_bytes, 1024);
  EXPECT_EQ(limits.low_speed_seconds, 30);
  limits.min_deadline_ms = 60000;
  limits.deadline_bytes_per_second = 16 * 1024;
  retriever.set_limits(limits);
  // 100 bytes would take some 6 ms at this rate, so the minimum applies.
  EXPECT_EQ(retriever.transfer_deadline_ms(31), 60000);
  // 64 MiB at 16 KiB/s.
  EXPECT_EQ(retriever.transfer_deadline_ms(32), 4096000);
  // Neither 33 nor the list itself, id 0, has a listed size here, so both get the minimum.
  EXPECT_EQ(retriever.transfer_deadline_ms(33), 60000);
  EXPECT_EQ(retriever.transfer_deadline_ms(0), 60000);
}

// Replies that trickle in without end must not hold their slots for ever. Ids 21 and 22 drip, and
// 23 can only succeed after one of them has been cut off.
TEST_F(HttpRetrieverThreads, DrippingRepliesFailAndFreeTheirSlots) {
  write_lzma(temp.path() / "live" / "res_23", raw_form(23, 1, "after the drips"));
  auto files = http_folder_handler(temp.path());
  LoopbackHttpServer server([&](const HttpRequest& request) {
    if (request.target == "/live/res_23") return files(request);
    HttpReply reply;
    reply.action = HttpReply::DRIP;
    // 2 bytes every 50 ms make the 40 bytes a second that the two speed floors are chosen around.
    reply.drip_bytes = 2;
    reply.drip_interval_ms = 50;
    return reply;
  });
  set_hosts(loopback(server.port()));
  struct Case {
    const char* name;
    // 40 bytes a second: above the first floor, below the second.
    long low_speed_bytes;
    long low_speed_seconds;
    long deadline_ms;
  };
  // In the first case 40 bytes a second satisfy the floor of 1, so the one-second deadline ends
  // the transfer. In the second the floor of 1024 does so after a second, long before the deadline
  // of 60.
  const Case cases[] = {
      {"past the deadline", 1, 30, 1000},
      {"below the speed floor", 1024, 1, 60000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world.log_lines();
    LighttpdRetriever retriever;
    HTTPRetriever::Limits limits;
    // With one round a cut-off drip is not tried again, so its slot goes to 23.
    limits.rounds = 1;
    limits.low_speed_bytes = c.low_speed_bytes;
    limits.low_speed_seconds = c.low_speed_seconds;
    limits.min_deadline_ms = c.deadline_ms;
    retriever.set_limits(limits);
    // The two drips take both slots; the third waits for one of them.
    for (int32_t id : {21, 22, 23}) retriever.request(id, 1, 0, 0);
    const std::map<int32_t, int32_t> status = run(retriever, {21, 22, 23});
    EXPECT_EQ(status.at(21), Status::STATUS_ERROR);
    EXPECT_EQ(status.at(22), Status::STATUS_ERROR);
    ASSERT_EQ(status.at(23), Status::STATUS_DONE);
    std::unique_ptr<Resource> r = retriever.take(23);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(content_of(*r), "after the drips");
    const std::vector<std::string> lines = world.log_lines();
    // Deadline and speed floor end in the same message, once for each of the two drips.
    EXPECT_EQ(count_lines(lines, "Timeout was reached"), 2);
    EXPECT_EQ(count_lines(lines, "Error downloading resource 21. Giving up.\n"), 1);
    EXPECT_EQ(count_lines(lines, "Error downloading resource 22. Giving up.\n"), 1);
  }
}

// The proxy comes from the http_proxy variable or from the net_http_proxy settings, and the
// variable wins when both are there.
TEST_F(HttpRetrieverThreads, RequestsGoThroughTheProxy) {
  write_lzma(temp.path() / "live" / "res_14", raw_form(14, 1, "by proxy"));
  LoopbackHttpServer server(http_folder_handler(temp.path()));
  LoopbackHttpProxy proxy;
  const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
  struct Case {
    const char* name;
    bool system_proxy;
    // The configured proxy's port; 0 for none.
    uint16_t configured_port;
  };
  // In the last case the configured port has no listener, so the download works only if the
  // system's proxy is chosen.
  const Case cases[] = {
      {"system proxy", true, 0},
      {"configured proxy", false, proxy.port()},
      {"the system's wins", true, unused_loopback_port()},
  };
  int relayed_before = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Variable and settings are put in place before the retriever is built, since its proxy is
    // already checked right after construction.
    if (c.system_proxy) {
      setenv("http_proxy", proxy_url.c_str(), 1);
    } else {
      unsetenv("http_proxy");
    }
    // Clears what the case before configured, so that only this case's settings count.
    world.vars.delete_var("net_http_proxy_server");
    world.vars.delete_var("net_http_proxy_port");
    if (c.configured_port) {
      world.vars.set_str_var("net_http_proxy_server", "127.0.0.1");
      world.vars.set_int_var("net_http_proxy_port", c.configured_port);
    }
    set_hosts(loopback(server.port()));
    world.log_lines();
    LighttpdRetriever retriever;
    EXPECT_EQ(retriever.get_proxy().get_port(), proxy.port());
    retriever.request(14, 1, 0, 0);
    EXPECT_EQ(run(retriever, {14})[14], Status::STATUS_DONE);
    const std::vector<HttpRequest> relayed = proxy.requests();
    // The proxy's log runs on through all cases, so each one has to add exactly one entry.
    ASSERT_EQ(relayed.size(), relayed_before + 1u);
    // A request to a proxy names the full URL, where a direct one would hold just the path.
    EXPECT_EQ(relayed.back().target,
              "http://127.0.0.1:" + std::to_string(server.port()) + "/live/res_14");
    relayed_before = static_cast<int>(relayed.size());
    // Only a proxy taken from the environment is announced in the log.
    EXPECT_EQ(count_lines(world.log_lines(), "Using proxy: " + proxy_url), c.system_proxy ? 1 : 0);
  }
  // One for each case: the proxy passed every request on.
  EXPECT_EQ(server.request_count(), 3);
}

// The bytes the server had begun to send by `t`, from its log.
uint64_t sent_by(const std::vector<LoopbackHttpServer::SentPiece>& log,
                 std::chrono::steady_clock::time_point t) {
  // piece.total is a running sum, so the last piece that is not later than `t` gives the answer,
  // and 0 stands if nothing had been sent.
  uint64_t total = 0;
  for (const LoopbackHttpServer::SentPiece& piece : log) {
    if (piece.at <= t) total = piece.total;
  }
  return total;
}

// Compares the retriever's figures per second with the server's own log of a slow transfer. One
// thread drives the retriever while the test's thread moves the clock and reads the figures. As
// neither knows exactly when a period closed, each rate is checked against a lower and an upper
// bound.
TEST_F(HttpRetrieverThreads, TrafficFiguresFollowTheLastSecond) {
  // 64 KiB in 64 pieces, one every 33 ms: about two seconds.
  constexpr size_t kPiece = 1024;
  constexpr uint64_t kLength = 64 * 1024;
  // How late a piece may reach the retriever's thread after its sending.
  constexpr auto kLag = std::chrono::milliseconds(150);
  LoopbackHttpServer server([](const HttpRequest&) {
    HttpReply reply;
    reply.action = HttpReply::DRIP;
    reply.drip_length = kLength;
    reply.drip_bytes = kPiece;
    reply.drip_interval_ms = 33;
    return reply;
  });
  set_hosts(loopback(server.port()));
  LighttpdRetriever retriever;
  HTTPRetriever::Limits limits;
  limits.rounds = 1;
  retriever.set_limits(limits);
  retriever.request(31, 1, 0, 0);

  // The resource manager's thread; the test body is the main thread.
  std::atomic<bool> stop{false};
  // From here until the join, this thread alone calls update and poll; the test's thread only
  // reads figures.
  std::thread manager([&] {
    while (!stop) {
      retriever.update();
      retriever.poll(31);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  // Each one-second sample as the main thread first saw it: the moment of
  // the read before (`after`) and of the read itself (`seen`); the figures
  // close their period somewhere between the two.
  struct Sample {
    std::chrono::steady_clock::time_point after, seen;
    uint32_t bytes_last_second;
    TrafficStats stats;
  };
  std::vector<Sample> samples;
  TrafficStats last;
  TrafficStats latest;
  // The retriever's second is the central timer's, which the main thread
  // updates from the manual clock, kept in step with real time.
  auto previous_read = std::chrono::steady_clock::now();
  auto last_step = previous_read;
  const auto deadline = previous_read + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    const auto now = std::chrono::steady_clock::now();
    // Moves the manual clock by the real time since the last step, so a second of the timer lasts
    // a real second even if the loop is delayed.
    world.clock.advance_microseconds(
        std::chrono::duration_cast<std::chrono::microseconds>(now - last_step).count());
    last_step = now;
    world.timer.update();
    // A pair from one sample: the record read again around the count.
    const TrafficStats before = retriever.get_stats();
    const uint32_t bytes = retriever.get_bytes_last_second();
    const TrafficStats stats = retriever.get_stats();
    const auto seen = std::chrono::steady_clock::now();
    // The last condition skips periods already recorded, since a new sample shows as a changed
    // total.
    if (before.down_total == stats.down_total && before.up_total == stats.up_total &&
        stats.down_total != last.down_total) {
      samples.push_back({previous_read, seen, bytes, stats});
      last = stats;
    }
    previous_read = seen;
    latest = stats;
    // Waits for the totals to cover the whole body, not just for the transfer to end, as bytes
    // show up only when their period closes.
    if (latest.down_total >= kLength && latest.up_total > 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  stop = true;
  // Joined before the first ASSERT: leaving the test with the thread still joinable would end the
  // whole process.
  manager.join();
  const std::vector<LoopbackHttpServer::SentPiece> log = server.drip_log();
  ASSERT_EQ(log.size(), kLength / kPiece);

  // The first sample's period began before the transfer; each later one
  // is a whole second whose bytes left the server between the sample
  // before and this one.
  ASSERT_GE(samples.size(), 2u) << "no full second during the transfer";
  // The first sample is the starting sum and is not checked against the log.
  uint64_t received = samples[0].stats.down_total;
  for (size_t i = 1; i < samples.size(); ++i) {
    SCOPED_TRACE(i);
    const Sample& s = samples[i];
    const Sample& before = samples[i - 1];
    EXPECT_EQ(s.bytes_last_second, s.stats.down_rate);
    // Widest window: from the earliest moment the period can have begun, less the lag, to the
    // latest it can have ended. Nothing sent outside it can be in this rate.
    const uint64_t most = sent_by(log, s.seen) - sent_by(log, before.after - kLag);
    // Narrowest window: only bytes sent early enough to have arrived before the earliest close,
    // less whatever may already have counted for the sample before.
    const uint64_t sent_inside = sent_by(log, s.after - kLag);
    const uint64_t sent_before = sent_by(log, before.seen);
    // The values are unsigned, so when the two windows overlap the difference must be held at 0.
    const uint64_t least = sent_inside > sent_before ? sent_inside - sent_before : 0;
    EXPECT_LE(s.stats.down_rate, most);
    EXPECT_GE(s.stats.down_rate, least);
    received += s.stats.down_rate;
    // Totals and rates have to agree: no byte is lost between two periods or counted in both.
    EXPECT_EQ(s.stats.down_total, received);
  }
  // The first full second holds about 30 pieces.
  EXPECT_GE(samples[1].stats.down_rate, 8 * kPiece);
  EXPECT_EQ(latest.down_total, kLength);
  // The request line and headers went up in the first second, once.
  EXPECT_GT(samples[0].stats.up_rate, 0u);
  // The total sent does not grow after the first sample, as it would with a second request.
  EXPECT_EQ(latest.up_total, samples[0].stats.up_total);
  // The request line alone is 27 bytes; the headers come on top, so this is a lower bound.
  EXPECT_GE(latest.up_total, std::string("GET /live/res_31 HTTP/1.1\r\n").size());
  EXPECT_EQ(server.request_count(), 1);
}

}  // namespace
