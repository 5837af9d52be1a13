/*
 * Tests how a registry of variables is written to and read from a config file or the same text in
 * memory. Saving groups names into sections by prefix and escapes values; loading goes back to the
 * registered defaults, applies what the file holds and drops what neither supplies. The tests
 * cover the exact bytes, odd lines, failed loads, saved values from older versions, ordering, and
 * values out of range. GlobalVars is used directly, through EngineGlobalVars, and through small
 * subclasses that register variables of their own. Log calls are read with logger.take(), which
 * also empties the log, so several tests call it once just before the step they check.
 */
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/config/engine_global_vars.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/filereaders/config_handler.h"
#include "tests/core_engine/misc/config/global_vars_test_support.h"

namespace global_vars_test {
namespace {

using T = DynamicDataStruct;

// Puts a line break after every line, the last one included, so the expected file ends with one.
std::string join_lines(const std::vector<const char*>& lines) {
  std::string out;
  for (const char* line : lines) out += std::string(line) + "\n";
  return out;
}

// The file of the registry below, line by line.
const std::string kExpectedFile = join_lines({
    "[Orvane Config File]",
    "",
    "",
    "",
    "[client]",
    "",
    "cl_default_font = 32210",
    "cl_msg_size_limit = 2097152",
    "",
    "",
    "[controls]",
    "",
    "controls_jump = KEY_SPACE",
    "",
    "",
    "[debug]",
    "",
    "",
    "",
    "[general]",
    "",
    "config_version = 1",
    "my_note = hello",
    "",
    "",
    "[keys]",
    "",
    "",
    "",
    "[logger]",
    "",
    "log_append = 0",
    "log_path = .",
    "",
    "",
    "[network]",
    "",
    "",
    "",
    "[player]",
    "",
    "",
    "",
    "[resources]",
    "",
    "",
    "",
    "[server]",
    "",
    "",
    "",
    "[sound]",
    "",
    "",
    "",
    "[ui]",
    "",
    "",
    "",
    "[video_graphics]",
    "",
    "vg_gui_scale = 1.250000",
});

// Sets five variables, of which config_version is registered already. The other four join the
// registered ones, which gives the count of 8 that the tests expect.
void fill_example(GlobalVars& vars) {
  vars.set_int_var("config_version", 1);
  vars.set_int_var("cl_default_font", 32210);
  vars.set_float_var("vg_gui_scale", 1.25f);
  vars.set_str_var("controls_jump", "KEY_SPACE");
  vars.set_str_var("my_note", "hello");
}

TEST_F(GlobalVarsTest, SavesTheExampleByteForByteAndReadsItBack) {
  const std::string path = dir.file("game.cfg");
  {
    TestVars vars;
    fill_example(vars);
    ASSERT_EQ(vars.get_var_count(), 8);
    ASSERT_TRUE(vars.save(path));
    EXPECT_EQ(vars.file_name, path);
  }
  // A wrong length ends the test here, before the contents are compared.
  ASSERT_EQ(kExpectedFile.size(), read_bytes(path).size());
  EXPECT_EQ(read_bytes(path), kExpectedFile);

  ConfigHandler handler;
  ASSERT_TRUE(handler.read(path));
  std::vector<std::string> sections;
  handler.get_sections(sections);
  // The title line has the form of a section header, so the reader lists it as the first section.
  // Sections without keys are listed too.
  EXPECT_EQ(sections,
            (std::vector<std::string>{"Orvane Config File", "client", "controls", "debug",
                                      "general", "keys", "logger", "network", "player", "resources",
                                      "server", "sound", "ui", "video_graphics"}));

  const struct {
    const char* name;
    int type;
    const char* text;
  } expected[] = {{"config_version", T::T_INT, "1"},
                  {"log_append", T::T_INT, "0"},
                  {"cl_msg_size_limit", T::T_INT, "2097152"},
                  {"cl_default_font", T::T_INT, "32210"},
                  {"log_path", T::T_STRING, "."},
                  {"vg_gui_scale", T::T_FLOAT, "1.250000"},
                  {"controls_jump", T::T_STRING, "KEY_SPACE"},
                  {"my_note", T::T_STRING, "hello"}};
  // The plain registry does not register cl_default_font, vg_gui_scale, controls_jump or my_note,
  // so their types must come from the text: "32210" gives an int, "1.250000" a float and
  // "KEY_SPACE" a string. EngineGlobalVars registers the first two itself and must end with the
  // same types.
  for (bool engine : {false, true}) {
    std::unique_ptr<GlobalVars> vars;
    if (engine) {
      vars = std::make_unique<EngineGlobalVars>();
    } else {
      vars = std::make_unique<GlobalVars>();
    }
    ASSERT_TRUE(vars->load(path));
    for (const auto& e : expected) {
      EXPECT_EQ(vars->get_var_type(e.name), e.type) << e.name;
      EXPECT_EQ(vars->get_var_as_str(e.name), e.text) << e.name;
    }
    if (!engine) {
      // Four registered variables and four that came from the file. The engine registry holds
      // more, so its count and its file are not compared.
      EXPECT_EQ(vars->get_var_count(), 8);
    }
    // The field keeps the file's version; the next save writes the program's.
    EXPECT_EQ(vars->config_version, 1);
    ASSERT_TRUE(vars->save(dir.file("again.cfg")));
    if (!engine) {
      EXPECT_EQ(read_bytes(dir.file("again.cfg")), kExpectedFile);
    }
  }
}

// The text forms are the file forms without the file: the same text, the
// same values, and the file used stays as it was.
TEST_F(GlobalVarsTest, TextFormsMatchTheFile) {
  const std::string path = dir.file("game.cfg");
  TestVars vars;
  fill_example(vars);
  ASSERT_TRUE(vars.save(path));
  // Changed after the save, so the file still says "hello" while the registry says "changed". This
  // tells text made from the registry apart from text read back from the file.
  vars.set_str_var("my_note", "changed");
  const std::string text = vars.save_text();
  EXPECT_NE(text.find("my_note = changed\n"), std::string::npos);
  EXPECT_EQ(vars.file_name, path);

  TestVars from_text;
  // The bytes on disk are from before the change, so the result must equal the expected file with
  // "hello" in it.
  from_text.load_text(read_bytes(path));
  EXPECT_EQ(from_text.save_text(), kExpectedFile);
  EXPECT_EQ(from_text.get_var_as_str("vg_gui_scale"), "1.250000");
  EXPECT_EQ(from_text.config_version, 1);
  EXPECT_EQ(from_text.file_name, "");
}

TEST_F(GlobalVarsTest, SectionsOfNames) {
  const struct {
    const char* name;
    // The match is on the start of the name and respects case. The longer prefixes win over plain
    // vg_, and "vg_gl" needs no underscore after it, so vg_glow_strength lands in the gl section.
    // "plx" lacks the underscore of pl_ and falls back to general, as do unknown prefixes and the
    // empty name.
    const char* section;
  } cases[] = {{"cl_x", "client"},
               {"sv_x", "server"},
               {"vg_glow_strength", "video_graphics_gl"},
               {"vg_d3d_x", "video_graphics_d3d"},
               {"vg_x", "video_graphics"},
               {"pl_x", "player"},
               {"dbg_http_retriever", "debug"},
               {"snd_x", "sound"},
               {"ui_x", "ui"},
               {"res_download_log", "resources"},
               {"net_x", "network"},
               {"log_x", "logger"},
               {"controls_x", "controls"},
               {"env_time_of_day", "general"},
               {"plx", "general"},
               {"CL_x", "general"},
               {"", "general"}};
  for (const auto& c : cases) EXPECT_STREQ(GlobalVars::get_section_name(c.name), c.section);
}

TEST_F(GlobalVarsTest, OddFileLinesLoad) {
  const std::string path = dir.file("odd.cfg");
  write_bytes(path,
              "[x\n"
              "  a b = c = d  \n"
              "\ttabbed\t= v\t\n"
              "[general]\n"
              "note = one\\ntwo \\\\n \\t\n"
              "log_append = 12abc\n"
              "[zzz]\n"
              "note = later section wins\n"
              "[client]\n"
              "last = 2");
  GlobalVars vars;
  ASSERT_TRUE(vars.load(path));
  // The line splits at its first equals sign, so the later one belongs to the value. Spaces around
  // the name and the value are dropped.
  EXPECT_EQ(vars.get_str_var("a b"), "c = d");
  // A tab in front of the name is dropped, but tabs after the name and after the value stay part
  // of them.
  EXPECT_EQ(vars.get_str_var("tabbed\t"), "v\t");
  // The last line of the file has no line break and still counts.
  EXPECT_EQ(vars.get_int_var("last"), 2);
  // Sections do not separate names in the registry: both lines set the same variable.
  EXPECT_EQ(vars.get_str_var("note"), "later section wins");
  // log_append is registered as an int, so the leading digits are taken and "abc" is ignored.
  EXPECT_EQ(vars.get_int_var("log_append"), 12);
  EXPECT_EQ(vars.log_append, 12);

  // Line breaks: literal through the reader, a line break through load.
  write_bytes(path, "note = one\\ntwo \\\\n \\t\n");
  ConfigHandler handler;
  ASSERT_TRUE(handler.read(path));
  // Keys before the first header belong to the section with the empty name.
  EXPECT_EQ(handler.get_value("", "note"), "one\\ntwo \\\\n \\t");
  ASSERT_TRUE(vars.load(path));
  // Load turns backslash-n into a line break and a double backslash into a single one, so the
  // second sequence comes out as a backslash followed by n. Backslash-t is not an escape here and
  // keeps both characters.
  EXPECT_EQ(vars.get_str_var("note"), "one\ntwo \\n \\t");
}

TEST_F(GlobalVarsTest, MissingFileKeepsDefaults) {
  TestVars vars;
  ASSERT_TRUE(vars.save(dir.file("first.cfg")));
  vars.set_int_var("log_append", 1);
  vars.set_int_var("stray", 1);
  logger.take();
  // A failed load still resets the registry: the changed log_append goes back to 0 and the
  // unregistered "stray" disappears. The remembered file name stays that of the last save.
  EXPECT_FALSE(vars.load(dir.file("missing.cfg")));
  auto calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, "Configuration file not found.\n");
  EXPECT_EQ(calls[0].module, "Global Vars");
  EXPECT_EQ(calls[0].level, Logger::ERROR_SEVERE);
  // Source and line belong to the expected log record, so a change to either in the registry's log
  // call must be made here too.
  EXPECT_EQ(calls[0].source, "core_engine/misc/global_vars");
  EXPECT_EQ(calls[0].line, 522);
  EXPECT_EQ(vars.file_name, dir.file("first.cfg"));
  EXPECT_EQ(vars.get_int_var("log_append"), 0);
  EXPECT_EQ(vars.log_append, 0);
  EXPECT_FALSE(vars.is_var("stray"));
}

TEST_F(GlobalVarsTest, EmptyPathUsesTheLastFile) {
  TestVars vars;
  ASSERT_TRUE(vars.save(dir.file("a.cfg")));
  vars.set_str_var("my_note", "x");
  ASSERT_TRUE(vars.save(""));
  EXPECT_NE(read_bytes(dir.file("a.cfg")).find("my_note = x\n"), std::string::npos);
  EXPECT_FALSE(vars.save(dir.file("no/folder/b.cfg")));
  // Unlike a failed load, a failed save does replace the remembered file name.
  EXPECT_EQ(vars.file_name, dir.file("no/folder/b.cfg"));
}

TEST_F(GlobalVarsTest, HiddenAndForeignValuesInTheFile) {
  GlobalVars vars;
  // Hiding works by name and may come before the variable exists.
  vars.file_hide_var("secret");
  vars.set_str_var("secret", "s");
  int target = 0;
  vars.set_pointer_var("ptr", &target);
  ASSERT_TRUE(vars.save(dir.file("h.cfg")));
  const std::string text = read_bytes(dir.file("h.cfg"));
  EXPECT_EQ(text.find("secret"), std::string::npos);
  // A pointer has no text form, so its line is written with an empty value.
  EXPECT_NE(text.find("\nptr = \n"), std::string::npos);
}

// Values survive a save and a load whatever they hold; names that the file
// cannot carry are left out rather than turned into other lines.
TEST_F(GlobalVarsTest, RoundTripKeepsStringValues) {
  // The backslash itself has to be escaped on saving. Otherwise the value that starts with a
  // literal backslash-n, or the "\new" in the path, would come back with a line break.
  const std::vector<std::string> values = {"back\\slash",   "line\nbreak",  "carriage\rreturn",
                                           "\\n literally", "ends with \\", "C:\\temp\\new",
                                           "\ttab\t",       "x = y",        "[not a header]"};
  {
    GlobalVars vars;
    for (size_t i = 0; i < values.size(); ++i) {
      vars.set_str_var(("s" + std::to_string(i)).c_str(), values[i].c_str());
    }
    // Written as they are, these names would be read back differently: the first would put
    // "cl_injected = 1" on a line of its own, "eq=name" would split at its equals sign, "[head"
    // would look like a header, and " lead" would lose its space.
    vars.set_str_var("bad\ncl_injected", "1");
    vars.set_str_var("eq=name", "1");
    vars.set_str_var("[head", "1");
    vars.set_str_var(" lead", "1");
    logger.take();
    ASSERT_TRUE(vars.save(dir.file("r.cfg")));
    auto calls = logger.take();
    // One warning for each name left out.
    EXPECT_EQ(calls.size(), 4u);
    for (const auto& call : calls) EXPECT_EQ(call.level, Logger::WARNING);
  }
  GlobalVars vars;
  ASSERT_TRUE(vars.load(dir.file("r.cfg")));
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(vars.get_str_var(("s" + std::to_string(i)).c_str()), values[i]) << i;
  }
  EXPECT_FALSE(vars.is_var("cl_injected"));
  EXPECT_FALSE(vars.is_var("eq"));
  // The four registered variables and the nine values; the four refused names add nothing.
  EXPECT_EQ(vars.get_var_count(), 4 + static_cast<int>(values.size()));
}

// A registry whose release raised the default of one variable.
struct VersionedVars : GlobalVars {
  // Called in this constructor, register_vars resolves to the override below, so this level is
  // registered once its members exist.
  VersionedVars() { register_vars(true); }
  // The base level is registered first. DEFAULT_VAR is filled only when set_values is true, while
  // VAR is filled on every call.
  void register_vars(bool set_values) override {
    GlobalVars::register_vars(set_values);
    if (set_values) body(DEFAULT_VAR);
    body(VAR);
  }
  // Registers both variables in the record that which selects. The number after it is the version
  // in which the default last changed: a value from a file with a lower config_version gives way
  // to the default. The last argument binds the member that follows the variable.
  void body(int which) {
    set_int_var("gfx_detail", 5, which, 1, &gfx_detail);
    set_int_var("gfx_other", 3, which, 0, &gfx_other);
  }
  int gfx_detail = 0;
  int gfx_other = 0;
};

// gfx_detail has version 1. A file of version 0, or without a version line, loses its saved 9 and
// gets the default 5, while files of version 1 and 2 keep the 9.
TEST_F(GlobalVarsTest, VersionRuleResetsOlderSavedValues) {
  const struct {
    const char* version_line;
    int field_version;
    int detail;
  } cases[] = {{"config_version = 0\n", 0, 5},
               {"", 0, 5},
               {"config_version = 1\n", 1, 9},
               {"config_version = 2\n", 2, 9}};
  for (const auto& c : cases) {
    const std::string path = dir.file("v.cfg");
    write_bytes(path, std::string(c.version_line) + "gfx_detail = 9\ngfx_other = 8\n");
    VersionedVars vars;
    std::vector<int> heard;
    vars.get_variable_signal("gfx_detail").connect([&](const char*) {
      heard.push_back(vars.get_int_var("gfx_detail"));
    });
    ASSERT_TRUE(vars.load(path));
    SCOPED_TRACE(c.version_line);
    EXPECT_EQ(vars.get_int_var("gfx_detail"), c.detail);
    EXPECT_EQ(vars.gfx_detail, c.detail);
    ASSERT_FALSE(heard.empty());
    // Listeners may be told more than once during a load, but the last call must already see the
    // final value, so that none is left holding the outdated 9.
    EXPECT_EQ(heard.back(), c.detail);
    // gfx_other has version 0, which no file here is below, so the saved 8 survives in every case.
    EXPECT_EQ(vars.gfx_other, 8);
    // The member tells which version the file had, while the variable gives the program's own
    // version, 1. Saving writes the latter, even after loading a file of version 2.
    EXPECT_EQ(vars.config_version, c.field_version);
    EXPECT_EQ(vars.get_int_var("config_version"), 1);
    ASSERT_TRUE(vars.save(path));
    const std::string text = read_bytes(path);
    EXPECT_NE(text.find("config_version = 1\n"), std::string::npos);
    EXPECT_NE(text.find("gfx_detail = " + std::to_string(c.detail) + "\n"), std::string::npos);
  }
}

TEST_F(GlobalVarsTest, LoadDropsValuesNoLevelRegisters) {
  GlobalVars vars;
  vars.set_int_var("script_value", 1);
  int target = 0;
  vars.set_pointer_var("ptr", &target);
  write_bytes(dir.file("e.cfg"), "");
  // An empty file is a successful load that leaves just the registered variables.
  ASSERT_TRUE(vars.load(dir.file("e.cfg")));
  EXPECT_FALSE(vars.is_var("script_value"));
  EXPECT_FALSE(vars.is_var("ptr"));
  EXPECT_EQ(vars.get_var_count(), 4);
  EXPECT_EQ(vars.get_int_var("config_version"), 1);
  // Without a version line the member reads 0, though the variable itself is 1.
  EXPECT_EQ(vars.config_version, 0);
}

TEST_F(GlobalVarsTest, NamesListAndFileKeepTheVersionFirstThenByteOrder) {
  GlobalVars vars;
  vars.load_text("");
  // Upper case before lower, a prefix before its longer names, bytes from
  // 0x80 after ASCII.
  for (const char* name : {"zeta", "Zeta", "\xC3\xA9t\xC3\xA9", "cl_a", "cl_a_b", "cl_ab", "a"}) {
    vars.set_int_var(name, 1);
  }
  std::vector<std::string> names;
  vars.get_list(names);
  const std::vector<std::string> expected = {
      "config_version",    "Zeta",       "a",        "cl_a", "cl_a_b",           "cl_ab",
      "cl_msg_size_limit", "log_append", "log_path", "zeta", "\xC3\xA9t\xC3\xA9"};
  EXPECT_EQ(names, expected);
  // A list handed in with names keeps them, sorted in with the others.
  std::vector<std::string> more = {"zz", "b"};
  vars.get_list(more);
  // config_version is moved to the front after sorting, so the order check below starts at the
  // second entry.
  EXPECT_EQ(more.front(), "config_version");
  EXPECT_TRUE(std::is_sorted(more.begin() + 1, more.end()));
  EXPECT_EQ(more.size(), expected.size() + 2);
  const std::string text = vars.save_text();
  // The file orders each section's keys by bytes alone.
  EXPECT_LT(text.find("\nZeta = 1"), text.find("\na = 1"));
  // The special place of config_version applies to the list and not to the file, where it follows
  // "a". The leading line break in the search text stops "a = 1" from matching the end of "cl_a =
  // 1".
  EXPECT_LT(text.find("\na = 1"), text.find("\nconfig_version = 1"));
  EXPECT_LT(text.find("cl_a = 1"), text.find("cl_a_b = 1"));
  EXPECT_LT(text.find("cl_a_b = 1"), text.find("cl_ab = 1"));
}

TEST_F(GlobalVarsTest, LoadsAfterLoadsMatchAFreshRegistry) {
  // The records are emptied and filled on every load: what a load leaves,
  // its listing order by position included, is what a new registry gets.
  const std::string texts[] = {
      "[general]\nextra_one = 1\nextra_two = text long enough for the heap\n",
      "",
      "[general]\nmy_note = hello\n[logger]\nlog_path = /a/path/longer/than/fifteen\n",
  };
  // This registry takes the three texts in turn, and a new one takes each text alone. A value left
  // over from an earlier load, such as extra_one, would make the two differ.
  TestVars reused;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    reused.load_text(text);
    TestVars fresh;
    fresh.load_text(text);
    ASSERT_EQ(reused.get_var_count(), fresh.get_var_count());
    for (int i = 0; i < fresh.get_var_count(); ++i) {
      // Names are compared by position, so a leftover slot or a changed order fails even when the
      // contents agree.
      EXPECT_EQ(reused.get_var_name(i), fresh.get_var_name(i));
    }
    EXPECT_EQ(reused.save_text(), fresh.save_text());
    EXPECT_EQ(reused.log_path, fresh.log_path);
  }
  EXPECT_FALSE(reused.is_var("extra_one"));
  reused.clear();
  EXPECT_EQ(reused.get_var_count(), 0);
  // clear also removes the registered records, unlike a load, which brings the registered
  // variables back.
  EXPECT_EQ(reused.get_var_count(GlobalVars::VAR), 0);
}

// A registry with one variable of each kind, for values read from a file.
struct RangedVars : GlobalVars {
  RangedVars() { register_vars(true); }
  void register_vars(bool set_values) override {
    GlobalVars::register_vars(set_values);
    if (set_values) body(DEFAULT_VAR);
    body(VAR);
  }
  // Bound and unbound variables are mixed on purpose of coverage: a refused value must leave both
  // the variable and its member unchanged.
  void body(int which) {
    set_int_var("cl_mouse_sensitivity", 5, which, 0, &mouse_sensitivity);
    set_int_var("cl_mouse_wheel", -6, which);
    set_float_var("vg_fov", 60.0f, which, 0, &fov);
    set_float_var("vg_gamma", 1.5f, which);
    set_str_var("cl_user_name", "hero", which);
  }
  int mouse_sensitivity = 0;
  float fov = 0.0f;
};

// Values a variable cannot take keep it as it was, each with a warning that
// names it; the good line after each loads.
TEST_F(GlobalVarsTest, ValuesOutOfRangeKeepTheVariable) {
  // 100 * 1024 is 102400 bytes, above the limit of 65536 for a text value.
  const std::string long_value(100 * 1024, 'x');
  const struct {
    const char* name;
    std::string text;
    const char* why;
  } bad[] = {
      {"cl_mouse_sensitivity", "99999999999999999999", "is out of range for an integer"},
      {"cl_mouse_wheel", "-99999999999999999999", "is out of range for an integer"},
      {"vg_fov", "1e999", "is not a finite number"},
      {"vg_gamma", "nan", "is not a finite number"},
      {"my_big", "1.0e39", "is not a finite number"},
      {"cl_user_name", long_value, "is longer than 65536 bytes"},
      {"my_float", "1.5e999", "is not a finite number"},
  };
  std::string file = "[client]\n";
  int good = 0;
  for (const auto& row : bad) {
    file += std::string(row.name) + " = " + row.text + "\n";
    // A good line follows each bad one, with its index plus 100 as the value: cl_good_0 is 100.
    // This shows that a refused value does not stop the rest of the file from loading.
    file += "cl_good_" + std::to_string(good) + " = " + std::to_string(good + 100) + "\n";
    ++good;
  }
  write_bytes(dir.file("game.cfg"), file);
  RangedVars vars;
  logger.take();
  ASSERT_TRUE(vars.load(dir.file("game.cfg")));
  EXPECT_EQ(vars.get_int_var("cl_mouse_sensitivity"), 5);
  EXPECT_EQ(vars.mouse_sensitivity, 5);
  EXPECT_EQ(vars.get_int_var("cl_mouse_wheel"), -6);
  EXPECT_EQ(vars.get_float_var("vg_fov"), 60.0f);
  EXPECT_EQ(vars.fov, 60.0f);
  EXPECT_EQ(vars.get_float_var("vg_gamma"), 1.5f);
  EXPECT_EQ(vars.get_str_var("cl_user_name"), "hero");
  EXPECT_FALSE(vars.is_var("my_float"));
  EXPECT_FALSE(vars.is_var("my_big"));
  for (int i = 0; i < good; ++i) {
    const std::string name = "cl_good_" + std::to_string(i);
    EXPECT_EQ(vars.get_int_var(name.c_str()), i + 100) << name;
  }
  std::vector<std::string> warnings;
  for (const auto& call : logger.take()) {
    if (call.level == Logger::WARNING) warnings.push_back(call.message);
  }
  // (A section's keys load in byte order.)
  std::vector<std::string> expected;
  for (const auto& row : bad) {
    expected.push_back(std::string("GlobalVars: Value of ") + row.name + " " + row.why +
                       ": the variable keeps its value\n");
  }
  // Both lists are sorted because warnings arrive in load order, which differs from the order of
  // the table.
  std::sort(expected.begin(), expected.end());
  std::sort(warnings.begin(), warnings.end());
  EXPECT_EQ(warnings, expected);

  // Right at the limits, values load.
  write_bytes(dir.file("edge.cfg"),
              "cl_mouse_sensitivity = 2147483647\ncl_mouse_wheel = -2147483648\n"
              "cl_user_name = " +
                  std::string(GlobalVars::kMaxTextValueLength, 'n') + "\n");
  ASSERT_TRUE(vars.load(dir.file("edge.cfg")));
  EXPECT_EQ(vars.get_int_var("cl_mouse_sensitivity"), 2147483647);
  // Written as a subtraction because 2147483648 does not fit an int literal.
  EXPECT_EQ(vars.get_int_var("cl_mouse_wheel"), -2147483647 - 1);
  // The limit is inclusive: a text of exactly kMaxTextValueLength bytes is accepted whole.
  EXPECT_EQ(vars.get_str_var("cl_user_name").size(), GlobalVars::kMaxTextValueLength);
}

}  // namespace
}  // namespace global_vars_test
