#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Where shader files (".gl" descriptions, includes and GLSL sources) come
// from: through the renderer's material loader while one is registered
// (only through it: the disk is not read then), else from the disk.

enum class ShaderFileOrigin {
  LOADER,         // the loader's copy
  DISK,           // read from the disk
  NOT_IN_LOADER,  // a loader is registered and lacks the path
  NO_FILE,        // no loader, and the file cannot be opened or is too large
};

// Largest shader file read; larger ones count as missing.
constexpr uint64_t kMaxShaderFileBytes = 16u << 20;

// Reads `path` whole and unchanged into `text`.
ShaderFileOrigin read_shader_file_text(const std::string& path, std::string& text);

// Whether a file name taken from a shader file stays under the shader
// folder once appended to it: not absolute, no ".." segment.
bool is_contained_shader_name(const std::string& name);

// The file's modification time in seconds, when its status can be read.
std::optional<int64_t> shader_file_mtime(const std::string& path);
