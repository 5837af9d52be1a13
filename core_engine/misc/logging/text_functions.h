#pragma once

#include <string>
#include <vector>

// Byte-string helpers (no character-set awareness).
std::string trim(const std::string& s);
std::string trim_left(const std::string& s, char c);
std::string trim_right(const std::string& s, char c);
std::string replace_char(const std::string& s, char from, char to);
// Splits at every delimiter character and at spaces; empty pieces are dropped.
bool split_string(const std::string& text, std::vector<std::string>& pieces,
                  const std::string& delimiters);
std::string get_file_extension(const std::string& path);
std::string get_file_name(const std::string& path);
std::string get_file_base_name(const std::string& path);
std::string get_display_name(const std::string& path);
std::string normalize_path(const std::string& path);

// Digits grouped by three with this separator.
inline constexpr char kNumberGroupSeparator = ',';
std::string format_number(double value);

std::string escape_bytes(const std::string& bytes);
void unescape_bytes(const std::string& text, std::vector<unsigned char>& bytes);
