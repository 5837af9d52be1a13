/*
 * Checks the exact bytes the logger prints on a real terminal: colours, headers, wrapping and the
 * cases where it stays silent. Each test hands a function to run_on_terminal(), which runs it with
 * a new Logger in a child process attached to a pseudo-terminal and collects the output. Size,
 * terminal type and user name are fixed there, so the expected strings can be written out in full.
 */
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core_engine/misc/logging/logger.h"
#include "logger_test_support.h"

namespace {

const std::string kBlue = "\033[01;34m";
const std::string kGreen = "\033[0;32m";
const std::string kYellow = "\033[01;33m";
const std::string kReset = "\033[0m";

// Runs `body` with a fresh logger in a child process whose standard output is
// a new pseudo-terminal of 80 columns (TERM=xterm, USER=tester, no output
// processing) and returns the bytes that reached the terminal.
std::string run_on_terminal(const std::function<void(Logger&)>& body) {
  // Text still buffered at the fork would be copied into the child and show up in the captured
  // output.
  std::fflush(stdout);
  std::fflush(stderr);
  struct winsize size {};
  size.ws_row = 24;
  size.ws_col = 80;
  int master = -1;
  // The child gets the new terminal as its standard streams and as its controlling terminal, with
  // its own group in the foreground.
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) {
    ADD_FAILURE() << "forkpty failed";
    return {};
  }
  if (pid == 0) {
    struct termios mode {};
    tcgetattr(STDOUT_FILENO, &mode);
    // With output processing on, the terminal would turn each "\n" into "\r\n" and the expected
    // strings would not match.
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tcsetattr(STDOUT_FILENO, TCSANOW, &mode);
    setenv("TERM", "xterm", 1);
    setenv("USER", "tester", 1);
    // These variables can override the window size, so they are removed to let the 80 columns
    // count.
    unsetenv("COLUMNS");
    unsetenv("LINES");
    {
      // The inner scope matters: _exit() below runs no destructors and flushes no streams, so the
      // logger has to end here and stdout is flushed by hand.
      Logger logger;
      logger.set_output_to_file(false);
      body(logger);
    }
    std::fflush(stdout);
    _exit(0);
  }
  std::string out;
  char chunk[4096];
  for (;;) {
    // Reading to the end comes before waitpid(), since a child with much output would block on a
    // full terminal buffer and never exit.
    ssize_t got = read(master, chunk, sizeof(chunk));
    if (got > 0) {
      out.append(chunk, static_cast<size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the child's side is closed
    }
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return out;
}

std::string escaped(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    if (c == '\033') {
      out += "\\e";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

TEST(LoggerConsole, WrappedLayoutOnAnEightyColumnTerminal) {
  // Twelve words of six characters. The header "(tester)[Mod][file(7)] " takes 23 columns and
  // eight words with their spaces take 56, which makes 79; a ninth would not fit. Later rows are
  // indented by 24, one more than the header.
  const std::string words =
      "word01 word02 word03 word04 word05 word06 word07 word08 word09 word10 word11 word12";
  const std::string red_word = std::string(log_color_codes[13]) + "red" + log_color_codes[0];
  struct Case {
    const char* name;
    std::function<void(Logger&)> body;
    std::string expected;
  } cases[] = {
      {"hundred characters, ten-character header",
       [](Logger& l) {
         // After the ten-column header 69 characters fit, filling 79 of 80 columns. The other 31
         // follow an indent of 11.
         l.log(std::string(100, 'x').c_str(), "", "Test", Logger::WARNING, "dir/a.cpp", 1234);
       },
       kBlue + "[a(1234)] " + kYellow + std::string(69, 'x') + "\n" + std::string(11, ' ') +
           std::string(31, 'x') + "\n" + kReset},
      {"words wrap after a space, context and module shown",
       [&](Logger& l) {
         l.log(words.c_str(), "tester", "Mod", Logger::WARNING, "x/y/file.cpp", 7);
       },
       kGreen + "(tester)" + kBlue + "[Mod]" + kBlue + "[file(7)] " + kYellow +
           "word01 word02 word03 word04 word05 word06 word07 word08 \n" + std::string(24, ' ') +
           "word09 word10 word11 word12\n" + kReset},
      {"lone escapes count for nothing in the row's width",
       [&](Logger& l) {
         l.log(("\033\033" + words).c_str(), "tester", "Mod", Logger::WARNING, "x/y/file.cpp", 7);
       },
       kGreen + "(tester)" + kBlue + "[Mod]" + kBlue + "[file(7)] " + kYellow +
           "\033\033word01 word02 word03 word04 word05 word06 word07 word08 \n" +
           std::string(24, ' ') + "word09 word10 word11 word12\n" + kReset},
      {"escapes pass through, trailing feeds and returns go",
       [&](Logger& l) {
         l.log((red_word + " tail\r\n\n").c_str(), "", "Net", Logger::INFO, "", 0);
       },
       kBlue + "[Net]" + kReset + red_word + " tail\n" + kReset},
      {"inner line feed starts an indented line",
       [](Logger& l) { l.log("first\nsecond", "", "Test", Logger::ERROR_MINOR, "a.cpp", 1234); },
       kBlue + "[a(1234)] " + "\033[0;31m" + "first\n" + std::string(11, ' ') + "second\n" +
           kReset},
      {"nothing for empty, leading feed, too high a level, screen off or another user",
       [](Logger& l) {
         l.log("", "", "Test", Logger::INFO, "a.cpp", 1);
         l.log("\nhidden", "", "Test", Logger::INFO, "a.cpp", 1);
         l.log("hidden", "", "Test", Logger::ERROR_CRASH, "a.cpp", 1);
         l.log("hidden", "someone", "Test", Logger::INFO, "a.cpp", 1);
         l.set_output_to_screen(false);
         l.log("hidden", "", "Test", Logger::INFO, "a.cpp", 1);
         l.set_output_to_screen(true);
         // ERROR_CRASH lies above the default threshold and was dropped earlier. Raising the
         // threshold lets it print, which also shows that the screen was switched on again.
         l.console_threshold = Logger::ERROR_CRASH;
         l.log("crash", "", "", Logger::ERROR_CRASH, "", 0);
       },
       "\033[01;31mcrash\n" + kReset},
  };
  for (const Case& c : cases) {
    std::string out = run_on_terminal(c.body);
    EXPECT_EQ(out, c.expected) << c.name << "\n got: " << escaped(out)
                               << "\nwant: " << escaped(c.expected);
  }
}

TEST(LoggerConsole, InfoHeaderShowsHourAndMinute) {
  std::string out = run_on_terminal(
      [](Logger& l) { l.log("hello", "", "Logger", Logger::INFO, "core/foo.cpp", 9); });
  // The clock time changes from run to run, so it is compared by shape only.
  EXPECT_TRUE(logger_test::has_shape(out, kBlue + "[##:##] " + kReset + "hello\n" + kReset))
      << escaped(out);
}

TEST(LoggerConsole, LongMessageShowsItsFirst3840Characters) {
  std::string out = run_on_terminal([](Logger& l) {
    l.log(std::string(5000, 'x').c_str(), "", "", Logger::WARNING, "a.cpp", 1);
  });
  // The header "[a(1)] " contains no x, so the count covers the message alone.
  EXPECT_EQ(std::count(out.begin(), out.end(), 'x'), 3840);
  // Every printed row fits the 80 columns (continuation rows fill them).
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    std::string row = out.substr(start, end - start);
    size_t visible = row.size();
    for (const char* code : {"\033[01;34m", "\033[01;33m", "\033[0m"}) {
      for (size_t at = row.find(code); at != std::string::npos; at = row.find(code, at + 1)) {
        // Colour codes occupy bytes but no columns, so they are taken off before the row is
        // measured.
        visible -= std::string(code).size();
      }
    }
    EXPECT_LE(visible, 80u) << escaped(row);
    start = end + 1;
  }
}

TEST(LoggerConsole, BackgroundProcessPrintsNothing) {
  std::string out = run_on_terminal([](Logger&) {
    pid_t child = fork();
    if (child == 0) {
      // In a group of its own the process is no longer in the terminal's foreground, which is what
      // silences the logger.
      setpgid(0, 0);  // leave the terminal's foreground group
      Logger::instance->log("hidden", "", "Test", Logger::ERROR_SEVERE, "a.cpp", 1);
      // Written past the logger, this line proves that the process could still reach the terminal.
      std::fputs("background\n", stdout);
      std::fflush(stdout);
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
  });
  EXPECT_EQ(out, "background\n");
}
