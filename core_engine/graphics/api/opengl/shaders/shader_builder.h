#pragma once

#include <string_view>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

class ShaderGL;
struct ShaderPropertyGL;

// Turns a shader parse record into the shader's compiled description:
// properties, techniques and passes with their programs (from the program
// cache when an entry matches the sources and driver, else compiled and
// linked), sampler units and the property bindings of every pass. The new
// description replaces the shader's previous one. False, with the previous
// description kept, when the record lacks properties or techniques.
// `shader_text` is the ".gl" text the record was read from. Runs on the
// thread that owns the GL context; without the `shaders` capability no GL
// call is made.
bool build_shader(ShaderGL* shader, const DynamicDataStruct& record,
                  std::string_view shader_text = {});

// Table order of properties: render-target textures first, then by name,
// byte by byte (a prefix first).
bool compare_properties(const ShaderPropertyGL& a, const ShaderPropertyGL& b);
