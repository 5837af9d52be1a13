/*
 * Runs a tab-separated text table through the parser, once well formed and once for each way of
 * breaking it. The good table is read back through its accessors. A broken one must fail with an
 * error that starts with the line number, and must leave no languages or rows behind.
 */
#include "tools/internal/make_data/text_table.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(TextTable, ReadsLanguagesRowsAndCategories) {
  TextTable table;
  std::string error;
  // CRLF and LF endings, comments and an empty line are mixed on purpose. "menu" returns after
  // "login", so the categories must come out once each, in order of first appearance.
  ASSERT_TRUE(table.parse(
      "# comment\r\n\ncategory\tkey\teng\tspa\r\nmenu\tplay\tPlay\tJugar\r\nlogin\tfailed\tFailed\n"
      "menu\tquit\t\tSalir\n# tail\n",
      error))
      << error;
  EXPECT_EQ(table.languages(), (std::vector<std::string>{"eng", "spa"}));
  ASSERT_EQ(table.rows().size(), 3u);
  EXPECT_EQ(table.rows()[0].texts, (std::vector<std::string>{"Play", "Jugar"}));
  // A short row leaves the later languages empty.
  EXPECT_EQ(table.rows()[1].texts, (std::vector<std::string>{"Failed", ""}));
  EXPECT_EQ(table.rows()[2].texts, (std::vector<std::string>{"", "Salir"}));
  EXPECT_EQ(table.categories(), (std::vector<std::string>{"menu", "login"}));
}

TEST(TextTable, MalformedTablesAreRefusedWithTheirLine) {
  struct Case {
    const char* what;
    std::string text;
    const char* line;
  };
  // The NUL case passes a length of 30, because a plain C string would end at the NUL; those 30
  // bytes stop just after the y.
  const Case cases[] = {
      {"empty", "", "line 0"},
      {"comments only", "# a\n# b\n", "line 2"},
      {"no languages", "category\tkey\n", "line 1"},
      {"wrong header", "cat\tkey\teng\n", "line 1"},
      {"language with _", "category\tkey\ten_gb\n", "line 1"},
      {"empty language", "category\tkey\t\n", "line 1"},
      {"language twice", "category\tkey\teng\teng\n", "line 1"},
      {"too many cells", "category\tkey\teng\nmenu\tplay\tPlay\tJugar\n", "line 2"},
      {"no key", "category\tkey\teng\nmenu\n", "line 2"},
      {"empty category", "category\tkey\teng\n\tplay\tPlay\n", "line 2"},
      {"text twice", "category\tkey\teng\nmenu\tplay\tA\nmenu\tplay\tB\n", "line 3"},
      {"NUL byte", std::string("category\tkey\teng\nmenu\tplay\tP\0y\n", 30), "line 2"},
      {"long cell", "category\tkey\teng\nmenu\tplay\t" + std::string(4097, 'x') + "\n", "line 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextTable table;
    std::string error;
    EXPECT_FALSE(table.parse(c.text, error));
    EXPECT_EQ(error.rfind(std::string(c.line) + ":", 0), 0u) << error;
    EXPECT_TRUE(table.languages().empty());
    EXPECT_TRUE(table.rows().empty());
  }
}

}  // namespace
