/*
 * Reads a shader description line by line into one nested record and passes it to the shader
 * builder when there is a shader. The section loop picks a reader by how a line starts; the reader
 * cuts out the brace block that follows and, except for programs, reads it again for key lines.
 * Directives go to the preamble code, which re-enters the section loop for an include, so nested
 * files share the record, the line counter and the current file name. Programs are assembled as
 * they are met, so only directives above a program reach it.
 */
#include "core_engine/graphics/api/opengl/shaders/shader_gl_parser.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "core_engine/graphics/api/opengl/shaders/shader_builder.h"
#include "core_engine/graphics/api/opengl/shaders/shader_file_source.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl_objects.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl_preamble.h"
#include "core_engine/graphics/api/opengl/shaders/shader_text_conversions.h"

namespace {

// Type codes of property and parameter sections.
constexpr int32_t kTypeFloat = 0;
constexpr int32_t kTypeVec4 = 3;
constexpr int32_t kTypeMatrix = 4;
constexpr int32_t kTypeTexture = 6;
constexpr int32_t kTypeInt = 7;
constexpr int32_t kTypeUnknown = -1;

uint32_t g_line_counter = 0;
// The file whose lines are being read: the shader file or an include.
std::string g_file_being_read;

// Blocks are read a second time for their key lines and passes; those
// lines were counted once already, so the counter is put back afterwards.
class LineCountKept {
 public:
  // Must be constructed after read_block has taken the block, or the block's own lines would be
  // lost from the count too. With the counter at 15 after a block, reading its lines again may
  // raise it to 19, and the destructor puts 15 back.
  LineCountKept() : saved(g_line_counter) {}
  ~LineCountKept() { g_line_counter = saved; }
  LineCountKept(const LineCountKept&) = delete;
  LineCountKept& operator=(const LineCountKept&) = delete;

 private:
  uint32_t saved;
};

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string trim(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && is_blank(text[begin])) ++begin;
  while (end > begin && is_blank(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

bool starts_with(const std::string& text, const char* prefix) {
  // A text shorter than the prefix compares unequal, so no length check is needed.
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

int32_t type_code(const std::string& word) {
  // Expects a lower-case word. The "[]" forms share the code of the plain type; the difference
  // survives only in "type_str".
  if (word == "float" || word == "float[]") return kTypeFloat;
  if (word == "vec4" || word == "vec4[]") return kTypeVec4;
  if (word == "matrix" || word == "matrix[]") return kTypeMatrix;
  if (word == "texture") return kTypeTexture;
  if (word == "int" || word == "int[]") return kTypeInt;
  return kTypeUnknown;
}

// Type and name of a "property", "parameter" or "program" header: the text
// between the first two spaces and everything after the second. False when
// a space is missing.
bool split_typed_header(const std::string& header, std::string& type, std::string& name) {
  // "property vec4 tint color" gives the type "vec4" and the name "tint color". Two spaces in a
  // row count as two separators: "property  float x" gives an empty type and the name "float x".
  size_t first = header.find(' ');
  if (first == std::string::npos) return false;
  size_t second = header.find(' ', first + 1);
  if (second == std::string::npos) return false;
  type = header.substr(first + 1, second - first - 1);
  name = header.substr(second + 1);
  return true;
}

// A key line: key and value trimmed, then the value's leading and trailing
// double quotes removed. False for a line without "=".
bool split_key_line(const std::string& line, std::string& key, std::string& value) {
  // Only the first "=" separates, so "a = b = c" gives the key "a" and the value "b = c".
  size_t equals = line.find('=');
  if (equals == std::string::npos) return false;
  key = trim(std::string_view(line).substr(0, equals));
  value = trim(std::string_view(line).substr(equals + 1));
  // Quotes inside the value stay. A value made of quotes alone has no other character to find and
  // becomes empty.
  size_t begin = value.find_first_not_of('"');
  if (begin == std::string::npos) {
    value.clear();
  } else {
    size_t end = value.find_last_not_of('"');
    value = value.substr(begin, end - begin + 1);
  }
  return true;
}

// A nested record of `parent`, created when absent.
DynamicDataStruct& child_record(DynamicDataStruct& parent, const char* key) {
  DynamicDataStruct::Var& var = parent.get_or_create_var(key);
  // A value of another type under this key is dropped first, so that dds() is asked of a variable
  // that is either a record or cleared.
  if (var.type() != DynamicDataStruct::T_DDS) var.clear();
  return var.dds();
}

// Stores `child` under `name`, replacing whatever held the name.
void replace_child(DynamicDataStruct& parent, const std::string& name,
                   const DynamicDataStruct& child) {
  // Deleting first means that of two sections with the same name the later one wins whole; no keys
  // of the earlier one are merged in.
  parent.delete_var(name);
  parent.set_dynamic_data_struct_var(name, &child);
}

void store_string(DynamicDataStruct& record, const std::string& key, const std::string& value) {
  record.delete_var(key);
  record.set_str_var(key, value.c_str());
}

void store_int(DynamicDataStruct& record, const std::string& key, int32_t value) {
  record.delete_var(key);
  record.set_int_var(key, value);
}

// A "value" of a float or vec4 section: braces stripped, split at commas.
void store_float_value(DynamicDataStruct& record, const std::string& value) {
  // Closing braces go first and the opening ones are then searched only up to `end`, so "{}"
  // leaves an empty range instead of crossing over. "{1, 2, 3}" leaves "1, 2, 3", which gives
  // three numbers.
  size_t end = value.size();
  while (end > 0 && value[end - 1] == '}') --end;
  size_t begin = 0;
  while (begin < end && value[begin] == '{') ++begin;
  std::vector<float> numbers;
  size_t start = begin;
  while (true) {
    size_t comma = value.find(',', start);
    if (comma == std::string::npos || comma >= end) comma = end;
    // An empty piece is converted too, so an empty value still gives one number and "1,2," gives
    // three. `numbers` is therefore never empty below.
    numbers.push_back(shader_text_to_float(value.substr(start, comma - start)));
    if (comma == end) break;
    start = comma + 1;
  }
  record.delete_var("value");
  // A single number is stored as a plain float even in a vec4 section, so readers of "value" have
  // to expect either form.
  if (numbers.size() == 1) {
    record.set_float_var("value", numbers[0]);
  } else {
    record.set_float_array_var("value", &numbers);
  }
}

// Property and parameter sections share everything but the flag and the
// reading of "index".
void parse_property_section(const std::string& text, uint32_t& position, const std::string& header,
                            bool is_property) {
  std::string type_word;
  std::string name;
  // Returns before the block is taken: `position` stays after the header, and the section loop
  // goes on with the block's lines one by one.
  if (!split_typed_header(header, type_word, name)) return;
  type_word = shader_text_to_lower(type_word);
  int32_t code = type_code(type_word);
  // The block is taken for an unknown type as well. The section is then stored with the code -1,
  // and reading goes on behind it.
  std::string block = read_block(text, position);

  // Placed after read_block on purpose: that call counted the lines, and the loop below would
  // count them again.
  const LineCountKept counted_once;
  DynamicDataStruct property;
  property.set_int_var("type", code);
  property.set_str_var("type_str", type_word.c_str());
  property.set_bool_var("property", is_property);

  uint32_t at = 0;
  std::string line;
  std::string key;
  std::string value;
  while (read_line(block, at, line)) {
    if (!split_key_line(line, key, value) || key.empty()) continue;
    // The type decides how "value" is kept: numbers for float, vec4 and int, the plain text for
    // matrix, texture and unknown types.
    if (key == "value") {
      if (code == kTypeFloat || code == kTypeVec4) {
        store_float_value(property, value);
      } else if (code == kTypeInt) {
        store_int(property, key, shader_text_to_int(value));
      } else {
        store_string(property, key, value);
      }
    } else if (key == "resource" || key == "size") {
      // "index" becomes a number only in an int parameter. In a property, or in a parameter of
      // another type, "index = 3" stays the text "3".
      store_int(property, key, shader_text_to_int(value));
    } else if (key == "index" && !is_property && code == kTypeInt) {
      store_int(property, key, shader_text_to_int(value));
    } else {
      store_string(property, key, value);
    }
  }
  replace_child(child_record(shader_parse_record(), "properties"), name, property);
}

}  // namespace

DynamicDataStruct& shader_parse_record() {
  static DynamicDataStruct record;
  return record;
}

const std::string& get_shader_file_being_read() {
  return g_file_being_read;
}

void set_shader_file_being_read(const std::string& name) {
  g_file_being_read = name;
}

uint32_t skip_byte_order_mark(const std::string& text) {
  // The mark is not among the characters that trim removes. Left in place, it would hide a "#" or
  // a section word at the start of the first line.
  return text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
}

uint32_t get_shader_line_counter() {
  return g_line_counter;
}

void set_shader_line_counter(uint32_t value) {
  g_line_counter = value;
}

bool parse_shader_file(const std::string& path, ShaderGL* shader) {
  std::string text;
  ShaderFileOrigin origin = read_shader_file_text(path, text);
  // Leaves before parse_shader_text, so the record still holds the previous parse after this
  // failure.
  if (origin != ShaderFileOrigin::LOADER && origin != ShaderFileOrigin::DISK) return false;
  return parse_shader_text(path, text, shader);
}

bool parse_shader_buffer(const std::string& name, const void* data, uint32_t size,
                         ShaderGL* shader) {
  std::string text;
  // Null data or size 0 is parsed as an empty text, which still clears the record and builds the
  // preamble.
  if (data && size > 0) text.assign(static_cast<const char*>(data), size);
  return parse_shader_text(name, text, shader);
}

bool parse_shader_text(const std::string& name, const std::string& text, ShaderGL* shader) {
  DynamicDataStruct& record = shader_parse_record();
  // `name` and `text` must not refer into the record, because it is emptied before they are used.
  // A text over the size limit leaves it empty and the answer is false.
  record.clear();
  forget_shader_object_names();
  // Bounded like files, which also keeps positions and block sizes in range.
  if (text.size() > kMaxShaderFileBytes) return false;
  record.set_str_var("shader_source", name.c_str());
  DynamicDataStruct no_includes;
  record.set_dynamic_data_struct_var("includes", &no_includes);
  // Has to run before any section is read: it puts the "#version" line in front that a directive
  // may replace, and restarts the count of includes.
  build_preamble();
  g_line_counter = 0;
  g_file_being_read = name;
  // Editors may start the file with a UTF-8 byte-order mark.
  uint32_t position = skip_byte_order_mark(text);
  parse_sections(text, position);
  // Without a shader to install into, the record is the result.
  if (!shader) return true;
  return build_shader(shader, record, text);
}

bool read_line(const std::string& text, uint32_t& position, std::string& line) {
  // For "a\nb" the calls give "a" with position 2, then "b" with position 3, then false. A final
  // line feed adds no empty line after it.
  if (position >= text.size()) return false;
  size_t end = text.find('\n', position);
  if (end == std::string::npos) end = text.size();
  line = trim(std::string_view(text).substr(position, end - position));
  // A last line without a line feed would put the position one past the size, so it is held at the
  // size.
  position = static_cast<uint32_t>(end + 1 > text.size() ? text.size() : end + 1);
  ++g_line_counter;
  return true;
}

std::string read_block(const std::string& text, uint32_t& position, uint32_t* first_line) {
  // Example: the counter is 10 after the header, and the lines "{", an empty one, "a = 1" and "}"
  // follow. The inside is "a = 1" with its line feed, two line feeds were skipped after the brace,
  // and first_line is 10 + 1 + 2 = 13.
  const uint32_t start = g_line_counter;
  std::string collected;
  uint32_t opened = 0;
  uint32_t closed = 0;
  std::string line;
  while (read_line(text, position, line)) {
    for (size_t i = 0; i < line.size(); ++i) {
      char c = line[i];
      if (c != '{' && c != '}') continue;
      // Braces count wherever they stand, in comments and quotes too, so an unpaired one there
      // moves the end of the block.
      ++(c == '{' ? opened : closed);
      if (opened == closed) {
        // The rest of this line is dropped, since `position` is already past it; a new section has
        // to start on its own line.
        line.resize(i + 1);
        break;
      }
    }
    // Empty lines are kept too, so that the inside keeps the file's lines.
    collected += line;
    collected += '\n';
    // The "{" has to be on the first line read here. Without a brace both counts are still 0, so
    // the loop stops and the block comes out empty.
    if (opened == closed) break;
  }
  // Lines before the inside: those up to the "{" and the empty ones after.
  uint32_t skipped = 0;
  size_t brace = collected.find('{');
  if (brace != std::string::npos) {
    skipped +=
        static_cast<uint32_t>(std::count(collected.begin(), collected.begin() + brace, '\n'));
    collected.erase(0, brace + 1);
  }
  size_t first = collected.find_first_not_of('\n');
  if (first == std::string::npos) first = collected.size();
  // The line feed that ends the "{" line is counted here as well, which is what moves first_line
  // from the brace to the line below it.
  skipped += static_cast<uint32_t>(first);
  collected.erase(0, first);
  size_t last = collected.rfind('}');
  if (last != std::string::npos) collected.erase(last);
  if (first_line) *first_line = start + 1 + skipped;
  return collected;
}

void parse_sections(const std::string& text, uint32_t& position) {
  std::string line;
  while (read_line(text, position, line)) {
    if (line.empty() || starts_with(line, "//")) continue;
    if (line[0] == '#') {
      // Handled at once, so the sections of an include are stored before those that follow it. The
      // test for an empty line above is what makes line[0] a real character.
      handle_directive(line);
    } else if (starts_with(line, "property")) {
      parse_property(text, position, line);
    } else if (starts_with(line, "parameter")) {
      parse_parameter(text, position, line);
    } else if (starts_with(line, "technique")) {
      parse_technique(text, position, line);
    } else if (starts_with(line, "program")) {
      parse_program(text, position, line);
    }
  }
}

void parse_property(const std::string& text, uint32_t& position, const std::string& header) {
  parse_property_section(text, position, header, true);
}

void parse_parameter(const std::string& text, uint32_t& position, const std::string& header) {
  parse_property_section(text, position, header, false);
}

void parse_technique(const std::string& text, uint32_t& position, const std::string& header) {
  size_t space = header.find(' ');
  if (space == std::string::npos) return;
  // The name is everything after the first space, in lower case, and it also becomes the start of
  // the pass names.
  std::string name = shader_text_to_lower(std::string_view(header).substr(space + 1));
  std::string block = read_block(text, position);

  const LineCountKept counted_once;
  DynamicDataStruct technique;
  technique.set_int_var("pass_count", 0);
  uint32_t at = 0;
  std::string line;
  std::string key;
  std::string value;
  while (read_line(block, at, line)) {
    // Tested before the key lines, so a line starting with "pass" is taken as a pass header even
    // if it contains "=".
    if (starts_with(line, "pass")) {
      // `at` is handed on by reference, so the loop continues behind the pass block and does not
      // store the keys of the pass in the technique.
      parse_pass(block, at, line, technique, name);
    } else if (split_key_line(line, key, value) && !key.empty()) {
      store_string(technique, key, value);
    }
  }
  replace_child(child_record(shader_parse_record(), "techniques"), name, technique);
}

void parse_pass(const std::string& text, uint32_t& position, const std::string& header,
                DynamicDataStruct& technique, const std::string& technique_name) {
  std::string block = read_block(text, position);
  const DynamicDataStruct::Var* count = technique.lookup("pass_count");
  // Copied out now because `count` points into the technique, which is changed below.
  int32_t n = count ? count->to_int() : 0;
  // Numbered in file order from 0: the first pass of technique "glow" is "glow_pass_0" and leaves
  // a count of 1, the second is "glow_pass_1".
  std::string pass_name = technique_name + "_pass_" + std::to_string(n);

  DynamicDataStruct pass;
  pass.set_str_var("name", pass_name.c_str());
  // These lines are counted again here; the counter is put back by the LineCountKept in
  // parse_technique.
  uint32_t at = 0;
  std::string line;
  std::string key;
  std::string value;
  while (read_line(block, at, line)) {
    if (split_key_line(line, key, value) && !key.empty()) store_string(pass, key, value);
  }
  replace_child(technique, pass_name, pass);
  store_int(technique, "pass_count", n + 1);
}

void parse_program(const std::string& text, uint32_t& position, const std::string& header) {
  std::string type_word;
  std::string name;
  if (!split_typed_header(header, type_word, name)) return;
  type_word = shader_text_to_lower(type_word);
  uint32_t first_line = 0;
  std::string block = read_block(text, position, &first_line);
  DynamicDataStruct& programs = child_record(shader_parse_record(), "programs");
  // An empty block stores nothing, so an earlier program of the same name stays. "programs" itself
  // exists by now.
  if (block.empty()) return;

  std::string source;
  if (type_word == "vertex" || type_word == "fragment") {
    // Uses the directives collected so far; a "#define" further down the file does not reach this
    // program. Lines with "#" inside the block were taken by read_block and stay in the body.
    source = assemble_shader_source(block, line_directive_before(first_line));
  } else {
    // Other types get the bare block, with no directive lines and no "#line".
    source = block;
  }
  // The zero byte is part of the stored data and its size, so "abc" is stored as 4 bytes and can
  // be read as a C string.
  source.push_back('\0');
  DynamicDataStruct program;
  program.set_data_var("source", source.data(), static_cast<int32_t>(source.size()));
  program.set_str_var("type", type_word.c_str());
  replace_child(programs, name, program);
}
