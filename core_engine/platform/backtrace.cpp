/*
 * Supplies the backtrace interface without walking a stack: get_backtrace prints a notice and
 * returns an empty record, while searching and joining work on lines the caller has filled in.
 */
#include "core_engine/platform/backtrace.h"

#include <cstdio>

std::vector<std::string>::const_iterator Backtrace::find_line(const std::string& needle) const {
  if (needle.empty()) return lines.end();
  for (auto it = lines.begin(); it != lines.end(); ++it) {
    if (it->find(needle) != std::string::npos) return it;
  }
  return lines.end();
}

Backtrace get_backtrace() {
  std::printf("backtrace(): NOT IMPLEMENTED\n");
  return Backtrace();
}

std::string backtrace_to_string(const Backtrace& backtrace) {
  std::string out;
  for (const std::string& line : backtrace.lines) out += line + "\n";
  return out;
}
