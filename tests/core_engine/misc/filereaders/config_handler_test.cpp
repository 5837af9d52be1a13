#include "core_engine/misc/filereaders/config_handler.h"

#include <cfloat>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/config/global_vars.h"
#include "tests/support/recording_logger.h"
#include "tests/support/temp_dir.h"

namespace {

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
  EXPECT_EQ(sections_of(h), (std::vector<std::string>{"", "a", "general"}));
  EXPECT_EQ(h.get_value("", "top"), "level");
  // "[x" names the empty section, so its lines join the top ones.
  EXPECT_EQ(h.get_value("", "a b"), "c = d");
  EXPECT_EQ(h.get_value("", "tabbed\t"), "v\t");
  EXPECT_EQ(h.get_value("", "escaped"), "line\\nbreak");
  EXPECT_FALSE(h.has_value("", "no assignment here"));
  EXPECT_EQ(h.get_value("a", "k"), "1");
  EXPECT_EQ(h.get_value("general", "k"), "second");
  EXPECT_EQ(h.get_value("general", "later"), "yes");
  EXPECT_EQ(h.get_value("general", "last"), "taken");
}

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
  EXPECT_EQ(h.get_value("s", "k"), " ");
  EXPECT_EQ(h.get_int_value("s", "k"), 0);
  EXPECT_FALSE(h.has_value("s", "k"));
  EXPECT_FALSE(h.has_section("s"));
  h.set_default_int_value("s", "k", -12);
  EXPECT_EQ(h.get_value("s", "k"), "-12");
  h.set_default_int_value("s", "k", 7);
  EXPECT_EQ(h.get_int_value("s", "k"), -12);
  h.set_value("s", "t", "12abc");
  EXPECT_EQ(h.get_int_value("s", "t"), 12);
  std::vector<std::string> keys{"stale"};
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
  RecordingLogger logger;
  GlobalVars vars;
  ASSERT_TRUE(vars.load(dir.file("game.cfg")));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(h.get_float_value("", c.key), c.value);
    EXPECT_EQ(ConfigHandler::text_to_float(c.text), c.value);
    // The registry reads the file's numbers by the same rule.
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
  copy.set_value("s", "b", "2");
  ConfigHandler assigned;
  assigned.set_value("s", "c", "3");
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
  EXPECT_EQ(read_bytes(dir.file("out.ini")),
            "[T]\n\n"
            "\n\n[empty]\n\n"
            "\n\n[s]\n\na = 1\nb = two\\nlines\n");
  // Read back, the value keeps the two characters.
  ConfigHandler back;
  ASSERT_TRUE(back.read(dir.file("out.ini")));
  EXPECT_EQ(back.get_value("s", "b"), "two\\nlines");
  EXPECT_EQ(sections_of(back), (std::vector<std::string>{"T", "empty", "s"}));
}

TEST(ConfigHandler, OpenFailures) {
  TempDir dir;
  ConfigHandler h;
  h.set_value("s", "k", "v");
  EXPECT_FALSE(h.read(dir.file("missing.ini")));
  EXPECT_EQ(sections_of(h), (std::vector<std::string>{"s"}));
  EXPECT_FALSE(h.write(dir.file("no/such/folder/out.ini")));
}

TEST(ConfigHandler, FullDiskIsAFailedWrite) {
  std::ifstream probe("/dev/full");
  if (!probe) GTEST_SKIP() << "no /dev/full";
  ConfigHandler h;
  h.set_value("s", "k", "v");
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
  const std::string value(100000, 'x');
  ConfigHandler h = read_text("k = " + value + "\nnext = 1");
  EXPECT_EQ(h.get_value("", "k"), value);
  EXPECT_EQ(h.get_value("", "next"), "1");
}

}  // namespace
