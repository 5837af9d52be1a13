/*
 * Checks how text files of sections, keys and values are read, held in memory and written back,
 * and how a save replaces a file. The first tests feed odd text through a temporary file or
 * straight from memory and compare sections, keys and converted numbers. The ConfigHandlerSave
 * tests then make saves fail or stop partway, with a byte writer that runs dry, a killed process
 * or a tiny tmpfs, and demand that the target holds the whole old text or the whole new one.
 * Killing and mounting are done with a forked child.
 */
#include "core_engine/misc/filereaders/config_handler.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/filereaders/file_replacer.h"
#include "tests/support/recording_logger.h"
#include "tests/support/temp_dir.h"

namespace {

// Binary mode keeps "\r" and "\n" exactly as given, which the line break cases rely on.
void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> sections_of(const ConfigHandler& handler) {
  std::vector<std::string> out;
  handler.get_sections(out);
  return out;
}

// The temporary folder goes away on return, so the handler must hold the whole table itself by
// then. EXPECT is used because a gtest ASSERT can only return from a void function.
ConfigHandler read_text(const std::string& text) {
  TempDir dir;
  write_bytes(dir.file("a.ini"), text);
  ConfigHandler handler;
  EXPECT_TRUE(handler.read(dir.file("a.ini")));
  return handler;
}

TEST(ConfigHandler, OddLinesReadAsTheFormatSays) {
  // Tabs stay inside keys and values; only spaces are trimmed; the last line
  // has no line break.
  ConfigHandler h = read_text(
      "top = level\n"
      "[x\n"
      "  a b = c = d  \n"
      "\ttabbed\t= v\t\n"
      "no assignment here\n"
      "escaped = line\\nbreak\r\n"
      "[ab\r"
      "k=1\n"
      "[general]\n"
      "k = first\n"
      "k = second\n"
      "[]\n"
      "[general]\n"
      "later = yes\n"
      "last = taken");
  // Three names from five headers after the top lines: "[x" and "[]" both lead to the empty
  // section, the second "[general]" continues the first, and "[ab" followed by a lone "\r" gives
  // "a", which also shows that "\r" alone ends a line.
  EXPECT_EQ(sections_of(h), (std::vector<std::string>{"", "a", "general"}));
  EXPECT_EQ(h.get_value("", "top"), "level");
  // "[x" names the empty section, so its lines join the top ones.
  EXPECT_EQ(h.get_value("", "a b"), "c = d");
  // The tab that opens the line is not part of the key, while the one before the equals sign is.
  EXPECT_EQ(h.get_value("", "tabbed\t"), "v\t");
  EXPECT_EQ(h.get_value("", "escaped"), "line\\nbreak");
  EXPECT_FALSE(h.has_value("", "no assignment here"));
  EXPECT_EQ(h.get_value("a", "k"), "1");
  // A repeated key overwrites the earlier value.
  EXPECT_EQ(h.get_value("general", "k"), "second");
  EXPECT_EQ(h.get_value("general", "later"), "yes");
  EXPECT_EQ(h.get_value("general", "last"), "taken");
}

// A header line is trimmed, then loses its first and last character, whatever the last one is:
// "[ab]" gives "ab", but "[ab" gives "a" and "[x" gives the empty name. Spaces inside the brackets
// stay, and a line that starts with a bracket is a header even when it contains an equals sign.
TEST(ConfigHandler, HeaderNames) {
  const struct {
    const char* line;
    const char* section;
  } cases[] = {{"[x", ""}, {"[ab]", "ab"},           {"[ab", "a"},    {"[", ""},
               {"[]", ""}, {"  [ a b ]  ", " a b "}, {"[a=b]", "a=b"}};
  for (const auto& c : cases) {
    ConfigHandler h = read_text(std::string(c.line) + "\nk = v\n");
    EXPECT_TRUE(h.has_section(c.section)) << c.line;
    EXPECT_EQ(h.get_value(c.section, "k"), "v") << c.line;
  }
}

TEST(ConfigHandler, MissingValuesAndDefaults) {
  ConfigHandler h;
  // A missing value reads as one space, not as an empty string, so callers that need to tell the
  // difference must ask has_value. The lookups here do not create the section, as the has_section
  // check after them shows.
  EXPECT_EQ(h.get_value("s", "k"), " ");
  EXPECT_EQ(h.get_int_value("s", "k"), 0);
  EXPECT_FALSE(h.has_value("s", "k"));
  EXPECT_FALSE(h.has_section("s"));
  h.set_default_int_value("s", "k", -12);
  EXPECT_EQ(h.get_value("s", "k"), "-12");
  // A default fills a gap and nothing more: the -12 already there stays.
  h.set_default_int_value("s", "k", 7);
  EXPECT_EQ(h.get_int_value("s", "k"), -12);
  h.set_value("s", "t", "12abc");
  EXPECT_EQ(h.get_int_value("s", "t"), 12);
  std::vector<std::string> keys{"stale"};
  // Unlike the lookups above, asking for keys creates the missing section. The output vector is
  // emptied first, so "stale" is gone.
  h.get_keys("fresh", keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(h.has_section("fresh"));
  h.get_keys("s", keys);
  EXPECT_EQ(keys, (std::vector<std::string>{"k", "t"}));
}

TEST(ConfigHandler, FloatValuesRoundToTheNearestFloat) {
  const float inf = std::numeric_limits<float>::infinity();
  // Half a step past FLT_MAX is 2^128 - 2^103 = 3.40282356779733661...e38.
  const struct {
    const char* key;
    const char* text;
    float value;
  } cases[] = {
      {"x", "3.4028235e38", FLT_MAX},
      {"y", "-3.4028235e38", -FLT_MAX},
      {"z", "3.4028236e38", inf},
      {"w", "-3.4028236e38", -inf},
      {"below_half", "3.4028235677973e38", FLT_MAX},
      {"half", "3.4028235677973366e38", inf},
      {"exact", "3.4028234663852886e38", FLT_MAX},
      {"far", "1.0e39", inf},
      {"plain", "1.5", 1.5f},
  };
  std::string text;
  for (const auto& c : cases) text += std::string(c.key) + " = " + c.text + "\n";
  TempDir dir;
  write_bytes(dir.file("game.cfg"), text);
  ConfigHandler h;
  ASSERT_TRUE(h.read(dir.file("game.cfg")));
  // Declared before the registry, so that it is destroyed after it and can still take messages
  // from the registry's load and destructor.
  RecordingLogger logger;
  GlobalVars vars;
  ASSERT_TRUE(vars.load(dir.file("game.cfg")));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(h.get_float_value("", c.key), c.value);
    // "half" is written slightly below the true midpoint between FLT_MAX and 2^128, yet its
    // nearest double is that midpoint, and the tie then rounds to infinity. The expected value
    // therefore fits a conversion by way of a double; parsing straight to float would give
    // FLT_MAX. "below_half" is far enough down to stay FLT_MAX either way.
    EXPECT_EQ(ConfigHandler::text_to_float(c.text), c.value);
    // The registry reads the file's numbers by the same rule, and takes
    // none that is not finite.
    if (std::isinf(c.value)) {
      // The same text is infinity for the handler but absent from the registry, so there is no
      // type or value left to compare.
      EXPECT_FALSE(vars.is_var(c.key));
      continue;
    }
    EXPECT_EQ(vars.get_var_type(c.key), DynamicDataStruct::T_FLOAT);
    EXPECT_EQ(vars.get_float_var(c.key), c.value);
  }
  EXPECT_EQ(h.get_float_value("", "missing"), 0.0f);
}

TEST(ConfigHandler, NamesOrderByteByByte) {
  ConfigHandler h;
  for (const char* name : {"b", "\xc3\xa9", "ab", "a", "B", ""}) h.add_section(name);
  EXPECT_EQ(sections_of(h), (std::vector<std::string>{"", "B", "a", "ab", "b", "\xc3\xa9"}));
}

// Sections and the keys inside them come sorted by name, not in file order: a precedes b, and r
// precedes s. The "[]" header goes back to the empty section, so y is listed beside x although it
// stands after s in the file.
TEST(ConfigHandler, EveryValueInTableOrder) {
  ConfigHandler h = read_text("x = 0\n[s]\nb = 2\na = 1\n[]\ny = 3\n[r]\nc = 4\n");
  std::vector<std::string> seen;
  h.for_each_value(
      [&](const std::string& section, const std::string& key, const std::string& value) {
        seen.push_back(section + "." + key + "=" + value);
      });
  EXPECT_EQ(seen, (std::vector<std::string>{".x=0", ".y=3", "r.c=4", "s.a=1", "s.b=2"}));
}

// set_value remembers the section it filled last; a copy, or a handler
// assigned over, fills its own table.
TEST(ConfigHandler, CopiesFillTheirOwnTable) {
  ConfigHandler original;
  original.set_value("s", "a", "1");
  ConfigHandler copy = original;
  // The copy was made after original had filled "s". If the remembered section were copied as it
  // is, this value would land in original's table, which the checks below rule out.
  copy.set_value("s", "b", "2");
  ConfigHandler assigned;
  assigned.set_value("s", "c", "3");
  // Assignment replaces the table, so the earlier "c" must vanish, and the section remembered from
  // the old table must not be used for "d".
  assigned = original;
  assigned.set_value("s", "d", "4");
  ConfigHandler moved = std::move(copy);
  moved.set_value("s", "e", "5");
  EXPECT_FALSE(original.has_value("s", "b"));
  EXPECT_FALSE(original.has_value("s", "d"));
  EXPECT_TRUE(assigned.has_value("s", "d"));
  EXPECT_FALSE(assigned.has_value("s", "c"));
  EXPECT_TRUE(moved.has_value("s", "b"));
  EXPECT_TRUE(moved.has_value("s", "e"));
}

TEST(ConfigHandler, Trim) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"  a b  ", "a b"}, {"   ", ""}, {"", ""}, {"\ta\t", "\ta\t"}, {" \t ", "\t"}};
  for (const auto& c : cases) {
    std::string text = c.in;
    ConfigHandler::trim(text);
    EXPECT_EQ(text, c.out) << '"' << c.in << '"';
  }
}

TEST(ConfigHandler, WriteLayoutAndLineBreaksInValues) {
  TempDir dir;
  ConfigHandler h;
  h.set_title("T");
  h.add_section("empty");
  h.set_value("s", "b", "two\nlines");
  h.set_value("s", "a", "1");
  ASSERT_TRUE(h.write(dir.file("out.ini")));
  // The title is written as a header of its own, and keys come out sorted although b was set
  // first. The real line break is written as a backslash and an n, because a raw one would split
  // the value over two lines.
  EXPECT_EQ(read_bytes(dir.file("out.ini")),
            "[T]\n\n"
            "\n\n[empty]\n\n"
            "\n\n[s]\n\na = 1\nb = two\\nlines\n");
  // Read back, the value keeps the two characters.
  ConfigHandler back;
  ASSERT_TRUE(back.read(dir.file("out.ini")));
  EXPECT_EQ(back.get_value("s", "b"), "two\\nlines");
  // The title is an ordinary header to the reader and comes back as a section named "T".
  EXPECT_EQ(sections_of(back), (std::vector<std::string>{"T", "empty", "s"}));
}

TEST(ConfigHandler, OpenFailures) {
  TempDir dir;
  ConfigHandler h;
  h.set_value("s", "k", "v");
  EXPECT_FALSE(h.read(dir.file("missing.ini")));
  // A failed open leaves the table as it was.
  EXPECT_EQ(sections_of(h), (std::vector<std::string>{"s"}));
  EXPECT_FALSE(h.write(dir.file("no/such/folder/out.ini")));
}

TEST(ConfigHandler, FullDiskIsAFailedWrite) {
  std::ifstream probe("/dev/full");
  if (!probe) GTEST_SKIP() << "no /dev/full";
  ConfigHandler h;
  h.set_value("s", "k", "v");
  // A write to /dev/full fails with ENOSPC, so a good open alone must not count as success.
  EXPECT_FALSE(h.write("/dev/full"));
}

TEST(ConfigHandler, ReadErrorIsLoggedAndKeepsTheTable) {
  RecordingLogger logger;
  TempDir dir;
  ConfigHandler h;
  h.set_value("s", "k", "v");
  // A folder opens for reading but fails on the first read.
  EXPECT_TRUE(h.read(dir.path().string()));
  auto calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, "Error reading configuration from file " + dir.path().string());
  EXPECT_EQ(calls[0].module, "ConfigHandler");
  EXPECT_EQ(calls[0].level, Logger::ERROR_MINOR);
  EXPECT_EQ(calls[0].source, "core_engine/misc/filereaders/config_handler");
  EXPECT_EQ(calls[0].line, 128);
  EXPECT_EQ(h.get_value("s", "k"), "v");
}

// read_text and write_text are read and write without the file.
TEST(ConfigHandler, TextFormsMatchTheFileForms) {
  // One text contains zero bytes and is built with an explicit length, since it would otherwise
  // end at the first of them.
  const std::string texts[] = {
      "",
      "k = v",
      "[a]\r\nk = v\r\n[b]\rk2=2\r",
      std::string("n\0ul = a\0b\n[s\0]\nx=1", 20),
      "  \n\n[ t ]  \n a = b \n\t\v\f",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    TempDir dir;
    const ConfigHandler from_file = read_text(text);
    ConfigHandler from_memory;
    from_memory.read_text(text);
    EXPECT_EQ(sections_of(from_memory), sections_of(from_file));
    EXPECT_EQ(from_memory.write_text(), from_file.write_text());
    ASSERT_TRUE(from_memory.write(dir.file("out.ini")));
    EXPECT_EQ(read_bytes(dir.file("out.ini")), from_memory.write_text());
  }
}

TEST(ConfigHandler, LongLinesAreReadWhole) {
  // Far longer than a typical fixed line buffer; a reader that split the line would cut the value
  // or lose the key after it.
  const std::string value(100000, 'x');
  ConfigHandler h = read_text("k = " + value + "\nnext = 1");
  EXPECT_EQ(h.get_value("", "k"), value);
  EXPECT_EQ(h.get_value("", "next"), "1");
}

// ---- saving replaces the file whole ----

// A configuration as a save writes one: some hundred variables in sections.
ConfigHandler sample_config(const std::string& marker, size_t long_value = 0) {
  ConfigHandler h;
  h.set_title("Orvane Config File");
  for (int s = 0; s < 8; ++s) {
    for (int k = 0; k < 40; ++k) {
      h.set_value("section_" + std::to_string(s), "vg_variable_" + std::to_string(k),
                  marker + std::to_string(s * 100 + k));
    }
  }
  if (long_value > 0) h.set_value("client", "cl_long", std::string(long_value, 'L'));
  return h;
}

// An error while asking counts as not there instead of throwing.
bool exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(path, ignored);
}

// Writes fail after `budget` bytes, as on a disk that fills up.
FileReplacer::ByteWriter full_after(size_t budget) {
  // The budget is shared, so copies of the writer draw on the same count instead of each starting
  // afresh.
  auto left = std::make_shared<size_t>(budget);
  return [left](int fd, const void* data, size_t size) -> ssize_t {
    if (*left == 0) {
      errno = ENOSPC;
      return -1;
    }
    // The last write that still fits is cut short: with 100 bytes left and 300 asked, 100 are
    // written and the next call fails. The caller has to go on after a short write to meet the
    // error.
    const size_t now = std::min(size, *left);
    *left -= now;
    return ::write(fd, data, now);
  };
}

TEST(ConfigHandlerSave, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  RecordingLogger logger;
  TempDir dir;
  const std::string path = dir.file("game.cfg");
  const std::string old_text = sample_config("old").write_text();
  const ConfigHandler next = sample_config("new");
  const std::string new_text = next.write_text();
  // Failure before the first byte, after one byte, partway and with just the last byte missing;
  // the last would look almost complete if it ever replaced the old file.
  const size_t budgets[] = {0, 1, 4096, new_text.size() - 1};
  for (size_t budget : budgets) {
    SCOPED_TRACE(budget);
    write_bytes(path, old_text);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    EXPECT_FALSE(
        ConfigHandler(next).write(path, FileReplacer("ConfigHandler", full_after(budget))));
    EXPECT_EQ(read_bytes(path), old_text);
    EXPECT_FALSE(exists(FileReplacer::temporary_path(path)));
    const auto calls = logger.take();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].module, "ConfigHandler");
    EXPECT_EQ(calls[0].level, Logger::ERROR_MINOR);
    EXPECT_NE(calls[0].message.find(path), std::string::npos) << calls[0].message;
    EXPECT_NE(calls[0].message.find(std::strerror(ENOSPC)), std::string::npos) << calls[0].message;
  }
  // Given room, the new text is all there, with the old file's permissions.
  EXPECT_TRUE(ConfigHandler(next).write(path, FileReplacer("ConfigHandler", full_after(1 << 30))));
  EXPECT_EQ(read_bytes(path), new_text);
  EXPECT_FALSE(exists(FileReplacer::temporary_path(path)));
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  // The mask drops the file type bits and leaves the permissions set by chmod above, which a newly
  // created replacement would not have by itself.
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_TRUE(logger.take().empty());
  // A link keeps pointing at the saved file.
  const std::string link = dir.file("linked.cfg");
  // Renaming a new file onto the link's own name would turn the link into a plain file and leave
  // the real one old, so the save must go to the link's target.
  std::filesystem::create_symlink(path, link);
  EXPECT_TRUE(ConfigHandler(sample_config("linked")).write(link));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(read_bytes(path), sample_config("linked").write_text());
}

// A save of a long value, killed at points along its write: the file is the
// old one or the new one, never a part, and the next save goes through.
TEST(ConfigHandlerSave, ASaveKilledMidWriteLeavesTheOldOrTheNewFile) {
  TempDir dir;
  const std::string path = dir.file("game.cfg");
  const std::string temporary = FileReplacer::temporary_path(path);
  const std::string old_text = sample_config("old").write_text();
  // The extra 10 MiB keep the write going long enough to be caught, and make the new text larger
  // than the old, so the polling loop can recognise it by size alone.
  const ConfigHandler next = sample_config("new", 10u << 20);
  const std::string new_text = next.write_text();
  // Bytes of the temporary file at which the save is killed; none: it ends.
  const size_t kill_at[] = {1, 1u << 20, 5u << 20, new_text.size(), 0};
  for (size_t at : kill_at) {
    SCOPED_TRACE(at);
    write_bytes(path, old_text);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it does not run the destructor of the TempDir it
    // inherited, which would otherwise act on the folder the parent is still using.
    if (child == 0) {
      // Slowly, 64 KiB at a time.
      FileReplacer slow("ConfigHandler", [](int fd, const void* data, size_t size) {
        // At 64 KiB a call, 10 MiB take about 160 calls and so at least 160 ms, against a parent
        // that looks every 200 microseconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return ::write(fd, data, std::min<size_t>(size, 64u << 10));
      });
      ::_exit(ConfigHandler(next).write(path, slow) ? 0 : 1);
    }
    if (at > 0) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (std::chrono::steady_clock::now() < until) {
        std::error_code none;
        const auto size = std::filesystem::file_size(temporary, none);
        // An error here usually means that the temporary file does not exist yet, so the loop goes
        // on until the deadline.
        if (!none && size >= at) break;
        // Past the rename already: killed with the new file in place.
        if (read_bytes(path).size() == new_text.size()) break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      ::kill(child, SIGKILL);
    }
    int status = 0;
    // Waiting for the child makes sure that nothing is still writing when the file is read.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (at == 0) {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    const std::string now = read_bytes(path);
    EXPECT_TRUE(now == old_text || now == new_text) << now.size() << " bytes";
    if (at == 0) {
      EXPECT_EQ(now, new_text);
    }
    // A temporary file left by the killed save is replaced by the next.
    EXPECT_TRUE(sample_config("after").write(path));
    EXPECT_EQ(read_bytes(path), sample_config("after").write_text());
    EXPECT_FALSE(exists(temporary));
  }
}

// A small tmpfs of its own, mounted in a mount namespace of a child process
// where the system lets the test mount: a long value does not fit, the
// registry's save fails and the file stays whole; a save that fits goes.
TEST(ConfigHandlerSave, AFullDiskKeepsTheOldConfiguration) {
  TempDir dir;
  const std::string folder = dir.file("disk");
  std::filesystem::create_directory(folder);
  // gtest failures recorded in the child would stay in its own memory, so it sends its verdict to
  // the parent as text: "ok", the failed checks, or "skip: " and a reason.
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    auto say = [&](const std::string& text) {
      if (::write(report[1], text.data(), text.size()) < 0) ::_exit(3);
    };
    // Making the mounts private keeps the tmpfs from spreading to the parent's namespace. The
    // steps stop at the first that fails, so errno still describes that one.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0) {
      say(std::string("skip: ") + std::strerror(errno));
      ::_exit(0);
    }
    const std::string path = folder + "/game.cfg";
    std::string failures;
    auto check = [&](bool ok, const char* what) {
      if (!ok) failures += std::string(what) + "; ";
    };
    {
      GlobalVars vars;
      for (int i = 0; i < 300; ++i) {
        vars.set_str_var(("vg_transparency_setting_" + std::to_string(i)).c_str(), "on");
      }
      check(vars.save(path), "first save");
      const std::string good = read_bytes(path);
      // A filler leaves room for less than the long value.
      write_bytes(folder + "/filler", std::string(64 * 1024 - good.size() - 24 * 1024, 'f'));
      // The filler leaves at most 24 KiB free beside the old file. A new file with this 30 KiB
      // value cannot fit there, while one about the size of the first save, some 10 KB, can.
      vars.set_str_var("cl_user_name", std::string(30 * 1024, 'u').c_str());
      check(!vars.save(path), "the save that does not fit fails");
      check(read_bytes(path) == good, "the old file is whole");
      check(!exists(path + ".tmp"), "no temporary file");
      GlobalVars::get_instance()->delete_var("cl_user_name");
      vars.set_str_var("vg_transparency_setting_0", "off");
      check(vars.save(path), "the save that fits");
      check(read_bytes(path) == vars.save_text(), "the new file is whole");
      check(!exists(path + ".tmp"), "no temporary file after it");
    }
    ::umount(folder.c_str());
    say(failures.empty() ? "ok" : failures);
    ::_exit(0);
  }
  ::close(report[1]);
  std::string text;
  char buffer[512];
  // The read reaches end of file only when every write end is closed, so the parent has to close
  // its own copy first; otherwise this loop would wait forever.
  for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The child exits with 0 even when checks fail, so another status means that it crashed or could
  // not send its report; failed checks are caught by the text comparison at the end.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
  if (text.rfind("skip: ", 0) == 0) GTEST_SKIP() << "cannot mount a tmpfs here (" << text << ")";
  EXPECT_EQ(text, "ok");
}

}  // namespace
