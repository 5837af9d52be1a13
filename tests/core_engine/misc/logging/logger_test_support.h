#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/logging/logger.h"
#include "tests/support/temp_dir.h"

namespace logger_test {

// What the configuration hooks answer; nullopt stands for a missing variable.
inline std::string config_log_path;
inline std::optional<int> config_log_append;

inline bool hook_log_path(std::string& value) {
  value = config_log_path;
  return true;
}
inline bool hook_log_append(int& value) {
  if (!config_log_append) return false;
  value = *config_log_append;
  return true;
}

struct LogCall {
  std::string message, context, module;
  int level;
  std::string source;
  int line;
};

// Opens up the protected parts and optionally records the calls it gets.
class TestLogger : public Logger {
 public:
  using Logger::colors;
  using Logger::write_to_console;

  int log(const char* message, const char* context, const char* module, int level,
          const char* source, int line) override {
    if (recording) {
      std::lock_guard<std::mutex> hold(calls_mutex);
      calls.push_back({message ? message : "", context ? context : "", module ? module : "", level,
                       source ? source : "", line});
    }
    return Logger::log(message, context, module, level, source, line);
  }

  bool recording = false;
  std::mutex calls_mutex;
  std::vector<LogCall> calls;
};

// True when `text` has the shape: '#' stands for any digit, everything else
// for itself.
inline bool has_shape(const std::string& text, const std::string& shape) {
  if (text.size() != shape.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (shape[i] == '#' ? !(text[i] >= '0' && text[i] <= '9') : text[i] != shape[i]) return false;
  }
  return true;
}

inline std::vector<std::string> read_lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs `body` with descriptor 1 sent to a file and returns what it printed.
inline std::string capture_stdout(const std::function<void()>& body) {
  TempDir dir;
  const std::string path = dir.file("stdout");
  std::fflush(stdout);
  int saved = dup(1);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, 1);
  close(fd);
  body();
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  return read_file(path);
}

// A temporary log folder behind the configuration hooks and TERM=xterm for
// every test; the logger, when a test makes one, dies in TearDown.
class LoggerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* term = std::getenv("TERM")) saved_term = term;
    if (const char* user = std::getenv("USER")) saved_user = user;
    setenv("TERM", "xterm", 1);
    config_log_path = dir.path().string();
    config_log_append.reset();
    install_hooks();
  }
  static void install_hooks() {
    LoggerConfigHooks hooks;
    hooks.get_log_path = &hook_log_path;
    hooks.get_log_append = &hook_log_append;
    set_logger_config_hooks(hooks);
  }
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  void TearDown() override {
    logger.reset();
    set_logger_config_hooks(LoggerConfigHooks{});
    restore("TERM", saved_term);
    restore("USER", saved_user);
  }
  TestLogger& make_logger() {
    logger = std::make_unique<TestLogger>();
    logger->set_output_to_screen(false);
    return *logger;
  }
  std::string path(const std::string& name) const { return dir.file(name); }

  TempDir dir;
  std::unique_ptr<TestLogger> logger;
  std::optional<std::string> saved_term;
  std::optional<std::string> saved_user;
};

}  // namespace logger_test
