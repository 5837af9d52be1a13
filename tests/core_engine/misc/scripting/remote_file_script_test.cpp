/*
 * Runs RemoteFile through its Lua binding against an HTTP server on the loopback interface. The
 * fixture clears three proxy variables and points the web cache at a temporary folder, then
 * restores the environment after the Lua state is closed. Scripts create and start downloads,
 * while the C++ side steps a manual clock and sleeps briefly so that real network traffic can
 * arrive. Results are read back through Lua globals and through the list of requests the server
 * recorded, which tells a cached answer from a fetched one.
 */
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <tolua++.h>

#include "core_engine/misc/remote/remote_file.h"
#include "core_engine/misc/scripting/service_script_api.h"
#include "tests/core_engine/misc/scripting/lua_package_fixture.h"
#include "tests/core_engine/misc/timers/timer_test_support.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"

namespace {

// cache_hook has no capture, so the folder reaches it through this variable, which must be set
// before a download asks for the cache path.
std::string cache_folder;

bool cache_hook(std::string& value) {
  value = cache_folder;
  return true;
}

// Remote files from Lua against a loopback server, with the web cache in a
// temporary folder and no proxy.
class RemoteFileScriptTest : public TimerTest, public LuaPackageTest {
 protected:
  void SetUp() override {
    LuaPackageTest::SetUp();
    for (const char* name : {"http_proxy", "no_proxy", "NO_PROXY"}) {
      const char* value = std::getenv(name);
      // The value is copied before unsetenv because the pointer from getenv need not survive a
      // change of the environment. nullopt records a variable that was not set at all.
      saved_env.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
    cache_folder = temp.path().string();
    RemoteFile::set_sdb_path_hook(&cache_hook);
  }

  void TearDown() override {
    // The Lua state goes first, so that the files it owns are gone before the cache hook and the
    // proxy variables change under them.
    LuaPackageTest::TearDown();
    RemoteFile::set_sdb_path_hook(nullptr);
    for (const auto& [name, value] : saved_env) {
      // A variable that was set but empty is set to empty again; one that was missing is removed
      // rather than left empty.
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

  // Frames (with a moment of real time for the network) until the Lua
  // expression is true or five seconds pass; returns the expression's last
  // value.
  bool frames_until(const std::string& expression) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (true) {
      // run gives back only an error text, so the value travels through the global `result`, which
      // is overwritten on each round. A failing expression is reported here without ending the
      // loop.
      EXPECT_EQ(run("result = " + expression), "");
      lua_getglobal(L, "result");
      const bool done = lua_toboolean(L, -1) != 0;
      lua_pop(L, 1);
      // The test comes after the evaluation, so the expression is evaluated at least once, and
      // once more after the last sleep even if the deadline has passed meanwhile.
      if (done || std::chrono::steady_clock::now() > deadline) return done;
      step(16);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // The returned pointer is borrowed from the Lua value and is good only while a script reference
  // keeps that value alive. The cast is unchecked: the global must hold a RemoteFile.
  RemoteFile* global_file(const char* name) {
    lua_getglobal(L, name);
    auto* file = static_cast<RemoteFile*>(tolua_tousertype(L, -1, nullptr));
    lua_pop(L, 1);
    return file;
  }

  TempDir temp;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_env;
};

TEST_F(RemoteFileScriptTest, MembersAndTheirErrorTexts) {
  // Argument positions in the expected errors count self as 1, so the table in RemoteFile:new({})
  // is argument 2. `kept` is deleted before the cases run, which is why its first use there
  // reports an invalid self.
  EXPECT_EQ(run(R"lua(
    local f = RemoteFile()
    eq(f:get_url(), "")
    eq(f:is_done(), false)
    eq(f:get_size(), 0)
    eq(tolua.type(f:get_buffer()), "const DynamicBuffer")
    eq(f.loaded, f.loaded, "one signal object")
    eq(tolua.type(f.loaded), "sigc::signal0<void>")
    f:set_url("http://example.invalid/a")
    eq(f:get_url(), "http://example.invalid/a")
    eq(RemoteFile:new_local("http://x/"):get_url(), "http://x/")
    local kept = RemoteFile:new(nil)
    eq(kept:get_url(), "")
    kept:delete()
    local cases = {
      {function() kept:get_url() end, "invalid 'self' in function 'get_url'"},
      {function() RemoteFile:new({}) end, arg_error("new", 2, "table", "string")},
      {function() f:set_url("u", 1) end, arg_error("set_url", 3, "number", "boolean")},
      {function() f:start({}) end, arg_error("start", 2, "table", "string")},
      {function() f:get_size(1) end, arg_error("get_size", 2, "number", "[no object]")},
      {function() RemoteFile.clear_buffer(nil) end, "invalid 'self' in function 'clear_buffer'"},
      {function() f.loaded = 1 end, value_error("number", "sigc::signal0<void>")},
      {function() return rawget(RemoteFile, ".get").loaded(nil) end,
       "invalid 'self' in accessing variable 'loaded'"},
    }
    for i, c in ipairs(cases) do fails(c[1], c[2], "case " .. i) end
  )lua"),
            "");
}

TEST_F(RemoteFileScriptTest, DownloadStartedFromLuaCompletesAndIsCached) {
  LoopbackHttpServer server([](const HttpRequest& request) {
    HttpReply reply;
    // The lengths tell the replies apart: "hello" is 5 bytes, and a POST of "a=1" gives "posted
    // a=1", which is 10.
    reply.body = request.method == "POST" ? "posted " + request.body : "hello";
    return reply;
  });
  lua_pushstring(L, server.url("/file.txt").c_str());
  lua_setglobal(L, "url");
  ASSERT_EQ(run("file = RemoteFile(url)\nfile:start()"), "");
  int loaded = 0;
  global_file("file")->loaded.connect([&] { ++loaded; });
  ASSERT_TRUE(frames_until("file:is_done()"));
  // One more frame after completion, so that a signal emitted twice would show in the count.
  step(16);
  EXPECT_EQ(loaded, 1);
  EXPECT_EQ(run(R"lua(
    eq(file:get_size(), 5)
    file:clear_buffer()
    eq(file:get_size(), 0)
    eq(file:is_done(), true, "still done")
    -- From the web cache: no request.
    file:start()
  )lua"),
            "");
  // Waits for the size, since is_done was already true from the first download and would prove
  // nothing about the second start.
  ASSERT_TRUE(frames_until("file:get_size() == 5"));
  EXPECT_EQ(server.request_count(), 1);
  // Past the cache, and a POST with a body.
  EXPECT_EQ(run("file:clear_buffer()\nfile:set_url(url, true)\nfile:start()"), "");
  ASSERT_TRUE(frames_until("file:is_done() and file:get_size() == 5"));
  EXPECT_EQ(server.request_count(), 2);
  EXPECT_EQ(run("file:clear_buffer()\nfile:start('a=1')"), "");
  ASSERT_TRUE(frames_until("file:is_done() and file:get_size() == 10"));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  // Entry 0 is the first download, 1 the one made past the cache and 2 the POST; the start
  // answered from the cache left no entry.
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].header("Pragma"), "no-cache");
  EXPECT_EQ(requests[0].header("Cache-Control"), "no-cache");
  EXPECT_EQ(requests[2].method, "POST");
  EXPECT_EQ(requests[2].body, "a=1");
  // Drops the file while the server and the `loaded` counter, both locals of this test, still
  // exist; the state itself closes only in TearDown.
  EXPECT_EQ(run("file = nil\ncollectgarbage()"), "");
}

TEST_F(RemoteFileScriptTest, OnlyHttpAndHttpsAddressesAreFetched) {
  LoopbackHttpServer server([](const HttpRequest&) { return HttpReply{}; });
  const std::string loopback = server.url("/x").substr(std::string("http://").size());
  lua_pushstring(L, loopback.c_str());
  lua_setglobal(L, "bare");
  // The files are kept in `refused` so that they stay alive through the frames below instead of
  // being collected early.
  ASSERT_EQ(run(R"lua(
    refused = {}
    for i, u in ipairs({"file:///etc/hostname", "ftp://127.0.0.1/x", "", bare, "gopher://x",
                        " http://127.0.0.1/x"}) do
      local f = RemoteFile(u)
      f:start()
      refused[i] = f
    end
  )lua"),
            "");
  // Several frames give a request that slipped through the chance to start before the counts are
  // checked.
  for (int i = 0; i < 5; ++i) step(16);
  EXPECT_EQ(run(R"lua(
    for i, f in ipairs(refused) do
      eq(f:is_done(), false, i)
      eq(f:get_size(), 0, i)
    end
    refused = nil
    collectgarbage()
  )lua"),
            "");
  EXPECT_EQ(server.request_count(), 0);
  // The refusal comes before the web cache is touched, so not even its database file appears.
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "resources.db"));
  int lines = 0;
  for (const auto& line : logger.lines) {
    if (line.module == "Scripting" && line.level == Logger::WARNING) ++lines;
  }
  // One warning for each of the six addresses, including the empty one and the one with a leading
  // space.
  EXPECT_EQ(lines, 6);
  EXPECT_EQ(logger.count("Refused to fetch \"file:///etc/hostname\": scripts fetch http and https "
                         "addresses"),
            1);
  // Upper-case schemes are the same schemes.
  EXPECT_TRUE(script_url_allowed("HTTPS://127.0.0.1/"));
}

}  // namespace
