#pragma once

#include <string>

// "screenshot YYYY-MM-DD HH_MM_SS" of the local time now.
std::string make_screenshot_name();

// Whether a name from outside (a message, a script, the name field) may be
// joined into "screenshots/" + name + "." + format: not empty, no "/", "\\"
// or NUL, no ".." and no leading ".", so the file stays in the folder.
bool is_safe_screenshot_name(const std::string& name);

// The name itself when safe; otherwise a generated one, with a log line.
std::string checked_screenshot_name(const std::string& name);
