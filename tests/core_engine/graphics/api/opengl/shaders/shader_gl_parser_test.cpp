/*
 * Checks how shader text becomes the parse record, a nested DynamicDataStruct whose "properties",
 * "techniques" and "programs" groups hold one struct per section name. The table in EdgeCases
 * sends a text through env.parse and hands the resulting record to the check of the same row. The
 * later tests call the buffer, line and text entry points themselves and read the outcome through
 * shader_parse_record(). A new parse begins with an empty record, so results have to be read
 * before the next text is parsed.
 */
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/shaders/shader_file_source.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl_parser.h"
#include "tests/core_engine/graphics/api/opengl/shaders/shader_test_environment.h"

namespace {

using Record = DynamicDataStruct;

// Gives nullptr both for an absent key and for a value of another type, which keeps std::get below
// from throwing. The result points into parent and lasts only as long as that entry does.
const Record* child(const Record& parent, const char* key) {
  const Record::Var* var = parent.lookup(key);
  if (!var || var->type() != Record::T_DDS) return nullptr;
  return &std::get<Record>(var->value);
}

// A null result does not tell whether the whole group or just the name is absent; checks that care
// about the group ask child() for it.
const Record* section(const Record& record, const char* kind, const char* name) {
  const Record* sections = child(record, kind);
  return sections ? child(*sections, name) : nullptr;
}

// A value of another type also reads as "<missing>", so comparing with "3" proves that the 3 was
// stored as text and not as an int.
std::string text_of(const Record& record, const char* key) {
  const Record::Var* var = record.lookup(key);
  return var && var->type() == Record::T_STRING ? var->c_str() : "<missing>";
}

// Copies by the block's size and not up to a terminator, because the stored source ends in a zero
// byte that the checks compare too. The two marker texts keep an absent program apart from one
// without source data.
std::string program_source(const Record& record, const char* name) {
  const Record* program = section(record, "programs", name);
  if (!program) return "<missing>";
  const Record::Var* source = program->lookup("source");
  if (!source || source->type() != Record::T_DATA) return "<no source>";
  const auto& block = std::get<Record::Var::DataBlock>(source->value);
  return std::string(reinterpret_cast<const char*>(block.bytes.get()),
                     static_cast<size_t>(block.size));
}

// A failed ASSERT inside check leaves that lambda alone, so the loop still goes on to the
// remaining rows.
struct ParseCase {
  const char* what;
  const char* text;
  std::function<void(const Record&)> check;
};

class ShaderFileParser : public ::testing::Test {
 protected:
  ShaderTestEnvironment env;
};

TEST_F(ShaderFileParser, EdgeCases) {
  const ParseCase cases[] = {
      {"a float property", "property float gloss\n{\n  value = 0.25\n}\n",
       [](const Record& r) {
         const Record* gloss = section(r, "properties", "gloss");
         ASSERT_NE(gloss, nullptr);
         // The type is kept twice, as a number and as a word: float is 0 here, while later rows
         // show 3 for vec4 and 6 for texture.
         EXPECT_EQ(gloss->lookup("type")->type(), Record::T_INT);
         EXPECT_EQ(gloss->get_int_var("type"), 0);
         EXPECT_EQ(text_of(*gloss, "type_str"), "float");
         EXPECT_EQ(gloss->lookup("property")->type(), Record::T_BOOL);
         EXPECT_TRUE(gloss->get_bool_var("property"));
         ASSERT_EQ(gloss->lookup("value")->type(), Record::T_FLOAT);
         EXPECT_FLOAT_EQ(gloss->get_float_var("value"), 0.25f);
       }},
      {"the section prefix is case-sensitive", "PROPERTY float a\n{\nvalue = 1\n}\n",
       [](const Record& r) { EXPECT_EQ(child(r, "properties"), nullptr); }},
      {"the type word is lowered", "property FLOAT x\n{\nvalue = 1\n}\n",
       [](const Record& r) {
         const Record* x = section(r, "properties", "x");
         ASSERT_NE(x, nullptr);
         EXPECT_EQ(text_of(*x, "type_str"), "float");
         EXPECT_EQ(x->get_int_var("type"), 0);
       }},
      {"a brace on the header belongs to the name",
       "property vec4 tint {\n{\nvalue = 1, 2, 3, 4\n}\n",
       [](const Record& r) {
         // The name is the rest of the header line, "tint {", and the brace on the following line
         // is the one that opens the block.
         EXPECT_EQ(section(r, "properties", "tint"), nullptr);
         const Record* tint = section(r, "properties", "tint {");
         ASSERT_NE(tint, nullptr);
         EXPECT_EQ(tint->get_int_var("type"), 3);
         EXPECT_EQ(tint->get_float_array_var("value"), (std::vector<float>{1, 2, 3, 4}));
       }},
      {"index is an int only in an int parameter",
       "parameter int count\n{\nindex = 3\n}\nparameter float scale\n{\nindex = 3\n}\n"
       "property int flag\n{\nindex = 3\n}\n",
       [](const Record& r) {
         const Record* count = section(r, "properties", "count");
         const Record* scale = section(r, "properties", "scale");
         const Record* flag = section(r, "properties", "flag");
         ASSERT_TRUE(count && scale && flag);
         // Parameters land in "properties" beside the properties; this flag is what tells the two
         // apart.
         EXPECT_FALSE(count->get_bool_var("property"));
         ASSERT_EQ(count->lookup("index")->type(), Record::T_INT);
         EXPECT_EQ(count->get_int_var("index"), 3);
         // The same line stays text when one half of the condition is missing: scale is a
         // parameter but no int, flag is an int but no parameter.
         EXPECT_EQ(text_of(*scale, "index"), "3");
         EXPECT_EQ(text_of(*flag, "index"), "3");
       }},
      {"every double quote at either end goes",
       "property texture t\n{\ndescription = \"\"shiny \"metal\"\"\"\nGlobalVar = \"\"\"\"\n"
       "resource = 42\n}\n",
       [](const Record& r) {
         const Record* t = section(r, "properties", "t");
         ASSERT_NE(t, nullptr);
         EXPECT_EQ(t->get_int_var("type"), 6);
         // Two quotes go from the front and three from the back, while the one before metal is
         // inside the text and stays.
         EXPECT_EQ(text_of(*t, "description"), "shiny \"metal");
         // Four quotes and nothing else leave an empty string, which is still stored: an absent
         // key would read "<missing>".
         EXPECT_EQ(text_of(*t, "GlobalVar"), "");
         EXPECT_EQ(t->get_int_var("resource"), 42);
       }},
      {"passes of a technique, a key line beginning with pass among them",
       "technique Water\n{\n  sort = 1\n  pass\n  {\n    blending = true\n  }\n"
       "  passes = 2\n  {\n    name = second\n  }\n}\n",
       [](const Record& r) {
         // Technique names are lowered, so Water is found as water and its passes take the keys
         // water_pass_0 and water_pass_1.
         const Record* water = section(r, "techniques", "water");
         ASSERT_NE(water, nullptr);
         EXPECT_EQ(water->get_int_var("pass_count"), 2);
         EXPECT_EQ(text_of(*water, "sort"), "1");
         // The line "passes = 2" opened the second pass, so it was not stored as a key of the
         // technique.
         EXPECT_FALSE(water->is_var("passes"));
         const Record* first = child(*water, "water_pass_0");
         const Record* second = child(*water, "water_pass_1");
         ASSERT_TRUE(first && second);
         EXPECT_EQ(text_of(*first, "name"), "water_pass_0");
         EXPECT_EQ(text_of(*first, "blending"), "true");
         // A name key replaces the default name inside the pass, but the pass is still filed under
         // water_pass_1.
         EXPECT_EQ(text_of(*second, "name"), "second");
       }},
      {"a program header without a name leaves its block to the top level",
       "program vertex\n{\nproperty float inner\n{\nvalue = 2\n}\n}\n",
       [](const Record& r) {
         // With no name after "vertex" not even the group is made, and the property header inside
         // the braces is read as a top-level section.
         EXPECT_EQ(child(r, "programs"), nullptr);
         const Record* inner = section(r, "properties", "inner");
         ASSERT_NE(inner, nullptr);
         EXPECT_FLOAT_EQ(inner->get_float_var("value"), 2.0f);
       }},
      {"a closing brace in a comment ends the block",
       "property float a\n{\n// a } here\nvalue = 2\n}\n",
       [](const Record& r) {
         // The brace in the comment closes the block before "value = 2" is reached, so the
         // property exists without a value.
         const Record* a = section(r, "properties", "a");
         ASSERT_NE(a, nullptr);
         EXPECT_FALSE(a->is_var("value"));
       }},
      {"a braced list is four floats in a vec4 and 0 in an int",
       "property vec4 v\n{\nvalue = {0.5, 1, 2, 3}\n}\nproperty int i\n{\nvalue = {1,2,3,4}\n}\n",
       [](const Record& r) {
         const Record* v = section(r, "properties", "v");
         const Record* i = section(r, "properties", "i");
         ASSERT_TRUE(v && i);
         EXPECT_EQ(v->get_float_array_var("value"), (std::vector<float>{0.5f, 1, 2, 3}));
         ASSERT_EQ(i->lookup("value")->type(), Record::T_INT);
         EXPECT_EQ(i->get_int_var("value"), 0);
       }},
      {"a later section replaces an earlier one of its name",
       "property float a\n{\nvalue = 1\nsize = 2\n}\nparameter float a\n{\nvalue = 3\n}\n"
       "technique T\n{\npass\n{\n}\npass\n{\n}\n}\ntechnique t\n{\npass\n{\n}\n}\n"
       "program fp p\n{\nfirst\n}\nprogram vp p\n{\nsecond\n}\n",
       [](const Record& r) {
         // Replacement is whole and not a merge: size from the first section is gone, and the
         // property flag now follows the parameter header.
         const Record* a = section(r, "properties", "a");
         ASSERT_NE(a, nullptr);
         EXPECT_FALSE(a->get_bool_var("property"));
         EXPECT_FALSE(a->is_var("size"));
         EXPECT_FLOAT_EQ(a->get_float_var("value"), 3.0f);
         const Record* t = section(r, "techniques", "t");
         ASSERT_NE(t, nullptr);
         // T and t lower to one name, so the later technique with its single pass takes the place
         // of the one with two.
         EXPECT_EQ(t->get_int_var("pass_count"), 1);
         // Length 8 is the seven characters of "second\n" plus the literal's own zero byte. The
         // exact match also shows that a vp program gets neither preamble nor #line.
         EXPECT_EQ(program_source(r, "p"), std::string("second\n", 8));
         EXPECT_EQ(text_of(*section(r, "programs", "p"), "type"), "vp");
       }},
      {"an inline program's line number is the file's own",
       // The header is line 5 and the program's first line 7: "#line 6"
       // numbers the line after it 7.
       "property float a\n{\nvalue = 1\n}\nprogram VERTEX vs\n{\n"
       "void main() { gl_Position = vec4(0.0); }\n}\n",
       [](const Record& r) {
         std::string source = program_source(r, "vs");
         // Searching backwards from position 0 can match at the start only, which makes this a
         // prefix test.
         EXPECT_EQ(source.rfind("#version 120\n", 0), 0u) << source;
         std::string tail = "\n#line 6\nvoid main() { gl_Position = vec4(0.0); }\n";
         tail.push_back('\0');
         // Without this check a shorter source would make the subtraction below wrap around, and
         // substr would throw.
         ASSERT_GE(source.size(), tail.size());
         EXPECT_EQ(source.substr(source.size() - tail.size()), tail);
         EXPECT_EQ(text_of(*section(r, "programs", "vs"), "type"), "vertex");
       }},
      {"an empty program block stores nothing", "program fragment empty\n{\n}\n",
       [](const Record& r) {
         // Unlike a header without a name, a named but empty program does create the group, with
         // no entry in it.
         const Record* programs = child(r, "programs");
         ASSERT_NE(programs, nullptr);
         EXPECT_TRUE(programs->empty());
       }},
      {"a block left open keeps what it collected", "property float a\n{\nvalue = 1\nsize = 4",
       [](const Record& r) {
         const Record* a = section(r, "properties", "a");
         ASSERT_NE(a, nullptr);
         EXPECT_FLOAT_EQ(a->get_float_var("value"), 1.0f);
         // The text stops right after the 4 with neither newline nor brace, and that last line is
         // still taken in.
         EXPECT_EQ(a->get_int_var("size"), 4);
       }},
      {"a technique left open inside a pass", "technique t\n{\npass\n{\nblending = true",
       [](const Record& r) {
         const Record* t = section(r, "techniques", "t");
         ASSERT_NE(t, nullptr);
         EXPECT_EQ(t->get_int_var("pass_count"), 1);
         EXPECT_EQ(text_of(*child(*t, "t_pass_0"), "blending"), "true");
       }},
      {"comments, CR line ends and other lines at the top level",
       "// property float no\r\n  property float yes\r\n{\r\nvalue = 5\r\n}\r\nrandom words\r\n"
       "/ property float slash\n",
       [](const Record& r) {
         const Record* properties = child(r, "properties");
         ASSERT_NE(properties, nullptr);
         // The count shows that the commented header, the stray words and the line behind a single
         // slash added no property; the indented header did.
         EXPECT_EQ(properties->get_var_count(), 1u);
         EXPECT_FLOAT_EQ(section(r, "properties", "yes")->get_float_var("value"), 5.0f);
       }},
  };
  // The rows share one env, so those that expect an absent group also depend on the parse dropping
  // what the row before left.
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Record& record = env.parse(c.text);
    EXPECT_EQ(text_of(record, "shader_source"), "test.gl");
    c.check(record);
  }
}

TEST_F(ShaderFileParser, OpenBlockAtTheEndOfABufferReadsNothingPastIt) {
  // Exactly the bytes of the text, with no terminator behind them.
  const char text[] = "program fragment fs\n{\nvoid main() {";
  // The vector is exactly as long as the text, so a read past the end leaves the allocation, where
  // a memory checker can notice it.
  std::vector<char> bytes(text, text + std::strlen(text));
  ASSERT_TRUE(
      parse_shader_buffer("open.gl", bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr));
  std::string source = program_source(shader_parse_record(), "fs");
  std::string tail = "#line 2\nvoid main() {\n";
  tail.push_back('\0');
  ASSERT_GE(source.size(), tail.size());
  EXPECT_EQ(source.substr(source.size() - tail.size()), tail);
}

TEST_F(ShaderFileParser, ReadLineTrimsAndCountsEveryLine) {
  // The three lines cover blanks at both ends with a CR, an empty line, and a last line without a
  // newline. The empty one is returned as "", so a caller must stop on read_line's result and not
  // on an empty string.
  std::string text = " \ta b\t\r\n\nlast";
  uint32_t position = 0;
  // The counter lives outside this call and runs on from earlier reads; from zero, the 3 expected
  // below counts just these lines.
  set_shader_line_counter(0);
  std::string line;
  std::vector<std::string> lines;
  while (read_line(text, position, line)) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"a b", "", "last"}));
  EXPECT_EQ(get_shader_line_counter(), 3u);
  EXPECT_EQ(position, text.size());
}

TEST_F(ShaderFileParser, EveryParseStartsFromAnEmptyRecord) {
  // Parsed only to leave a "properties" group behind that the second parse has to drop.
  env.parse("property float a\n{\nvalue = 1\n}\n");
  const Record& record = env.parse("technique t\n{\n}\n");
  EXPECT_EQ(child(record, "properties"), nullptr);
  EXPECT_NE(section(record, "techniques", "t"), nullptr);
  // The "includes" group is made even when the text includes nothing, so a reader need not expect
  // it to be absent.
  const Record* includes = child(record, "includes");
  ASSERT_NE(includes, nullptr);
  EXPECT_TRUE(includes->empty());
}

TEST_F(ShaderFileParser, TextAboveTheFileBoundIsRefused) {
  // Fills the record first, so that the empty record at the end shows that a refused text clears
  // it as well.
  env.parse("property float a\n{\nvalue = 1\n}\n");
  // One byte above the bound, made of plain newlines, which leaves the size as the reason for the
  // refusal.
  std::string huge(kMaxShaderFileBytes + 1, '\n');
  EXPECT_FALSE(parse_shader_text("huge.gl", huge, nullptr));
  EXPECT_TRUE(shader_parse_record().empty());
}

}  // namespace
