// The client program end to end: started in a play folder against loopback
// login and game servers, it logs in, launches the splash screen, which
// hands over to the game application, draws offscreen and quits cleanly on
// SIGTERM; a changed scripts archive is not mounted; without an account or
// a renderer it ends with status 1. The play command runs it through the
// launcher, against the local test servers or a server game.cfg names.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/protocol.h"
#include "core_engine/graphics/readers/png_read.h"
#include "core_engine/graphics/types/texture.h"
#include "game_engine/core/credential_block.h"
#include "tests/support/child_process.h"
#include "tests/support/client_folder.h"
#include "tests/support/client_process.h"
#include "tests/support/game_dictionary.h"
#include "tests/support/loopback_game_server.h"
#include "tests/support/loopback_login_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_paths.h"

#ifndef ORV_PLAY_SCRIPT
#error "ORV_PLAY_SCRIPT names tools/play.sh"
#endif

namespace {

using namespace std::chrono_literals;
using Login = LoopbackLoginServer;

constexpr const char* kServerProtocol = "client program server";
constexpr auto kStartDeadline = 60s;
constexpr auto kQuitDeadline = 20s;
constexpr const char* kArchiveError = "[ERROR] Fatal error loading scripts.opk.";

class ClientProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    Protocol* server = Protocol::create(kServerProtocol, false);
    ASSERT_NE(server, nullptr);
    game_dictionary::add_game_sections(*server);
    game = std::make_unique<LoopbackGameServer>(kServerProtocol);
    login = std::make_unique<LoopbackLoginServer>(std::vector<Login::Step>{
        Login::read_request(), Login::first_answer(0), Login::redirect(game->port(), {})});
  }
  void TearDown() override {
    login.reset();
    game.reset();
    Protocol::destroy_all();
  }

  std::unique_ptr<ClientFolder> make_folder(const std::vector<std::string>& extra = {}) {
    auto folder = std::make_unique<ClientFolder>(login->port(), extra);
    EXPECT_TRUE(folder->ready()) << folder->error();
    return folder;
  }

  // SIGTERM, then the exit status within the quit deadline.
  static int quit(ClientProcess& client) {
    EXPECT_TRUE(client.signal(SIGTERM));
    return client.wait(kQuitDeadline);
  }

  std::unique_ptr<LoopbackGameServer> game;
  std::unique_ptr<LoopbackLoginServer> login;
};

TEST_F(ClientProgram, LogsInDrawsAndQuitsCleanly) {
  const auto folder = make_folder();
  ClientProcess client(*folder, ClientProcess::with_account("hero", "s3cret"));
  ASSERT_TRUE(client.started());

  ASSERT_TRUE(login->wait_for_requests(1, kStartDeadline));
  const Login::Bytes request = login->requests()[0];
  ASSERT_EQ(request.size(), Login::kLoginRequestSize);
  EXPECT_EQ(std::string(request.begin() + 12, request.begin() + 16), "hero");
  EXPECT_EQ(request[16], 0);
  ASSERT_TRUE(game->wait_for_session(kStartDeadline));
  EXPECT_EQ(game->session_request().size(), LoopbackGameServer::kSessionRequestSize);
  ASSERT_TRUE(game->send_protocol_data());

  EXPECT_TRUE(client.wait_for_log("Client build: 40531", kStartDeadline));
  EXPECT_TRUE(client.wait_for_log("splash: texts set", kStartDeadline));
  EXPECT_TRUE(client.wait_for_log("splash: connected", kStartDeadline));
  ASSERT_TRUE(client.running());

  EXPECT_EQ(quit(client), 0);
  const std::string log = client.log();
  EXPECT_NE(log.find("Entity system ready to shutdown"), std::string::npos);
  EXPECT_EQ(log.find("Forcing shutdown."), std::string::npos);
  const std::string config = read_whole_file(folder->file("game.cfg"));
  EXPECT_NE(config.find("sv_game_server_tcp_port"), std::string::npos);
  EXPECT_EQ(config.find("cl_user_password"), std::string::npos);
  EXPECT_EQ(config.find("s3cret"), std::string::npos);
  EXPECT_EQ(client.output().find(kArchiveError), std::string::npos);
}

TEST_F(ClientProgram, SplashScreenshotShowsTheSplash) {
  // The setting's default is JPEG; the exact colour needs PNG.
  const auto folder = make_folder({"vg_screenshot_format = png"});
  ClientProcess client(*folder, ClientProcess::with_account("hero", "s3cret"));
  ASSERT_TRUE(client.started());
  ASSERT_TRUE(game->wait_for_session(kStartDeadline));
  ASSERT_TRUE(game->send_protocol_data());
  ASSERT_TRUE(client.wait_for_log("splash: connected", kStartDeadline));

  // The saver writes in the background: wait until the file is there.
  const std::string path = folder->file("screenshots/splash.png");
  CSPTexture shot;
  const auto give_up = std::chrono::steady_clock::now() + kStartDeadline;
  while (!shot && std::chrono::steady_clock::now() < give_up && client.running()) {
    if (std::filesystem::exists(path)) shot = png_read_file(path);
    if (!shot) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(shot) << client.log();
  EXPECT_EQ(shot->get_width(), 320u);
  EXPECT_EQ(shot->get_height(), 240u);
  // The splash has no texts over its lower right corner.
  const Texture::Pixel corner = shot->get_pixel(300, 220);
  EXPECT_EQ(corner[0], 32);
  EXPECT_EQ(corner[1], 96);
  EXPECT_EQ(corner[2], 160);
  // Start-up's resource loads are through before the quit, as in the other
  // cases here.
  EXPECT_TRUE(client.wait_for_log("splash: texts set", kStartDeadline));
  EXPECT_EQ(quit(client), 0);
}

TEST_F(ClientProgram, SplashHandsOverToTheGame) {
  const auto folder = make_folder();
  ClientProcess client(*folder, ClientProcess::with_account("hero", "s3cret"));
  ASSERT_TRUE(client.started());
  ASSERT_TRUE(game->wait_for_session(kStartDeadline));
  ASSERT_TRUE(game->send_protocol_data());
  ASSERT_TRUE(client.wait_for_log("splash: handed over", kStartDeadline)) << client.log();
  // The game application made the loading screen and showed it, then
  // launched the main menu.
  EXPECT_TRUE(client.wait_for_log("loading: shown", kStartDeadline)) << client.log();
  EXPECT_TRUE(client.wait_for_log("menu: main", kStartDeadline)) << client.log();
  ASSERT_TRUE(client.running());
  EXPECT_EQ(quit(client), 0);
  EXPECT_EQ(client.log().find("Forcing shutdown."), std::string::npos);
}

TEST_F(ClientProgram, MenuSelectsACharacter) {
  const auto folder = make_folder();
  ClientProcess client(*folder, ClientProcess::with_account("hero", "s3cret"));
  ASSERT_TRUE(client.started());
  ASSERT_TRUE(game->wait_for_session(kStartDeadline));
  ASSERT_TRUE(game->send_protocol_data());
  ASSERT_TRUE(client.wait_for_log("menu: main", kStartDeadline)) << client.log();
  // Through the player connection to the server.
  const std::unique_ptr<Message> selected =
      game->wait_for_message("player_character_selected", kStartDeadline);
  ASSERT_NE(selected, nullptr) << client.log();
  EXPECT_EQ(selected->get_int_var("character_id"), 1);
  ASSERT_TRUE(client.running());
  EXPECT_EQ(quit(client), 0);
  EXPECT_NE(client.log().find("menu: finalize"), std::string::npos) << client.log();
}

// The server answers the character's selection with the game's start: the
// game application makes the game's core, whose script runs in its state;
// without a world map type the core says so and the client still ends
// cleanly.
TEST_F(ClientProgram, CharacterStartsTheGame) {
  const auto folder = make_folder();
  ClientProcess client(*folder, ClientProcess::with_account("hero", "s3cret"));
  ASSERT_TRUE(client.started());
  ASSERT_TRUE(game->wait_for_session(kStartDeadline));
  ASSERT_TRUE(game->send_protocol_data());
  ASSERT_NE(game->wait_for_message("player_character_selected", kStartDeadline), nullptr)
      << client.log();
  Message start;
  start.set_type("start_game");
  start.set_sender("player", 0);
  start.set_recipient("player_connection", 0);
  start.set_str_var("owner_entity_name", "game_app");
  start.set_int_var("owner_entity_instance", 0);
  start.set_str_var("name", "Grimbold");
  start.set_int_var("user_id", 5);
  start.set_int_var("character_id", 1);
  start.set_int_var("privileges", 6);
  start.set_int_var("max_characters", 4);
  start.set_int_var("world_instance", 3);
  ASSERT_TRUE(game->send(start));
  EXPECT_TRUE(client.wait_for_log("core: ready", kStartDeadline)) << client.log();
  // Errors go to the logger's error file beside "log.txt".
  EXPECT_TRUE(client.wait_for_error_log("World map could not be created.", kStartDeadline))
      << client.error_log();
  ASSERT_TRUE(client.running());
  EXPECT_EQ(quit(client), 0);
  const std::string log = client.log();
  EXPECT_EQ(log.find("Forcing shutdown."), std::string::npos) << log;
  // The core's script had its last word as the game went.
  EXPECT_NE(log.find("core: deinitialize"), std::string::npos) << log;
}

TEST_F(ClientProgram, ChangedArchiveIsNotMounted) {
  const auto folder = make_folder();
  std::string archive = read_whole_file(folder->file("scripts.opk"));
  ASSERT_FALSE(archive.empty());
  archive[archive.size() / 2] ^= 0x01;
  std::ofstream(folder->file("scripts.opk"), std::ios::binary | std::ios::trunc) << archive;

  ClientProcess client(*folder, ClientProcess::with_account("hero", "s3cret"));
  ASSERT_TRUE(login->wait_for_requests(1, kStartDeadline));
  ASSERT_TRUE(client.wait_for_log("Client build: 40531", kStartDeadline));
  ASSERT_TRUE(game->wait_for_session(kStartDeadline));
  ASSERT_TRUE(game->send_protocol_data());
  // The splash screen's script would have set its texts by now.
  EXPECT_FALSE(client.wait_for_log("splash:", 3s));
  EXPECT_EQ(quit(client), 0);
  EXPECT_NE(client.output().find(kArchiveError), std::string::npos);
  EXPECT_EQ(client.log().find("splash:"), std::string::npos);
}

TEST_F(ClientProgram, BenchmarkModeOpensNoConnection) {
  const auto folder = make_folder({"cl_benchmark = 1"});
  ClientProcess client(*folder, ClientProcess::with_account("hero", "s3cret"));
  ASSERT_TRUE(client.wait_for_log("Can't load render_paths!", kStartDeadline));
  ASSERT_TRUE(client.running());
  EXPECT_EQ(quit(client), 0);
  EXPECT_EQ(login->connection_count(), 0u);
  EXPECT_EQ(client.log().find("splash:"), std::string::npos);
}

// A game server that answers the session with bytes of no message: the
// client drops the link and still ends cleanly.
TEST_F(ClientProgram, GarbageFromTheGameServerEndsCleanly) {
  const auto folder = make_folder();
  ClientProcess client(*folder, ClientProcess::with_account("hero", "s3cret"));
  ASSERT_TRUE(game->wait_for_session(kStartDeadline));
  LoopbackGameServer::Bytes junk(4096);
  uint32_t state = 0x9E3779B9u;
  for (uint8_t& b : junk) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(state >> 24);
  }
  ASSERT_TRUE(game->send_raw(junk));
  std::this_thread::sleep_for(1s);
  const int status = client.running() ? quit(client) : client.wait(kQuitDeadline);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(client.log().find("Forcing shutdown."), std::string::npos);
}

TEST_F(ClientProgram, ShortCredentialChannelExitsWithOne) {
  const auto folder = make_folder();
  ClientProcess::Options options;
  options.credentials = CredentialBlock::encode("hero", "s3cret").substr(0, 63);
  ClientProcess client(*folder, options);
  EXPECT_EQ(client.wait(kStartDeadline), 1);
  EXPECT_EQ(login->connection_count(), 0u);
}

TEST_F(ClientProgram, NoRendererExitsWithOne) {
  const auto folder = make_folder({"vg_renderizer = none"});
  ClientProcess client(*folder, ClientProcess::with_account("hero", "s3cret"));
  EXPECT_EQ(client.wait(kStartDeadline), 1);
  // The program entity is the first entity, and it logs the build.
  EXPECT_EQ(client.log().find("Client build:"), std::string::npos);
  EXPECT_EQ(login->connection_count(), 0u);
}

// This build's bin folder linked into a fresh folder, so the play folder the
// command makes beside it is the test's own.
class PlayFolder {
 public:
  PlayFolder() {
    namespace fs = std::filesystem;
    const fs::path bin = fs::path(ClientFolder::program()).parent_path();
    fs::copy(bin, this->bin(), fs::copy_options::recursive | fs::copy_options::create_hard_links);
    fs::create_directories(play());
  }
  std::string bin() const { return root_.file("bin"); }
  std::string play() const { return root_.file("play"); }

  // tools/play.sh with `arguments`, its standard output and error in `output`.
  int run(const std::vector<std::string>& arguments, ChildProcess::Options options,
          std::string& output) const {
    std::vector<std::string> argv{"play.sh", "--bin", bin(), "--quit-after-login"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    options.capture_output = true;
    options.capture_errors = true;
    options.environment.push_back("ALSOFT_DRIVERS=null");
    ChildProcess play_command(ORV_PLAY_SCRIPT, argv, options);
    const int status = play_command.wait(std::chrono::seconds(180));
    output = play_command.output();
    return status;
  }

 private:
  TempDir root_;
};

size_t count_of(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

constexpr const char* kOffscreenLine = "no display: the client runs offscreen";

// Without a display the command says it runs offscreen, once; with one (a
// display name the offscreen driver never opens) it says nothing of it.
TEST_F(ClientProgram, LocalCommandLogsIn) {
  for (const bool display : {false, true}) {
    SCOPED_TRACE(display ? "with a display" : "without a display");
    const PlayFolder folder;
    ChildProcess::Options options;
    options.removed_environment = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    if (display) options.environment = {"DISPLAY=:99", "SDL_VIDEODRIVER=offscreen"};
    std::string output;
    EXPECT_EQ(folder.run({"--local"}, options, output), 0) << output;
    EXPECT_EQ(count_of(output, kOffscreenLine), display ? 0u : 1u) << output;
    for (const char* line : {"login request for guest", "session", "dictionary sent", "client left",
                             "splash: connected", "client exit status: 0"}) {
      EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
    }
    EXPECT_EQ(output.find("secret"), std::string::npos);
  }
}

TEST_F(ClientProgram, AccountCommandLogsIn) {
  const PlayFolder folder;
  const std::string config = folder.play() + "/game.cfg";
  std::ofstream(config) << "[Orvane Config File]\n\n[video_graphics]\nvg_screen_width = 320\n"
                        << "vg_screen_height = 240\n";
  ChildProcess::Options server_options;
  server_options.capture_output = true;
  ChildProcess servers(folder.bin() + "/orvane_test_servers",
                       {"orvane_test_servers", "--config", config}, server_options);
  ASSERT_TRUE(servers.started());
  const auto deadline = std::chrono::steady_clock::now() + kStartDeadline;
  while (read_whole_file(config).find("sv_game_server_tcp_port") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);

  ChildProcess::Options options;
  options.input = "secret\n";
  std::string output;
  EXPECT_EQ(folder.run({"guest"}, options, output), 0) << output;
  EXPECT_NE(output.find("splash: connected"), std::string::npos) << output;
  EXPECT_NE(output.find("client exit status: 0"), std::string::npos) << output;
  EXPECT_EQ(output.find("secret"), std::string::npos);
  // The servers end when the client leaves.
  EXPECT_EQ(servers.wait(std::chrono::seconds(30)), 0);
  const std::string lines = servers.output();
  EXPECT_NE(lines.find("login request for guest"), std::string::npos) << lines;
  EXPECT_NE(lines.find("client left"), std::string::npos) << lines;
  EXPECT_NE(read_whole_file(config).find("vg_screen_width = 320"), std::string::npos);
}

}  // namespace

TEST_F(ClientProgram, QuittingWhileStartUpLoadsEndsCleanly) {
  // The quit lands at points of the start-up where resource loads are still
  // under way; each must end with status 0 and the handshake done.
  bool first = true;
  for (const auto delay : {0ms, 100ms, 300ms, 600ms, 1000ms, 1500ms}) {
    SCOPED_TRACE(std::to_string(delay.count()) + " ms after the build line");
    if (!first) {
      TearDown();
      SetUp();
    }
    first = false;
    const auto folder = make_folder();
    ClientProcess client(*folder, ClientProcess::with_account("hero", "s3cret"));
    ASSERT_TRUE(client.started());
    ASSERT_TRUE(game->wait_for_session(kStartDeadline));
    ASSERT_TRUE(game->send_protocol_data());
    ASSERT_TRUE(client.wait_for_log("Client build: 40531", kStartDeadline));
    std::this_thread::sleep_for(delay);
    EXPECT_EQ(quit(client), 0) << client.errors();
    EXPECT_NE(client.log().find("Entity system ready to shutdown"), std::string::npos);
  }
}
