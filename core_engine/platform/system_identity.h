#pragma once

#include <cstdint>
#include <string>

// Which system runs the program and on which machine: plain POSIX calls and
// files, usable below any window or logging layer.

// Major, minor and patch of the running kernel (from uname); null pointers
// are skipped, missing numbers are 0.
void get_os_version(int32_t* major, int32_t* minor, int32_t* patch);
// The leading numbers of a release text such as "6.1.0-18-amd64".
void parse_os_release(const char* release, int32_t* major, int32_t* minor, int32_t* patch);

// A stable identifier of this machine: the UUID of the root file system,
// else the machine id; empty when there is neither.
std::string get_volume_uuid();
// get_volume_uuid with its three places given: the folder whose device
// counts, the folder of UUID-named device links and the machine-id file.
std::string find_volume_uuid(const std::string& root, const std::string& uuid_links,
                             const std::string& machine_id_file);
// The installation's identity text; the same as get_volume_uuid.
inline std::string get_volume_text() {
  return get_volume_uuid();
}
