#pragma once

#include <cstdint>
#include <string>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

class ShaderGL;

// Reader of shader description files (".gl"): properties, parameters,
// techniques with their passes, inline programs and preprocessor lines,
// stored in one process-wide record. Parses run one at a time on the thread
// that owns the GL context; the record, the line counter and the object
// registries are shared by all of them.
//
// Record layout: "shader_source" (string), "includes" (path -> mtime),
// "defines" (string array), "properties", "techniques" and "programs"
// (nested records by section name).

// The record of the last parse; every parse clears it first.
DynamicDataStruct& shader_parse_record();
// Lines read since the parse (or the current include) began.
uint32_t get_shader_line_counter();
// The name of the file whose lines are being read (the shader file or an
// include), for messages.
const std::string& get_shader_file_being_read();
void set_shader_file_being_read(const std::string& name);
// Where the text proper begins: past a UTF-8 byte-order mark, else 0.
uint32_t skip_byte_order_mark(const std::string& text);
void set_shader_line_counter(uint32_t value);

// Reads the file at `path` (the loader's copy while a material loader is
// registered, else the disk) and parses it. False, without a message, when
// there is no such file.
bool parse_shader_file(const std::string& path, ShaderGL* shader);
// Parses `size` bytes of `data` under the source name `name`.
bool parse_shader_buffer(const std::string& name, const void* data, uint32_t size,
                         ShaderGL* shader);
// Clears the record and the registries' names, builds the preamble and
// reads every section of `text`. With a shader, the shader builder then
// installs the result and decides the answer; without one the record is
// the result.
bool parse_shader_text(const std::string& name, const std::string& text, ShaderGL* shader);

// The line at `position`, trimmed of spaces, tabs, CR and LF; `position`
// moves past its line feed and the line counter grows. False at the end.
bool read_line(const std::string& text, uint32_t& position, std::string& line);
// The inside of the brace block that starts at `position`, one line per
// line (empty ones too), each ending in a line feed; `position` ends after
// the block. A block the text ends first keeps what was collected.
// With `first_line`, the number (by the line counter) of the line the
// inside begins on.
std::string read_block(const std::string& text, uint32_t& position, uint32_t* first_line = nullptr);
// The section loop over the rest of `text`.
void parse_sections(const std::string& text, uint32_t& position);

// Section readers: `position` is just after the header line `header`.
void parse_property(const std::string& text, uint32_t& position, const std::string& header);
void parse_parameter(const std::string& text, uint32_t& position, const std::string& header);
void parse_technique(const std::string& text, uint32_t& position, const std::string& header);
void parse_pass(const std::string& text, uint32_t& position, const std::string& header,
                DynamicDataStruct& technique, const std::string& technique_name);
void parse_program(const std::string& text, uint32_t& position, const std::string& header);
