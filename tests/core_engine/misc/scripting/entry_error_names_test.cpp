// Every entry of every generated binding source names, in its error texts,
// a Lua name it is registered under: the texts scripts see name what they
// called, never the C++ function or field behind it.
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_paths.h"
#include "tests/support/tolua_registration.h"

namespace {

// The packages whose entries scripts of the GUI call; the check covers
// every generated source it finds, and fails when one of these is missing.
const char* const kGuiPackages[] = {"gui", "font_manager", "gui_extension", "scene_graph_widget",
                                    "widget_node"};

// The C function registered under each Lua name of a source: from
// tolua_function(tolua_S,"NAME",CFUNC) and tolua_variable(tolua_S,"NAME",GET,SET).
std::map<std::string, std::set<std::string>> registrations(const std::string& source) {
  std::map<std::string, std::set<std::string>> names;
  std::istringstream lines(source);
  std::string line;
  while (std::getline(lines, line)) {
    for (const char* call : {"tolua_function(tolua_S,", "tolua_variable(tolua_S,"}) {
      const std::string lua_name = tolua_registration::quoted_after(line, call);
      if (lua_name.empty()) continue;
      const size_t after = line.find(call) + std::string(call).size() + lua_name.size() + 3;
      const size_t end = line.find(')', after);
      if (end == std::string::npos) continue;
      std::stringstream functions(line.substr(after, end - after));
      std::string function;
      while (std::getline(functions, function, ',')) {
        if (function != "NULL") names[function].insert(lua_name);
      }
    }
  }
  return names;
}

// The names an entry's body quotes in its error texts.
std::vector<std::string> quoted_names(const std::string& body) {
  std::vector<std::string> found;
  for (const std::string lead : {"invalid 'self' in function '", "ferror in function '",
                                 "invalid 'self' in accessing variable '"}) {
    for (size_t at = body.find(lead); at != std::string::npos; at = body.find(lead, at + 1)) {
      const size_t start = at + lead.size();
      const size_t end = body.find('\'', start);
      if (end != std::string::npos) found.push_back(body.substr(start, end - start));
    }
  }
  return found;
}

// Whether `text` names the entry registered under `lua_names`. Constructors
// report 'new' in all their forms, operators their C++ operator, and the
// trackable base '__sigc', as the conventions say.
bool names_member(const std::string& text, const std::set<std::string>& lua_names) {
  if (lua_names.count(text) != 0) return true;
  bool constructor = true;
  bool operators = true;
  for (const std::string& name : lua_names) {
    constructor = constructor && (name == "new_local" || name == ".call");
    operators = operators && name.rfind('.', 0) == 0;
  }
  if (constructor && text == "new") return true;
  if (operators && text.rfind("operator", 0) == 0) return true;
  return text == "__sigc" && lua_names == std::set<std::string>{"__sigc__trackable__"};
}

// "FILE: ENTRY (lua names) names 'TEXT'" for each text that names no Lua
// name of its entry; `entries` counts the entries checked.
std::vector<std::string> misnamed_entries(const std::filesystem::path& path, size_t& entries) {
  const std::string source = tolua_registration::read_source(path.string());
  const auto names = registrations(source);
  std::vector<std::string> wrong;
  std::istringstream lines(source);
  std::string line;
  std::string function;
  std::string body;
  while (std::getline(lines, line)) {
    if (function.empty()) {
      const std::string lead = "static int ";
      if (line.rfind(lead, 0) != 0) continue;
      const size_t end = line.find("(lua_State* tolua_S)");
      if (end == std::string::npos) continue;
      function = line.substr(lead.size(), end - lead.size());
      while (!function.empty() && function.back() == ' ') function.pop_back();
      body.clear();
      continue;
    }
    if (line != "}") {
      body += line + "\n";
      continue;
    }
    const auto registered = names.find(function);
    if (registered != names.end()) {
      ++entries;
      for (const std::string& text : quoted_names(body)) {
        if (names_member(text, registered->second)) continue;
        std::string lua_names;
        for (const std::string& name : registered->second) lua_names += " " + name;
        wrong.push_back(path.filename().string() + ": " + function + " (" + lua_names.substr(1) +
                        ") names '" + text + "'");
      }
    }
    function.clear();
  }
  return wrong;
}

TEST(EntryErrorNamesTest, EveryGeneratedEntryNamesItsLuaMember) {
  std::set<std::string> packages;
  std::vector<std::string> wrong;
  size_t entries = 0;
  for (const auto& item : std::filesystem::recursive_directory_iterator(ORV_BUILD_DIR)) {
    const std::string name = item.path().filename().string();
    if (!item.is_regular_file() || name.rfind("tolua_", 0) != 0 ||
        item.path().extension() != ".cpp") {
      continue;
    }
    packages.insert(item.path().stem().string().substr(6));
    for (std::string& entry : misnamed_entries(item.path(), entries)) wrong.push_back(entry);
  }
  for (const char* package : kGuiPackages) {
    EXPECT_EQ(packages.count(package), 1u) << "no generated source of " << package;
  }
  EXPECT_GT(entries, 2000u);
  std::string report;
  for (const std::string& entry : wrong) report += entry + "\n";
  EXPECT_TRUE(wrong.empty()) << report;
}

// The check itself tells a C++ name from the Lua one.
TEST(EntryErrorNamesTest, CheckTellsTheCppNameFromTheLuaName) {
  EXPECT_TRUE(names_member("quit_requested", {"quit_requested"}));
  EXPECT_FALSE(names_member("quit", {"quit_requested"}));
  EXPECT_TRUE(names_member("new", {"new_local", ".call"}));
  EXPECT_FALSE(names_member("new", {"set_title"}));
  EXPECT_TRUE(names_member("operator[]", {".geti"}));
  EXPECT_FALSE(names_member("operator[]", {"get"}));
  EXPECT_TRUE(names_member("__sigc", {"__sigc__trackable__"}));
  const auto names = registrations(
      "   tolua_function(tolua_S,\"get_text\",tolua_gui_ComboBox_get_text00);\n"
      "   tolua_variable(tolua_S,\"name\",tolua_get_DragData_name,tolua_set_DragData_name);\n");
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names.at("tolua_gui_ComboBox_get_text00"), std::set<std::string>{"get_text"});
  EXPECT_EQ(names.at("tolua_set_DragData_name"), std::set<std::string>{"name"});
  EXPECT_EQ(quoted_names("  if (!self) tolua_error(tolua_S,\"invalid 'self' in accessing variable "
                         "'type'\",NULL);\n tolua_error(tolua_S,\"#ferror in function 'x'.\");"),
            (std::vector<std::string>{"x", "type"}));
}

}  // namespace
