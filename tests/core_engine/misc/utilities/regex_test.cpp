/*
 * Checks a wrapper for basic regular expressions: what it matches, which patterns it refuses and
 * its use from several threads. The pattern is given to the constructor, and get_status is 0 if it
 * was accepted. For a refused pattern, match is expected to return false whatever the text.
 */
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/utilities/regex.h"

TEST(Regex, BasicSyntaxCases) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  // C++ halves the backslashes, so "a\\\\1" reaches the engine as a\\1 and matches the text a\1.
  // Groups need a backslash before each parenthesis.
  const std::vector<Case> cases = {
      {"^ab*c$", "abbbc", true},
      {"^ab*c$", "ac", true},
      {"^ab*c$", "abd", false},
      {"a+", "a+", true},  // plus is an ordinary character
      {"a+", "aa", false},
      {"a?", "a?", true},
      {"x|y", "x|y", true},
      {"x|y", "x", false},
      {"\\(ab\\)*c", "ababc", true},
      {"^[A-Za-z][a-z]*$", "Thorin", true},
      {"^[A-Za-z][a-z]*$", "Thor1n", false},
      {"b", "abc", true},  // searches the whole text
      {"", "anything", true},
      {"a\\\\1", "a\\1", true},  // an escaped backslash, then a plain 1
      {"\\(a\\)1", "a1", true},
      {"\\(a\\)", "a", true},
  };
  for (const auto& c : cases) {
    regex r(c.pattern);
    EXPECT_EQ(r.get_status(), 0) << c.pattern;
    EXPECT_EQ(r.match(c.text), c.match) << c.pattern << " ~ " << c.text;
  }
}

TEST(Regex, BadPatternMatchesNothing) {
  for (const char* p : {"\\(ab", "[abc", "a\\{2"}) {
    regex r(p);
    EXPECT_NE(r.get_status(), 0) << p;
    EXPECT_FALSE(r.match("ab"));
    EXPECT_FALSE(r.match(""));
  }
  regex ok("a");
  // A null text is no match, even for a valid pattern.
  EXPECT_FALSE(ok.match(nullptr));
}

// The engine would match each of these, or never come back from the first
// two and the "***:" one.
TEST(Regex, BackReferencesAndSyntaxSwitchAreRefused) {
  // Backslashes have to be read in pairs: in a\\1, accepted above, the 1 is a plain digit, while
  // in \(\\\)\1 the escaped backslash is followed by a real group end and a real back reference.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"\\(\\)*\\1", "a"},       {"\\(a*\\)*\\1", "a"},
      {"\\(a\\)\\1", "aa"},      {"\\(a\\)\\(b\\)\\2", "abb"},
      {"\\(\\\\\\)\\1", "\\\\"},  // an escaped backslash in the group
      {"***:()*\\1", "a"},       {"***=a", "a"},
  };
  for (const auto& [pattern, text] : cases) {
    regex r(pattern);
    EXPECT_NE(r.get_status(), 0) << pattern;
    EXPECT_FALSE(r.match(text)) << pattern;
  }
}

TEST(Regex, UsableFromSeveralThreads) {
  std::vector<std::thread> threads;
  // Sized before the threads start, so that each thread can write its own element without a lock.
  std::vector<int> matches(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &matches] {
      regex r("^n[0-9]*$");
      for (int i = 0; i < 200; ++i) matches[t] += r.match(("n" + std::to_string(i)).c_str());
    });
  }
  for (auto& th : threads) th.join();
  for (int m : matches) EXPECT_EQ(m, 200);
}
