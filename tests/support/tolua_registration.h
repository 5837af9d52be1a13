#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// Reads back what a generated binding source registers, in order, for the
// registration-order tests of the script packages.
namespace tolua_registration {

using Names = std::vector<std::string>;

// The quoted text right after `call` in the line, or "".
inline std::string quoted_after(const std::string& line, const std::string& call) {
  const size_t at = line.find(call + "\"");
  if (at == std::string::npos) return "";
  const size_t start = at + call.size() + 1;
  const size_t end = line.find('"', start);
  return end == std::string::npos ? "" : line.substr(start, end - start);
}

// The names registered by tolua_PACKAGE_open of the source at `path`: the
// type names under "types"; in "" the root module's entries, with classes as
// "class NAME"; in each class's module (nested ones as "Outer.Inner") its
// functions, variables and constants, nested classes as "class NAME".
// Empty when the file or the open function is missing.
inline std::map<std::string, Names> registered_names(const std::string& path,
                                                     const std::string& package) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const std::string source = text.str();
  std::map<std::string, Names> modules;
  const size_t types = source.find("static void tolua_reg_types");
  const size_t open = source.find("TOLUA_API int tolua_" + package + "_open");
  if (open == std::string::npos) return modules;
  std::string line;
  if (types != std::string::npos && types < open) {
    std::istringstream type_lines(source.substr(types, open - types));
    while (std::getline(type_lines, line)) {
      if (std::string name = quoted_after(line, "tolua_usertype(tolua_S,"); !name.empty()) {
        modules["types"].push_back(name);
      }
    }
  }
  std::istringstream lines(source.substr(open));
  // The open modules, innermost last; the root is "".
  std::vector<std::string> stack;
  const auto current = [&stack]() { return stack.empty() ? std::string() : stack.back(); };
  while (std::getline(lines, line)) {
    if (line.find("tolua_endmodule") != std::string::npos) {
      if (!stack.empty()) stack.pop_back();
    } else if (line.find("tolua_beginmodule(tolua_S,NULL)") != std::string::npos) {
      stack.push_back("");
    } else if (std::string name = quoted_after(line, "tolua_beginmodule(tolua_S,"); !name.empty()) {
      const std::string outer = current();
      modules[outer].push_back("class " + name);
      stack.push_back(outer.empty() ? name : outer + "." + name);
    } else {
      for (const char* kind :
           {"tolua_function(tolua_S,", "tolua_variable(tolua_S,", "tolua_constant(tolua_S,"}) {
        if (std::string entry = quoted_after(line, kind); !entry.empty()) {
          modules[current()].push_back(entry);
        }
      }
    }
    if (line == "}") break;
  }
  return modules;
}

// One class as the open function registers it: its type text, base type
// text and collector, and how many functions (constructors and `delete`
// included), variables and constants its own module holds.
struct ClassRecord {
  std::string type;
  std::string base;
  bool collected = false;
  int functions = 0;
  int variables = 0;
  int constants = 0;
  // Overloads of `new`.
  int constructors = 0;
};

// The i-th quoted argument of the call in `line` (0 first), or "".
inline std::string quoted_argument(const std::string& line, size_t i) {
  size_t at = 0;
  for (size_t n = 0; n <= i; ++n) {
    const size_t start = line.find('"', at);
    if (start == std::string::npos) return "";
    const size_t end = line.find('"', start + 1);
    if (end == std::string::npos) return "";
    if (n == i) return line.substr(start + 1, end - start - 1);
    at = end + 1;
  }
  return "";
}

// The classes registered by tolua_PACKAGE_open of the source at `path`,
// keyed by Lua name (nested ones as "Outer.Inner"). The C++ branch of the
// generated code comes first, so a class's first registration is the one
// compiled.
inline std::map<std::string, ClassRecord> registered_classes(const std::string& path,
                                                             const std::string& package) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const std::string source = text.str();
  std::map<std::string, ClassRecord> classes;
  const size_t open = source.find("TOLUA_API int tolua_" + package + "_open");
  if (open == std::string::npos) return classes;
  std::istringstream lines(source.substr(open));
  std::string line;
  std::vector<std::string> stack;
  const auto current = [&stack]() { return stack.empty() ? std::string() : stack.back(); };
  const auto qualified = [&current](const std::string& name) {
    return current().empty() ? name : current() + "." + name;
  };
  while (std::getline(lines, line)) {
    if (line.find("tolua_endmodule") != std::string::npos) {
      if (!stack.empty()) stack.pop_back();
    } else if (line.find("tolua_beginmodule(tolua_S,NULL)") != std::string::npos) {
      stack.push_back("");
    } else if (std::string name = quoted_after(line, "tolua_beginmodule(tolua_S,"); !name.empty()) {
      stack.push_back(qualified(name));
    } else if (line.find("tolua_cclass(tolua_S,") != std::string::npos) {
      const std::string key = qualified(quoted_argument(line, 0));
      if (classes.count(key) == 0) {
        ClassRecord& record = classes[key];
        record.type = quoted_argument(line, 1);
        record.base = quoted_argument(line, 2);
        record.collected = line.find(",NULL)") == std::string::npos;
      }
    } else if (std::string f = quoted_after(line, "tolua_function(tolua_S,"); !f.empty()) {
      ClassRecord& record = classes[current()];
      ++record.functions;
      if (f == "new") ++record.constructors;
    } else if (!quoted_after(line, "tolua_variable(tolua_S,").empty()) {
      ++classes[current()].variables;
    } else if (!quoted_after(line, "tolua_constant(tolua_S,").empty()) {
      ++classes[current()].constants;
    }
    if (line == "}") break;
  }
  return classes;
}

}  // namespace tolua_registration
