/*
 * Checks the text helpers against tables of inputs and expected results: trimming, splitting, path
 * parts, number formatting and octal byte escapes. Each test walks its own table with EXPECT
 * checks, so one failing row does not hide the rows after it. No state is shared and the tests can
 * run in any order. The last test also feeds the output of escape_bytes back through
 * unescape_bytes.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/logging/text_functions.h"

TEST(TextFunctions, TrimAndReplace) {
  struct Case {
    std::string in, out;
  };
  // Without a character argument, trim removes spaces, tabs, carriage returns and newlines at both
  // ends and leaves inner spaces alone; text made only of these becomes empty.
  for (const Case& c :
       {Case{"  a b \t\r\n", "a b"}, Case{" \t\r\n ", ""}, Case{"", ""}, Case{"x", "x"}}) {
    EXPECT_EQ(trim(c.in), c.out) << c.in;
  }
  EXPECT_EQ(trim_left("xxabcxx", 'x'), "abcxx");
  EXPECT_EQ(trim_right("xxabcxx", 'x'), "xxabc");
  EXPECT_EQ(trim_left("xxx", 'x'), "");
  EXPECT_EQ(trim_right("", 'x'), "");
  EXPECT_EQ(replace_char("a_b_c", '_', ' '), "a b c");
}

TEST(TextFunctions, SplitString) {
  struct Case {
    std::string text, delims;
    std::vector<std::string> pieces;
  };
  // Spaces separate pieces whatever the delimiters are, even when none are given, and empty pieces
  // are dropped: ";x;" gives just "x".
  const std::vector<Case> cases = {
      {"a;;b c", ";", {"a", "b", "c"}},
      {"a;;b c", ";;", {"a", "b", "c"}},
      {"  ", ";", {}},
      {"", ";", {}},
      {";x;", ";", {"x"}},
      {"set  vg_width 800", "", {"set", "vg_width", "800"}},
  };
  for (const auto& c : cases) {
    // The old entry must be gone afterwards, which shows that split_string replaces the contents
    // of the vector instead of appending.
    std::vector<std::string> out = {"stale"};
    EXPECT_TRUE(split_string(c.text, out, c.delims));
    EXPECT_EQ(out, c.pieces) << c.text;
  }
}

TEST(TextFunctions, PathParts) {
  struct Case {
    std::string path, ext, name, base, display, normal;
  };
  // The display name is the base name with underscores turned to spaces and the first letter
  // raised. A leading dot does not start an extension for the base name, so ".profile" stays
  // whole.
  const std::vector<Case> cases = {
      {"Data/Model.DAE", "dae", "Model.DAE", "Model", "Model", "data/model.dae"},
      {"archive", "", "archive", "archive", "Archive", "archive"},
      {"dir.v2/file", "v2/file", "file", "file", "File", "dir.v2/file"},
      {"a\\b/c.txt", "txt", "c.txt", "c", "C", "a/b/c.txt"},
      {"ui/main_menu.xml", "xml", "main_menu.xml", "main_menu", "Main menu", "ui/main_menu.xml"},
      {"home/.profile", "profile", ".profile", ".profile", ".profile", "home/.profile"},
      {"x/a.b.c", "c", "a.b.c", "a.b", "A.b", "x/a.b.c"},
      {"", "", "", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(get_file_extension(c.path), c.ext) << c.path;
    EXPECT_EQ(get_file_name(c.path), c.name) << c.path;
    EXPECT_EQ(get_file_base_name(c.path), c.base) << c.path;
    EXPECT_EQ(get_display_name(c.path), c.display) << c.path;
    EXPECT_EQ(normalize_path(c.path), c.normal) << c.path;
  }
}

TEST(TextFunctions, FormatNumber) {
  struct Case {
    double value;
    std::string text;
  };
  // Whole values print without decimals, others with two. The value 1e20 is beyond 64-bit
  // integers, so its digits can't come from such a conversion.
  const std::vector<Case> cases = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {1234567.5, "1,234,567.50"},
      {-1234, "-1,234"},
      {1000001, "1,000,001"},
      {0.25, "0.25"},
      {-0.5, "-0.50"},
      {1.999, "2.00"},  // the rounded fraction carries into the integer part
      {999.996, "1,000.00"},
      {1e20, "100,000,000,000,000,000,000"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_number(c.value), c.text) << c.value;
}

TEST(TextFunctions, EscapeBytes) {
  struct Case {
    std::string bytes, text;
  };
  // Octal escapes have three digits: 200 is 3*64 + 1*8 + 0, hence 310. The NUL row needs the count
  // constructor, because a string literal would end at the NUL.
  const std::vector<Case> cases = {
      {std::string(1, '\n'), "\\012"},
      {std::string(1, static_cast<char>(200)), "\\310"},
      {std::string(1, static_cast<char>(127)), "\\177"},
      {std::string(1, '\0'), "\\000"},
      {"a'b", "a''b"},
      {"\\", "\\\\\\\\"},
      {"plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_bytes(c.bytes), c.text);
}

TEST(TextFunctions, UnescapeBytes) {
  struct Case {
    std::string text;
    std::vector<unsigned char> bytes;
  };
  const std::vector<Case> cases = {
      {"\\012", {10}},
      {"\\310", {200}},
      {"\\'", {'\''}},
      {"\\\\", {'\\'}},
      {"a\\777", {'a', 0xFF}},  // 511 modulo 256
      // Never read past the end: incomplete escapes keep the backslash.
      {"\\", {'\\'}},
      {"x\\12", {'x', '\\', '1', '2'}},
      {"\\9ab", {'\\', '9', 'a', 'b'}},
  };
  for (const auto& c : cases) {
    std::vector<unsigned char> out;
    unescape_bytes(c.text, out);
    EXPECT_EQ(out, c.bytes) << c.text;
  }
  // Round trip of every byte except the backslash, whose escape is doubled
  // for embedding in a quoted literal.
  std::string all;
  // The counter is an int because an unsigned char would wrap before 256 and loop forever. The
  // quote is left out too, since escape_bytes doubles it.
  for (int b = 0; b < 256; ++b)
    if (b != '\\' && b != '\'') all += static_cast<char>(b);
  std::vector<unsigned char> back;
  unescape_bytes(escape_bytes(all), back);
  EXPECT_EQ(std::string(back.begin(), back.end()), all);
}
