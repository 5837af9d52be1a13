/*
 * Parses INI-like text into a sorted table of sections and keys, and turns that table back into
 * text. Reading a file loads it whole and hands it to the same parser that takes text directly;
 * writing builds the full text before the replacer touches the disk. Values stay strings in the
 * table, and the numeric getters convert them on each call. Reading adds to what the table already
 * holds, so a later assignment of the same key wins.
 */
#include "core_engine/misc/filereaders/config_handler.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "core_engine/misc/basic_types/narrow_to_float.h"
#include "core_engine/misc/logging/logger.h"

namespace {
const char* const kSource = "core_engine/misc/filereaders/config_handler";

// Closes the file on every path out of read.
struct FileCloser {
  std::FILE* file;
  ~FileCloser() {
    if (file) std::fclose(file);
  }
};
}  // namespace

bool ConfigHandler::read(const std::string& path) {
  FileCloser closer{std::fopen(path.c_str(), "rb")};
  std::FILE* file = closer.file;
  if (!file) return false;

  // The whole file is read first, however long: std::string bounds nothing
  // but the file's own size.
  std::string text;
  char buffer[4096];
  for (size_t got; (got = std::fread(buffer, 1, sizeof(buffer), file)) > 0;) {
    text.append(buffer, got);
  }
  // The part that arrived before the error is still parsed, and the result is still true; false
  // means only that the file did not open.
  if (std::ferror(file)) {
    log_message("Error reading configuration from file " + path, "ConfigHandler",
                Logger::ERROR_MINOR, kSource, 128);
  }
  read_text(text);
  return true;
}

void ConfigHandler::read_text(std::string_view text) {
  std::string current;
  // The current section's keys, looked up on its first assignment: a file
  // without a header before its first assignment gets the unnamed section
  // only then.
  Keys* keys = nullptr;
  std::string line;
  size_t at = 0;
  const size_t end = text.size();
  // Skipping white space first swallows blank lines, indentation and the second half of "\r\n", so
  // each pass starts on a visible character or ends the loop.
  for (;;) {
    while (at < end && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    if (at == end) break;
    // A plain scan: find_first_of searches its set once per character.
    size_t stop = at;
    while (stop < end && text[stop] != '\r' && text[stop] != '\n') ++stop;
    line.assign(text.substr(at, stop - at));
    at = stop;
    trim(line);
    if (!line.empty() && line[0] == '[') {
      // Drops the first and last characters, so "[video]" gives "video"; "[" and "[]" select the
      // unnamed section.
      current = line.size() <= 2 ? std::string() : line.substr(1, line.size() - 2);
      keys = &sections[current];
    } else if (size_t equals = line.find('='); equals != std::string::npos) {
      // Only the first "=" splits, so "a = b=c" gives key "a" and value "b=c". Lines with neither
      // a leading "[" nor an "=" are ignored.
      std::string key = line.substr(0, equals);
      std::string value = line.substr(equals + 1);
      trim(key);
      trim(value);
      if (!keys) keys = &sections[current];
      (*keys)[std::move(key)] = std::move(value);
    }
  }
}

bool ConfigHandler::write(const std::string& path) {
  return write(path, FileReplacer("ConfigHandler"));
}

bool ConfigHandler::write(const std::string& path, const FileReplacer& replacer) {
  return replacer.replace(path, write_text());
}

std::string ConfigHandler::write_text() const {
  std::string text = "[" + title + "]\n\n";
  for (const auto& [name, keys] : sections) {
    text += "\n\n[" + name + "]\n\n";
    for (const auto& [key, value] : keys) {
      text += key;
      text += " = ";
      for (char c : value) {
        // A raw line break would end the assignment when read back, so it is written as a
        // backslash and an "n"; read_text keeps those two characters as they are.
        if (c == '\n') {
          text += "\\n";
        } else {
          text.push_back(c);
        }
      }
      text.push_back('\n');
    }
  }
  return text;
}

void ConfigHandler::set_title(const std::string& text) {
  title = text;
}

void ConfigHandler::add_section(const std::string& name) {
  sections[name];
}

bool ConfigHandler::has_section(const std::string& name) const {
  return sections.count(name) != 0;
}

ConfigHandler::Keys& ConfigHandler::keys_of(const std::string& section) {
  // The cached pointers stay valid because map nodes do not move and no method here erases a
  // section.
  if (!last.keys || *last.name != section) {
    auto at = sections.try_emplace(section).first;
    last.name = &at->first;
    last.keys = &at->second;
  }
  return *last.keys;
}

void ConfigHandler::set_value(const std::string& section, std::string key, std::string value) {
  Keys& keys = keys_of(section);
  // The end hint makes ascending keys cheap; a key out of order is still placed correctly, and an
  // existing one is overwritten.
  keys.insert_or_assign(keys.end(), std::move(key), std::move(value));
}

bool ConfigHandler::has_value(const std::string& section, const std::string& key) const {
  auto s = sections.find(section);
  return s != sections.end() && s->second.count(key) != 0;
}

std::string ConfigHandler::get_value(const std::string& section, const std::string& key) const {
  auto s = sections.find(section);
  if (s == sections.end()) return " ";
  auto k = s->second.find(key);
  return k == s->second.end() ? std::string(" ") : k->second;
}

int ConfigHandler::get_int_value(const std::string& section, const std::string& key) const {
  if (!has_value(section, key)) return 0;
  int value = 0;
  // An out of range number leaves the 0 set above.
  text_to_int(get_value(section, key).c_str(), value);
  return value;
}

bool ConfigHandler::text_to_int(const char* text, int& out) {
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  // from_chars accepts "-" but not "+", so a plus is skipped, but only before a digit: "+12" gives
  // 12, while "+-5" stops at the plus and gives 0.
  if (*p == '+' && std::isdigit(static_cast<unsigned char>(p[1]))) ++p;
  int value = 0;
  const auto [end, error] = std::from_chars(p, p + std::strlen(p), value);
  if (error == std::errc::result_out_of_range) return false;
  // Text without digits counts as a successful 0, and trailing characters are ignored: "12abc"
  // gives 12.
  out = error == std::errc() ? value : 0;
  return true;
}

float ConfigHandler::get_float_value(const std::string& section, const std::string& key) const {
  if (!has_value(section, key)) return 0.0f;
  return text_to_float(get_value(section, key));
}

float ConfigHandler::text_to_float(const std::string& text) {
  return narrow_to_float(std::atof(text.c_str()));
}

void ConfigHandler::set_default_int_value(const std::string& section, const std::string& key,
                                          int value) {
  if (!has_value(section, key)) set_value(section, key, std::to_string(value));
}

void ConfigHandler::get_sections(std::vector<std::string>& out) const {
  out.clear();
  for (const auto& entry : sections) out.push_back(entry.first);
}

void ConfigHandler::get_keys(const std::string& section, std::vector<std::string>& out) {
  out.clear();
  for (const auto& entry : sections[section]) out.push_back(entry.first);
}

void ConfigHandler::trim(std::string& text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) {
    text.clear();
    return;
  }
  text.erase(0, first);
  // A non-space character is known to exist here, so the search cannot fail; tabs are kept.
  text.erase(text.find_last_not_of(' ') + 1);
}
