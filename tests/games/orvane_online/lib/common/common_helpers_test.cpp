// The game's shared helpers: bits, number formatting, chance rolls and the
// character-name rules, with and without a pattern.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "games/orvane_online/lib/common/common_helpers.h"

namespace {

// Checks the helpers with tables of inputs and expected results, one test for each group of rules.
// The name tests belong together: without a pattern the built-in rules on length, spaces and
// capitals decide, with a pattern only the pattern does, and a corrected name is passed back to
// the validity check to show that the two agree on capitals.
TEST(CommonHelpers, BitsCountModuloThirtyTwo) {
  struct Case {
    const char* what;
    int32_t got;
    int32_t want;
  };
  // The bit number wraps at 32: 34 means bit 2, so get_bit(4, 34) is 4, and -1 means bit 31.
  // get_bit returns the masked value, not 0 or 1, so bit 31 comes back as INT32_MIN.
  for (const Case& c : std::vector<Case>{
           {"get_bit (6, 1)", get_bit(6, 1), 2},
           {"get_bit (6, 0)", get_bit(6, 0), 0},
           {"get_bit (-1, 31)", get_bit(-1, 31), INT32_MIN},
           {"get_bit (4, 34)", get_bit(4, 34), 4},
           {"set_bit_off (7, 0)", set_bit_off(7, 0), 6},
           {"set_bit_off (-1, 31)", set_bit_off(-1, 31), INT32_MAX},
           {"set_bit_on (0, 33)", set_bit_on(0, 33), 2},
           {"set_bit_on (0, 31)", set_bit_on(0, 31), INT32_MIN},
           {"set_bit_on (0, -1)", set_bit_on(0, -1), INT32_MIN},
       }) {
    EXPECT_EQ(c.got, c.want) << c.what;
  }
}

TEST(CommonHelpers, NumbersFormatWithTheirDecimals) {
  struct Case {
    double value;
    // A double, whose fraction is dropped: 2.9 gives two decimals. 1e300 doesn't fit an integer,
    // so it has to be limited before it is converted.
    double decimals;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {3.14159, 2, "3.14"},
           {3.14159, 2.9, "3.14"},
           {3.14159, 0, "3"},
           {0.26, 1, "0.3"},
           {-1.5, 1, "-1.5"},
           // Below 0 is 0, past 17 is 17.
           {3.14159, -2, "3"},
           {1.0, 40, "1.00000000000000000"},
           {1.0, 1e300, "1.00000000000000000"},
       }) {
    EXPECT_EQ(double_to_str(c.value, c.decimals), c.want) << c.value << " " << c.decimals;
  }
  // At most 63 characters.
  EXPECT_EQ(double_to_str(1e300, 17).size(), 63u);
  EXPECT_DOUBLE_EQ(to_degrees(3.14159265358979323846), 180.0);
  EXPECT_DOUBLE_EQ(to_degrees(-1.5707963267948966), -90.0);
}

TEST(CommonHelpers, ChancesAreInPercent) {
  // A fixed seed makes the draws repeat from run to run, as far as they come from std::rand.
  std::srand(19);
  int wins = 0;
  for (int i = 0; i < 10000; ++i) {
    EXPECT_FALSE(random_chance(0));
    EXPECT_FALSE(random_chance(-5));
    // Stops at the first loss, so that a broken roll doesn't report thousands of failures.
    if (!random_chance(100)) {
      ADD_FAILURE() << "a chance of 100 lost at draw " << i;
      break;
    }
    wins += random_chance(50);
  }
  // About 5000 wins are expected with a standard deviation of 50, so these limits lie far beyond
  // chance.
  EXPECT_GT(wins, 4000);
  EXPECT_LT(wins, 6000);
}

TEST(CommonHelpers, NamesFollowTheRulesWithoutAPattern) {
  struct Case {
    std::string name;
    bool valid;
  };
  // A name has 2 to 20 bytes. A capital may start a word, also after a space, an apostrophe or a
  // hyphen, but not stand inside one. A trailing space and a double space are refused, a leading
  // space is not.
  for (const Case& c : std::vector<Case>{
           {"Jo", true},
           {"J", false},
           {"", false},
           {std::string(20, 'a'), true},
           {std::string(21, 'a'), false},
           {"JoHn", false},
           {"Jo Hn", true},
           {"O'Neil", true},
           {"Jean-Luc", true},
           {"jOHN", false},
           {"Jo ", false},
           {"Jo  Hn", false},
           {" Jo", true},
           {"Jo2 x.y", true},
           // Bytes above 127 are never uppercase.
           {"J\xc3\x89lo", true},
       }) {
    EXPECT_EQ(is_valid_character_name(c.name, ""), c.valid) << '"' << c.name << '"';
  }
}

TEST(CommonHelpers, NamesFollowOnlyThePatternWhenThereIsOne) {
  // In basic syntax "one or more" is written by repeating the set before the star.
  const std::string pattern = "^[a-z][a-z]*$";
  struct Case {
    std::string name;
    bool valid;
  };
  // "j" and the 30 letters would fail the built-in length rule, and "Jo" would pass the built-in
  // rules, so each shows that the pattern alone decides.
  for (const Case& c : std::vector<Case>{
           {"j", true},
           {"john", true},
           {std::string(30, 'x'), true},
           {"Jo", false},
           {"jo hn", false},
       }) {
    EXPECT_EQ(is_valid_character_name(c.name, pattern), c.valid) << '"' << c.name << '"';
  }
  // Basic syntax: "+" is a plain character.
  EXPECT_TRUE(is_valid_character_name("a+", "^a+$"));
  EXPECT_FALSE(is_valid_character_name("aa", "^a+$"));
  // A pattern the core refuses matches nothing.
  EXPECT_FALSE(is_valid_character_name("aa", "\\(a\\)\\1"));
  // "Jo" is valid by the built-in rules, so this also shows that a refused pattern doesn't fall
  // back to them.
  EXPECT_FALSE(is_valid_character_name("Jo", "[a"));
}

TEST(CommonHelpers, CorrectedNamesLowercaseTheMiddleOfWords) {
  struct Case {
    std::string name;
    std::string want;
  };
  // Letters are only ever lowered: "jOHN" becomes "john", not "John". Spaces stay as they are, and
  // a letter after a byte above 127 counts as inside the word, so the last Y is lowered.
  for (const Case& c : std::vector<Case>{
           {"jOHN o'NEIL", "john o'Neil"},
           {"JOHN", "John"},
           {"jean-LUC", "jean-Luc"},
           {"A", "A"},
           {"", ""},
           {"ab  CD ", "ab  Cd "},
           {"X\xc3\x89Y", "X\xc3\x89y"},
       }) {
    const std::string corrected = corrected_character_name(c.name);
    EXPECT_EQ(corrected, c.want) << '"' << c.name << '"';
    // Always passes the uppercase rule afterwards.
    if (corrected.size() >= 2 && corrected.back() != ' ' &&
        corrected.find("  ") == std::string::npos && corrected.size() <= 20) {
      // Length and spaces are not corrected, so names that break those rules are left out by the
      // condition above. Its size test comes first because back() needs a string that isn't empty.
      EXPECT_TRUE(is_valid_character_name(corrected, "")) << corrected;
    }
  }
}

}  // namespace
