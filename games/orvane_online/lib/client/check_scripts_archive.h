#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class ScriptManager;

// The scripts archive the client looks for in the working folder.
inline constexpr const char* kScriptsArchiveName = "scripts.opk";
// Larger archives are refused unread.
inline constexpr uint64_t kMaxScriptsArchiveSize = uint64_t{256} << 20;

// A digest's text as the program carries it: one "\x%02x" group per byte.
std::string scripts_digest_text(const uint8_t* digest, size_t size);

// Reads the scripts archive once into memory and, when the MD5 text of
// those bytes is `expected_digest`, mounts the same bytes in `scripts` as a
// source of scripts: the file is never opened twice, so one swapped in
// between cannot slip through. Otherwise (no file, another digest, too
// large, not a zip) prints "[ERROR] Fatal error loading scripts.opk." on the
// standard output and mounts nothing. True when mounted.
bool check_scripts_archive(const std::string& expected_digest, ScriptManager& scripts);
