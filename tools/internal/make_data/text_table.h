#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The game's texts as a table in a text file: tab-separated columns, one
// text per row. The first row that is neither empty nor a comment ("#" at
// its start) names the columns: "category", "key", then one language code
// per column ("eng", "spa"). Each further row gives a category, a key and
// the key's text in each language; an empty cell leaves that language
// without the text. A line ending in "\r" is read without it.
class TextTable {
 public:
  // What a table may hold: it is built into resources in memory.
  static constexpr size_t kMaxLanguages = 16;
  static constexpr size_t kMaxCellSize = 4096;
  static constexpr size_t kMaxRows = 100000;

  struct Row {
    std::string category;
    std::string key;
    // One per language, in the header's order.
    std::vector<std::string> texts;
  };

  // Replaces the table with what `text` holds; false, with `error` naming
  // the line, on a malformed header or row: a language code that is empty
  // or holds "_" (the resource description's separator), an empty category
  // or key, a category and key given twice, more cells than the header has,
  // or a limit passed. The table is empty after a failure.
  bool parse(std::string_view text, std::string& error);

  const std::vector<std::string>& languages() const { return languages_; }
  const std::vector<Row>& rows() const { return rows_; }
  // The categories in the order of their first row.
  std::vector<std::string> categories() const;

 private:
  std::vector<std::string> languages_;
  std::vector<Row> rows_;
};
