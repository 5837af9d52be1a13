#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core_engine/misc/filereaders/file_replacer.h"

// An INI-like file as a two-level table: section -> key -> value. Headers are
// lines beginning with "[", assignments are lines holding "=". Values are
// kept literally on reading; there is no comment or quoting syntax.
class ConfigHandler {
 public:
  ConfigHandler() = default;

  // Adds the file's sections and keys to the table; false (and nothing
  // logged) when the file cannot be opened.
  bool read(const std::string& path);
  // Writes the title header and every section; false, logged, when the file
  // could not be written. The file is replaced whole (FileReplacer): a
  // failed save leaves the old one as it was.
  bool write(const std::string& path);
  // The same through the given replacer.
  bool write(const std::string& path, const FileReplacer& replacer);
  // The same without the file: `text` is what read would find in a file,
  // and write_text gives what write puts in one.
  void read_text(std::string_view text);
  std::string write_text() const;

  void set_title(const std::string& text);
  void add_section(const std::string& name);
  bool has_section(const std::string& name) const;
  // Keys given in order (as a save gives them) go in without a search.
  void set_value(const std::string& section, std::string key, std::string value);
  bool has_value(const std::string& section, const std::string& key) const;
  // One space when the section or key is missing.
  std::string get_value(const std::string& section, const std::string& key) const;
  // atoi's reading of the value (text_to_int); 0 when missing or out of
  // range.
  int get_int_value(const std::string& section, const std::string& key) const;
  // atof of the value; 0 when missing. See text_to_float.
  float get_float_value(const std::string& section, const std::string& key) const;
  void set_default_int_value(const std::string& section, const std::string& key, int value);
  void get_sections(std::vector<std::string>& out) const;
  // Creates the section when missing.
  void get_keys(const std::string& section, std::vector<std::string>& out);
  // Calls f(section, key, value) for every value, sections and keys in the
  // order get_sections and get_keys give them, without copying the table.
  template <typename F>
  void for_each_value(F&& f) const {
    for (const auto& [section, keys] : sections) {
      for (const auto& [key, value] : keys) f(section, key, value);
    }
  }

  // Removes leading, then trailing space characters (only ' ').
  static void trim(std::string& text);
  // atof of the text, rounded to the nearest float: written-out limits such
  // as 3.4028235e38 give FLT_MAX; only magnitudes from 2^128 - 2^103 on (half
  // a step past FLT_MAX) give infinities.
  static float text_to_float(const std::string& text);
  // atoi's reading of a text (white space, a sign, the digits that follow; 0
  // without digits), defined for every text: false, `out` untouched, when
  // the number is out of int's range.
  static bool text_to_int(const char* text, int& out);

 private:
  // std::string orders byte by byte as unsigned characters, a prefix first.
  using Keys = std::map<std::string, std::string>;
  // The section set_value filled last: a save gives each section's keys in
  // a run, so most calls skip the search. Map entries never move.
  Keys& keys_of(const std::string& section);

  // Forgotten when the handler is copied or moved: it points into one
  // table.
  struct LastSection {
    LastSection() = default;
    LastSection(const LastSection&) {}
    LastSection& operator=(const LastSection&) {
      name = nullptr;
      keys = nullptr;
      return *this;
    }
    const std::string* name = nullptr;
    Keys* keys = nullptr;
  };

  std::map<std::string, Keys> sections;
  std::string title;
  LastSection last;
};
