// A save-now screenshot of a 1280 x 720 screen as the main thread sees it:
// the read-back into the captured image, the gallery's preview texture and
// the job queued for the saver. The anchor is the read-back of the same
// area alone. The saver encodes and writes on its own thread, outside the
// timing: each iteration waits for it with the timing paused.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "bench/support/gl_bench_draws.h"
#include "bench/support/ratio_reporter.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/types/bitmap.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/misc/config/engine_global_vars.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/desktop/platform_window.h"
#include "tools/internal/applets/screenshot_applet/screenshot_applet.h"

namespace {

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;

class QuietGlobalVars : public EngineGlobalVars {
 public:
  // Reports success without writing, so the values set for the benchmark do not end up in a
  // settings file.
  bool save(const std::string&) override { return true; }
};

// Both benchmarks build this same scene. The constructor may stop early, leaving `open` false, and
// the destructor copes with whatever had been made by then.
struct CaptureScene {
  CaptureScene() {
    folder = gl_bench::make_temp_folder("screenshot_capture_bench");
    if (folder.empty()) return;
    // Remembered before the switch, since the relative "screenshots" path has to resolve inside
    // the temporary folder and the destructor must find its way back.
    previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    vars = std::make_unique<QuietGlobalVars>();
    vars->set_str_var("vg_screenshot_format", "png");
    vars->set_str_var("vg_gui_skin", "");
    renderer = gl_bench::open_shader_renderer(*vars, folder, kWidth, kHeight);
    if (!renderer) return;
    screen = std::make_unique<Screen>();
    screen->set_draw_area(new Drawable_GUIMesh());
    screen->set_size(static_cast<int32_t>(kWidth), static_cast<int32_t>(kHeight));
    applet = std::make_unique<ScreenshotApplet>();
    Message init;
    init.set_int_var("show_button", 0);
    applet->on_created(&init);
    applet->set_screen(screen.get());
    open = true;
  }
  // Takes things down in reverse: the applet before the screen it was given, both before the
  // renderer, and the renderer's worker before its instance. The variables outlive the renderer
  // that was opened with them. The working directory is restored before the folder is deleted, so
  // the process is not left standing in a removed directory.
  ~CaptureScene() {
    if (applet) applet->on_destroy();
    applet.reset();
    screen.reset();
    if (renderer) {
      renderer->stop_worker();
      RenderizerGL::destroy_instance();
    }
    destroy_window();
    vars.reset();
    if (!previous.empty()) std::filesystem::current_path(previous);
    if (!folder.empty()) std::filesystem::remove_all(folder);
  }
  // Until the saver has written everything and the gallery is empty again.
  void wait_for_saver() {
    ScreenshotWindow* gallery = applet->get_gallery();
    // Without a gallery there is nothing to wait for. Otherwise all three conditions must clear,
    // and update_progress has to be called from here while they do.
    while (gallery && (gallery->is_saver_running() || gallery->get_queued_count() > 0 ||
                       !gallery->get_entries().empty())) {
      gallery->update_progress();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Keeps the files of one iteration from piling up under the next.
    std::filesystem::remove_all("screenshots");
  }

  std::string folder;
  std::filesystem::path previous;
  std::unique_ptr<QuietGlobalVars> vars;
  CentralTimer timer;
  // Not owned through this pointer: the destructor releases it with destroy_instance.
  RenderizerGL* renderer = nullptr;
  std::unique_ptr<Screen> screen;
  std::unique_ptr<ScreenshotApplet> applet;
  bool open = false;
};

}  // namespace

static void BM_SaveNowCapture(benchmark::State& state) {
  CaptureScene scene;
  if (!scene.open) {
    state.SkipWithError("no OpenGL display");
    return;
  }
  // One request serves all iterations.
  ScreenshotApplet::Request request;
  request.save_now = true;
  request.name = "bench";
  for (auto _ : state) {
    scene.applet->take_screenshot(&request);
    state.PauseTiming();
    // Finishing the save here keeps the saver from competing with the next timed capture.
    scene.wait_for_saver();
    state.ResumeTiming();
  }
  gl_bench::report_rasterizer_threads(state);
}
BENCHMARK(BM_SaveNowCapture)->Unit(benchmark::kMillisecond);

static void BM_ReadPixelsOnly(benchmark::State& state) {
  // The whole scene is built although only its renderer is used, so the read-back runs under the
  // same conditions as the capture.
  CaptureScene scene;
  if (!scene.open) {
    state.SkipWithError("no OpenGL display");
    return;
  }
  for (auto _ : state) {
    // A new image each time, so creating it is part of the anchor's cost.
    BitMap image;
    image.create(BITMAP_RGB8, static_cast<int32_t>(kWidth), static_cast<int32_t>(kHeight));
    scene.renderer->read_pixels(0, 0, image);
    benchmark::DoNotOptimize(image.get_pixels());
  }
  gl_bench::report_rasterizer_threads(state);
}
BENCHMARK(BM_ReadPixelsOnly)->Unit(benchmark::kMillisecond);

ORV_BENCH_RATIO("BM_SaveNowCapture", "BM_ReadPixelsOnly", RatioReporter::TIME, 0);
