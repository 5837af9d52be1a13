/*
 * Compares the names that the generated misc bindings register with fixed lists, module by module
 * and in order. The names come from the bindings' source, so no Lua state is opened and no bound
 * function is called. They arrive as a map from module name to list, with the root under the empty
 * name, and the expected lists are put together from shared pieces. Adding, removing or moving a
 * bound member of a listed class means changing its list here.
 */
#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_paths.h"
#include "tests/support/tolua_registration.h"

namespace {

using Names = tolua_registration::Names;

// The names registered in each module of the generated open function, in
// order: functions, variables and constants alike; the root module lists
// its classes by name too.
std::map<std::string, Names> registered_names() {
  // The macro says which generated source is read; the test prints it when no module was found
  // there.
  return tolua_registration::registered_names(ORV_MISC_BINDINGS_SOURCE, "misc");
}

// tolua++ registers these three names for each constructor: new, new_local for an object that
// Lua's collector owns, and .call for writing Class() directly. A class with two constructors
// therefore has the group twice in its list.
const Names kCtor = {"new", "new_local", ".call"};

// Appends the lists in the order given and keeps duplicates, since repeated names are meaningful
// here. For example, kCtor joined with delete and match gives new, new_local, .call, delete,
// match.
Names join(std::initializer_list<Names> parts) {
  Names out;
  for (const Names& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Covers members class by class and then the root. The comparisons are expectations, so one run
// reports all classes that differ instead of stopping at the first.
TEST(CorePackageRegistration, ClassesAndMembersComeInPackageOrder) {
  // The map is a plain, non-const copy because operator[] is used for lookups. A module that is
  // absent yields an empty list and shows up as a normal mismatch.
  auto modules = registered_names();
  // Without this stop, an unreadable or empty source would produce a mismatch for each class and
  // bury the real cause.
  ASSERT_FALSE(modules.empty()) << ORV_MISC_BINDINGS_SOURCE;

  const Names levels = {"INFO", "WARNING", "ERROR_MINOR", "ERROR_SEVERE", "ERROR_CRASH"};
  const Names colors = {"DEFAULT_COLOR", "BLACK",       "BLUE",       "GREEN",      "CYAN",
                        "RED",           "PURPLE",      "BROWN",      "LIGHT_GRAY", "DARK_GRAY",
                        "LIGHT_BLUE",    "LIGHT_GREEN", "LIGHT_CYAN", "LIGHT_RED",  "LIGHT_PURPLE",
                        "YELLOW",        "WHITE"};
  // The constants come before the functions: 5 levels, 17 colors and 7 functions, 29 names in all.
  EXPECT_EQ(modules["Logger"],
            join({levels,
                  colors,
                  {"set_ready", "is_ready", "out_to_screen", "out_to_file", "set_output_filename",
                   "set_output_to_file", "set_output_to_screen"}}));
  EXPECT_EQ(modules["regex"], join({kCtor, {"delete", "match"}}));
  EXPECT_EQ(modules["MD5"], join({kCtor, {"delete", "crypt"}}));
  // A name listed twice has two overloads. In tolua++ the later registration takes over the name
  // and its wrapper falls back to the earlier one when the arguments do not fit, so the order
  // among overloads decides which is tried first. No constructor group appears; scripts have
  // get_instance instead.
  EXPECT_EQ(modules["GlobalVars"], (Names{"DEFAULT_VAR",
                                          "VAR",
                                          "STRING_IS_INT",
                                          "STRING_IS_FLOAT",
                                          "STRING_IS_STRING",
                                          "block_signals",
                                          "unblock_signals",
                                          "are_signals_blocked",
                                          "get_instance",
                                          "emit_variable_changed",
                                          "reset_var",
                                          "get_dynamic_data_struct_var",
                                          "get_dynamic_data_struct_array_var",
                                          "get_int_var",
                                          "get_int_var",
                                          "get_bool_var",
                                          "get_bool_var",
                                          "get_float_var",
                                          "get_float_var",
                                          "get_str_var",
                                          "get_str_var",
                                          "get_pointer_var",
                                          "get_var_as_str",
                                          "get_var_as_str",
                                          "get_int_array_var",
                                          "get_string_array_var",
                                          "get_float_array_var",
                                          "get_data_var",
                                          "write_data_var",
                                          "get_data_var_size",
                                          "delete_var",
                                          "is_var",
                                          "is_var",
                                          "get_var_count",
                                          "get_list",
                                          "save",
                                          "save",
                                          "load",
                                          "load",
                                          "get_var_type",
                                          "get_var_name",
                                          "detect_var_type",
                                          "set_var",
                                          "file_hide_var",
                                          "is_file_hidden_var",
                                          "set_invert_file_vars_hidden_active",
                                          "is_invert_file_vars_hidden_active",
                                          "clear",
                                          "dump"}));
  // The members that tell of a failed request follow the others.
  EXPECT_EQ(modules["RemoteFile"],
            join({kCtor,
                  {"delete", "clear_buffer", "set_url", "get_url", "start", "is_done", "get_buffer",
                   "get_size", "loaded", "failed", "get_state", "get_http_status", "get_error",
                   "IDLE", "RUNNING", "LOADED", "FAILED"}}));
  // Fields are listed beside functions, and the two constructor groups come last, one for each
  // overload.
  EXPECT_EQ(modules["TimeVal"],
            join({{"milliseconds", "seconds", "minutes", "hours", "days", "calculate_time"},
                  kCtor,
                  kCtor}));
  // Without a constructor group, scripts cannot create this class directly.
  EXPECT_EQ(modules["TimerEventBase"],
            (Names{"is_started", "set_wait_time", "get_wait_time", "set_name", "get_name",
                   "set_retrigger_interval", "set_retrigger_count", "set_trigger_time",
                   "get_trigger_time", "start", "stop", "restart", "event", "get_current_time",
                   "get_retrigger_interval", "get_retrigger_count", "get_execute_count",
                   "time_reach_event", "set_forced_events"}));
  // Lists just the names registered under the class itself; members registered for TimerEventBase
  // belong to that module's list and are not repeated here.
  EXPECT_EQ(modules["TimerEvent"], join({{"start", "stop"}, kCtor, kCtor}));
  EXPECT_EQ(modules["FrameTimerEvent"], join({{"start", "stop"}, kCtor, kCtor}));
  // Unlike the two timer classes above, this one also registers delete, after both constructor
  // groups.
  EXPECT_EQ(modules["ProgressEvent"],
            join({{"started", "event", "finished"}, kCtor, kCtor, {"delete"}}));
  EXPECT_EQ(modules["TimerManager"], (Names{"create", "get_timer", "kill_timer"}));

  // The root: the classes of the core services between the record and the
  // vectors, with the date functions after the named timers. The signal
  // connection class is bound elsewhere.
  Names root;
  // rfind with position 0 can match only at the start, so it acts as a prefix test. "class
  // vector_int" and names beginning with T_ are dropped, while "class MD5" stays; the order of the
  // remaining names is kept.
  for (const std::string& name : modules[""]) {
    if (name.rfind("T_", 0) != 0 && name.rfind("class vector_", 0) != 0) root.push_back(name);
  }
  Names expected = {"class DynamicDataStruct", "class Logger",    "class regex", "class MD5",
                    "class GlobalVars",        "class RemoteFile"};
  // The class may be present or absent. If it is there, it must stand right after RemoteFile and
  // before TimeVal, because it is appended at this point of the expected list.
  if (std::find(root.begin(), root.end(), "class lua_connection") != root.end()) {
    expected.push_back("class lua_connection");
  }
  for (const char* name : {"class TimeVal", "class TimerEventBase", "class TimerEvent",
                           "class FrameTimerEvent", "class ProgressEvent", "class TimerManager",
                           "is_leap_year", "days_per_month", "days_in_year", "days_up_to_month",
                           "hours_between_dates", "minutes_between_dates", "days_between_dates"}) {
    expected.push_back(name);
  }
  // Extra names fail as well as missing or misplaced ones. The list has 6 + 13 = 19 entries, or 20
  // with lua_connection.
  EXPECT_EQ(root, expected);
}

}  // namespace
