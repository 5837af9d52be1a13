/*
 * Checks a set of small process-level helpers that share no state with each other: processor names
 * and feature probes, shared library loading, an upper-case table, text forms of value lists, and
 * the backtrace type. Several of them report on standard output, which is captured and compared.
 * The library cases follow one handle through load, cached lookup, reload and unload, since what a
 * lookup returns depends on what was asked before.
 */
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/platform/backtrace.h"
#include "core_engine/platform/cpu_info.h"
#include "core_engine/platform/dynamic_library.h"
#include "core_engine/platform/upper_case_table.h"
#include "core_engine/platform/value_list.h"

TEST(ProcessServices, CpuNames) {
  struct Case {
    const char* vendor;
    int family, model;
    std::string name;
  };
  // Each row goes through vendor, then family, then model. A family or model without an entry
  // falls back to the vendor text, as 486 model 6 does, while AMD family 6 gives one name even for
  // model 99. Cyrix and Centaur are named by vendor alone.
  const std::vector<Case> cases = {
      {"GenuineIntel", 4, 1, "INTEL 486DX"},
      {"GenuineIntel", 4, 8, "INTEL 486DX4"},
      {"GenuineIntel", 4, 6, "GenuineIntel"},
      {"GenuineIntel", 5, 4, "INTEL Pentium-MMX"},
      {"GenuineIntel", 6, 7, "INTEL Duron"},
      {"GenuineIntel", 6, 22, "INTEL Celeron"},
      {"GenuineIntel", 6, 45, "INTEL Core i7"},
      {"GenuineIntel", 6, 37, "INTEL Core i3/i5/i7"},
      {"GenuineIntel", 15, 0, "INTEL Pentium-4"},
      {"AuthenticAMD", 6, 99, "AMD ATHLON"},
      {"AuthenticAMD", 5, 4, "AuthenticAMD"},
      {"AuthenticAMD", 5, 12, "AMD K6-3"},
      {"AuthenticAMD", 15, 11, "AMD Athlon(tm) 64 X2"},
      {"CyrixInstead", 1, 1, "Cyrix"},
      {"CentaurHauls", 9, 9, "Centaur"},
      {"OtherVendor", 6, 7, "OtherVendor"},
      {"", 0, 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lookup_cpu_name(c.family, c.model, c.vendor), c.name) << c.vendor << c.model;
  }
}

TEST(ProcessServices, CpuInfoText) {
  CpuInfo info;
  // A nonzero value set beforehand shows that get_cpu_info() clears the field instead of leaving
  // it untouched.
  info.features = 7;
  get_cpu_info(&info);
  get_cpu_info(nullptr);
  EXPECT_STREQ(info.vendor, "");
  EXPECT_EQ(info.features, 0u);
  // 31 has the lowest five bits set, one for each of the five features that the text below lists.
  EXPECT_EQ(info.examined_features, 31u);
  EXPECT_EQ(cpu_info_to_string(info), "");

  std::strcpy(info.name, "INTEL Core");
  EXPECT_EQ(cpu_info_to_string(info), "INTEL Core");
  info.features = 31;
  // With an empty name the feature list keeps its leading space, because the separator belongs to
  // the list and not to the name.
  info.name[0] = '\0';
  EXPECT_EQ(cpu_info_to_string(info), " ( 3Dnow! MMX SSE SSE2 SSE3 )");
  info.features = CpuInfo::SSE2;
  EXPECT_EQ(cpu_info_to_string(info), " ( SSE2 )");
}

TEST(ProcessServices, FeatureProbe) {
  // Every x86-64 processor runs MMX, SSE and SSE2; 3DNow! is gone from
  // current ones, so it may fault, and the probe must survive that.
  EXPECT_TRUE(probe_cpu_feature(CpuInfo::MMX));
  EXPECT_TRUE(probe_cpu_feature(CpuInfo::SSE));
  EXPECT_TRUE(probe_cpu_feature(CpuInfo::SSE2));
  EXPECT_TRUE(probe_cpu_feature(CpuInfo::SSE3));
  probe_cpu_feature(CpuInfo::NOW3D);
  // 64 lies outside the five known bits (31). There is nothing to execute for it, and the probe
  // answers true.
  EXPECT_TRUE(probe_cpu_feature(64));
  EXPECT_TRUE(probe_cpu_feature(CpuInfo::SSE2));  // the handler was restored properly
}

TEST(ProcessServices, DynamicLibrary) {
  DynamicLibrary libm("libm.so.6");
  ASSERT_TRUE(libm.is_loaded());
  // A loaded object refuses a second load, even of the same library; reload() or unload() has to
  // come first.
  EXPECT_FALSE(libm.load("libm.so.6"));
  auto cosine = reinterpret_cast<double (*)(double)>(libm.get_symbol("cos"));
  ASSERT_NE(cosine, nullptr);
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
  EXPECT_EQ(libm.get_symbol("cos"), reinterpret_cast<void*>(cosine));
  EXPECT_EQ(libm.get_symbol("no_such_symbol_here"), nullptr);
  EXPECT_TRUE(libm.reload());
  EXPECT_NE(libm.get_symbol("cos"), nullptr);
  libm.unload();
  EXPECT_FALSE(libm.is_loaded());
  EXPECT_EQ(libm.get_symbol("cos"), nullptr);

  testing::internal::CaptureStdout();
  DynamicLibrary missing("libno_such_library.so");
  // A failed load leaves the object usable but not loaded, and names the library on standard
  // output.
  EXPECT_FALSE(missing.is_loaded());
  EXPECT_NE(testing::internal::GetCapturedStdout().find("libno_such_library.so"),
            std::string::npos);
}

TEST(ProcessServices, MissingSymbolIsAskedOnce) {
  // The program's own handle sees libraries loaded later with global
  // symbols; a cached miss stays a miss while a direct question finds it.
  DynamicLibrary self("");
  ASSERT_TRUE(self.is_loaded());
  const char* symbol = "BZ2_bzlibVersion";
  // The test needs a symbol that is missing at first. If the process already has libbz2, that miss
  // can't be produced.
  if (self.has_symbol(symbol)) GTEST_SKIP() << "libbz2 is already loaded";
  EXPECT_EQ(self.get_symbol(symbol), nullptr);

  DynamicLibrary bzip2("libbz2.so.1.0");
  ASSERT_TRUE(bzip2.is_loaded());
  EXPECT_TRUE(self.has_symbol(symbol));
  // has_symbol() asks the loader afresh, while get_symbol() repeats the null it stored before
  // bzip2 was loaded.
  EXPECT_EQ(self.get_symbol(symbol), nullptr);
  // Reloading drops the stored answers, so the next lookup reaches the loader again.
  self.reload();
  EXPECT_NE(self.get_symbol(symbol), nullptr);
}

TEST(ProcessServices, UpperCaseTable) {
  // toupper() follows the current C locale. In the default "C" locale only a to z change, which is
  // why 0xE9 stays as it is.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(upper_case_table[i], std::toupper(i)) << i;
  EXPECT_EQ(upper_case_table['a'], 'A');
  EXPECT_EQ(upper_case_table['Z'], 'Z');
  EXPECT_EQ(upper_case_table[0xE9], 0xE9);
}

TEST(ProcessServices, ValueLists) {
  EXPECT_EQ(value_list_to_string(std::vector<int>{1, -2, 3}), "'{1, -2, 3}'");
  EXPECT_EQ(value_list_to_string(std::vector<float>{1.5f}), "'{1.500000}'");
  EXPECT_EQ(value_list_to_string(std::vector<double>{0.25, 2}), "'{0.250000, 2.000000}'");
  EXPECT_EQ(value_list_to_string(std::vector<bool>{true, false}), "'{true, false}'");
  EXPECT_EQ(value_list_to_string(std::vector<int>{}), "'{}'");

  struct Case {
    std::string text;
    std::vector<int> values;
  };
  // Parsing starts after the first opening brace and ends at the first closing one, so "x { 4
  // ,5}y{6}" gives 4 and 5. Without an opening brace nothing is read, a missing closing brace is
  // accepted, and 99999999999 is held at the largest int, 2147483647.
  for (const Case& c : {Case{"'{1,2,3}'", {1, 2, 3}}, Case{"'{1, 2, 3}'", {1, 2, 3}},
                        Case{"x { 4 ,5}y{6}", {4, 5}}, Case{"1, 2, 3", {}}, Case{"", {}},
                        Case{"{}", {}}, Case{"{7", {7}}, Case{"{99999999999}", {2147483647}}}) {
    std::string text = c.text;
    // The leading 0 shows that values are appended and that existing contents survive.
    std::vector<int> out = {0};
    parse_int_list(text, out);
    std::vector<int> expected = {0};
    expected.insert(expected.end(), c.values.begin(), c.values.end());
    EXPECT_EQ(out, expected) << c.text;
    // The text is passed by reference and loses its spaces during parsing, hence the copy of
    // c.text above.
    EXPECT_EQ(text.find(' '), std::string::npos);
  }
  std::string floats = "'{0.5, -2.25}'";
  std::vector<float> out;
  parse_float_list(floats, out);
  EXPECT_EQ(out, (std::vector<float>{0.5f, -2.25f}));
  EXPECT_EQ(floats, "'{0.5,-2.25}'");
}

TEST(ProcessServices, Backtrace) {
  testing::internal::CaptureStdout();
  Backtrace empty = get_backtrace();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "backtrace(): NOT IMPLEMENTED\n");
  EXPECT_TRUE(empty.lines.empty());
  EXPECT_EQ(empty.find_line("x"), empty.lines.end());

  Backtrace b;
  b.lines = {"main", "render_frame", "draw"};
  EXPECT_EQ(backtrace_to_string(b), "main\nrender_frame\ndraw\n");
  // A line matches when it contains the text: "frame" is found inside "render_frame", at index 1.
  EXPECT_EQ(b.find_line("frame"), b.lines.begin() + 1);
  // An empty search text matches no line, although std::string::find would report it at position 0
  // of the first one.
  EXPECT_EQ(b.find_line(""), b.lines.end());
  EXPECT_EQ(b.find_line("nothing"), b.lines.end());
}
