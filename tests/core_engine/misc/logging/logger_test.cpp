/*
 * Tests the logger's file side, its console writer, handlers, capture of standard error and the
 * free text helpers. The fixture tests create a TestLogger with make_logger(), point it at a file
 * in a temporary folder, log, and read the files back. There is one Logger::instance at a time, so
 * environment variables are set before the logger is made and logger.reset() ends it where a test
 * needs its files closed. The LoggerText tests at the end call free functions and need no logger.
 */
#include <atomic>
#include <cstring>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/basic_types/managed_object.h"
#include "core_engine/misc/basic_types/ts_managed_object.h"
#include "core_engine/misc/logging/logger.h"
#include "logger_test_support.h"

using namespace logger_test;

namespace {

const std::string kStampShape = "[##/##/#### ##:##:##] ";
// The stamp has 1 + 10 + 1 + 8 + 1 characters plus a space, 22 in total.
constexpr size_t kStampLength = 22;

bool has_stamp(const std::string& line) {
  return has_shape(line.substr(0, kStampLength), kStampShape);
}

// substr() throws if the line is shorter than the stamp, so callers check the number of lines
// first and pass stamped lines.
std::string body_of(const std::string& line) {
  return line.substr(kStampLength);
}

}  // namespace

TEST_F(LoggerFixture, LevelsGoToTheMainOrTheSideFileOnly) {
  TestLogger& log = make_logger();
  log.set_output_filename("log.txt");
  const std::string red = log_color_codes[13];
  const std::string plain = log_color_codes[0];
  // Levels 0 and 1 go to the main file and 2 to 4 to the side file, named "error_" plus the main
  // name. Levels -1 and 5 reach neither, although log() still returns 0.
  for (int level : {-1, 0, 1, 2, 3, 4, 5}) {
    // The colour codes around the text must be gone from the files.
    std::string message = red + "level" + std::to_string(level) + plain;
    EXPECT_EQ(log.log(message.c_str(), "", "Test", level, "src/a.cpp", 1), 0);
  }
  std::vector<std::string> main = read_lines(path("log.txt"));
  std::vector<std::string> side = read_lines(path("error_log.txt"));
  ASSERT_EQ(main.size(), 2u);
  ASSERT_EQ(side.size(), 3u);
  EXPECT_EQ(body_of(main[0]), "[Test][a.cpp(1)] level0");
  EXPECT_EQ(body_of(main[1]), "[Test][a.cpp(1)] level1");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(body_of(side[i]), "[Test][a.cpp(1)] level" + std::to_string(i + 2));
  }
  for (const auto* lines : {&main, &side}) {
    for (const std::string& line : *lines) {
      EXPECT_TRUE(has_stamp(line)) << line;
      EXPECT_EQ(line.find('\033'), std::string::npos) << line;
    }
  }
}

TEST_F(LoggerFixture, FileLineLayout) {
  TestLogger& log = make_logger();
  log.set_output_filename("log.txt");
  const std::string user = log.get_user_name();
  struct Case {
    const char* message;
    std::string context;
    const char* module;
    const char* source;
    const char* expected;
  } cases[] = {
      {"hello", "", "Logger", "core_engine/misc/some_file.cpp",
       "[Logger][some_file.cpp(42)] hello"},
      {"back\\slash", "", "", "c:\\dir\\win.h", "[win.h(42)] back\\slash"},
      {"cr kept\r\n\n", "", "M", "", "[M][(42)] cr kept\r"},
      {"\nleading feed", "", "M", "x/y", "[M][y(42)] "},
      {"", "", "", nullptr, "[(42)] "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(log.log(c.message, c.context.c_str(), c.module, Logger::WARNING, c.source, 42), 0);
  }
  std::string text = read_file(path("log.txt"));
  // "\nleading feed" keeps its feed inside the line.
  std::vector<std::string> lines = read_lines(path("log.txt"));
  // Five messages give six lines, because the fourth contains a line feed. The last message is
  // therefore found at index 5, not 4.
  ASSERT_EQ(lines.size(), 6u) << text;
  EXPECT_EQ(body_of(lines[0]), cases[0].expected);
  EXPECT_EQ(body_of(lines[1]), cases[1].expected);
  EXPECT_EQ(body_of(lines[2]), cases[2].expected);
  EXPECT_EQ(body_of(lines[3]), cases[3].expected);
  EXPECT_EQ(lines[4], "leading feed");
  EXPECT_EQ(body_of(lines[5]), cases[4].expected);
}

TEST_F(LoggerFixture, ContextFilter) {
  setenv("USER", "tester", 1);
  TestLogger& log = make_logger();
  EXPECT_STREQ(log.get_user_name(), "tester");
  log.set_output_filename("log.txt");
  // A context that names another user makes log() return -1 and write nothing, whatever the level;
  // the missing side file below confirms this for the severe message.
  EXPECT_EQ(log.log("for someone else", "other", "M", Logger::INFO, "a.cpp", 1), -1);
  EXPECT_EQ(log.log("severe, someone else", "other", "M", Logger::ERROR_SEVERE, "a.cpp", 1), -1);
  EXPECT_EQ(log.log("for me", "tester", "M", Logger::INFO, "a.cpp", 2), 0);
  // A null context addresses everybody, just as an empty one does.
  EXPECT_EQ(log.log("for all", nullptr, "M", Logger::INFO, "a.cpp", 3), 0);
  std::vector<std::string> lines = read_lines(path("log.txt"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(body_of(lines[0]), "(tester)[M][a.cpp(2)] for me");
  EXPECT_EQ(body_of(lines[1]), "[M][a.cpp(3)] for all");
  EXPECT_FALSE(std::filesystem::exists(path("error_log.txt")));
}

TEST_F(LoggerFixture, UserNameKeepsThirtyOneCharacters) {
  setenv("USER", std::string(40, 'u').c_str(), 1);
  TestLogger& log = make_logger();
  EXPECT_EQ(std::string(log.get_user_name()), std::string(31, 'u'));
}

TEST_F(LoggerFixture, LongMessageIsCutTo2046CharactersInTheFile) {
  TestLogger& log = make_logger();
  log.set_output_filename("log.txt");
  std::string message(5000, 'y');
  log.log(message.c_str(), "", "Module", Logger::INFO, "dir/file.cpp", 7);
  std::string text = read_file(path("log.txt"));
  ASSERT_GT(text.size(), kStampLength);
  std::string line = text.substr(kStampLength);
  // The limit of 2046 covers the header but not the stamp, and the line feed comes on top.
  // "[Module][file.cpp(7)] " takes 22 characters, which leaves 2024 of the message.
  EXPECT_EQ(line.size(), 2047u);
  EXPECT_EQ(line.back(), '\n');
  EXPECT_EQ(line.rfind("[Module][file.cpp(7)] yyy", 0), 0u);
}

TEST_F(LoggerFixture, LogAppendChoosesTruncateOrAppend) {
  struct Case {
    bool hooks;
    std::optional<int> append;
    // Only a configured 0 truncates. No hooks, no value or another number such as 5 keeps the old
    // line.
    bool keeps_old;
  } cases[] = {
      {false, std::nullopt, true}, {true, std::nullopt, true}, {true, 0, false}, {true, 5, true}};
  for (const Case& c : cases) {
    {
      std::ofstream old(path("log.txt"), std::ios::trunc);
      old << "old line\n";
    }
    config_log_append = c.append;
    if (!c.hooks) {
      // Without the registry the folder stays what it was last set to.
      get_log_path();
      set_logger_config_hooks(LoggerConfigHooks{});
    }
    TestLogger& log = make_logger();
    log.set_output_filename("log.txt");
    log.log("new line", "", "", Logger::INFO, "", 0);
    // Destroying the logger closes the file before it is read here and rewritten by the next case.
    logger.reset();
    std::vector<std::string> lines = read_lines(path("log.txt"));
    ASSERT_EQ(lines.size(), c.keeps_old ? 2u : 1u) << c.hooks << " " << c.append.value_or(-1);
    EXPECT_EQ(lines.back().substr(kStampLength), "[(0)] new line");
    // Puts the hooks back, since a case may have replaced them with empty ones.
    install_hooks();
  }
}

TEST_F(LoggerFixture, LogPathFollowsTheRegistryAndKeepsItsLastValue) {
  EXPECT_EQ(get_log_path(), dir.path().string());
  config_log_path = std::string(300, 'p');
  // A longer folder name is cut to 255 characters.
  EXPECT_EQ(get_log_path(), std::string(255, 'p'));
  config_log_path = "/elsewhere";
  EXPECT_EQ(get_log_path(), "/elsewhere");
  // Without hooks there is nothing to ask, so the last folder read remains in force.
  set_logger_config_hooks(LoggerConfigHooks{});
  EXPECT_EQ(get_log_path(), "/elsewhere");
}

TEST_F(LoggerFixture, OutToFile) {
  TestLogger& log = make_logger();
  EXPECT_FALSE(log.out_to_file("no main file\n"));
  // The result is true only for a write to the main file. Both side writes return false, yet both
  // lines are in side.txt.
  EXPECT_FALSE(log.out_to_file("side\n", "side.txt"));
  EXPECT_FALSE(log.out_to_file("again\n", "side.txt"));
  log.set_output_filename("main.txt");
  EXPECT_TRUE(log.out_to_file(std::string(log_color_codes[3]) + "main\n"));
  std::vector<std::string> side = read_lines(path("side.txt"));
  ASSERT_EQ(side.size(), 2u);
  EXPECT_EQ(body_of(side[1]), "again");
  std::vector<std::string> main = read_lines(path("main.txt"));
  ASSERT_EQ(main.size(), 1u);
  EXPECT_EQ(body_of(main[0]), "main");
}

TEST_F(LoggerFixture, FileNamesNeverLeaveTheLogFolder) {
  std::filesystem::create_directories(path("logs"));
  // The log folder is one level below the temporary folder, so a name that climbed out with ".."
  // would create a file where the checks below look for it.
  config_log_path = path("logs");
  TestLogger& log = make_logger();
  log.set_output_filename("../escaped.txt");
  EXPECT_FALSE(log.out_to_file("line\n"));
  log.log("severe", "", "M", Logger::ERROR_SEVERE, "a.cpp", 1);
  // The name begins inside the folder and leaves it only once the ".." parts are resolved.
  EXPECT_FALSE(log.out_to_file("line\n", "a/../../escaped2.txt"));
  EXPECT_FALSE(std::filesystem::exists(path("escaped.txt")));
  EXPECT_FALSE(std::filesystem::exists(path("escaped2.txt")));
  // A plain name in a subfolder is fine.
  std::filesystem::create_directories(path("logs/sub"));
  log.set_output_filename("sub/log.txt");
  EXPECT_TRUE(log.out_to_file("line\n"));
}

TEST_F(LoggerFixture, MainFileThatCannotBeOpenedDropsWrites) {
  TestLogger& log = make_logger();
  log.set_output_filename("missing_folder/log.txt");
  // The missing folder is not created, so the write fails; naming a usable file afterwards is
  // enough to recover.
  EXPECT_FALSE(log.out_to_file("line\n"));
  log.log("dropped", "", "M", Logger::INFO, "a.cpp", 1);
  log.set_output_filename("log.txt");
  EXPECT_TRUE(log.out_to_file("line\n"));
}

TEST_F(LoggerFixture, OutputToFileSwitch) {
  TestLogger& log = make_logger();
  log.set_output_filename("log.txt");
  // The switch covers the side file too, so the ERROR_MINOR message below must not create
  // error_log.txt.
  log.set_output_to_file(false);
  log.log("off", "", "M", Logger::INFO, "a.cpp", 1);
  log.log("off", "", "M", Logger::ERROR_MINOR, "a.cpp", 1);
  log.set_output_to_file(true);
  log.log("on", "", "M", Logger::INFO, "a.cpp", 1);
  std::vector<std::string> lines = read_lines(path("log.txt"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(body_of(lines[0]), "[M][a.cpp(1)] on");
  EXPECT_FALSE(std::filesystem::exists(path("error_log.txt")));
}

TEST_F(LoggerFixture, ReadyFlagAndConstruction) {
  TestLogger& log = make_logger();
  EXPECT_EQ(Logger::instance, &log);
  EXPECT_TRUE(log.is_ready());
  EXPECT_EQ(log.console_threshold, Logger::ERROR_SEVERE);
  log.set_ready(false);
  EXPECT_FALSE(log.is_ready());
  EXPECT_EQ(log.colors.size(), 17u);
  EXPECT_EQ(log.colors[Logger::DEFAULT_COLOR], "\033[0m");
  EXPECT_EQ(log.colors[Logger::LIGHT_BLUE], "\033[01;34m");
  EXPECT_EQ(log.colors[Logger::WHITE], "\033[01;37m");
  // Compares pointers: the accessor must return the shared table itself.
  EXPECT_EQ(Logger::get_color_codes(), log_color_codes);
  // Index 17 lies beyond the 17 entries of `colors`, which are counted from 0 to 16, so the table
  // must have at least one code more than the map.
  EXPECT_STREQ(Logger::get_color_codes()[17], "\033[01;43;31m");
  logger.reset();
  EXPECT_EQ(Logger::instance, nullptr);
}

TEST_F(LoggerFixture, SecondInstanceIsRefusedAndHarmless) {
  TestLogger& first = make_logger();
  first.set_output_filename("log.txt");
  // The first logger already owns the buffer of std::cerr. The refused second one must neither
  // replace it nor restore an older one when it is destroyed.
  std::streambuf* captured = std::cerr.rdbuf();
  // The lambda creates and destroys the second logger at once, so its destructor is tested as well
  // as its constructor.
  std::string printed = capture_stdout([] { TestLogger second; });
  EXPECT_EQ(printed, "ERROR: Logger already initialized.\n");
  EXPECT_EQ(Logger::instance, &first);
  EXPECT_EQ(std::cerr.rdbuf(), captured);
  first.log("still here", "", "M", Logger::INFO, "a.cpp", 1);
  EXPECT_EQ(read_lines(path("log.txt")).size(), 1u);
}

TEST_F(LoggerFixture, UndefinedTerminalIsReportedInTheSideFile) {
  setenv("TERM", "no-such-terminal-orv", 1);
  make_logger();
  // No main file name has been set during construction, so the side file is the bare prefix
  // "error_".
  std::vector<std::string> side = read_lines(path("error_"));
  ASSERT_EQ(side.size(), 1u);
  EXPECT_EQ(body_of(side[0]),
            "[Logger][logger(313)] Terminal type `no-such-terminal-orv' is not defined.");
}

TEST_F(LoggerFixture, OutToScreenColours) {
  TestLogger& log = make_logger();
  std::string printed = capture_stdout([&] {
    log.out_to_screen("red", Logger::RED);
    // An unknown colour prints no code, but looking it up adds an empty entry to the map, as the
    // checks below show.
    log.out_to_screen("none", 99);
  });
  EXPECT_EQ(printed, "\033[0;31mrednone");
  ASSERT_EQ(log.colors.count(99), 1u);
  EXPECT_EQ(log.colors[99], "");
}

TEST_F(LoggerFixture, ConsoleHeaderWithoutTerminal) {
  // The console writer itself, called directly: short texts never wrap.
  setenv("USER", "tester", 1);
  TestLogger& log = make_logger();
  log.set_output_to_screen(true);
  std::string printed = capture_stdout([&] {
    // The console drops the last extension only, so "file.name.cpp" becomes "file.name".
    log.write_to_console("hi", "tester", "Mod", Logger::ERROR_MINOR, "x/y/file.name.cpp", 3);
    // This call and the next print nothing, as their levels lie above the console threshold. Level
    // -2 does print, in the default colour.
    log.write_to_console("quiet", "", "Mod", Logger::ERROR_CRASH, "a.cpp", 3);
    log.write_to_console("odd", "", "Mod", 9, "", 3);
    log.write_to_console("low", "", "", -2, "", 0);
  });
  EXPECT_EQ(printed,
            "\033[0;32m(tester)\033[01;34m[Mod]\033[01;34m[file.name(3)] \033[0;31mhi\n\033[0m"
            "\033[0mlow\n\033[0m");
}

namespace {
// Handlers are plain function pointers and cannot carry state, so they record their calls here.
// Tests clear it before each round.
std::vector<std::string> handler_calls;
int first_handler(const char* message, const char*, const char*, int level, const char*, int) {
  handler_calls.push_back(std::string("first:") + message + ":" + std::to_string(level));
  // A handler that dispatches again is not re-entered.
  Logger::instance->call_handlers("nested", "", "", 0, "", 0);
  return 0;
}
int stopping_handler(const char* message, const char*, const char*, int, const char*, int) {
  handler_calls.push_back(std::string("stop:") + message);
  // A result other than 0 ends the dispatch, and handlers registered later are not called.
  return 1;
}
int last_handler(const char* message, const char*, const char*, int, const char*, int) {
  handler_calls.push_back(std::string("last:") + message);
  // Removes itself while the dispatch is still running, which the handler list has to survive.
  Logger::instance->remove_handler(&last_handler);
  return 0;
}
}  // namespace

TEST_F(LoggerFixture, Handlers) {
  TestLogger& log = make_logger();
  handler_calls.clear();
  log.add_handler(&first_handler);
  log.add_handler(&last_handler);
  // Adding a handler twice has no effect; "first:" is recorded once for the message "one".
  log.add_handler(&first_handler);
  EXPECT_EQ(log.call_handlers("one", "", "", 2, "", 0), 0);
  EXPECT_EQ(handler_calls, (std::vector<std::string>{"first:one:2", "last:one"}));

  handler_calls.clear();
  log.add_handler(&stopping_handler);
  // Needed again because last_handler removed itself in the first round. In this round
  // stopping_handler ends the dispatch before it, so it is still registered for "three".
  log.add_handler(&last_handler);
  log.call_handlers("two", "", "", 0, "", 0);
  EXPECT_EQ(handler_calls, (std::vector<std::string>{"first:two:0", "stop:two"}));

  handler_calls.clear();
  log.remove_handler(&stopping_handler);
  log.remove_handler(&first_handler);
  log.call_handlers("three", "", "", 0, "", 0);
  EXPECT_EQ(handler_calls, (std::vector<std::string>{"last:three"}));
  // Logging itself does not dispatch.
  handler_calls.clear();
  log.add_handler(&stopping_handler);
  log.log("plain", "", "", 0, "", 0);
  EXPECT_TRUE(handler_calls.empty());
}

TEST_F(LoggerFixture, StandardErrorBecomesOneInfoLinePerLine) {
  std::streambuf* original = std::cerr.rdbuf();
  TestLogger& log = make_logger();
  EXPECT_NE(std::cerr.rdbuf(), original);
  log.set_output_filename("log.txt");
  log.recording = true;
  // std::cerr flushes after each output, yet text without a line feed is held back until its line
  // is complete.
  std::cerr << "abc";
  EXPECT_TRUE(log.calls.empty());
  EXPECT_TRUE(read_lines(path("log.txt")).empty());
  std::cerr << "\n";
  ASSERT_EQ(log.calls.size(), 1u);
  EXPECT_EQ(log.calls[0].message, "abc\n");
  EXPECT_EQ(log.calls[0].level, Logger::INFO);
  std::vector<std::string> lines = read_lines(path("log.txt"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(body_of(lines[0]), "[logger(72)] abc");

  // Text pending at destruction is logged before the file closes.
  std::cerr << "last words";
  // Destruction logs the pending text first, closes the file after that, and gives std::cerr its
  // old buffer back.
  logger.reset();
  EXPECT_EQ(std::cerr.rdbuf(), original);
  lines = read_lines(path("log.txt"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(body_of(lines[1]), "[logger(72)] last words");
}

TEST_F(LoggerFixture, StandardErrorFromManyThreadsKeepsLinesWhole) {
  TestLogger& log = make_logger();
  log.recording = true;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each line is built as one string and written with a single <<, because separate insertions
    // from several threads could mix.
    threads.emplace_back([t] {
      for (int i = 0; i < 500; ++i)
        std::cerr << ("t" + std::to_string(t) + "-" + std::to_string(i) + "\n");
    });
  }
  for (auto& th : threads) th.join();
  // A multiset keeps duplicates, so a line logged twice would show up in the counts.
  std::multiset<std::string> seen;
  for (const LogCall& call : log.calls) {
    // One log call may carry several lines, so messages are split before counting.
    std::stringstream lines(call.message);
    for (std::string line; std::getline(lines, line);) seen.insert(line);
  }
  ASSERT_EQ(seen.size(), 2000u);
  for (int t = 0; t < 4; ++t) {
    for (int i = 0; i < 500; ++i) {
      EXPECT_EQ(seen.count("t" + std::to_string(t) + "-" + std::to_string(i)), 1u);
    }
  }
}

TEST_F(LoggerFixture, ManagedObjectWarningsGoThroughTheLogger) {
  struct Plain : IManagedObject {};
  struct Shared : ITSManagedObject {};
  TestLogger& log = make_logger();
  log.set_output_filename("log.txt");
  auto* plain = new Plain;
  // A count left at 3 when the object is deleted triggers the warning that reports 3 references.
  plain->ref_count = 3;
  delete plain;
  auto* shared = new Shared;
  // The count starts at 1, so one add_ref() gives the 2 that the message reports.
  shared->add_ref();
  delete shared;
  std::vector<std::string> lines = read_lines(path("log.txt"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(body_of(lines[0]),
            "[IManagedObject][managed_object(15)] Destroyed resource still has 3 references");
  EXPECT_EQ(
      body_of(lines[1]),
      "[ITSManagedObject][ts_managed_object(24)] Recurso destruido aun tiene referencias : 2");

  logger.reset();
  // With no logger the warning goes to standard output instead, and the log file stays at two
  // lines.
  std::string printed = capture_stdout([] {
    auto* late = new Plain;
    late->ref_count = 2;
    delete late;
  });
  EXPECT_EQ(printed, "IManagedObject: Destroyed resource still has 2 references\n");
  EXPECT_EQ(read_lines(path("log.txt")).size(), 2u);
}

TEST_F(LoggerFixture, ConcurrentLoggingWhileSwitchingFiles) {
  constexpr int kThreads = 8;
  // 8 threads with 10000 calls make 80000 lines. The file is switched after about 26666 and 53333
  // of them, while the threads are still writing.
  constexpr int kCalls = 10000;
  TestLogger& log = make_logger();
  log.set_output_filename("log1.txt");
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        std::string message = "thread " + std::to_string(t) + " call " + std::to_string(i) + " " +
                              std::string(40, 'z');
        // Levels alternate between 0 and 1, which both belong to the main file, so no line is
        // diverted to a side file. The thread number doubles as the source line.
        log.log(message.c_str(), "", "Worker", i % 2, "dir/worker.cpp", t);
        done.fetch_add(1, std::memory_order_relaxed);
      }
    });
  }
  while (done.load() < kThreads * kCalls / 3) std::this_thread::yield();
  log.set_output_filename("log2.txt");
  while (done.load() < 2 * kThreads * kCalls / 3) std::this_thread::yield();
  log.set_output_filename("log3.txt");
  for (auto& th : threads) th.join();

  std::vector<std::vector<bool>> seen(kThreads, std::vector<bool>(kCalls, false));
  int total = 0;
  for (const char* name : {"log1.txt", "log2.txt", "log3.txt"}) {
    std::vector<std::string> lines = read_lines(path(name));
    EXPECT_FALSE(lines.empty()) << name;
    for (const std::string& line : lines) {
      ASSERT_TRUE(has_stamp(line)) << name << ": " << line;
      int t = -1;
      int i = -1;
      const std::string body = body_of(line);
      // "%*d" reads the source line without storing it, so two stored values mean a match.
      ASSERT_EQ(std::sscanf(body.c_str(), "[Worker][worker.cpp(%*d)] thread %d call %d", &t, &i), 2)
          << line;
      ASSERT_TRUE(t >= 0 && t < kThreads && i >= 0 && i < kCalls) << line;
      const std::string whole = "[Worker][worker.cpp(" + std::to_string(t) + ")] thread " +
                                std::to_string(t) + " call " + std::to_string(i) + " " +
                                std::string(40, 'z');
      // Comparing the whole text finds lines that were torn or mixed with another thread's.
      ASSERT_EQ(body, whole);
      // `seen` catches a line written twice, also across files, and `total` below catches lines
      // lost during a switch.
      EXPECT_FALSE(seen[t][i]) << line;
      seen[t][i] = true;
      ++total;
    }
  }
  EXPECT_EQ(total, kThreads * kCalls);
}

TEST(LoggerText, StripColorCodes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"a\033[0;31mb", "ab"},
      {"\033[1m\033[2m", ""},
      {"x\033 no end", "x no end"},
      {"\033", ""},
      {"a\033[1mb\033c", "abc"},
      {std::string(log_color_codes[17]) + "warn" + log_color_codes[0], "warn"},
      {"", ""},
  };
  for (const Case& c : cases) {
    // The odd start value shows that the count is written even when nothing was removed.
    size_t removed = 12345;
    EXPECT_EQ(strip_color_codes(c.in, &removed), c.out) << c.in;
    EXPECT_EQ(removed, c.in.size() - c.out.size());
  }
  EXPECT_EQ(strip_color_codes("a\033[0mb"), "ab");
}

TEST(LoggerText, TimeStrings) {
  EXPECT_TRUE(has_shape(get_timestamp_string(), "##############"));
  EXPECT_TRUE(has_shape(get_time_string(), "##:##:##"));
  EXPECT_TRUE(has_shape(get_date_string(), "##/##/####"));
  EXPECT_TRUE(has_shape(get_date_time_string(), "##/##/#### ##:##:##"));
  char buffer[64];
  // The buffer form puts the time before the date, the reverse of the string form above.
  EXPECT_TRUE(has_shape(get_date_time_string(buffer, sizeof(buffer)), "##:##:## ##/##/####"));
  // The stamp's fields are the local clock's.
  std::string stamp = get_timestamp_string();
  std::string date = get_date_string();
  // The stamp begins with year and month, while the date reads day/month/year, so the year is at
  // offset 6 and the month at offset 3.
  EXPECT_EQ(stamp.substr(0, 4), date.substr(6, 4));
  EXPECT_EQ(stamp.substr(4, 2), date.substr(3, 2));
}

TEST(LoggerText, TimeBufferFormsStayInsideTheirBuffer) {
  using Form = char* (*)(char*, int);
  const Form forms[] = {&get_timestamp_string, &get_time_string, &get_date_string,
                        &get_date_time_string};
  for (Form form : forms) {
    for (int size : {1, 2, 3, 5, 9, 10, 11, 16, 64}) {
      // Eight guard characters follow the stated size and must come through unchanged.
      std::vector<char> area(size + 8, '#');
      EXPECT_EQ(form(area.data(), size), area.data());
      size_t length = std::strlen(area.data());
      // The text uses at most size - 2 characters: 14 for a size of 16, and none for sizes 1 and
      // 2.
      EXPECT_LE(static_cast<int>(length), std::max(0, size - 2)) << size;
      EXPECT_EQ(area[size - 1], '\0');
      for (int i = size; i < size + 8; ++i) EXPECT_EQ(area[i], '#') << size;
    }
    char untouched = '#';
    // A size of 0 leaves no room even for the terminator, so nothing may be written.
    form(&untouched, 0);
    EXPECT_EQ(untouched, '#');
  }
  char small[12];
  std::string full = get_date_time_string(small, sizeof(small));
  // 12 bytes hold 10 characters: the eight of the time, the space at index 8 and the first digit
  // of the date.
  EXPECT_EQ(full.size(), 10u);
  EXPECT_EQ(full[8], ' ');
}

TEST(LoggerText, FormatTempStringRotatesThreeBuffers) {
  const char* a = format_temp_string("%d-%s", 1, "one");
  const char* b = format_temp_string("%d", 2);
  const char* c = format_temp_string("%s", "three");
  EXPECT_STREQ(a, "1-one");
  EXPECT_STREQ(b, "2");
  EXPECT_STREQ(c, "three");
  EXPECT_NE(a, b);
  EXPECT_NE(b, c);
  EXPECT_NE(a, c);
  // The fourth call reuses the first buffer, so a returned pointer keeps its text for two further
  // calls only. From here `a` reads "four".
  const char* d = format_temp_string("%s", "four");
  EXPECT_EQ(d, a);
  EXPECT_STREQ(b, "2");
  std::string big(5000, 'q');
  // Longer results are cut to 4095 characters plus the terminator.
  EXPECT_EQ(std::strlen(format_temp_string("%s", big.c_str())), 4095u);
}

TEST(LoggerText, LogMessageWithoutInstanceDoesNothing) {
  // The helper must cope with a missing logger, so no earlier test may have left one behind.
  ASSERT_EQ(Logger::instance, nullptr);
  std::string printed =
      capture_stdout([] { log_message("nobody", "M", Logger::ERROR_CRASH, "a", 1); });
  EXPECT_EQ(printed, "");
}
