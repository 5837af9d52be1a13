#pragma once

#include <string>
#include <utility>
#include <vector>

// Sets variables in a game.cfg and keeps its other lines as they are: a
// line naming the variable ("name = value") is replaced, a variable without
// one is appended. A missing file is made with the file's title.
class ConfigFileEdit {
 public:
  using Setting = std::pair<std::string, std::string>;

  // The edited text of `text`.
  static std::string apply(const std::string& text, const std::vector<Setting>& settings);
  // Edits the file through "PATH.tmp" renamed over it; false with `error`
  // set when it cannot be read or written.
  static bool apply_to_file(const std::string& path, const std::vector<Setting>& settings,
                            std::string& error);
};
