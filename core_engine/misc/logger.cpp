// Placeholder: the full logger replaces this file.
#include "core_engine/misc/logger.h"

#include <cstdarg>
#include <cstdio>

#include "core_engine/platform/mutex.h"

Logger* Logger::instance = nullptr;

const char* const log_color_codes[18] = {
    "\033[0;40;39m",  "\033[0;32;30m",  "\033[0;32;34m",  "\033[0;32;32m",  "\033[0;32;36m",
    "\033[0;32;31m",  "\033[0;32;35m",  "\033[0;32;33m",  "\033[0;32;37m",  "\033[01;32;30m",
    "\033[01;32;34m", "\033[01;32;32m", "\033[01;32;36m", "\033[01;32;31m", "\033[01;32;35m",
    "\033[01;32;33m", "\033[01;32;37m", "\033[01;43;31m"};

// The first object becomes the instance; a second one prints the error and leaves the first in
// place.
Logger::Logger() {
  if (instance) {
    std::fputs("ERROR: Logger already initialized.\n", stdout);
    return;
  }
  instance = this;
}

Logger::~Logger() {
  // Destroying a refused second object must not unregister the first.
  if (instance == this) instance = nullptr;
}

void Logger::set_channel(const char*) {}
void Logger::on_initialized() {}

// Null text prints as empty. The context, source and line are ignored, and the result is 0 in
// every case.
int Logger::log(const char* message, const char*, const char* module, int level, const char*,
                int) {
  std::printf("[%s] %d %s\n", module ? module : "", level, message ? message : "");
  return 0;
}

// Without an instance the message is dropped.
void log_message(const std::string& message, const char* module, int level, const char* source,
                 int line) {
  if (Logger::instance) Logger::instance->log(message.c_str(), "", module, level, source, line);
}

// The hooks are ignored here.
void set_logger_config_hooks(const LoggerConfigHooks&) {}
