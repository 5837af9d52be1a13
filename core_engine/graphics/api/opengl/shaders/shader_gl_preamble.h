#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The preprocessor lines in front of every GLSL source of a shader: the
// preamble built from the hardware, then the directive lines of the shader
// file, kept in the parse record's "defines".

// Includes nest at most this deep; a deeper one is skipped with a line.
constexpr int kMaxShaderIncludeDepth = 16;
// One parse reads at most this many includes in all.
constexpr int kMaxShaderIncludes = 256;

// Starts the directives of a parse: replaces "defines" with the preamble for the shader model in
// use, the capability record, the system version and the GL vendor.
void build_preamble();
// One top-level line of a shader file that begins with "#" (trimmed).
void handle_directive(const std::string& line);
// The text for the compiler, without its final zero byte: each define and a
// line feed, "#line N" (when `line_number` is given), then `body`. Without
// "defines" in the record, `body` alone.
// The "#line" number that makes the compiler call the next line
// `first_line`, by the GLSL version the defines start with.
int line_directive_before(uint32_t first_line);
std::string assemble_shader_source(std::string_view body, std::optional<int> line_number);
