#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include <sigc++/sigc++.h>

#include "core_engine/gui/widgets/widget.h"
#include "core_engine/gui_extension/gui_logger_window.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/timers/frame_timer_event.h"
#include "core_engine/platform/mutex.h"

// The client's process logger: besides the log file it shows messages in
// an input-transparent overlay window on the screen, one coloured list per
// output name; Control+L walks through the outputs and hides the window.
//
// Any thread may log. Messages wait in a bounded queue until the main
// thread's per-frame flush adds them to the outputs; only the main thread
// touches a widget. While enabled the console stays silent.
class GUILogger : public Logger {
 public:
  // The newest records kept while the window cannot show them.
  static constexpr size_t kQueueLimit = 1000;

  struct Record {
    time_t time = 0;
    std::string output;
    std::string message;
    std::string context;
    std::string module;
    int level = INFO;
    std::string source;
    int line = 0;
  };

  GUILogger();
  ~GUILogger() override;

  virtual void set_default_output(const char* name);
  virtual void set_output(const char* name);
  // Server-log channels are outputs.
  void set_channel(const char* channel) override;
  int log(const char* message, const char* context, const char* module, int level,
          const char* source, int line) override;

  // Builds the window on `parent` (the screen), replacing any earlier one.
  void create_window(Widget* parent);
  void set_enabled(bool flag);
  void show();
  void hide();
  bool is_window_visible() const;
  void toggle();
  // An empty skin changes nothing.
  void set_skin(const std::string& path);
  // Adds the queued records to the outputs while the window shows.
  void flush();
  // The parent died: the window goes with it.
  void forget_window();

  // Console colour escapes in `text` become rich-text colour codes.
  std::string convert_console_colors(const std::string& text) const;

  bool is_enabled() const { return enabled; }
  bool is_discarding() const { return discarding; }
  bool is_shown() const { return shown; }
  size_t get_queue_size();
  std::string get_current_output();
  const std::string& get_selected_output() const { return selected_output; }
  GUILoggerWindow* get_window() const { return window.get(); }
  FrameTimerEvent& get_timer() { return timer; }

 private:
  void show_window();
  void hide_window();
  void show_record(const Record& record);
  StringListColor* create_output(const std::string& name);
  void forget_window_connection();
  // Connects the "dbg_gui_logger" handler once a registry exists.
  void watch_variable();

  std::map<int, std::string> rich_colors;
  std::unique_ptr<GUILoggerWindow> window;
  std::atomic<bool> enabled{false};
  std::atomic<bool> discarding{false};
  std::atomic<bool> shown{true};
  std::atomic<bool> flushing{false};
  std::deque<Record> queue;
  Mutex records_mutex{"gui_logger_mutex"};
  std::string skin_path;
  std::string default_output;
  std::string current_output;
  std::string selected_output;
  FrameTimerEvent timer{"gui_logger_process", 1, 1};

  std::thread::id main_thread;
  sigc::connection variable_connection;
  sigc::connection parent_connection;
};
