#include "tools/internal/applets/screenshot_applet/screenshot_name.h"

#include <cstdio>
#include <ctime>

#include "core_engine/misc/logging/logger.h"

std::string make_screenshot_name() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  std::snprintf(text, sizeof text, "screenshot %04d-%02d-%02d %02d_%02d_%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

bool is_safe_screenshot_name(const std::string& name) {
  if (name.empty() || name.front() == '.') return false;
  if (name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) return false;
  return name.find("..") == std::string::npos;
}

std::string checked_screenshot_name(const std::string& name) {
  if (is_safe_screenshot_name(name)) return name;
  const std::string generated = make_screenshot_name();
  log_message(
      "Screenshot name \"" + name + "\" would leave the folder; saved as \"" + generated + "\"\n",
      "Screenshot", Logger::WARNING, "tools/internal/applets/screenshot_applet/screenshot_name",
      __LINE__);
  return generated;
}
