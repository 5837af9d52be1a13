#pragma once

#include <string>
#include <vector>

// Native call stacks are not collected on this platform; the type keeps the
// callers' code uniform.
struct Backtrace {
  std::string text;
  std::vector<std::string> lines;

  // The first line containing `text`, or lines.end() (also for empty text).
  std::vector<std::string>::const_iterator find_line(const std::string& text) const;
};

// Writes "backtrace(): NOT IMPLEMENTED" and returns an empty backtrace.
Backtrace get_backtrace();
// Every line followed by a line feed.
std::string backtrace_to_string(const Backtrace& backtrace);
