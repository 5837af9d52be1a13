#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// What a generated binding source registers, in order, read back from the
// file: the type names (module "types"), each class's entries (functions,
// variables, constants) under the class name, and the root's classes
// (module ""). `open_function` is the package's open function, as
// "tolua_math_open".
inline std::map<std::string, std::vector<std::string>> tolua_registered_names(
    const std::string& path, const std::string& open_function) {
  // The quoted text right after `call` in the line, or "".
  auto quoted_after = [](const std::string& line, const std::string& call) -> std::string {
    const size_t at = line.find(call + "\"");
    if (at == std::string::npos) return "";
    const size_t start = at + call.size() + 1;
    const size_t end = line.find('"', start);
    return end == std::string::npos ? "" : line.substr(start, end - start);
  };
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const std::string source = text.str();
  std::map<std::string, std::vector<std::string>> modules;
  const size_t types = source.find("static void tolua_reg_types");
  const size_t open = source.find("TOLUA_API int " + open_function);
  if (types == std::string::npos || open == std::string::npos) return modules;
  std::istringstream type_lines(source.substr(types, open - types));
  std::string line;
  while (std::getline(type_lines, line)) {
    if (std::string name = quoted_after(line, "tolua_usertype(tolua_S,"); !name.empty()) {
      modules["types"].push_back(name);
    }
  }
  std::istringstream lines(source.substr(open));
  std::string module;
  while (std::getline(lines, line)) {
    if (line.find("tolua_endmodule") != std::string::npos) {
      module.clear();
    } else if (std::string name = quoted_after(line, "tolua_beginmodule(tolua_S,"); !name.empty()) {
      module = name;
      modules[""].push_back(module);
    } else {
      for (const char* kind :
           {"tolua_function(tolua_S,", "tolua_variable(tolua_S,", "tolua_constant(tolua_S,"}) {
        if (std::string entry = quoted_after(line, kind); !entry.empty()) {
          modules[module].push_back(entry);
        }
      }
    }
    if (line == "}") break;
  }
  return modules;
}
