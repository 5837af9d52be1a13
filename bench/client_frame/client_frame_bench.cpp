// Frames per second of the client showing its splash screen at 320 x 240
// on llvmpipe (the whole frame: input, timers, messages, the GUI drawn and
// presented, the worker tasks), against a raw GL loop that clears and draws
// one textured quad a frame in a window of the same size and presents it;
// both wait for the frame's drawing to finish.
#include <GL/gl.h>
#include <SDL.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/platform/desktop/platform_window.h"
#include "games/orvane_online/lib/client/game_client.h"
#include "games/orvane_online/scripts/scripts_digest.h"
#include "tools/internal/make_data/data_folder_writer.h"
#include "tools/internal/make_data/text_table.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kTextureSize = 64;

// A play folder made the working folder for the run: the scripts archive,
// the data folder of the game's texts, a game.cfg for a 320 x 240 window
// and a game server that is not there (the splash shows all the same).
struct PlayFolder {
  PlayFolder() {
    char name[] = "/tmp/orvane-bench-XXXXXX";
    if (!mkdtemp(name)) return;
    root = name;
    const std::string play = root + "/play";
    std::filesystem::create_directories(play);
    std::error_code failed;
    std::filesystem::copy_file(std::string(ORV_BENCH_BIN_DIR) + "/scripts.opk",
                               play + "/scripts.opk", failed);
    std::ifstream in(ORV_BENCH_TEXT_TABLE, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TextTable table;
    std::string error;
    if (failed || !table.parse(text, error) || !DataFolderWriter::write(play, table, error)) return;
    std::ofstream(play + "/game.cfg")
        << "[client]\nsv_game_server_host = 127.0.0.1\nsv_game_server_tcp_port = 1\n"
        << "vg_screen_width = " << kWidth << "\nvg_screen_height = " << kHeight << "\n"
        << "vg_fullscreen_mode = 0\ncl_cpu_idle_time = 0\n";
    previous = std::filesystem::current_path();
    std::filesystem::current_path(play);
    ready = true;
  }
  ~PlayFolder() {
    if (!previous.empty()) std::filesystem::current_path(previous);
    if (!root.empty()) std::filesystem::remove_all(root);
  }
  std::string root;
  std::filesystem::path previous;
  bool ready = false;
};

void no_exit(int) {}
void no_sleep(int64_t) {}

}  // namespace

static void BM_ClientFrame(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("ALSOFT_DRIVERS", "null", 0);
  PlayFolder folder;
  if (!folder.ready) {
    state.SkipWithError("no play folder");
    return;
  }
  {
    auto client = std::make_unique<GameClient>(kScriptsArchiveDigest);
    client->set_exit_function(&no_exit);
    // The anchor does not sleep between frames either.
    client->set_sleep_function(&no_sleep);
    char program[] = "orvane_client";
    char account[] = "guest";
    char password[] = "guest";
    char* list[] = {program, account, password, nullptr};
    if (!client->init(3, list)) {
      state.SkipWithError("the client did not start");
      return;
    }
    // The splash screen's texts come in over the first frames.
    for (int i = 0; i < 30; ++i) client->frame();
    // Each frame's drawing finished, as the anchor's.
    for (auto _ : state) {
      client->frame();
      glFinish();
    }
    client->shutdown();
  }
  destroy_window();
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ClientFrame)->UseRealTime()->MinTime(2.0);

static void BM_RawTexturedQuadFrame(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  SDL_Window* window = SDL_CreateWindow("anchor", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL);
  SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
  if (!context) {
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    state.SkipWithError(SDL_GetError());
    return;
  }
  std::vector<uint8_t> pixels(kTextureSize * kTextureSize * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kTextureSize, kTextureSize, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               pixels.data());
  glViewport(0, 0, kWidth, kHeight);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, kWidth, kHeight, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glEnable(GL_TEXTURE_2D);
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(0, 0);
    glTexCoord2f(1, 0);
    glVertex2f(kWidth, 0);
    glTexCoord2f(1, 1);
    glVertex2f(kWidth, kHeight);
    glTexCoord2f(0, 1);
    glVertex2f(0, kHeight);
    glEnd();
    SDL_GL_SwapWindow(window);
    glFinish();
  }
  glDeleteTextures(1, &texture);
  SDL_GL_DeleteContext(context);
  SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawTexturedQuadFrame)->UseRealTime()->MinTime(2.0);

ORV_BENCH_RATIO("BM_ClientFrame", "BM_RawTexturedQuadFrame", RatioReporter::TIME, 0);
