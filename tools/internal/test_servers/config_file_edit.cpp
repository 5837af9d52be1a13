/*
 * Edits the text in two passes: one over its lines, which marks in done each setting it has
 * written, and one over the settings, which appends those still unmarked. The file version wraps
 * this with a read before and a temporary file and rename after, so the editing itself never
 * touches the disk.
 */
#include "tools/internal/test_servers/config_file_edit.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// The variable a "name = value" line sets; empty for titles and others.
std::string line_name(const std::string& line) {
  // The first "=" splits the line, so "a = b=c" sets "a".
  const size_t equals = line.find('=');
  if (equals == std::string::npos) return "";
  const std::string name = trimmed(line.substr(0, equals));
  return name.empty() || name[0] == '[' || name[0] == '#' || name[0] == ';' ? "" : name;
}

}  // namespace

// For example, "a = 1", "b = 2", "a = 3" with a set to 9 becomes "a = 9", "b = 2".
std::string ConfigFileEdit::apply(const std::string& text, const std::vector<Setting>& settings) {
  std::vector<bool> done(settings.size(), false);
  std::string out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const std::string name = line_name(line);
    bool replaced = false;
    for (size_t i = 0; i < settings.size() && !name.empty(); ++i) {
      if (settings[i].first != name) continue;
      // A second line of the same name goes: the reader would take the last.
      if (!done[i]) out += settings[i].first + " = " + settings[i].second + "\n";
      done[i] = true;
      replaced = true;
      break;
    }
    // getline took the "\n" off, so a last line without one gains it here; a "\r" stays on a kept
    // line.
    if (!replaced) out += line + "\n";
  }
  // A missing file arrives here as empty text too. The settings appended next then fall under
  // [server].
  if (text.empty()) out = "[Orvane Config File]\n\n[server]\n";
  for (size_t i = 0; i < settings.size(); ++i) {
    if (!done[i]) out += settings[i].first + " = " + settings[i].second + "\n";
  }
  return out;
}

bool ConfigFileEdit::apply_to_file(const std::string& path, const std::vector<Setting>& settings,
                                   std::string& error) {
  std::string text;
  {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (in.bad()) {
        error = "cannot read " + path;
        return false;
      }
    }
  }
  // In the same directory as the target, since a rename cannot cross file systems.
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << apply(text, settings);
    // Flushing brings out a write error, such as a full disk, while the old file is still in
    // place. The stream closes at the end of this block, before the rename.
    if (!out.flush()) {
      error = "cannot write " + temporary;
      std::remove(temporary.c_str());
      return false;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    // The message is built before the remove below, which may change errno.
    error = "cannot replace " + path + ": " + std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}
