/*
 * Checks how text written to a LogStream or a LogStreamBuf is cut into log calls. Characters
 * collect in a buffer of fixed capacity and go to the current Logger at a line feed, when space
 * runs out, or when the stream is destroyed. The test logger records the calls, and their line
 * numbers tell which path handed the text over.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/logging/log_stream.h"
#include "core_engine/misc/logging/log_stream_buf.h"
#include "core_engine/misc/logging/logger.h"
#include "logger_test_support.h"

using namespace logger_test;

namespace {

// One write: the text (in one piece, or character by character), then a
// flush when `sync` is set.
struct Write {
  std::string text;
  bool sync;
  // Goes through put() one character at a time instead of handing the stream a whole block.
  bool by_char = false;
};

using Logged = std::vector<std::pair<std::string, int>>;

}  // namespace

TEST_F(LoggerFixture, LogStreamBufCutsLines) {
  struct Case {
    const char* name;
    int capacity;
    std::vector<Write> writes;
    Logged logged;  // message and source line, in order
  } cases[] = {
      {"a line feed ends the line", 8, {{"ab\n", true}}, {{"ab\n", 72}}},
      {"no line feed, no log until the stream dies", 16, {{"abc", true}}, {{"abc", 72}}},
      {"pieces join up to the capacity", 8, {{"abc", true}, {"defgh", true}}, {{"abcdefgh", 72}}},
      {"a line that cannot take the next piece goes first",
       8,
       {{"ab", true}, {"cdefghi", true}},
       {{"ab", 60}, {"cdefghi", 72}}},
      {"a line that could not take its own piece again goes at once",
       8,
       {{"abcde", true}, {"fghij", true}},
       {{"abcde", 72}, {"fghij", 72}}},
      {"a full buffer hands over before the next character",
       8,
       {{"0123456789abcdef\n", true}},
       {{"01234567", 72}, {"89abcdef", 72}, {"\n", 72}}},
      {"single characters",
       4,
       {{"abcde", false, true}, {"\n", true, true}},
       {{"abcd", 72}, {"e\n", 72}}},
      {"capacity 0 drops everything", 0, {{"lost\n", true}}, {}},
  };
  TestLogger& log = make_logger();
  log.recording = true;
  for (const Case& c : cases) {
    log.calls.clear();
    {
      // The inner scope destroys the stream before the calls are compared, because unfinished text
      // is logged only then.
      LogStream stream(c.capacity);
      for (const Write& w : c.writes) {
        if (w.by_char) {
          for (char ch : w.text) stream.put(ch);
        } else {
          stream << w.text;
        }
        if (w.sync) stream.flush();
      }
    }
    Logged got;
    for (const LogCall& call : log.calls) {
      EXPECT_EQ(call.level, Logger::INFO);
      EXPECT_EQ(call.source, "core_engine/misc/logger");
      EXPECT_EQ(call.module, "");
      got.emplace_back(call.message, call.line);
    }
    EXPECT_EQ(got, c.logged) << c.name;
  }
}

TEST_F(LoggerFixture, LogStreamBufLogsAtItsLevelAndCapturesAStream) {
  TestLogger& log = make_logger();
  log.recording = true;
  {
    LogStreamBuf buffer(32, Logger::ERROR_MINOR);
    std::ostream out(&buffer);
    out << "minor\n" << std::flush;
  }
  std::ostringstream text;
  // ostringstream has its own rdbuf() that returns its string buffer regardless of replacement, so
  // the swap is visible only through the base class.
  std::ostream& target = text;
  std::streambuf* original = target.rdbuf();
  {
    LogStream capture(64, &target);
    EXPECT_EQ(target.rdbuf(), capture.get_buffer());
    target << "captured\n" << std::flush;
  }
  // Destroying the capture puts the old buffer back. "captured" never reached `text`, which
  // therefore holds just "direct".
  EXPECT_EQ(target.rdbuf(), original);
  target << "direct";
  EXPECT_EQ(text.str(), "direct");
  ASSERT_EQ(log.calls.size(), 2u);
  EXPECT_EQ(log.calls[0].message, "minor\n");
  EXPECT_EQ(log.calls[0].level, Logger::ERROR_MINOR);
  EXPECT_EQ(log.calls[1].message, "captured\n");
}

TEST(LogStreamBufWithoutLogger, WritesAreDroppedQuietly) {
  // Holds only if earlier tests destroyed their logger.
  ASSERT_EQ(Logger::instance, nullptr);
  LogStream stream(16);
  stream << "nobody listens\n" << std::flush;
  SUCCEED();
}
