/*
 * Pins down the registry's own rules: its lifetime as the single instance, how a registered type
 * governs later writes, how text is classified and formatted, and how names are listed. A variable
 * has a current value and, under GlobalVars::VAR, a registered default, and many checks read both
 * to show which one an operation touched. Further tests cover the readers outside the registry
 * (logger, timer settings, database path), the change count they can cache against, and which
 * threads share a stored record.
 */
#include "core_engine/misc/config/global_vars.h"

#include <cmath>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/remote/remote_file.h"
#include "core_engine/misc/timers/timer_settings.h"
#include "tests/core_engine/misc/config/global_vars_test_support.h"

namespace global_vars_test {
namespace {

using T = DynamicDataStruct;

// The registry lives in an inner scope so that its destructor has run before the last check, which
// expects the instance pointer to be cleared again. The config_version pair shows the two stores
// apart: the current value is 0 while the registered default is 1, and the bound field follows the
// current value.
TEST_F(GlobalVarsTest, ConstructionRegistersTheCoreVariables) {
  ASSERT_EQ(GlobalVars::get_instance(), nullptr);
  {
    GlobalVars vars;
    EXPECT_EQ(GlobalVars::get_instance(), &vars);
    EXPECT_EQ(vars.get_var_count(GlobalVars::VAR), 4);
    EXPECT_EQ(vars.get_var_count(), 4);
    EXPECT_EQ(vars.get_int_var("config_version"), 0);
    EXPECT_EQ(vars.get_int_var("config_version", GlobalVars::VAR), 1);
    EXPECT_EQ(vars.config_version, 0);
    EXPECT_EQ(vars.get_str_var("log_path"), ".");
    EXPECT_EQ(vars.log_path, ".");
    EXPECT_EQ(vars.log_append, 0);
    EXPECT_EQ(vars.cl_msg_size_limit, 2097152);
    EXPECT_EQ(vars.get_int_var("cl_msg_size_limit", GlobalVars::VAR), 2097152);
    EXPECT_TRUE(logger.take().empty());
  }
  EXPECT_EQ(GlobalVars::get_instance(), nullptr);
}

// The refused object stays usable but empty: it registers none of the core variables, and its
// destruction must not clear the instance pointer, which still belongs to the first registry.
TEST_F(GlobalVarsTest, SecondInstanceIsRefused) {
  GlobalVars first;
  {
    GlobalVars second;
    EXPECT_EQ(GlobalVars::get_instance(), &first);
    EXPECT_EQ(second.get_var_count(GlobalVars::VAR), 0);
    auto calls = logger.take();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].message, "Multiple instances of GlobalVars\n");
    EXPECT_EQ(calls[0].module, "Global Vars");
    EXPECT_EQ(calls[0].level, Logger::ERROR_MINOR);
    EXPECT_EQ(calls[0].source, "core_engine/misc/global_vars");
    // The reported source and line are compared too, so a change to the position passed to the
    // logger has to be made here as well.
    EXPECT_EQ(calls[0].line, 607);
  }
  EXPECT_EQ(GlobalVars::get_instance(), &first);
}

TEST_F(GlobalVarsTest, LoggerReadsFolderFromTheRegistry) {
  {
    GlobalVars vars;
    vars.set_str_var("log_path", dir.path().c_str());
    EXPECT_EQ(get_log_path(), dir.path().string());
    // Without the variable the folder stays; a registered string refuses
    // an integer.
    vars.delete_var("log_path");
    vars.set_int_var("log_path", 3);
    EXPECT_FALSE(vars.is_var("log_path"));
    EXPECT_EQ(get_log_path(), dir.path().string());
  }
  // Without a registry the logger keeps the last folder.
  EXPECT_EQ(get_log_path(), dir.path().string());
}

// Each of these readers has a fallback for a missing variable and for a missing registry: 0 for
// the two debug switches and the current folder for the database. Unlike the logger, they do not
// hold on to the last value once the registry is gone.
TEST_F(GlobalVarsTest, ServicesBelowReadTheirSettingsFromTheRegistry) {
  {
    GlobalVars vars;
    EXPECT_EQ(read_dbg_central_timer(), 0);  // not registered: off
    EXPECT_EQ(RemoteFile::get_database_path(), "./resources.db");
    vars.set_int_var("dbg_central_timer", 1);
    vars.set_int_var("dbg_enable_cycle_debuggers", 2);
    vars.set_str_var("cl_sdb_path", dir.path().c_str());
    EXPECT_EQ(read_dbg_central_timer(), 1);
    EXPECT_EQ(read_dbg_enable_cycle_debuggers(), 2);
    EXPECT_EQ(RemoteFile::get_database_path(), dir.path().string() + "/resources.db");
  }
  EXPECT_EQ(read_dbg_central_timer(), 0);
  EXPECT_EQ(read_dbg_enable_cycle_debuggers(), 0);
  EXPECT_EQ(RemoteFile::get_database_path(), "./resources.db");
}

TEST_F(GlobalVarsTest, RegistrationKeepsTypes) {
  GlobalVars vars;
  vars.set_int_var("x", 5, GlobalVars::VAR);
  vars.set_int_var("x", 5);
  int signals = 0;
  vars.variable_changed.connect([&](const char*) { ++signals; });
  // A typed setter that disagrees with the registered integer is dropped whole: no new value, no
  // change of type and no notification.
  vars.set_float_var("x", 2.5f);
  vars.set_str_var("x", "text");
  EXPECT_EQ(signals, 0);
  EXPECT_EQ(vars.get_var_type("x"), T::T_INT);
  // Text is converted to the registered integer instead of being refused. The leading number
  // counts, so "2.5" gives 2 and "12abc" gives 12, and text without one gives 0. Each of the three
  // calls notifies, which makes the count 3.
  vars.set_var("x", "2.5");
  EXPECT_EQ(vars.get_int_var("x"), 2);
  vars.set_var("x", "12abc");
  EXPECT_EQ(vars.get_int_var("x"), 12);
  vars.set_var("x", "abc");
  EXPECT_EQ(vars.get_int_var("x"), 0);
  EXPECT_EQ(signals, 3);

  // The registered type decides for text too.
  vars.set_float_var("f", 1.0f, GlobalVars::VAR);
  vars.set_var("f", "2");
  EXPECT_EQ(vars.get_var_type("f"), T::T_FLOAT);
  EXPECT_EQ(vars.get_float_var("f"), 2.0f);
  vars.set_str_var("s", "d", GlobalVars::VAR);
  vars.set_var("s", "42");
  EXPECT_EQ(vars.get_var_type("s"), T::T_STRING);

  // A current value of another type made before registration stays.
  vars.set_str_var("late", "text");
  vars.set_int_var("late", 1, GlobalVars::VAR);
  vars.set_int_var("late", 2);
  EXPECT_EQ(vars.get_str_var("late"), "text");
}

// With no registered type the text itself decides. "2147483648" is one past the largest 32-bit
// integer and becomes a string, as does "00", which is not how 0 is normally spelled. "1e400" has
// no dot and is kept as a string, whereas "1.0e400" counts as a float, overflows and is refused,
// leaving the type unknown.
TEST_F(GlobalVarsTest, SetVarOfUnregisteredNamesDetectsTheType) {
  GlobalVars vars;
  const struct {
    const char* text;
    int type;
  } cases[] = {{"42", T::T_INT},           {"0", T::T_INT},
               {"-3", T::T_INT},           {"0.0", T::T_FLOAT},
               {"1.5", T::T_FLOAT},        {"1.2.3", T::T_STRING},
               {"00", T::T_STRING},        {"", T::T_STRING},
               {"1e400", T::T_STRING},     {"1.0e400", T::T_UNKNOWN},
               {"2147483648", T::T_STRING}};
  int i = 0;
  for (const auto& c : cases) {
    // Names follow the position in the table, so "v9" below is the tenth case, "1.0e400". A case
    // inserted before it would move that name to another text.
    const std::string name = "v" + std::to_string(i++);
    vars.set_var(name.c_str(), c.text);
    EXPECT_EQ(vars.get_var_type(name.c_str()), c.type) << c.text;
  }
  // A float that is no finite number is refused: the variable is not made.
  EXPECT_FALSE(vars.is_var("v9"));
}

// An integer must be spelled the plain way: "007", "+5" and " 5" are strings. The texts taken as
// floats all have exactly one dot, which is why "2.0e3" is one and "1e5" and "1.2.3" are not. Zero
// passes as a float only as "0.0"; "0.00" and "-0.0" are strings. Characters after the number do
// not disqualify it, as "1.5abc" shows.
TEST_F(GlobalVarsTest, DetectVarType) {
  const struct {
    const char* text;
    int kind;
  } cases[] = {{"0", GlobalVars::STRING_IS_INT},          {"-3", GlobalVars::STRING_IS_INT},
               {"2147483647", GlobalVars::STRING_IS_INT}, {"007", GlobalVars::STRING_IS_STRING},
               {"+5", GlobalVars::STRING_IS_STRING},      {" 5", GlobalVars::STRING_IS_STRING},
               {"5 ", GlobalVars::STRING_IS_STRING},      {"1.5", GlobalVars::STRING_IS_FLOAT},
               {".5", GlobalVars::STRING_IS_FLOAT},       {"2.0e3", GlobalVars::STRING_IS_FLOAT},
               {"0.0", GlobalVars::STRING_IS_FLOAT},      {"1e5", GlobalVars::STRING_IS_STRING},
               {"1.2.3", GlobalVars::STRING_IS_STRING},   {"0.00", GlobalVars::STRING_IS_STRING},
               {"abc", GlobalVars::STRING_IS_STRING},     {"", GlobalVars::STRING_IS_STRING},
               {"nan", GlobalVars::STRING_IS_STRING},     {"nan.", GlobalVars::STRING_IS_FLOAT},
               {"-0.0", GlobalVars::STRING_IS_STRING},    {"1.5abc", GlobalVars::STRING_IS_FLOAT}};
  for (const auto& c : cases) {
    EXPECT_EQ(GlobalVars::detect_var_type(c.text), c.kind) << '"' << c.text << '"';
  }
  EXPECT_EQ(GlobalVars::detect_var_type(nullptr), GlobalVars::STRING_IS_STRING);
}

TEST_F(GlobalVarsTest, VarAsStr) {
  GlobalVars vars;
  vars.set_float_var("f", 0.1f);
  vars.set_float_var("g", 1.5f, GlobalVars::VAR);
  vars.set_int_var("i", -7);
  vars.set_str_var("s", "t");
  int target = 0;
  vars.set_pointer_var("p", &target);
  EXPECT_EQ(vars.get_var_as_str("f"), "0.100000");
  EXPECT_EQ(vars.get_var_as_str("g", GlobalVars::VAR), "1.500000");
  // "g" was given only a default, and the lookup of current values does not fall back to it, so
  // the result is empty.
  EXPECT_EQ(vars.get_var_as_str("g"), "");
  EXPECT_EQ(vars.get_var_as_str("i"), "-7");
  EXPECT_EQ(vars.get_var_as_str("s"), "t");
  // A pointer has no text form and gives the same empty string as a null name; its value comes
  // back only through get_pointer_var.
  EXPECT_EQ(vars.get_var_as_str("p"), "");
  EXPECT_EQ(vars.get_var_as_str(nullptr), "");
  EXPECT_EQ(vars.get_pointer_var("p"), &target);
}

TEST_F(GlobalVarsTest, ListFiltersAndSorts) {
  GlobalVars vars;
  vars.clear();
  for (const char* name : {"b", "a", "config_version", "Zed", "config"}) vars.set_int_var(name, 1);
  vars.file_hide_var("a");
  std::vector<std::string> out{"0_already_there"};
  // The list is added to what the vector already holds and the whole is sorted, then
  // config_version goes to the front. The name must match in full: "config" stays in its sorted
  // place. The hidden "a" is left out.
  vars.get_list(out);
  EXPECT_EQ(out,
            (std::vector<std::string>{"config_version", "0_already_there", "Zed", "b", "config"}));
  // Inverting turns the filter round, so that the list holds just the hidden names. It does not
  // change what is_file_hidden_var answers: "a" is still hidden and "b" still is not.
  vars.set_invert_file_vars_hidden_active(true);
  EXPECT_TRUE(vars.is_invert_file_vars_hidden_active());
  out.clear();
  vars.get_list(out);
  EXPECT_EQ(out, (std::vector<std::string>{"a"}));
  EXPECT_TRUE(vars.is_file_hidden_var("a"));
  EXPECT_FALSE(vars.is_file_hidden_var("b"));
  EXPECT_FALSE(vars.is_file_hidden_var(nullptr));
}

TEST_F(GlobalVarsTest, ListOrderIsByteOrder) {
  GlobalVars vars;
  vars.clear();
  for (const char* name : {"ab", "a", "\xc3\xa9", "B", "config_version"}) vars.set_int_var(name, 1);
  std::vector<std::string> out;
  vars.get_list(out);
  // The two-byte name starts with 0xC3 and must come last, so bytes are compared as unsigned; as
  // signed characters they would be negative and sort before "B".
  EXPECT_EQ(out, (std::vector<std::string>{"config_version", "B", "a", "ab", "\xc3\xa9"}));
}

TEST_F(GlobalVarsTest, ResetDeleteAndNullNames) {
  GlobalVars vars;
  vars.set_int_var("x", 3, GlobalVars::VAR);
  vars.set_int_var("x", 9);
  std::vector<std::string> heard;
  // The handler can be given a null name, and building a std::string from null is undefined, hence
  // the substitute text.
  vars.variable_changed.connect([&](const char* name) { heard.push_back(name ? name : "(null)"); });
  vars.reset_var("x");
  EXPECT_EQ(vars.get_int_var("x"), 3);
  vars.set_int_var("y", 4);
  vars.reset_var("y");  // no default: notified, value kept
  EXPECT_EQ(vars.get_int_var("y"), 4);
  EXPECT_TRUE(vars.delete_var("x"));
  EXPECT_FALSE(vars.is_var("x"));
  EXPECT_TRUE(vars.is_var("x", GlobalVars::VAR));
  EXPECT_FALSE(vars.delete_var("x"));
  EXPECT_FALSE(vars.delete_var(nullptr));
  EXPECT_FALSE(vars.is_var(nullptr));
  // A null name is stored under "<NULL>" and passed on as null.
  vars.set_int_var(nullptr, 5);
  EXPECT_EQ(vars.get_int_var("<NULL>"), 5);
  // In order: the reset of x, the set of y, the reset of y, which notifies although nothing
  // changed, and the null name. Neither delete_var call on x appears, so removing a value is
  // silent.
  EXPECT_EQ(heard, (std::vector<std::string>{"x", "y", "y", "(null)"}));
}

// Readers keep an answer while the count stands: every change of a current
// value moves it, reads and default registrations do not.
TEST_F(GlobalVarsTest, ChangeCountMovesWithEveryCurrentValueChange) {
  // The count is static and can be read with no registry alive. That lets a reader notice that one
  // was created or destroyed, and not just that a value changed.
  const uint64_t before = GlobalVars::get_change_count();
  auto vars = std::make_unique<GlobalVars>();
  EXPECT_GT(GlobalVars::get_change_count(), before);
  vars->set_int_var("x", 3, GlobalVars::VAR);
  struct Case {
    const char* what;
    std::function<void(GlobalVars&)> act;
    bool changes;
  };
  const Case cases[] = {
      {"int", [](GlobalVars& v) { v.set_int_var("x", 9); }, true},
      {"float", [](GlobalVars& v) { v.set_float_var("f", 1.5f); }, true},
      {"text", [](GlobalVars& v) { v.set_str_var("s", "a"); }, true},
      {"from text", [](GlobalVars& v) { v.set_var("n", "7"); }, true},
      {"pointer", [](GlobalVars& v) { v.set_pointer_var("p", &v); }, true},
      {"reset to the default", [](GlobalVars& v) { v.reset_var("x"); }, true},
      {"delete", [](GlobalVars& v) { v.delete_var("n"); }, true},
      {"clear", [](GlobalVars& v) { v.clear(); }, true},
      {"register", [](GlobalVars& v) { v.register_vars(true); }, true},
      {"read", [](GlobalVars& v) { (void)v.get_int_var("config_version"); }, false},
      {"ask", [](GlobalVars& v) { (void)v.is_var("x"); }, false},
      {"a default", [](GlobalVars& v) { v.set_int_var("d", 1, GlobalVars::VAR); }, false},
  };
  // The cases share one registry and depend on their order: "delete" removes the n that "from
  // text" made, the reset takes x from 9 back to 3, and "register" refills what "clear" emptied
  // before config_version is read.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint64_t at = GlobalVars::get_change_count();
    c.act(*vars);
    EXPECT_EQ(GlobalVars::get_change_count() != at, c.changes);
  }
  const uint64_t at = GlobalVars::get_change_count();
  vars.reset();
  EXPECT_GT(GlobalVars::get_change_count(), at);
}

TEST_F(GlobalVarsTest, RecordTypedValues) {
  GlobalVars vars;
  const std::vector<int32_t> ints{1, 2};
  const std::vector<float> floats{0.5f};
  const std::vector<std::string> texts{"a", "b"};
  vars.set_int_array_var("ia", &ints);
  vars.set_float_array_var("fa", &floats);
  vars.set_string_array_var("sa", &texts);
  // Without an array the variable is still made, with no elements.
  vars.set_int_array_var("empty");
  const unsigned char bytes[3] = {7, 8, 9};
  vars.set_data_var("d", bytes, 3);
  EXPECT_EQ(vars.get_int_array_var("ia"), ints);
  EXPECT_EQ(vars.get_float_array_var("fa"), floats);
  EXPECT_EQ(vars.get_string_array_var("sa"), texts);
  EXPECT_TRUE(vars.get_int_array_var("empty").empty());
  EXPECT_EQ(vars.get_data_var_size("d"), 3);
  unsigned char out[3] = {};
  // Despite its name this copies out of the registry, into the caller's buffer, which must have
  // room for get_data_var_size bytes.
  vars.write_data_var("d", out);
  EXPECT_EQ(out[2], 9);
  EXPECT_EQ(static_cast<unsigned char*>(vars.get_data_var("d"))[1], 8);
  EXPECT_EQ(vars.get_var_type("d"), T::T_DATA);
  EXPECT_FALSE(vars.get_var_name(0).empty());
  // The getters' neutral results for a missing variable.
  EXPECT_EQ(vars.get_int_var("missing"), 0);
  EXPECT_EQ(vars.get_str_var("missing"), "");
  EXPECT_EQ(vars.get_var_type("missing"), T::T_UNKNOWN);
}

// Records: the main thread shares the stored body, other threads get copies
// that share nothing (changes through references reach every sharer).
TEST_F(GlobalVarsTest, RecordGettersShareOnlyOnTheMainThread) {
  GlobalVars vars;
  DynamicDataStruct inner;
  // A null array makes an empty one, and the returned pointer is used to fill it in place.
  inner.set_int_array_var("arr", nullptr)->push_back(1);
  DynamicDataStruct outer;
  outer.set_dynamic_data_struct_var("inner", &inner);
  outer.set_int_array_var("arr", nullptr)->push_back(1);
  vars.set_dynamic_data_struct_var("rec", &outer);
  std::vector<DynamicDataStruct> list{outer};
  vars.set_dynamic_data_struct_array_var("list", &list);
  // The sources are emptied after the hand-over, so the sizes checked later can come only from
  // what the registry kept.
  outer.clear();
  inner.clear();
  list.clear();

  // The worker appends to four arrays: the record's own, the one in its inner record, and the same
  // two in the first list element. A copy that stopped at the outer level would let the nested
  // appends through, and the sizes read after the join would be 2 instead of 1.
  std::thread other([&] {
    DynamicDataStruct copy = vars.get_dynamic_data_struct_var("rec");
    copy.get_int_array_var("arr").push_back(2);
    copy.get_dynamic_data_struct_var("inner").get_int_array_var("arr").push_back(2);
    std::vector<DynamicDataStruct> copies = vars.get_dynamic_data_struct_array_var("list");
    ASSERT_EQ(copies.size(), 1u);
    copies[0].get_int_array_var("arr").push_back(2);
    copies[0].get_dynamic_data_struct_var("inner").get_int_array_var("arr").push_back(2);
  });
  other.join();
  DynamicDataStruct rec = vars.get_dynamic_data_struct_var("rec");
  EXPECT_EQ(rec.get_int_array_var("arr").size(), 1u);
  EXPECT_EQ(rec.get_dynamic_data_struct_var("inner").get_int_array_var("arr").size(), 1u);
  std::vector<DynamicDataStruct> stored = vars.get_dynamic_data_struct_array_var("list");
  EXPECT_EQ(stored[0].get_int_array_var("arr").size(), 1u);
  EXPECT_EQ(stored[0].get_dynamic_data_struct_var("inner").get_int_array_var("arr").size(), 1u);

  // On the main thread the handle shares the stored body.
  rec.get_int_array_var("arr").push_back(3);
  // The stored array held 1 and now also 3, seen through a freshly fetched handle.
  EXPECT_EQ(vars.get_dynamic_data_struct_var("rec").get_int_array_var("arr").size(), 2u);
}

}  // namespace
}  // namespace global_vars_test

namespace global_vars_test {
namespace {

TEST_F(GlobalVarsTest, DumpWritesTheCurrentValues) {
  GlobalVars vars;
  vars.set_str_var("my_note", "hello");
  std::ostringstream captured;
  std::streambuf* saved = std::cout.rdbuf(captured.rdbuf());
  vars.dump();
  // The old buffer has to go back before captured is destroyed; otherwise std::cout would be left
  // writing to a dead buffer.
  std::cout.rdbuf(saved);
  const std::string text = captured.str();
  EXPECT_NE(text.find("my_note"), std::string::npos);
  EXPECT_NE(text.find("hello"), std::string::npos);
  EXPECT_NE(text.find("cl_msg_size_limit"), std::string::npos);
}

}  // namespace
}  // namespace global_vars_test
