/*
 * Sends log messages to a wrapped, coloured terminal and to log files. A message first passes the
 * user filter in log, then goes to the console if the process is in the terminal's foreground
 * group, and to a file chosen by level: INFO and WARNING to the main file, errors to a side file.
 * One lock covers terminal output and the files; methods take it again while holding it, so it
 * must let its own thread re-enter. Standard error is routed through the logger while the instance
 * lives. The free functions reach it through Logger::instance and drop their text when that is
 * null.
 */
#include "core_engine/misc/logging/logger.h"

#include <termcap.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <vector>

#include "core_engine/misc/basic_types/managed_object.h"
#include "core_engine/misc/logging/log_stream.h"
#include "core_engine/misc/logging/text_functions.h"
#include "core_engine/platform/mutex.h"

Logger* Logger::instance = nullptr;

// Separate from the escapes init_colors sets: this table is handed out by get_color_codes, while
// the console writer uses the member colors.
const char* const log_color_codes[18] = {
    "\033[0;40;39m",  "\033[0;32;30m",  "\033[0;32;34m",  "\033[0;32;32m",  "\033[0;32;36m",
    "\033[0;32;31m",  "\033[0;32;35m",  "\033[0;32;33m",  "\033[0;32;37m",  "\033[01;32;30m",
    "\033[01;32;34m", "\033[01;32;32m", "\033[01;32;36m", "\033[01;32;31m", "\033[01;32;35m",
    "\033[01;32;33m", "\033[01;32;37m", "\033[01;43;31m"};

namespace {

const char kSource[] = "core_engine/misc/logger";
// console_text must hold this many bytes plus the line feed and the final zero that
// write_to_console adds.
constexpr size_t kConsoleBodyMax = 3840;
// Two bytes less than the line buffer in write_to_file, which leaves room for the line feed and
// the final zero.
constexpr size_t kFileLineMax = 2046;

// Standard error goes through this while the instance lives.
std::unique_ptr<LogStream> error_stream;

// Both stay 0 until read_terminal finds an entry; rows then use the minimum width of 40.
int32_t terminal_columns = 0;
int32_t terminal_lines = 0;

char log_folder[256] = ".";
// Built on first use, so get_log_path also works while other static objects are still being
// constructed.
Mutex& log_folder_mutex() {
  static Mutex m(nullptr, true);
  return m;
}

// Atomic, so the hooks can be exchanged while other threads are logging.
std::atomic<bool (*)(std::string&)> log_path_hook{nullptr};
std::atomic<bool (*)(int&)> log_append_hook{nullptr};

char temp_strings[3][4096];
int temp_index = 0;

struct tm local_now() {
  time_t now = std::time(nullptr);
  struct tm t {};
  localtime_r(&now, &t);
  return t;
}

int level_color(int level) {
  switch (level) {
    case Logger::WARNING:
      return Logger::YELLOW;
    case Logger::ERROR_MINOR:
      return Logger::RED;
    case Logger::ERROR_SEVERE:
    case Logger::ERROR_CRASH:
      return Logger::LIGHT_RED;
    default:
      return Logger::DEFAULT_COLOR;
  }
}

// The part after the last "/" or "\".
const char* file_name_of(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/' || *p == '\\') name = p + 1;
  }
  return name;
}

// Log file names come from scripts too: a ".." segment would leave the log
// folder, so such a name is treated as one that cannot be opened.
bool leaves_folder(const std::string& name) {
  // Compares whole segments: "a/../b" and "a/.." are refused, while "a..b" passes. The loop runs
  // up to and including the size so that the last segment is checked too.
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0) return true;
    start = end + 1;
  }
  return false;
}

// The empty context keeps these warnings clear of the user filter in log.
void managed_object_warning(const char* module, const char* source, int line,
                            const std::string& message) {
  if (Logger* logger = Logger::instance) {
    logger->log(message.c_str(), "", module, Logger::WARNING, source, line);
  }
}

}  // namespace

Logger::Logger() : mutex(std::make_unique<Mutex>("logger_mutex")) {
  if (instance) {
    std::fputs("ERROR: Logger already initialized.\n", stdout);
    return;
  }
  // From here on, text written to std::cerr collects in a 16384-byte buffer and comes back as INFO
  // messages.
  error_stream = std::make_unique<LogStream>(16384, &std::cerr);
  instance = this;

  output_to_file = true;
  output_to_screen = true;
  dispatching = false;
  console_threshold = 3;
  if (const char* user = std::getenv("USER")) {
    // strncpy adds no zero when it fills the space, so the last byte is set by hand.
    std::strncpy(user_name, user, sizeof(user_name) - 1);
    user_name[sizeof(user_name) - 1] = '\0';
  }
  on_initialized();
  // The colours must be filled before read_terminal, which may already log and so print with them.
  init();
  read_terminal();
  set_managed_object_warning_hook(&managed_object_warning);
}

Logger::~Logger() {
  // A refused second object owns nothing process-wide.
  if (instance != this) return;
  set_managed_object_warning_hook(nullptr);
  // Standard error is restored first, so text still pending in it is logged
  // while the lock and the file exist.
  error_stream.reset();
  close();
  // Cleared last, because the stream buffer flushed above finds the logger through this pointer.
  instance = nullptr;
}

void Logger::init() {
  if (!mutex) mutex = std::make_unique<Mutex>("logger_mutex");
  init_colors();
  ready = true;
}

void Logger::init_colors() {
  static const char* const escapes[17] = {
      "\033[0m",     "\033[0;30m",  "\033[0;34m",  "\033[0;32m",  "\033[0;36m",  "\033[0;31m",
      "\033[0;35m",  "\033[0;33m",  "\033[0;37m",  "\033[01;30m", "\033[01;34m", "\033[01;32m",
      "\033[01;36m", "\033[01;31m", "\033[01;35m", "\033[01;33m", "\033[01;37m"};
  for (int i = 0; i < 17; ++i) colors[i] = escapes[i];
}

// Sets the terminal size used for wrapping. A missing or unknown TERM is only logged, and the
// logger works on with the minimum row width.
void Logger::read_terminal() {
  const char* term = std::getenv("TERM");
  if (!term) {
    log("No TERM environment variable", "", "Logger", WARNING, kSource, 307);
    return;
  }
  // One buffer for every call: the termcap library keeps data per buffer address.
  static char entry[4096];
  int found = tgetent(entry, term);
  if (found < 0) {
    log("Could not access the termcap data base.\n", "", "Logger", ERROR_SEVERE, kSource, 311);
  } else if (found == 0) {
    std::string message = std::string("Terminal type `") + term + "' is not defined.\n";
    log(message.c_str(), "", "Logger", ERROR_SEVERE, kSource, 313);
  } else {
    char co[] = "co";
    char li[] = "li";
    // tgetnum gives -1 when the entry lacks the number; the row width is then raised to 40 as
    // well.
    terminal_columns = tgetnum(co);
    terminal_lines = tgetnum(li);
  }
}

void Logger::close() {
  MutexLock hold(*mutex);
  if (file.is_open()) file.close();
}

void Logger::set_channel(const char*) {}
void Logger::on_initialized() {}

const char* const* Logger::get_color_codes() {
  return log_color_codes;
}

// A context that is not empty addresses one user: if it differs from user_name, nothing is written
// and the result is -1. Null text arguments become empty strings here, since the writers below
// read their first character without a check.
int Logger::log(const char* message, const char* context, const char* module, int level,
                const char* source, int line) {
  if (context && *context && std::strcmp(context, user_name) != 0) return -1;
  if (!message) message = "";
  if (!context) context = "";
  if (!module) module = "";
  if (!source) source = "";
  // Only the foreground process group prints on its terminal. The two system
  // calls are skipped when the console writer would print nothing anyway.
  const bool console_wanted =
      level <= console_threshold && output_to_screen && message[0] && message[0] != '\n';
  // When standard output is not a terminal, tcgetpgrp gives -1, so redirected output receives no
  // log text.
  if (console_wanted && getpgrp() == tcgetpgrp(STDOUT_FILENO)) {
    write_to_console(message, context, module, level, source, line);
  }
  write_to_file(message, context, module, level, source, line);
  return 0;
}

// Prints the header parts, then the message in rows that are indented to start beyond the header.
// The lock is held throughout so that rows of two messages do not mix.
void Logger::write_to_console(const char* message, const char* context, const char* module,
                              int level, const char* source, int line) {
  if (level > console_threshold || !output_to_screen || !message[0] || message[0] == '\n') return;
  MutexLock hold(*mutex);

  // Counts the printed width of the header, which sets both the row width and the indent.
  size_t header = 0;
  auto print_header = [&](const std::string& part) {
    out_to_screen(part, LIGHT_BLUE);
    header += part.size();
  };
  if (context[0]) {
    std::string part = std::string("(") + context + ")";
    out_to_screen(part, GREEN);
    header += part.size();
  }
  // The module is shown only when there is no source to show or when the message has a context.
  if (module[0] && (!source[0] || context[0])) {
    print_header("[" + std::string(module, strnlen(module, 254)) + "]");
  }
  if (source[0]) {
    if (level == INFO) {
      struct tm now = local_now();
      char stamp[32];
      std::snprintf(stamp, sizeof(stamp), "[%02d:%02d] ", now.tm_hour, now.tm_min);
      print_header(stamp);
    } else {
      print_header("[" + get_file_base_name(source) + "(" + std::to_string(line) + ")] ");
    }
  }

  // Trailing line feeds go first, then carriage returns, and one line feed is added: "Hi\r\n"
  // becomes "Hi\n". At least one character is kept.
  size_t length = strnlen(message, kConsoleBodyMax);
  std::memcpy(console_text, message, length);
  while (length > 1 && console_text[length - 1] == '\n') --length;
  while (length > 1 && console_text[length - 1] == '\r') --length;
  console_text[length++] = '\n';
  console_text[length] = '\0';
  // While false, out_to_screen puts a colour escape before the text. It turns true after the first
  // row, so later rows carry on in the same colour.
  plain_output = false;

  const int color = level_color(level);
  const std::string text(console_text, length);
  const size_t n = text.size();
  // Each row is cut from what is left at `at`. What a row needs of the rest
  // (its visible length, its escapes) comes from tables built once, so
  // wrapping stays linear in the message's length. An escape runs from ESC
  // to the next 'm'; an ESC without one is dropped alone.
  constexpr uint32_t kNone = UINT32_MAX;
  std::vector<uint32_t> next_m(n + 1, kNone);
  std::vector<uint32_t> visible_from(n + 1, 0);
  // Runs backwards because each entry builds on later ones. For ESC "[31mHi" and a line feed,
  // next_m[0] is 4 and visible_from[0] equals visible_from[5], which is 3.
  for (size_t i = n; i-- > 0;) {
    next_m[i] = text[i] == 'm' ? static_cast<uint32_t>(i) : next_m[i + 1];
    if (text[i] == '\033') {
      const uint32_t end = next_m[i + 1];
      visible_from[i] = end != kNone ? visible_from[end + 1] : visible_from[i + 1];
    } else {
      visible_from[i] = visible_from[i + 1] + 1;
    }
  }
  // The last line feed that ends a row: the text's final character never does.
  const size_t last_feed = n >= 2 ? text.rfind('\n', n - 2) : std::string::npos;

  size_t at = 0;
  // Each pass moves forward: a line feed is stepped over, and otherwise at least one character is
  // cut, as the final line feed is visible and the width is at least 40.
  while (at < n) {
    // With 80 columns and the 8-character header "[12:05] " a row has 80 - 8 - 1 = 71 characters.
    int64_t width = static_cast<int64_t>(terminal_columns) - static_cast<int64_t>(header) - 1;
    if (width < 40) width = 40;
    const size_t left = n - at;
    const size_t visible = visible_from[at];
    const size_t escapes = left - visible;
    const size_t limit = std::min(static_cast<size_t>(width), visible);

    size_t cut = 0;
    size_t next = 0;
    if (left >= 2 && last_feed != std::string::npos && last_feed >= at) {
      // In "ab\ncd\n" the inner feed is at 2: "ab" goes out, the feed is skipped, and the loop
      // prints a new one with the indent before "cd".
      cut = last_feed - at;
      next = last_feed + 1;
    } else {
      // The last space among the row's first limit + 1 visible characters.
      size_t space = std::string::npos;
      size_t seen = 0;
      for (size_t i = at; i < n && seen <= limit;) {
        if (text[i] == '\033') {
          const uint32_t end = next_m[i + 1];
          i = end != kNone ? size_t{end} + 1 : i + 1;
          continue;
        }
        if (text[i] == ' ') space = seen;
        ++seen;
        ++i;
      }
      // Breaks after a space if the rest does not fit: without escapes, 100 characters at width 71
      // with the last space at 68 give a cut of 69, so the space stays on the upper row. Without a
      // space the row is cut at the limit.
      cut = (space != std::string::npos && limit < visible) ? space + 1 + escapes : limit + escapes;
      cut = std::min(cut, left);
      next = at + cut;
    }
    out_to_screen(text.substr(at, cut), color);
    at = next;
    plain_output = true;
    if (at < n) out_to_screen("\n" + std::string(header + 1, ' '), color);
  }
  plain_output = false;
  // The empty text makes out_to_screen write only the escape, which returns the terminal to its
  // default colour.
  out_to_screen("", DEFAULT_COLOR);
  std::fflush(stdout);
}

// Builds one line of at most 2046 bytes plus its line feed and picks the file by level. A level
// that is neither INFO, WARNING nor within the error range is not written.
void Logger::write_to_file(const char* message, const char* context, const char* module, int level,
                           const char* source, int line) {
  if (!output_to_file) return;
  char buffer[kFileLineMax + 2];
  size_t length = 0;
  auto advance = [&](int written) {
    // snprintf returns the length it would have needed, so a 5000-byte message must be clamped to
    // 2046 or the next write would start outside the buffer.
    if (written > 0) length = std::min(kFileLineMax, length + static_cast<size_t>(written));
  };
  if (context[0]) {
    advance(std::snprintf(buffer + length, kFileLineMax + 1 - length, "(%s)", context));
  }
  if (module[0]) {
    advance(std::snprintf(buffer + length, kFileLineMax + 1 - length, "[%s]", module));
  }
  advance(std::snprintf(buffer + length, kFileLineMax + 1 - length, "[%s(%d)] %s",
                        file_name_of(source), line, message));
  while (length > 0 && buffer[length - 1] == '\n') --length;
  buffer[length++] = '\n';
  buffer[length] = '\0';
  const std::string text(buffer, length);

  if (level >= ERROR_MINOR && level <= ERROR_CRASH) {
    char side[256];
    {
      // The lock covers only the read of file_name. It is released before out_to_file, which asks
      // the path hook without holding it.
      MutexLock hold(*mutex);
      std::snprintf(side, sizeof(side), "error_%s", file_name.c_str());
    }
    out_to_file(text, side);
  } else if (level == INFO || level == WARNING) {
    out_to_file(text);
  }
}

void Logger::out_to_screen(const std::string& text, int color) {
  MutexLock hold(*mutex);
  if (!plain_output) {
    const std::string& escape = colors[color];
    std::fwrite(escape.data(), 1, escape.size(), stdout);
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
}

// Without a name the text goes to the open main file; with one it is appended to that file in the
// log folder, opened and closed for the single write. True is returned only for an open main file,
// and the named branch gives false even after writing.
bool Logger::out_to_file(const std::string& text, const char* name) {
  const std::string stamped = "[" + get_date_time_string() + "] " + strip_color_codes(text);
  if (!name) {
    MutexLock hold(*mutex);
    if (!file.is_open()) return false;
    file.write(stamped.data(), static_cast<std::streamsize>(stamped.size()));
    // Flushed per message, so text does not wait in the stream's buffer if the process dies.
    file.flush();
    return true;
  }
  if (leaves_folder(name)) return false;
  // The folder is read before the lock: the registry is never asked while
  // the logger's lock is held.
  const std::string path = get_log_path() + "/" + name;
  MutexLock hold(*mutex);
  if (FILE* side = std::fopen(path.c_str(), "a")) {
    std::fwrite(stamped.data(), 1, stamped.size(), side);
    std::fclose(side);
  }
  return false;
}

void Logger::set_output_filename(const std::string& name) {
  // Both hooks are called before the lock is taken, as in out_to_file.
  const std::string path = get_log_path() + "/" + name;
  bool append = true;
  if (auto hook = log_append_hook.load()) {
    int value = 0;
    // Appending is the default; only a hook that answers with the value 0 makes the file start
    // empty.
    if (hook(value)) append = value != 0;
  }

  MutexLock hold(*mutex);
  file_name = name;
  // Closed before the message below is logged, so that message reaches neither the old file nor
  // the new one.
  if (file.is_open()) file.close();
  const std::string message = "Using log file: " + path;
  log(message.c_str(), "", "Logger", INFO, kSource, 681);
  if (leaves_folder(name)) {
    // The file stays closed, and out_to_file then returns false for main-file text.
    file.setstate(std::ios::failbit);
    return;
  }
  file.open(path, append ? (std::ios::out | std::ios::app) : (std::ios::out | std::ios::trunc));
}

void Logger::set_output_to_file(bool on) {
  MutexLock hold(*mutex);
  output_to_file = on;
}

void Logger::set_output_to_screen(bool on) {
  MutexLock hold(*mutex);
  output_to_screen = on;
}

void Logger::set_ready(bool on) {
  MutexLock hold(*mutex);
  ready = on;
}

// Adding a handler twice has no effect, so it runs once per message and one removal is enough.
void Logger::add_handler(LogHandler handler) {
  MutexLock hold(*mutex);
  if (std::find(handlers.begin(), handlers.end(), handler) == handlers.end()) {
    handlers.push_back(handler);
  }
}

void Logger::remove_handler(LogHandler handler) {
  MutexLock hold(*mutex);
  auto it = std::find(handlers.begin(), handlers.end(), handler);
  if (it != handlers.end()) handlers.erase(it);
}

// Calls the handlers in the order they were added until one returns nonzero. The lock is held
// meanwhile, so other threads wait.
int Logger::call_handlers(const char* message, const char* context, const char* module, int level,
                          const char* source, int line) {
  MutexLock hold(*mutex);
  // A handler that leads back here gets 0 at once instead of starting an endless recursion.
  if (dispatching) return 0;
  dispatching = true;
  // A handler may add or remove handlers; walk a copy.
  const std::vector<LogHandler> current(handlers.begin(), handlers.end());
  for (LogHandler handler : current) {
    if (handler(message, context, module, level, source, line) != 0) break;
  }
  dispatching = false;
  return 0;
}

void log_message(const std::string& message, const char* module, int level, const char* source,
                 int line) {
  if (Logger* logger = Logger::instance) {
    logger->log(message.c_str(), "", module, level, source, line);
  }
}

// A null hook is allowed: the log folder then stays as it was and log files are appended to.
void set_logger_config_hooks(const LoggerConfigHooks& hooks) {
  log_path_hook.store(hooks.get_log_path);
  log_append_hook.store(hooks.get_log_append);
}

// The folder last given by the hook is remembered, so a hook that finds nothing leaves the earlier
// one in force, or "." at the start. Paths are cut to 255 bytes.
std::string get_log_path() {
  std::string value;
  auto hook = log_path_hook.load();
  bool found = hook && hook(value);
  MutexLock hold(log_folder_mutex());
  if (found) {
    std::snprintf(log_folder, sizeof(log_folder), "%s", value.c_str());
  }
  return log_folder;
}

// Removes each ESC together with the text up to the next 'm'. ESC "[0;31mred" ESC "[0m" becomes
// "red" with 7 + 4 = 11 bytes removed; an ESC without a following 'm' is dropped alone.
std::string strip_color_codes(const std::string& text, size_t* removed) {
  std::string result;
  result.reserve(text.size());
  size_t at = 0;
  // Once no 'm' follows an ESC, none follows a later one either: searching
  // again for each would make many lone ESCs quadratic.
  bool m_ahead = true;
  while (at < text.size()) {
    size_t escape = text.find('\033', at);
    if (escape == std::string::npos) {
      result.append(text, at, std::string::npos);
      break;
    }
    result.append(text, at, escape - at);
    const size_t end = m_ahead ? text.find('m', escape + 1) : std::string::npos;
    if (end == std::string::npos) m_ahead = false;
    at = end == std::string::npos ? escape + 1 : end + 1;
  }
  if (removed) *removed = text.size() - result.size();
  return result;
}

// Writes 14 digits from year to second. At most size - 2 characters are stored, so the full text
// needs a size of 16; a smaller buffer gets a cut but terminated string.
char* get_timestamp_string(char* buffer, int size) {
  if (!buffer || size <= 0) return buffer;
  buffer[size - 1] = '\0';
  if (size < 2) return buffer;
  struct tm t = local_now();
  std::snprintf(buffer, static_cast<size_t>(size - 1), "%04d%02d%02d%02d%02d%02d", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return buffer;
}

// The full 8 characters need a size of 10.
char* get_time_string(char* buffer, int size) {
  if (!buffer || size <= 0) return buffer;
  buffer[size - 1] = '\0';
  if (size < 2) return buffer;
  struct tm t = local_now();
  std::snprintf(buffer, static_cast<size_t>(size - 1), "%02d:%02d:%02d", t.tm_hour, t.tm_min,
                t.tm_sec);
  return buffer;
}

char* get_date_string(char* buffer, int size) {
  if (!buffer || size <= 0) return buffer;
  buffer[size - 1] = '\0';
  if (size < 2) return buffer;
  struct tm t = local_now();
  std::snprintf(buffer, static_cast<size_t>(size - 1), "%02d/%02d/%04d", t.tm_mday, t.tm_mon + 1,
                t.tm_year + 1900);
  return buffer;
}

// Puts the time before the date, the reverse of the overload that returns a string. The full 19
// characters need a size of 21.
char* get_date_time_string(char* buffer, int size) {
  if (!buffer || size <= 0) return buffer;
  buffer[size - 1] = '\0';
  if (size < 2) return buffer;
  get_time_string(buffer, size);
  size_t length = std::strlen(buffer);
  // The most characters get_time_string can have stored. If the time already fills that, neither
  // the space nor the date is added.
  const size_t most = static_cast<size_t>(size - 2);
  if (length < most) {
    buffer[length++] = ' ';
    buffer[length] = '\0';
  }
  if (length < most) get_date_string(buffer + length, size - static_cast<int>(length));
  return buffer;
}

std::string get_timestamp_string() {
  char buffer[64];
  return get_timestamp_string(buffer, sizeof(buffer));
}

std::string get_time_string() {
  char buffer[64];
  return get_time_string(buffer, sizeof(buffer));
}

std::string get_date_string() {
  char buffer[64];
  return get_date_string(buffer, sizeof(buffer));
}

// This date-first form is the stamp at the start of log file lines.
std::string get_date_time_string() {
  return get_date_string() + " " + get_time_string();
}

// Cycles through three shared buffers, so a result survives the next two calls and is overwritten
// by the third. Text is cut to 4095 bytes.
const char* format_temp_string(const char* format, ...) {
  temp_index = (temp_index + 1) % 3;
  char* buffer = temp_strings[temp_index];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof(temp_strings[0]), format, args);
  va_end(args);
  return buffer;
}
