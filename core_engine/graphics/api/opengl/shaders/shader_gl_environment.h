#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core_engine/graphics/api/opengl/capabilities_gl.h"

class IMaterialLoader;

// What the shader-file code reads of the renderer and the machine. Main
// thread only, like every parse.

// The capability record the shader code obeys. The back end sets it once
// detection has run; until then (null) every capability reads as missing.
void set_shader_capabilities(const CapabilitiesGL* capabilities);
const CapabilitiesGL& shader_capabilities();
bool has_shader_capabilities();

// The renderer's shader model in use; 0 without a renderer.
int32_t current_shader_model();
// The renderer's registered material loader, or null. While one is
// registered, shader files come only through it.
IMaterialLoader* current_material_loader();
// The value of vg_gl_shader_dir; "shaders/glsl" when the variable is missing.
std::string shader_directory();

// The operating-system version (major, minor) and GL vendor text that the
// preamble reads. Setting a value replaces the real one (for tests and
// tools without a GL context); nullopt goes back to the real one. The real
// vendor is read only while a capability record is set (a context exists).
void set_preamble_os_version(std::optional<std::pair<int32_t, int32_t>> version);
void set_preamble_vendor(std::optional<std::string> vendor);
std::pair<int32_t, int32_t> preamble_os_version();
std::optional<std::string> preamble_vendor();
