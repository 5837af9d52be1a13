#pragma once

#include <string>

// Whether a URL may be handed to the browser: http or https, bounded
// length, no control characters.
bool is_openable_url(const char* url);
// Opens an http or https URL in the user's browser through the opener
// program, with the URL as its only argument (never through a shell).
// False for other URLs or when the opener can't be started.
bool open_url(const char* url);
// The opener program, looked up in PATH; "xdg-open" by default.
void set_url_opener(const std::string& program);
