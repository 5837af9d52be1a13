#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/filereaders/config_handler.h"
#include "fuzz/support/quiet_stdout.h"

namespace {

// Integers and strings must come back from a save and a load unchanged;
// the file format trims spaces at the ends of a value, so such strings are
// left out.
std::map<std::string, std::string> exact_values(GlobalVars& vars) {
  std::map<std::string, std::string> out;
  for (int i = 0; i < vars.get_var_count(); ++i) {
    const std::string name = vars.get_var_name(i);
    const int type = vars.get_var_type(name.c_str());
    const std::string text = vars.get_var_as_str(name.c_str());
    if (type == DynamicDataStruct::T_STRING && !text.empty() &&
        (text.front() == ' ' || text.back() == ' ')) {
      continue;
    }
    if (type == DynamicDataStruct::T_INT || type == DynamicDataStruct::T_STRING) {
      out[name] = std::to_string(type) + ":" + text;
    }
  }
  return out;
}

// Names that a line of the file can carry; save leaves the others out.
bool file_can_hold(const std::string& name) {
  if (name.find_first_of("=\r\n") != std::string::npos) return false;
  if (name.empty()) return true;
  if (name[0] == '[' || std::isspace(static_cast<unsigned char>(name[0]))) return false;
  return name.back() != ' ';
}

}  // namespace

// The input is a configuration file's text, read from memory. Its bytes up
// to the first NUL are also a variable name for set_var, and the rest the
// text. The registry is made per input: what one input leaves in it (names,
// signals) would make the next one's run depend on it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietStdout quiet;
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  ConfigHandler handler;
  handler.read_text(bytes);
  std::vector<std::string> sections;
  std::vector<std::string> keys;
  handler.get_sections(sections);
  for (const std::string& section : sections) {
    handler.get_keys(section, keys);
    for (const std::string& key : keys) handler.get_int_value(section, key);
  }
  handler.write_text();

  GlobalVars vars;
  vars.load_text(bytes);
  const size_t cut = bytes.find('\0');
  const std::string name = bytes.substr(0, cut);
  const std::string text = cut == std::string::npos ? std::string() : bytes.substr(cut + 1);
  vars.set_var(name.c_str(), text);
  vars.get_var_as_str(name.c_str());
  GlobalVars::detect_var_type(text.c_str());

  // Whatever the file held, the registry's own file gives it back.
  const std::map<std::string, std::string> before = exact_values(vars);
  vars.load_text(vars.save_text());
  const std::map<std::string, std::string> after = exact_values(vars);
  for (const auto& [key, value] : before) {
    // load always restores the program's version as the current value.
    if (!file_can_hold(key) || key == "config_version") continue;
    auto found = after.find(key);
    if (found == after.end() || found->second != value) {
      std::fprintf(stderr, "lost [%s] %s\n", key.c_str(), value.c_str());
      std::abort();
    }
  }
  return 0;
}
