#pragma once

#include <cstdint>
#include <string>

// Major, minor and patch of the running kernel (from uname); null pointers
// are skipped, missing numbers are 0.
void get_os_version(int32_t* major, int32_t* minor, int32_t* patch);
// The leading numbers of a release text such as "6.1.0-18-amd64".
void parse_os_release(const char* release, int32_t* major, int32_t* minor, int32_t* patch);

// Whether a URL may be handed to the browser: http or https, bounded
// length, no control characters.
bool is_openable_url(const char* url);
// Opens an http or https URL in the user's browser through the opener
// program, with the URL as its only argument (never through a shell).
// False for other URLs or when the opener can't be started.
bool open_url(const char* url);
// The opener program, looked up in PATH; "xdg-open" by default.
void set_url_opener(const std::string& program);

// A stable identifier of this machine: the UUID of the root file system,
// else the machine id; empty when there is neither.
std::string get_volume_uuid();
// get_volume_uuid with its three places given: the folder whose device
// counts, the folder of UUID-named device links and the machine-id file.
std::string find_volume_uuid(const std::string& root, const std::string& uuid_links,
                             const std::string& machine_id_file);
