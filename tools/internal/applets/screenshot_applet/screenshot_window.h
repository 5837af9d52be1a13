#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/graphics/types/bitmap.h"
#include "core_engine/graphics/types/texture.h"
#include "core_engine/gui/widgets/button.h"
#include "core_engine/gui/widgets/clip_box.h"
#include "core_engine/gui/widgets/h_box.h"
#include "core_engine/gui/widgets/panel.h"
#include "core_engine/gui/widgets/progress_bar.h"
#include "core_engine/gui/widgets/string_list.h"
#include "core_engine/gui/widgets/text.h"
#include "core_engine/gui/widgets/v_box.h"
#include "core_engine/gui/widgets/window.h"
#include "core_engine/misc/timers/frame_timer_event.h"
#include "core_engine/platform/mutex.h"
#include "core_engine/platform/thread.h"

// The gallery of the shots taken since start-up: a name list, a preview and
// a saver thread that encodes and writes the files under "screenshots".
//
// Threads: every widget and entry belongs to the main thread. The saver
// takes jobs under "screen_shot_mutex" and encodes and writes without it;
// what it asks of the widgets (show the bar, empty the gallery) the main
// thread carries out in update_progress. A job holds its own reference to
// the image, so removing the entry does not free pixels still being saved.
class ScreenshotWindow : public Window {
 public:
  struct ScreenshotEntry {
    CSPTexture texture;
    std::shared_ptr<const BitMap> image;
    uint32_t texture_id = 0;
  };

  ScreenshotWindow();
  ~ScreenshotWindow() override;

  // "png" or "jpg".
  void set_format(const std::string& value) { format = value; }
  const std::string& get_format() const { return format; }

  void add_screenshot(std::shared_ptr<const BitMap> image, const std::string& name);
  void select(uint32_t index);
  void fit_preview();
  void rename_current();
  // Queues the current entry under `name` (the name field's text when
  // empty). A name that could leave the folder is replaced by a generated
  // one, with a log line.
  void save(const std::string& name = "");
  void remove_current();
  void remove_all();
  void save_all();
  void on_close(Window* window);

  // (row, pass) from an encoder; counts only on this gallery's saver.
  void set_progress(int row, int pass);
  // Every frame, on the main thread.
  void update_progress();

  // Shows or hides the seven controls of gallery mode.
  void show_controls(bool on);

  bool is_saver_running() const { return running.load(); }
  // Jobs queued and not yet taken by the saver.
  size_t get_queued_count();
  double get_progress() const { return progress.load(); }
  uint32_t get_current() const { return current; }
  const std::vector<ScreenshotEntry>& get_entries() const { return entries; }

  StringList& get_name_list() { return name_list; }
  Text& get_name_field() { return name_field; }
  Button& get_save_all_button() { return save_all_button; }
  Button& get_remove_all_button() { return remove_all_button; }
  Button& get_save_button() { return save_button; }
  Button& get_remove_button() { return remove_button; }
  Panel& get_frame() { return frame; }
  Panel& get_preview() { return preview; }
  ProgressBar& get_progress_bar() { return progress_bar; }

  // Tests: called on the main thread by each widget change the saver's
  // requests lead to, with whether it ran on the main thread.
  std::function<void(bool)> main_thread_probe;

 private:
  struct SaveJob {
    std::shared_ptr<const BitMap> image;
    // "screenshots/" + name, without the extension.
    std::string stem;
    std::string extension;
    int quality = 100;
  };

  void enqueue_save(std::shared_ptr<const BitMap> image, const std::string& stem);
  void run_saver();
  // Writes one job; false when nothing was saved.
  bool write_job(const SaveJob& job);
  // A path already on disk or waiting in the queue.
  bool path_taken(const std::string& path);
  void stop_saver();
  void probe_main_thread();

  HBox main_box;
  VBox left_column;
  StringList name_list;
  HBox list_buttons;
  Button save_all_button;
  Button remove_all_button;
  VBox right_column;
  Panel frame;
  ClipBox clip;
  Panel preview;
  HBox name_row;
  Text name_field;
  Button save_button;
  Button remove_button;
  ProgressBar progress_bar;

  std::vector<ScreenshotEntry> entries;
  uint32_t current = 0;
  std::string format = "png";

  Mutex queue_mutex{"screen_shot_mutex"};
  std::deque<SaveJob> jobs;
  // The path the saver works on, under the mutex.
  std::string writing_stem;
  std::unique_ptr<Thread> saver;
  std::atomic<bool> running{false};
  std::atomic<int32_t> image_height{0};
  std::atomic<double> progress{0.0};
  // The saver's requests to the main thread.
  std::atomic<bool> show_requested{false};
  std::atomic<bool> empty_requested{false};

  std::unique_ptr<FrameTimerEvent> progress_timer;
  std::vector<sigc::connection> encoder_connections;
};
