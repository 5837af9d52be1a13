/*
 * Pins down the text that records print and the results of diff and common. The print tests build
 * a record, render it through text_of and compare it byte for byte, colour codes included, with a
 * string put together from the helpers below. The comparison tests check which variables survive,
 * that nested records are compared in depth, and how the from-bytes mark passes to results. Names
 * marked secret are registered for the whole class, not for one record.
 */
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "tests/core_engine/misc/basic_types/dynamic_data_struct/capture_stdout.h"

using DDS = DynamicDataStruct;

namespace {
const std::string kReset = "\x1b[0;40;39m";
// Built from kReset, which must stay above it: constants in one file are initialised in the order
// they are written.
const std::string kSep = "\x1b[01;32;37m: " + kReset;
const std::string kRed = "\x1b[01;32;31m";
const std::string kPurple = "\x1b[01;32;35m";
const std::string kCyan = "\x1b[01;32;36m";
const std::string kGreen = "\x1b[0;32;32m";
const std::string kLightGreen = "\x1b[01;32;32m";
const std::string kBlue = "\x1b[01;32;34m";

// Builds the coloured type label that starts a variable's line, such as "(int) " with colour codes
// around the word. The closing space belongs to the label.
std::string tag(const std::string& color, const std::string& text) {
  return "(" + color + text + kReset + ") ";
}

std::string text_of(const DDS& d) {
  std::ostringstream out;
  d.print(out);
  return out.str();
}

// The record as read back from its packed bytes, so marked from bytes.
DDS read_back(const DDS& d) {
  std::vector<uint8_t> bytes;
  d.pack(bytes);
  DDS out;
  EXPECT_TRUE(out.unpack(bytes.data(), static_cast<uint32_t>(bytes.size())));
  EXPECT_TRUE(out.is_from_bytes());
  return out;
}
}  // namespace

TEST(RecordDump, NullAndEmptyRecords) {
  EXPECT_EQ(text_of(DDS()), "");
  DDS body_only;
  // begin() gives the record a body without variables. That prints the newline which ends a
  // record, while a null record prints nothing at all.
  body_only.begin();
  EXPECT_EQ(text_of(body_only), "\n");
}

TEST(RecordDump, ScalarsInKeyOrder) {
  DDS d;
  d.set_int_var("b", 1);
  d.set_str_var("a", "text");
  d.set_bool_var(5, true);
  // Names come before numbers, whatever the order of setting. A string line has a plain colon and
  // quotes instead of the coloured separator.
  EXPECT_EQ(text_of(d), tag(kCyan, "str") + "a: \"text\"\n" +        //
                            tag(kRed, "int") + "b" + kSep + "1\n" +  //
                            tag(kGreen, "bool") + "5" + kSep + "true\n" + "\n");
  EXPECT_EQ(capture_stdout([&] { d.dump(); }), text_of(d));
  std::ostringstream via_operator;
  via_operator << d;
  EXPECT_EQ(via_operator.str(), text_of(d));
}

TEST(RecordDump, EveryType) {
  DDS d;
  d.set_data_var("blk", "abc", 3);
  d.set_double_var("d", 2.5);
  d.set_float_var("f", 0.1f);
  d.set_int_var("i", -3);
  d.set_pointer_var("p", reinterpret_cast<void*>(0x1234));
  d.set_short_int_var("s", 7);
  d.set_str_var("str", "hi");
  d.set_bool_var("t", false);
  // Creates a variable without giving it a value. It has no line in the expected text, so such
  // variables are skipped in print.
  d.get_or_create_var("u");
  DDS n;
  n.set_int_var("x", 1);
  d.set_dynamic_data_struct_var("n", &n);
  std::vector<bool> ba{true, false};
  d.set_bool_array_var("ba", &ba);
  std::vector<double> da{0.25};
  d.set_double_array_var("da", &da);
  std::vector<float> fa{0.5f};
  d.set_float_array_var("fa", &fa);
  std::vector<int32_t> ia{1, 2};
  d.set_int_array_var("ia", &ia);
  std::vector<void*> pa{nullptr};
  d.set_pointer_array_var("pa", &pa);
  std::vector<std::string> sa{"a", "b"};
  d.set_string_array_var("sa", &sa);
  std::vector<int16_t> sia{-1};
  d.set_short_int_array_var("sia", &sia);
  DDS element;
  element.set_int_var("y", 2);
  // The second element is a null record: it still gets its "list[1]: " header, but adds no lines
  // and no closing newline of its own.
  std::vector<DDS> list{element, DDS()};
  d.set_dynamic_data_struct_array_var("list", &list);

  // Output comes in groups, each in key order: plain values, nested records, plain arrays, then
  // record arrays, so "list" follows "sia" despite its name. A nested record is indented by two
  // and its array elements by four. Strings inside an array have no quotes. The last newlines
  // close the array and then the outer record.
  const std::string expected =
      tag(kRed, "data") + "blk" + kSep + "3 bytes\n" +           //
      tag(kPurple, "dbl") + "d" + kSep + "2.5\n" +               //
      tag(kPurple, "flt") + "f" + kSep + "0.10000000149012\n" +  //
      tag(kRed, "int") + "i" + kSep + "-3\n" +                   //
      tag(kRed, "ptr") + "p" + kSep + "0x1234\n" +               //
      tag(kRed, "sint") + "s" + kSep + "7\n" +                   //
      tag(kCyan, "str") + "str: \"hi\"\n" +                      //
      tag(kGreen, "bool") + "t" + kSep + "false\n" +             //
      tag(kLightGreen, "dds") + "n" + kSep + "1 vars\n" +        //
      "  " + tag(kRed, "int") + "x" + kSep + "1\n" +             //
      "\n" +                                                     //
      tag(kRed, "bool[]") + "ba\n" + "  0" + kSep + "true\n" + "  1" + kSep + "false\n\n" +
      tag(kPurple, "dbl[]") + "da\n" + "  0" + kSep + "0.25\n\n" + tag(kPurple, "flt[]") + "fa\n" +
      "  0" + kSep + "0.5\n\n" + tag(kRed, "int[]") + "ia\n" + "  0" + kSep + "1\n" + "  1" + kSep +
      "2\n\n" + tag(kBlue, "ptr[]") + "pa\n" + "  0" + kSep + "(nil)\n\n" + tag(kCyan, "str[]") +
      "sa\n" + "  0" + kSep + "a\n" + "  1" + kSep + "b\n\n" + tag(kRed, "sint[]") + "sia\n" +
      "  0" + kSep + "-1\n\n" +                         //
      tag(kLightGreen, "dds array") + "list\n" +        //
      "  list[0]: \n" +                                 //
      "    " + tag(kRed, "int") + "y" + kSep + "2\n" +  //
      "\n" +                                            //
      "  list[1]: \n" +                                 //
      "\n" +                                            //
      "\n";
  std::ostringstream out;
  d.print(out);
  EXPECT_EQ(out.str(), expected);
  // Printing leaves the caller's stream at 14 digits. That precision is also why 0.1f shows as
  // 0.10000000149012, the nearest float rather than 0.1.
  EXPECT_EQ(out.precision(), 14);
}

TEST(RecordDump, KeysPrintAsNamesOrNumbers) {
  std::ostringstream out;
  out << DDS::VarKey("name") << "," << DDS::VarKey(-7);
  EXPECT_EQ(out.str(), "name,-7");
}

TEST(RecordCompare, DiffWithNullRecordsSharesTheOther) {
  DDS a;
  a.set_data_var("d", nullptr, 0);  // equals only a handle sharing its body
  // Against a null record, on either side, the difference is the other record itself. Equality
  // proves the sharing here, since the blockless data in "d" would make a copy compare unequal.
  EXPECT_TRUE(DDS().diff(a) == a);
  EXPECT_TRUE(a.diff(DDS()) == a);
  DDS body_only;
  body_only.begin();
  // An empty body is not a null record: it has nothing to keep, so the result is empty even though
  // the other side has a variable.
  EXPECT_TRUE(body_only.diff(a).empty());
}

TEST(RecordCompare, DiffKeepsWhatDiffersOrIsMissing) {
  DDS a, b;
  a.set_int_var("same", 1);
  b.set_int_var("same", 1);
  a.set_int_var("changed", 1);
  b.set_int_var("changed", 2);
  a.set_int_var("only_a", 1);
  b.set_int_var("only_b", 1);
  a.set_int_var("type", 1);
  b.set_str_var("type", "1");
  DDS an, bn;
  an.set_int_var("p", 1);
  an.set_int_var("q", 1);
  bn.set_int_var("p", 1);
  a.set_dynamic_data_struct_var("n", &an);
  b.set_dynamic_data_struct_var("n", &bn);

  // The result takes its values from the left side: "changed" keeps 1, not 2, and "only_b" is left
  // out. "type" stays because an int 1 and a string "1" differ in type. In "n" the equal "p" is
  // dropped and only "q" remains.
  const DDS r = a.diff(b);
  std::vector<std::string> keys;
  for (const auto& k : r.get_var_list()) keys.push_back(k.to_string());
  EXPECT_EQ(keys, (std::vector<std::string>{"changed", "n", "only_a", "type"}));
  EXPECT_EQ(r.get_int_var("changed"), 1);
  EXPECT_EQ(r.get_int_var("type"), 1);
  const DDS& n = r.get_dynamic_data_struct_var("n");
  EXPECT_EQ(n.get_var_count(), 1u);
  EXPECT_EQ(n.get_int_var("q"), 1);
  // Neither operand changed.
  EXPECT_EQ(a.get_var_count(), 5u);
  EXPECT_EQ(b.get_var_count(), 5u);
}

TEST(RecordCompare, DiffWithItselfKeepsRecordsAndBlocklessData) {
  DDS a;
  a.set_int_var("i", 1);
  a.set_str_var("s", "x");
  std::vector<int32_t> ints{1};
  a.set_int_array_var("ia", &ints);
  a.set_data_var("empty_block", nullptr, 0);
  a.set_data_var("block", "ab", 2);
  DDS n;
  n.set_int_var("v", 1);
  a.set_dynamic_data_struct_var("n", &n);
  a.set_dynamic_data_struct_var("null_nested");

  // Equal plain values, arrays and data blocks drop out. Nested records stay as keys even when
  // nothing in them differs, so "n" is present but empty, and data without a block does not equal
  // even itself. A caller therefore cannot read an empty diff as the only sign of equality.
  const DDS r = a.diff(a);
  std::vector<std::string> keys;
  for (const auto& k : r.get_var_list()) keys.push_back(k.to_string());
  EXPECT_EQ(keys, (std::vector<std::string>{"empty_block", "n", "null_nested"}));
  EXPECT_TRUE(r.get_dynamic_data_struct_var("n").empty());
}

TEST(RecordCompare, Common) {
  DDS a, b;
  a.set_int_var("x", 1);
  b.set_int_var("x", 2);
  a.set_int_var("same", 3);
  b.set_int_var("same", 3);
  a.set_int_var("only_a", 1);
  DDS an, bn;
  an.set_int_var("p", 1);
  bn.set_int_var("p", 2);
  a.set_dynamic_data_struct_var("n", &an);
  b.set_dynamic_data_struct_var("n", &bn);

  const DDS r = a.common(b);
  EXPECT_FALSE(r.is_var("x"));
  EXPECT_FALSE(r.is_var("only_a"));
  EXPECT_EQ(r.get_int_var("same"), 3);
  // A nested record found on both sides is kept even when its contents share nothing: "p" is 1
  // against 2, so "n" stays as an empty record.
  EXPECT_EQ(r.get_var_type("n"), DDS::T_DDS);
  EXPECT_TRUE(r.get_dynamic_data_struct_var("n").empty());

  EXPECT_TRUE(a.common(DDS()).empty());
  EXPECT_TRUE(DDS().common(a).empty());
  // With a null operand the result has no buckets at all, not just no variables.
  EXPECT_EQ(a.common(DDS()).get_bucket_count(), 0u);
}

TEST(RecordCompare, DiffAndCommonPassOnTheFromBytesMark) {
  // The records differ only inside "n", so the difference holds a nested
  // record and no plain value.
  DDS a, b;
  a.set_int_var("x", 1);
  b.set_int_var("x", 1);
  DDS an, bn;
  an.set_int_var("p", 1);
  bn.set_int_var("p", 2);
  a.set_dynamic_data_struct_var("n", &an);
  b.set_dynamic_data_struct_var("n", &bn);

  // The expected marks follow two rules: a difference holds values of the left side and takes that
  // side's mark, while a common part is marked if either side is. With only b marked, the
  // difference is therefore unmarked and the common part marked.
  const struct {
    bool a_marked;
    bool b_marked;
    bool diff_marked;
    bool common_marked;
  } cases[] = {
      {false, false, false, false},
      {true, false, true, true},
      {false, true, false, true},
      {true, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "a marked " << c.a_marked << ", b marked " << c.b_marked);
    // read_back builds a separate record, so a and b themselves stay unmarked for the rows that
    // need them so.
    const DDS left = c.a_marked ? read_back(a) : a;
    const DDS right = c.b_marked ? read_back(b) : b;
    const DDS d = left.diff(right);
    // "x" is equal on both sides and drops out, leaving "n" alone, so the mark cannot have come
    // from a plain value.
    ASSERT_EQ(d.get_var_list().size(), 1u);
    EXPECT_EQ(d.get_dynamic_data_struct_var("n").get_int_var("p"), 1);
    EXPECT_EQ(d.is_from_bytes(), c.diff_marked);
    EXPECT_EQ(d.get_dynamic_data_struct_var("n").is_from_bytes(), c.a_marked);
    const DDS common = left.common(right);
    EXPECT_EQ(common.get_int_var("x"), 1);
    EXPECT_EQ(common.is_from_bytes(), c.common_marked);
    // The operands keep their own marks.
    EXPECT_EQ(left.is_from_bytes(), c.a_marked);
    EXPECT_EQ(right.is_from_bytes(), c.b_marked);
  }

  // A nested record that only `other` fills comes from it with its mark;
  // a null record's difference is the other record itself.
  DDS hollow;
  hollow.set_dynamic_data_struct_var("n");
  const DDS wire = read_back(b);
  const DDS d = hollow.diff(wire);
  // The outer record follows hollow, the unmarked left side. Its null "n" meets a filled one, so
  // the nested difference is the other side's own record, mark included.
  EXPECT_FALSE(d.is_from_bytes());
  EXPECT_TRUE(d.get_dynamic_data_struct_var("n").is_from_bytes());
  EXPECT_TRUE(DDS().diff(wire).is_from_bytes());
}

TEST(RecordDump, SecretValuesPrintHiddenAtEveryDepth) {
  // Marked in mixed case and used below as "session_token" and "SESSION_TOKEN", since secret names
  // ignore case. "password" is hidden without being marked here.
  DDS::mark_secret_name("Session_Token");
  const std::string kSecret = "hunter2";
  DDS inner;
  inner.set_str_var("password", kSecret.c_str());
  inner.set_int_var("x", 1);
  std::vector<DDS> list{inner};
  std::vector<std::string> tokens{kSecret};

  const struct {
    const char* name;
    // The lambdas capture the locals above by reference and pass their addresses to setters, so
    // those locals must outlive the loop that runs the table.
    std::function<void(DDS&)> fill;
    // A hidden value keeps its type label and key, but the coloured separator and "<hidden>"
    // replace all the rest, with no quotes, variable count or element lines. An ordinary record
    // around it still prints its count, "2 vars", and its other values. The name must match as a
    // whole, so "password_len" shows its 7.
    std::string expected;
  } cases[] = {
      {"text", [&](DDS& d) { d.set_str_var("password", kSecret.c_str()); },
       tag(kCyan, "str") + "password" + kSep + "<hidden>\n\n"},
      {"any case, any type", [](DDS& d) { d.set_int_var("PassWord", 1234); },
       tag(kRed, "int") + "PassWord" + kSep + "<hidden>\n\n"},
      {"marked name, array", [&](DDS& d) { d.set_string_array_var("session_token", &tokens); },
       tag(kCyan, "str[]") + "session_token" + kSep + "<hidden>\n\n"},
      {"record named secret hides what it nests",
       [&](DDS& d) { d.set_dynamic_data_struct_var("password", &inner); },
       tag(kLightGreen, "dds") + "password" + kSep + "<hidden>\n\n"},
      {"nested record", [&](DDS& d) { d.set_dynamic_data_struct_var("login", &inner); },
       tag(kLightGreen, "dds") + "login" + kSep + "2 vars\n" +            //
           "  " + tag(kCyan, "str") + "password" + kSep + "<hidden>\n" +  //
           "  " + tag(kRed, "int") + "x" + kSep + "1\n\n\n"},
      {"record in an array", [&](DDS& d) { d.set_dynamic_data_struct_array_var("list", &list); },
       tag(kLightGreen, "dds array") + "list\n" + "  list[0]: \n" +         //
           "    " + tag(kCyan, "str") + "password" + kSep + "<hidden>\n" +  //
           "    " + tag(kRed, "int") + "x" + kSep + "1\n\n\n\n"},
      {"a name that only contains the word", [](DDS& d) { d.set_int_var("password_len", 7); },
       tag(kRed, "int") + "password_len" + kSep + "7\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DDS d;
    c.fill(d);
    const std::string text = text_of(d);
    EXPECT_EQ(text, c.expected);
    // Looks for the secret separately, so a wrong expected string could not let it through
    // unnoticed.
    EXPECT_EQ(text.find(kSecret), std::string::npos);
    EXPECT_EQ(capture_stdout([&] { d.dump(); }), text);
    // Hiding is only for text: the value itself is untouched.
    EXPECT_EQ(read_back(d), d);
  }
  EXPECT_TRUE(DDS::is_secret_name("SESSION_TOKEN"));
  // A number key has no name to match, so it does not count as secret.
  EXPECT_FALSE(DDS::is_secret_name(DDS::VarKey(7)));
}
