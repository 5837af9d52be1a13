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

inline std::string read_source(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// "Outer.Inner" for a module nested in `outer`.
inline std::string nested(const std::string& outer, const std::string& name) {
  return outer.empty() ? name : outer + "." + name;
}

// Calls visit(line, module) for each line of tolua_PACKAGE_open in `source`
// that neither opens the root nor closes a module, with the module the line
// stands in ("" for the root, nested ones as "Outer.Inner"); a line opening
// a class's module comes with the module around it. False when the open
// function is missing.
template <typename Visit>
bool walk_open_function(const std::string& source, const std::string& package, Visit visit) {
  const size_t open = source.find("TOLUA_API int tolua_" + package + "_open");
  if (open == std::string::npos) return false;
  std::istringstream lines(source.substr(open));
  // The open modules, innermost last.
  std::vector<std::string> stack;
  std::string line;
  while (std::getline(lines, line)) {
    const std::string current = stack.empty() ? std::string() : stack.back();
    if (line.find("tolua_endmodule") != std::string::npos) {
      if (!stack.empty()) stack.pop_back();
    } else if (line.find("tolua_beginmodule(tolua_S,NULL)") != std::string::npos) {
      stack.push_back("");
    } else {
      visit(line, current);
      if (std::string name = quoted_after(line, "tolua_beginmodule(tolua_S,"); !name.empty()) {
        stack.push_back(nested(current, name));
      }
    }
    if (line == "}") break;
  }
  return true;
}

// The names registered by tolua_PACKAGE_open of the source at `path`: the
// type names under "types"; in "" the root module's entries, with classes as
// "class NAME"; in each class's module (nested ones as "Outer.Inner") its
// functions, variables and constants, nested classes as "class NAME".
// Empty when the file or the open function is missing.
inline std::map<std::string, Names> registered_names(const std::string& path,
                                                     const std::string& package) {
  const std::string source = read_source(path);
  std::map<std::string, Names> modules;
  const size_t types = source.find("static void tolua_reg_types");
  const size_t open = source.find("TOLUA_API int tolua_" + package + "_open");
  if (open == std::string::npos) return modules;
  if (types != std::string::npos && types < open) {
    std::istringstream type_lines(source.substr(types, open - types));
    std::string line;
    while (std::getline(type_lines, line)) {
      if (std::string name = quoted_after(line, "tolua_usertype(tolua_S,"); !name.empty()) {
        modules["types"].push_back(name);
      }
    }
  }
  walk_open_function(source, package, [&](const std::string& line, const std::string& module) {
    if (std::string name = quoted_after(line, "tolua_beginmodule(tolua_S,"); !name.empty()) {
      modules[module].push_back("class " + name);
      return;
    }
    for (const char* kind :
         {"tolua_function(tolua_S,", "tolua_variable(tolua_S,", "tolua_constant(tolua_S,"}) {
      if (std::string entry = quoted_after(line, kind); !entry.empty()) {
        modules[module].push_back(entry);
      }
    }
  });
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

// The classes registered by tolua_PACKAGE_open of the source at `path`,
// keyed by Lua name (nested ones as "Outer.Inner"); the root module's
// entries under "". The C++ branch of the generated code comes first, so a
// class's first registration is the one compiled.
inline std::map<std::string, ClassRecord> registered_classes(const std::string& path,
                                                             const std::string& package) {
  std::map<std::string, ClassRecord> classes;
  walk_open_function(
      read_source(path), package, [&](const std::string& line, const std::string& module) {
        if (line.find("tolua_cclass(tolua_S,") != std::string::npos) {
          const std::string key = nested(module, quoted_argument(line, 0));
          if (classes.count(key) == 0) {
            ClassRecord& record = classes[key];
            record.type = quoted_argument(line, 1);
            record.base = quoted_argument(line, 2);
            record.collected = line.find(",NULL)") == std::string::npos;
          }
        } else if (std::string f = quoted_after(line, "tolua_function(tolua_S,"); !f.empty()) {
          ClassRecord& record = classes[module];
          ++record.functions;
          if (f == "new") ++record.constructors;
        } else if (!quoted_after(line, "tolua_variable(tolua_S,").empty()) {
          ++classes[module].variables;
        } else if (!quoted_after(line, "tolua_constant(tolua_S,").empty()) {
          ++classes[module].constants;
        }
      });
  return classes;
}

}  // namespace tolua_registration
