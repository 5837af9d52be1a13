#pragma once

#include <atomic>
#include <cstddef>
#include <fstream>
#include <list>
#include <map>
#include <memory>
#include <string>

class Mutex;
class LogStream;

// Six-argument extra output: message, context, module, level, source, line.
using LogHandler = int (*)(const char*, const char*, const char*, int, const char*, int);

// The process-wide log sink. Exactly one instance; callers use
// Logger::instance (or log_message below, which tolerates its absence).
class Logger {
 public:
  enum Level { INFO = 0, WARNING = 1, ERROR_MINOR = 2, ERROR_SEVERE = 3, ERROR_CRASH = 4 };
  enum Color {
    DEFAULT_COLOR = 0,
    BLACK,
    BLUE,
    GREEN,
    CYAN,
    RED,
    PURPLE,
    BROWN,
    LIGHT_GRAY,
    DARK_GRAY,
    LIGHT_BLUE,
    LIGHT_GREEN,
    LIGHT_CYAN,
    LIGHT_RED,
    LIGHT_PURPLE,
    YELLOW,
    WHITE
  };

  Logger();
  virtual ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  static Logger* instance;

  virtual void set_channel(const char* channel);
  // Returns -1 when the context filter drops the call, else 0. Null texts
  // count as empty.
  virtual int log(const char* message, const char* context, const char* module, int level,
                  const char* source, int line);

  // The 18 entries of log_color_codes.
  static const char* const* get_color_codes();

  void out_to_screen(const std::string& text, int color);
  bool out_to_file(const std::string& text, const char* file_name = nullptr);
  void set_output_filename(const std::string& name);
  void set_output_to_file(bool on);
  void set_output_to_screen(bool on);
  void set_ready(bool on);
  bool is_ready() const { return ready; }
  const char* get_user_name() const { return user_name; }

  void add_handler(LogHandler handler);
  void remove_handler(LogHandler handler);
  int call_handlers(const char* message, const char* context, const char* module, int level,
                    const char* source, int line);

  int console_threshold = 3;

 protected:
  virtual void on_initialized();
  void write_to_console(const char* message, const char* context, const char* module, int level,
                        const char* source, int line);
  void write_to_file(const char* message, const char* context, const char* module, int level,
                     const char* source, int line);

  bool dispatching = false;
  std::list<LogHandler> handlers;
  char console_text[4096] = {};
  std::unique_ptr<Mutex> mutex;
  std::map<int, std::string> colors;
  bool plain_output = false;
  std::string file_name;
  char user_name[32] = {};
  std::ofstream file;
  // Read by logging threads without the lock.
  std::atomic<bool> ready{false};
  std::atomic<bool> output_to_file{true};
  std::atomic<bool> output_to_screen{true};

 private:
  void init();
  void init_colors();
  void read_terminal();
  void close();
};

// Logs through the instance when there is one; otherwise does nothing.
void log_message(const std::string& message, const char* module, int level, const char* source,
                 int line);

// The 18 colour escapes modules embed in their messages.
extern const char* const log_color_codes[18];

std::string get_log_path();
// The text without escapes; `removed` receives the number of characters dropped.
std::string strip_color_codes(const std::string& text, size_t* removed = nullptr);

// Local-time texts. The buffer forms write at most size - 2 characters and
// always terminate the buffer; they return it.
std::string get_timestamp_string();
std::string get_time_string();
std::string get_date_string();
std::string get_date_time_string();
char* get_timestamp_string(char* buffer, int size);
char* get_time_string(char* buffer, int size);
char* get_date_string(char* buffer, int size);
// Time first, then the date.
char* get_date_time_string(char* buffer, int size);

// Formats into the next of three rotating static buffers; the text stays
// valid until two further calls. Not thread-safe.
const char* format_temp_string(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Where log_path and log_append come from once the configuration registry
// exists; the registry installs these. They are never called while the
// logger holds its lock.
struct LoggerConfigHooks {
  // Returns true and fills `value` when the registry holds log_path.
  bool (*get_log_path)(std::string& value) = nullptr;
  // Returns true and fills `value` when the registry holds log_append.
  bool (*get_log_append)(int& value) = nullptr;
};
void set_logger_config_hooks(const LoggerConfigHooks& hooks);
