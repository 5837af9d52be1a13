#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/misc/logging/logger.h"

namespace {
// The console writer is reached directly, so it runs without a terminal.
class FuzzLogger : public Logger {
 public:
  using Logger::write_to_console;
};
}  // namespace

// Log texts may come from the server. Input: a level byte, then message,
// context, module and source path separated by NUL bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::unique_ptr<FuzzLogger> logger = [] {
    auto l = std::make_unique<FuzzLogger>();
    l->set_output_to_file(false);
    l->console_threshold = 10;
    return l;
  }();
  if (size == 0) return 0;
  const int level = static_cast<int>(data[0] % 7) - 1;
  std::string all(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string> fields;
  size_t start = 0;
  while (fields.size() < 3) {
    size_t cut = all.find('\0', start);
    if (cut == std::string::npos) break;
    fields.push_back(all.substr(start, cut - start));
    start = cut + 1;
  }
  fields.push_back(all.substr(start));
  fields.resize(4);
  size_t removed = 0;
  std::string visible = strip_color_codes(fields[0], &removed);
  if (visible.size() + removed != fields[0].size()) __builtin_trap();
  logger->write_to_console(fields[0].c_str(), fields[1].c_str(), fields[2].c_str(), level,
                           fields[3].c_str(), 1);
  logger->log(fields[0].c_str(), "", fields[2].c_str(), level, fields[3].c_str(), 2);
  return 0;
}
