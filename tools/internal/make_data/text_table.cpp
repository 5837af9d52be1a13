/*
 * Parses the table in one pass over the text, line by line. The first line that counts fills the
 * languages, and each later row is checked against their number, so the header has to come first.
 * The first bad line ends the parse and empties both lists. categories() works from the parsed
 * rows alone.
 */
#include "tools/internal/make_data/text_table.h"

#include <set>
#include <utility>

namespace {
// A line with n tabs gives n + 1 cells, so an empty cell keeps its column: "a\t\tb" gives "a", ""
// and "b".
std::vector<std::string> split_tabs(std::string_view line) {
  std::vector<std::string> cells;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    cells.emplace_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) return cells;
    start = tab + 1;
  }
}
}  // namespace

bool TextTable::parse(std::string_view text, std::string& error) {
  languages_.clear();
  rows_.clear();
  std::set<std::pair<std::string, std::string>> seen;
  bool header = false;
  size_t number = 0;
  size_t at = 0;
  // Captures by reference, so the message carries the line reached at the time of the call.
  const auto fail = [&](const std::string& why) {
    error = "line " + std::to_string(number) + ": " + why;
    languages_.clear();
    rows_.clear();
    return false;
  };
  while (at < text.size()) {
    // A last line without "\n" ends at the text's size; at then passes the size and the loop
    // stops.
    const size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    // Counted before blank and comment lines are skipped, so the number matches the line in the
    // file.
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    std::vector<std::string> cells = split_tabs(line);
    for (const std::string& cell : cells) {
      if (cell.size() > kMaxCellSize) return fail("a cell longer than 4096 bytes");
      if (cell.find('\0') != std::string::npos) return fail("a NUL byte");
    }
    if (!header) {
      if (cells.size() < 3 || cells[0] != "category" || cells[1] != "key")
        return fail("the header must be \"category\", \"key\" and the languages");
      if (cells.size() - 2 > kMaxLanguages) return fail("more than 16 languages");
      for (size_t i = 2; i < cells.size(); ++i) {
        if (cells[i].empty() || cells[i].find('_') != std::string::npos)
          return fail("a language code that is empty or holds \"_\"");
        for (size_t j = 2; j < i; ++j) {
          if (cells[j] == cells[i]) return fail("the language " + cells[i] + " twice");
        }
        languages_.push_back(cells[i]);
      }
      header = true;
      continue;
    }
    if (cells.size() > languages_.size() + 2) return fail("more cells than the header names");
    if (cells.size() < 2 || cells[0].empty() || cells[1].empty())
      return fail("a row without its category or key");
    if (rows_.size() == kMaxRows) return fail("more than 100000 rows");
    // The pair keeps "a b" + "c" apart from "a" + "b c", which a joined string would not.
    if (!seen.emplace(cells[0], cells[1]).second)
      return fail("the text " + cells[0] + " " + cells[1] + " twice");
    Row row;
    row.category = std::move(cells[0]);
    row.key = std::move(cells[1]);
    row.texts.assign(cells.begin() + 2, cells.end());
    // Pads a short row with empty texts, so texts has one entry per language: with three
    // languages, a row of three cells gets two empty ones.
    row.texts.resize(languages_.size());
    rows_.push_back(std::move(row));
  }
  if (!header) return fail("no header");
  return true;
}

std::vector<std::string> TextTable::categories() const {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const Row& row : rows_) {
    if (seen.insert(row.category).second) out.push_back(row.category);
  }
  return out;
}
