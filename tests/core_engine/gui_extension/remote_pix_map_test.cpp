/*
 * Drives remote pixmaps through whole downloads against a loopback server and checks what they
 * leave in the texture id, style, minimum size, web cache and log. The server's handler picks a
 * reply by request path: a good picture, one refused for its dimensions, one refused for its byte
 * count, plain garbage or a 404. Time moves only when a test runs frames, each one advancing the
 * manual clock and then updating the central timer, so a pixmap goes on waiting until frames are
 * run. Textures are handled by a recording renderer, whose call list shows when a release really
 * happens.
 */
#include "core_engine/gui_extension/remote_pix_map.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/readers/png_read.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"
#include "tests/core_engine/gui/widgets/widget_fixture.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/recording_renderizer.h"
#include "tests/support/temp_dir.h"

namespace {

std::string sdb_folder;

// Reads the folder from a namespace variable because a plain function cannot capture the fixture,
// so sdb_folder has to be set before a pixmap first uses the cache.
bool sdb_hook(std::string& value) {
  value = sdb_folder;
  return true;
}

std::string png_of(uint32_t w, uint32_t h) {
  // The width is widened before multiplying, so the whole product is computed in size_t. A 37 × 23
  // picture takes 37 * 23 * 3 = 2553 bytes, all of them 200.
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 3, 200);
  auto png = png_write_raw(pixels.data(), w, 3, h);
  return std::string(reinterpret_cast<const char*>(png->data), png->size);
}

// Pixmaps on the recording back end, fetching from a loopback server with
// the web cache in a temporary folder; frames on a manual clock.
class RemotePixMapTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    sdb_folder = temp.path().string();
    RemoteFile::set_sdb_path_hook(&sdb_hook);
    clock = std::make_unique<ManualClock>();
    timer = std::make_unique<CentralTimer>();
    picture = png_of(37, 23);
    // A well-formed PNG of few bytes whose width alone gets it refused, which keeps this case
    // apart from the one refused for its byte count.
    wide = png_of(9000, 8);
    server = std::make_unique<LoopbackHttpServer>([this](const HttpRequest& request) {
      HttpReply reply;
      if (request.target == "/picture.png" || request.target == "/other.png") {
        reply.body = picture;
      } else if (request.target == "/wide.png") {
        reply.body = wide;
      } else if (request.target == "/huge.png") {
        // A PNG signature in front of 17 MiB.
        reply.body = picture.substr(0, 8) + std::string(17u << 20, '\0');
      } else if (request.target == "/garbage") {
        reply.body = "these bytes are no picture at all";
      } else {
        reply.status = 404;
      }
      return reply;
    });
  }
  void TearDown() override {
    // The handler reads picture and wide, which are declared after server and so would be
    // destroyed before it. Resetting the server here ends the handler while both strings still
    // exist.
    server.reset();
    timer.reset();
    clock.reset();
    RemoteFile::set_sdb_path_hook(nullptr);
    WidgetTest::TearDown();
  }
  // The unchecked cast holds only while the base fixture creates its renderer as a
  // RecordingRenderizer.
  RecordingRenderizer* rec() { return static_cast<RecordingRenderizer*>(renderer.get()); }
  // Frames until the pixmap stops waiting (or five seconds of real time).
  void run_until_done(RemotePixMap& pix) {
    // Generous: it only turns a hang into a failure (17 MiB under
    // ThreadSanitizer on a loaded machine takes seconds).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (pix.is_waiting() && std::chrono::steady_clock::now() < deadline) {
      clock->advance_milliseconds(16);
      timer->update();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A fatal assertion inside a helper returns from the helper alone, so the calling test carries
    // on with its own checks after a timeout.
    ASSERT_FALSE(pix.is_waiting());
  }
  void place(RemotePixMap& pix) {
    pix.set_draw_area(new Drawable_GUIMesh());
    pix.set_size(64, 64);
  }
  // Whether drawing leaves the widget asking for another frame.
  static bool asks_again(RemotePixMap& pix) {
    // Drawing answers the queued redraw, so a request that is still there afterwards was made by
    // the pixmap itself while drawing. A waiting pixmap does this to keep frames coming, an idle
    // or finished one does not.
    pix.queue_redraw();
    pix.draw_tree();
    return pix.needs_redraw();
  }
  bool cached(const std::string& url) const {
    sqlite3* db = nullptr;
    bool found = false;
    const std::string path = temp.file("resources.db");
    // Read-only mode does not create the file, so a cache that was never written makes the open
    // fail and counts as not cached. A missing table fails in the prepare step with the same
    // answer.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(db, "SELECT 1 FROM webcache WHERE url = ?", -1, &stmt, nullptr) ==
          SQLITE_OK) {
        sqlite3_bind_text(stmt, 1, url.c_str(), -1, SQLITE_TRANSIENT);
        found = sqlite3_step(stmt) == SQLITE_ROW;
      }
      // SQLite accepts a null statement here, so this is also right after a failed prepare. The
      // close below is likewise needed after a failed open, which can still hand back a handle.
      sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return found;
  }
  std::vector<std::string> lines_of(const char* module) {
    std::vector<std::string> out;
    for (const auto& call : logger.take()) {
      if (call.module == module) out.push_back(std::to_string(call.level) + "|" + call.message);
    }
    return out;
  }

  TempDir temp;
  std::unique_ptr<ManualClock> clock;
  std::unique_ptr<CentralTimer> timer;
  std::unique_ptr<LoopbackHttpServer> server;
  std::string picture;
  std::string wide;
};

TEST_F(RemotePixMapTest, ConfigureAndSetUrlEachFetch) {
  RemotePixMap none;
  place(none);
  EXPECT_FALSE(none.is_waiting());
  EXPECT_FALSE(asks_again(none));

  RemotePixMap pix;
  place(pix);
  pix.configure("url", server->url("/picture.png"));
  // No frame has run since configure, so the pixmap is still waiting and must ask to be drawn
  // again.
  EXPECT_TRUE(asks_again(pix));
  run_until_done(pix);
  EXPECT_EQ(server->request_count(), 1);
  EXPECT_EQ(pix.get_default_min_width(), 37);
  EXPECT_EQ(pix.get_default_min_height(), 23);
  const uint32_t first = pix.get_texture_id();
  ASSERT_NE(first, 0u);
  EXPECT_EQ(pix.get_style().get_texture_ID(), static_cast<int32_t>(first));
  EXPECT_EQ(pix.get_style().get_mode(), StyleBox::TEXTURE);
  EXPECT_FALSE(asks_again(pix));
  // A picture fetched through configure leaves no row in the web cache, while the set_url fetch
  // further down does.
  EXPECT_FALSE(cached(server->url("/picture.png")));

  // set_url drops the picture through the release queue and fetches anew,
  // through the web cache.
  pix.set_url(server->url("/other.png"));
  EXPECT_EQ(pix.get_texture_id(), 0u);
  EXPECT_EQ(pix.get_style().get_texture_ID(), 0);
  // Cleared after set_url and before end_frame, so a delete_texture found below comes from the
  // frame's end, when the release queue is worked off.
  rec()->clear_calls();
  renderer->end_frame();
  bool released = false;
  for (const auto& call : rec()->calls()) {
    if (call.name == "delete_texture" && call.args[0] == static_cast<int64_t>(first)) {
      released = true;
    }
  }
  EXPECT_TRUE(released);
  run_until_done(pix);
  EXPECT_EQ(server->request_count(), 2);
  EXPECT_NE(pix.get_texture_id(), 0u);
  EXPECT_TRUE(cached(server->url("/other.png")));
}

TEST_F(RemotePixMapTest, FailuresEndTheWait) {
  struct Case {
    const char* name;
    std::string url;
    const char* module;
    const char* line;
  };
  // A null line means the log is not checked for that case. An empty module means only the level
  // is checked, since that message does not come from RemotePixMap.
  const std::vector<Case> cases = {
      {"404", server->url("/missing"), nullptr, nullptr},
      {"garbage", server->url("/garbage"), "", "Can't detect image format!"},
      {"too wide", server->url("/wide.png"), "RemotePixMap", "9000 x 8 pixels refused"},
      {"too large", server->url("/huge.png"), "RemotePixMap", "bytes refused"},
      {"a local file", "file:///etc/passwd", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops what earlier cases logged, so a matching line below belongs to this case.
    logger.take();
    RemotePixMap pix(c.url.c_str());
    place(pix);
    // Even an address that can never give a picture starts out waiting. The failure arrives
    // through the frames, as it does for a real transfer.
    EXPECT_TRUE(pix.is_waiting());
    run_until_done(pix);
    EXPECT_EQ(pix.get_texture_id(), 0u);
    // The size stays zero for the 9000 pixel wide picture too, so a refused picture's dimensions
    // never reach the layout.
    EXPECT_EQ(pix.get_default_min_width(), 0);
    EXPECT_FALSE(asks_again(pix));
    if (c.line != nullptr) {
      bool found = false;
      for (const auto& call : logger.take()) {
        if (call.message.find(c.line) != std::string::npos) {
          found = true;
          if (std::string(c.module) == "RemotePixMap") {
            EXPECT_EQ(call.module, "RemotePixMap");
            EXPECT_EQ(call.level, Logger::ERROR_MINOR);
          } else {
            EXPECT_EQ(call.level, Logger::WARNING);
          }
        }
      }
      EXPECT_TRUE(found) << c.line;
    }
  }
}

}  // namespace
