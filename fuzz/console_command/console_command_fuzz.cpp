// Lines typed into the console after "/", as execute_command takes them:
// the tokenizer and the configuration forms run against a registry of test
// variables, and the Lua step records its chunk instead of running it. The
// whole input is the line. The tokens are the line's bytes without spaces;
// a line is shown, set or handed to Lua, exactly one of them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/application_system/lua/console.h"
#include "core_engine/application_system/lua/console_separators.h"
#include "core_engine/misc/config/global_vars.h"
#include "fuzz/support/quiet_stdout.h"

namespace {

class RecordingConsole : public Console {
 public:
  std::vector<std::string> chunks;

 protected:
  void run_lua_command(const std::string& chunk) override { chunks.push_back(chunk); }
};

bool is_separator_token(const std::string& token) {
  constexpr ConsoleSeparators separators;
  return token.size() == 1 && separators.contains(token[0]);
}

std::vector<std::string> printed(Console& console) {
  std::vector<std::string> lines;
  StringListColor& output = console.get_view()->get_output();
  for (int32_t i = 0; i < output.get_item_count(); ++i) lines.push_back(output.get_item_text(i));
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietStdout quiet;
  static std::unique_ptr<RecordingConsole> console = [] {
    auto made = std::make_unique<RecordingConsole>();
    // Without a Lua state: the view only.
    made->creation_notify(nullptr);
    made->add_function("help", "Shows help", "", false);
    return made;
  }();
  auto vars = std::make_unique<GlobalVars>();
  vars->set_int_var("fov", 60);
  vars->set_str_var("cl_name", "hero");
  vars->set_float_var("vg_gamma", 1.5f);
  std::vector<std::string> names;
  vars->get_list(names);

  const std::string line(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> tokens = Console::tokenize(line);
  std::string joined;
  for (const std::string& token : tokens) {
    if (token.empty() || token.find(' ') != std::string::npos) std::abort();
    bool has_separator = false;
    for (char c : token) has_separator = has_separator || ConsoleSeparators().contains(c);
    if (has_separator && token.size() != 1) std::abort();
    joined += token;
  }
  std::string without_spaces;
  for (char c : line) {
    if (c != ' ') without_spaces.push_back(c);
  }
  if (joined != without_spaces) std::abort();

  console->chunks.clear();
  console->get_view()->get_output().clear_all();
  std::string shown;
  if (tokens.size() == 1) {
    for (const std::string& name : names) {
      if (name == tokens[0]) shown = name + " = " + vars->get_var_as_str(name.c_str());
    }
  }
  if (console->execute_command(line)) std::abort();
  const bool set_form =
      (tokens.size() == 2 && !is_separator_token(tokens[0]) && !is_separator_token(tokens[1])) ||
      (tokens.size() == 3 && !is_separator_token(tokens[0]) && tokens[1] == "=" &&
       !is_separator_token(tokens[2]));
  const std::vector<std::string> lines = printed(*console);
  if (!shown.empty()) {
    if (lines != std::vector<std::string>{shown} || !console->chunks.empty()) std::abort();
  } else if (set_form) {
    if (!lines.empty() || !console->chunks.empty()) std::abort();
  } else {
    const std::string chunk = line == "help" ? "help()" : line;
    if (!lines.empty() || console->chunks != std::vector<std::string>{chunk}) std::abort();
  }
  return 0;
}
