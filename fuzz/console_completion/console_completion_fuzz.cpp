// Bytes typed or pasted into the console's input, then Tab, against a fixed
// set of variables and console functions. The whole input is the text. Two
// runs on the same text print the same lines and leave the same input; a
// server line keeps its backslash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/application_system/lua/console_view.h"
#include "core_engine/misc/config/global_vars.h"
#include "fuzz/support/quiet_stdout.h"

namespace {

struct Run {
  std::string typed;
  std::string after;
  std::vector<std::string> printed;
  bool operator==(const Run&) const = default;
};

Run tab(ConsoleView& view, const std::string& text) {
  view.get_output().clear_all();
  view.get_input().set_text(text);
  Run run;
  run.typed = view.get_input().get_text();
  view.complete_input();
  run.after = view.get_input().get_text();
  StringListColor& output = view.get_output();
  for (int32_t i = 0; i < output.get_item_count(); ++i) {
    run.printed.push_back(output.get_item_text(i));
  }
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietStdout quiet;
  static std::unique_ptr<GlobalVars> vars = [] {
    auto made = std::make_unique<GlobalVars>();
    made->set_int_var("graphics_a", 1);
    made->set_int_var("graphics_b", 2);
    made->set_float_var("fov", 70.0f);
    made->set_str_var("cl_name", "player");
    return made;
  }();
  static std::unique_ptr<ConsoleView> view = [] {
    auto made = std::make_unique<ConsoleView>(nullptr, nullptr);
    made->add_function("spawn_monster", "Makes a monster", "", true);
    made->add_function("help", "Shows help", "help <topic>", false);
    made->add_function("graphics_reset", "Resets the graphics", "", false);
    made->add_function("Zoom", "Zooms", "", false);
    return made;
  }();
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto first = tab(*view, text);
  const auto second = tab(*view, text);
  if (first != second) std::abort();
  // Tab changes nothing on an empty input, and a backslash line stays one.
  if (first.typed.empty() && !first.after.empty()) std::abort();
  if (!first.typed.empty() && first.typed[0] == '\\' &&
      (first.after.empty() || first.after[0] != '\\')) {
    std::abort();
  }
  return 0;
}
