/*
 * Checks the byte form of DynamicDataStruct records: what pack() writes, what unpack() accepts,
 * and what it prints and keeps when input is cut short or damaged. Most tests go through packed(),
 * hex(), from_hex() and unpack_into(), so expected bytes can be written as spaced hex and printed
 * lines compared as text. An entry is a 4-byte little-endian name length, the name (or a 4-byte
 * number when the length is 0), a type byte and a payload. Seeded random records then test round
 * trips and truncation at each length. The last tests cover files, the logged read error and the
 * low-level helpers.
 */
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/pack_helpers.h"
#include "core_engine/misc/logging/logger.h"
#include "tests/core_engine/misc/basic_types/dynamic_data_struct/capture_stdout.h"
#include "tests/support/temp_dir.h"

using DDS = DynamicDataStruct;
using Bytes = std::vector<uint8_t>;

namespace {
// Packs from offset 0 into a fresh vector, so the result holds this record's entries and nothing
// else.
Bytes packed(const DDS& d) {
  Bytes out;
  d.pack(out, 0);
  return out;
}

// Gives upper-case pairs with single spaces between them, the same layout as the golden strings,
// so a mismatch shows as readable bytes.
std::string hex(const Bytes& b) {
  std::string s;
  // Room for two digits, a space and the terminating NUL.
  char buffer[4];
  for (uint8_t x : b) {
    std::snprintf(buffer, sizeof buffer, "%02X ", x);
    s += buffer;
  }
  // Drops the space after the last pair; the check is needed because pop_back on an empty string
  // is undefined.
  if (!s.empty()) s.pop_back();
  return s;
}

// Reads two digits and then skips one separator. The separators must therefore be exactly one
// character wide, but a trailing one is harmless. Text that is not hex makes std::stoi throw.
Bytes from_hex(const std::string& text) {
  Bytes out;
  // Comparing i + 1 with the size lets the last pair stand without a trailing space and keeps an
  // empty text from entering the loop.
  for (size_t i = 0; i + 1 < text.size(); i += 3) {
    out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Unpacks quietly; returns the result and fills `printed`.
bool unpack_into(DDS& d, const Bytes& bytes, std::string* printed = nullptr) {
  bool ok = false;
  // The result has to leave through a captured variable because the return value of capture_stdout
  // is the printed text.
  std::string text =
      capture_stdout([&] { ok = d.unpack(bytes.data(), static_cast<uint32_t>(bytes.size())); });
  if (printed) *printed = text;
  return ok;
}
}  // namespace

// Fixes the exact bytes for one small record per case, so a change of layout fails here even if
// writer and reader change together. In the first case 02 00 00 00 is the name length, 68 70 is
// "hp", 00 is the type and 02 01 00 00 is 258, which is 1 * 256 + 2.
TEST(PackedRecord, GoldenBytes) {
  struct Case {
    const char* what;
    std::function<void(DDS&)> build;
    const char* bytes;
  };
  const std::vector<Case> cases = {
      {"int named hp", [](DDS& d) { d.set_int_var("hp", 258); },
       "02 00 00 00 68 70 00 02 01 00 00"},
      {"int numbered 7", [](DDS& d) { d.set_int_var(7, 258); },
       "00 00 00 00 07 00 00 00 00 02 01 00 00"},
      {"bool true named b", [](DDS& d) { d.set_bool_var("b", true); }, "01 00 00 00 62 0F 01 00"},
      {"short array -2 3",
       [](DDS& d) {
         // Short elements take four bytes each in an array, sign-extended, so -2 is FE FF FF FF. A
         // single short takes only two, FE FF.
         std::vector<int16_t> v{-2, 3};
         d.set_short_int_array_var("s", &v);
       },
       "01 00 00 00 73 0B 02 00 00 00 FE FF FF FF 03 00 00 00"},
      {"bool array of 9, element 8 set",
       [](DDS& d) {
         // Nine flags need two bytes. Element 8 is the lowest bit of the second one, giving 00 01
         // after the count. The empty array below still writes one zero byte after its count.
         std::vector<bool> v(9, false);
         v[8] = true;
         d.set_bool_array_var("a", &v);
       },
       "01 00 00 00 61 0C 09 00 00 00 00 01"},
      {"empty bool array", [](DDS& d) { d.set_bool_array_var("a"); },
       "01 00 00 00 61 0C 00 00 00 00 00"},
      {"string stops at NUL", [](DDS& d) { d.set_str_var("x", "ab"); },
       "01 00 00 00 78 02 02 00 00 00 61 62"},
      {"short", [](DDS& d) { d.set_short_int_var("x", -2); }, "01 00 00 00 78 0A FE FF"},
      {"float 1", [](DDS& d) { d.set_float_var("x", 1.0f); }, "01 00 00 00 78 01 00 00 80 3F"},
      {"double 1", [](DDS& d) { d.set_double_var("x", 1.0); },
       "01 00 00 00 78 0D 00 00 00 00 00 00 F0 3F"},
      {"data", [](DDS& d) { d.set_data_var("x", "\x01\x02", 2); },
       "01 00 00 00 78 04 02 00 00 00 01 02"},
      {"string array keeps NUL",
       [](DDS& d) {
         // The explicit length 3 keeps the NUL inside the string; building it from the literal
         // alone would stop at "a".
         std::vector<std::string> v{std::string("a\0b", 3), ""};
         d.set_string_array_var("x", &v);
       },
       "01 00 00 00 78 06 02 00 00 00 03 00 00 00 61 00 62 00 00 00 00"},
      {"nested record",
       [](DDS& d) {
         // A nested record is written as its byte length, here 8, followed by its own entries in
         // the same format.
         DDS n;
         n.set_bool_var("b", true);
         d.set_dynamic_data_struct_var("n", &n);
       },
       "01 00 00 00 6E 08 08 00 00 00 01 00 00 00 62 0F 01 00"},
      {"record array with an empty element",
       [](DDS& d) {
         // The array payload is a count of 2, then a length before each record: 8 for the first
         // and 0 for the empty one, which has no bytes after it.
         DDS n;
         n.set_bool_var("b", false);
         std::vector<DDS> v{n, DDS()};
         d.set_dynamic_data_struct_array_var("n", &v);
       },
       "01 00 00 00 6E 09 02 00 00 00 08 00 00 00 01 00 00 00 62 0F 00 00 00 00 00 00"},
      {"pointer is written as 0", [](DDS& d) { d.set_pointer_var("p", &d); },
       "01 00 00 00 70 03 00 00 00 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DDS d;
    c.build(d);
    const Bytes bytes = packed(d);
    EXPECT_EQ(hex(bytes), c.bytes);

    // Reading the bytes gives the record back (a pointer comes back null).
    DDS back;
    std::string printed;
    EXPECT_TRUE(unpack_into(back, bytes, &printed));
    EXPECT_EQ(printed, "");
    // Packing the copy again must give the same bytes, which also covers the pointer case, where
    // the records themselves are not compared.
    EXPECT_EQ(hex(packed(back)), c.bytes);
    // Only the pointer case uses the name "p". There d holds its own address and back holds null,
    // so the equality check is kept for the other cases.
    if (d.is_var("p")) {
      EXPECT_EQ(back.get_pointer_var("p"), nullptr);
    } else {
      EXPECT_TRUE(back == d);
    }
  }
}

// The offset form writes behind bytes already in the buffer and leaves them alone. The form
// without an offset appends at the end: 2 bytes plus two entries of 8 give 18.
TEST(PackedRecord, PackAppendsAtTheOffset) {
  DDS d;
  d.set_bool_var("b", true);
  Bytes out{0xAA, 0xBB};
  d.pack(out, static_cast<uint32_t>(out.size()));
  EXPECT_EQ(hex(out), "AA BB 01 00 00 00 62 0F 01 00");
  d.pack(out);
  EXPECT_EQ(out.size(), 18u);
}

// Records without variables pack to no bytes at all, and reading no bytes counts as success.
TEST(PackedRecord, EmptyRecordsAndEmptyInput) {
  EXPECT_TRUE(packed(DDS()).empty());
  DDS body_only;
  body_only.begin();
  EXPECT_TRUE(packed(body_only).empty());

  DDS d;
  // A null source succeeds even with a length of 10, and neither this call nor the zero-length one
  // gives the record any buckets.
  EXPECT_TRUE(d.unpack(nullptr, 10));
  const uint8_t byte = 0;
  EXPECT_TRUE(d.unpack(&byte, 0));
  EXPECT_EQ(d.get_bucket_count(), 0u);
}

// The payload holds a non-zero value on purpose: the variable must still be created with its
// pointer type, but with a null value.
TEST(PackedRecord, PointerBytesNeverBecomeAddresses) {
  DDS d;
  EXPECT_TRUE(unpack_into(d, from_hex("01 00 00 00 70 03 78 56 34 12")));
  EXPECT_EQ(d.get_var_type("p"), DDS::T_POINTER);
  EXPECT_EQ(d.get_pointer_var("p"), nullptr);
}

// Each case appends a broken entry to a good one and checks three things: unpack returns false,
// the specific message comes before the general line with the entry's offset, and the good entry
// survives. An empty expected text means that only the general line is printed.
TEST(PackedRecord, ReaderFailureMessages) {
  struct Case {
    const char* what;
    const char* bytes;
    const char* printed;
  };
  const std::string deep_name_length = "01 40 00 00 ";  // 16385
  const std::vector<Case> cases = {
      {"3 bytes", "01 00 00", "load_var: Failed to get p_data string name (returning)\n"},
      {"name past end", "05 00 00 00 61 62",
       "load_var: Failed to get p_data string name (returning)\n"},
      {"numbered key without id", "00 00 00 00 07 00 00",
       "load_var: Failed to get p_data string name (returning)\n"},
      {"no type byte", "01 00 00 00 61", ""},
      {"type is the last byte", "01 00 00 00 61 00",
       "load_var: data index is higher than the size of the data\n"},
      {"short int payload", "01 00 00 00 61 00 01 02", ""},
      {"short double payload", "01 00 00 00 61 0D 01 02 03 04 05 06 07", ""},
      {"short bool payload", "01 00 00 00 61 0F 01", ""},
      {"string past end", "01 00 00 00 61 02 05 00 00 00 61", ""},
      {"data past end", "01 00 00 00 61 04 05 00 00 00 61",
       "load_var: (type T_DATA) (data index + aux_size) is higher than the size of the data\n"},
      {"int array past end", "01 00 00 00 61 05 02 00 00 00 01 00 00 00",
       "load_var: (type T_INT_ARRAY) (data index + aux_elements * 4) is higher than the size of "
       "the data\n"},
      {"float array past end", "01 00 00 00 61 07 01 00 00 00 01",
       "load_var: (type T_FLOAT_ARRAY) (data index + aux_elements * 4) is higher than the size "
       "of the data\n"},
      {"short array past end", "01 00 00 00 61 0B FF FF FF FF 01",
       "load_var: (type T_SHORT_INT_ARRAY) (data index + aux_elements * 4) is higher than the "
       "size of the data\n"},
      {"double array past end", "01 00 00 00 61 0E 01 00 00 00 01 02 03 04",
       "load_var: (type T_DOUBLE_ARRAY) (data index + aux_elements * 8) is higher than the size "
       "of the data\n"},
      {"bool array past end", "01 00 00 00 61 0C 09 00 00 00 01",
       "load_var: (type T_BOOL_ARRAY) (data index + aux_elements * 4) is higher than the size "
       "of the data\n"},
      {"string array element past end", "01 00 00 00 61 06 02 00 00 00 01 00 00 00 61 05 00",
       "load_var: (type T_STRING_ARRAY) Could not grab aux_str\n"},
      {"record past end", "01 00 00 00 61 08 09 00 00 00 01",
       "load_var: (type T_DDS) Could not grab aux_dds\n"},
      {"record array element past end", "01 00 00 00 61 09 01 00 00 00 05 00 00 00 01",
       "load_var: (type T_DDS_ARRAY) Could not grab aux_dds\n"},
      {"record array count short", "01 00 00 00 61 09 01 00", ""},
  };
  for (const Case& c : cases) {
    // The good entry takes 4 + 1 + 1 + 2 = 8 bytes, which is where the 8 in the expected error
    // line comes from.
    SCOPED_TRACE(c.what);
    // A good entry first, so the failing one is at offset 8.
    Bytes bytes = from_hex("01 00 00 00 62 0F 01 00");
    const Bytes tail = from_hex(c.bytes);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    DDS d;
    std::string printed;
    EXPECT_FALSE(unpack_into(d, bytes, &printed));
    EXPECT_EQ(printed, std::string(c.printed) + "Unpack error at loading var: 8\n");
    // Failure does not roll back: what was read before the broken entry stays in the record.
    EXPECT_TRUE(d.get_bool_var("b"));
  }

  // Overlong name or string, with the bytes present.
  Bytes name(4 + 16385, 'n');
  // Overwrites the first four of the filler bytes with the length, leaving exactly 16385 bytes of
  // name behind it.
  pack_write_u32(name, 0, 16385);
  // Type byte and payload complete the entry, so the length limit is the only reason left to
  // refuse it.
  name.push_back(0x0F);
  name.push_back(1);
  name.push_back(0);
  DDS d;
  std::string printed;
  EXPECT_FALSE(unpack_into(d, name, &printed));
  EXPECT_EQ(printed,
            "DDS var names can't be longer than 16384 characters!\n"
            "load_var: Failed to get p_data string name (returning)\n"
            "Unpack error at loading var: 0\n");
  Bytes text = from_hex("01 00 00 00 61 02");
  // Writing at the current size extends the vector by four bytes. The resize below then supplies
  // the text itself, so the refusal cannot come from missing bytes.
  pack_write_u32(text, text.size(), 16385);
  text.resize(text.size() + 16385, 'x');
  EXPECT_FALSE(unpack_into(d, text, &printed));
  // A string value over the limit prints the same line about names. The extra "Failed to get
  // p_data" line appears only when the key itself could not be read.
  EXPECT_EQ(printed,
            "DDS var names can't be longer than 16384 characters!\n"
            "Unpack error at loading var: 0\n");
}

// Unpacking into a record that already has variables works like setting them one by one: types are
// kept, matching values are replaced and a refused entry does not stop the rest.
TEST(PackedRecord, MergingIntoAnExistingRecord) {
  // A string entry over an integer: refused, consumed, unpack goes on.
  DDS d;
  d.set_int_var("x", 4);
  // The string entry for "x" is 11 bytes long. The reader must step over all of them to find the
  // entry for "b" behind it.
  Bytes bytes = from_hex("01 00 00 00 78 02 01 00 00 00 61 01 00 00 00 62 0F 01 00");
  std::string printed;
  EXPECT_TRUE(unpack_into(d, bytes, &printed));
  EXPECT_EQ(printed,
            "Attempt to change the type of variable 'x' from: 'T_INT' to: 'T_STRING'. First, it "
            "must be deleted\n");
  EXPECT_EQ(d.get_int_var("x"), 4);
  EXPECT_TRUE(d.get_bool_var("b"));

  // A float entry lands in a double variable, which stays double.
  DDS f;
  f.set_double_var("x", 2.0);
  // The payload 00 00 80 3F is the float 1, so both the old value 2.0 and a changed type would
  // show up below.
  EXPECT_TRUE(unpack_into(f, from_hex("01 00 00 00 78 01 00 00 80 3F")));
  EXPECT_EQ(f.get_var_type("x"), DDS::T_DOUBLE);
  EXPECT_EQ(f.get_double_var("x"), 1.0);

  // Arrays and records are replaced, not appended to.
  DDS source;
  std::vector<int32_t> ints{1, 2};
  source.set_int_array_var("ints", &ints);
  DDS nested;
  nested.set_int_var("a", 1);
  source.set_dynamic_data_struct_var("n", &nested);
  const Bytes twice = packed(source);
  DDS target;
  EXPECT_TRUE(unpack_into(target, twice));
  // The second pass would leave ints as 1, 2, 1, 2 if elements were appended, and the comparison
  // with source would fail.
  EXPECT_TRUE(unpack_into(target, twice));
  EXPECT_TRUE(target == source);

  // Two entries with one key: the second replaces the first; a refused
  // second entry leaves the first.
  DDS first, second;
  DDS n1, n2;
  n1.set_int_var("one", 1);
  n2.set_int_var("two", 2);
  first.set_dynamic_data_struct_var("n", &n1);
  second.set_dynamic_data_struct_var("n", &n2);
  Bytes both = packed(first);
  // Without an offset this lands behind the first record's bytes, giving one buffer with two
  // entries for "n".
  second.pack(both);
  DDS merged;
  EXPECT_TRUE(unpack_into(merged, both));
  // Equality with second also shows that the nested records were not merged, since "one" would
  // otherwise still be there beside "two".
  EXPECT_TRUE(merged == second);
  DDS clash;
  clash.set_int_var("n", 3);
  Bytes mixed = packed(first);
  clash.pack(mixed);
  DDS kept;
  EXPECT_TRUE(unpack_into(kept, mixed, &printed));
  EXPECT_EQ(printed,
            "Attempt to change the type of variable 'n' from: 'T_DDS' to: 'T_INT'. First, it "
            "must be deleted\n");
  EXPECT_TRUE(kept == first);
}

// A nested length that does not fit fails the outer unpack, while bad bytes inside a nested length
// that does fit are only reported. The length alone lets the outer reader find the next entry.
TEST(PackedRecord, BrokenNestedRecords) {
  // The nested length runs past the end: the variable stays as an empty
  // nested record.
  DDS d;
  std::string printed;
  // The length 20 is hexadecimal, so 32 bytes are announced where only two follow.
  EXPECT_FALSE(unpack_into(d, from_hex("01 00 00 00 6E 08 20 00 00 00 01 00"), &printed));
  EXPECT_EQ(printed,
            "load_var: (type T_DDS) Could not grab aux_dds\nUnpack error at loading var: 0\n");
  EXPECT_EQ(d.get_var_type("n"), DDS::T_DDS);
  EXPECT_TRUE(d.get_dynamic_data_struct_var("n").empty());

  // Bytes inside a nested record that do not unpack: the nested record
  // reports at its own level, keeps what it read and the outer entry counts.
  DDS e;
  // The nested length 0A covers the 8-byte entry for "b" and two stray bytes, 07 00, too few for a
  // name length. The entry for "c" starts right after them.
  EXPECT_TRUE(unpack_into(
      e,
      from_hex("01 00 00 00 6E 08 0A 00 00 00 01 00 00 00 62 0F 01 00 07 00 01 00 00 00 63 0F "
               "00 00"),
      &printed));
  // The 8 is counted from the start of the nested bytes, not from the start of the whole input.
  EXPECT_EQ(printed,
            "load_var: Failed to get p_data string name (returning)\n"
            "Unpack error at loading var: 8\n");
  EXPECT_TRUE(e.get_dynamic_data_struct_var("n").get_bool_var("b"));
  EXPECT_FALSE(e.get_bool_var("c"));
  // A missing "c" would also read as false, so its presence is checked separately.
  EXPECT_TRUE(e.is_var("c"));
}

// A pointer array is written as key and type byte 10 with no payload. Whether such an entry can be
// read depends on what follows it.
TEST(PackedRecord, UnhandledTypes) {
  DDS d;
  d.set_pointer_array_var("p");
  Bytes bytes;
  EXPECT_EQ(capture_stdout([&] { d.pack(bytes, 0); }), "Unpacking not handled\n\n");
  EXPECT_EQ(hex(bytes), "01 00 00 00 70 10");

  // Followed by another entry it is skipped; as the last entry it fails.
  Bytes two = bytes;
  const Bytes b = from_hex("01 00 00 00 62 0F 01 00");
  // With bytes after the type, the reader prints its line, creates no variable and goes on at the
  // next entry.
  two.insert(two.end(), b.begin(), b.end());
  DDS back;
  std::string printed;
  EXPECT_TRUE(unpack_into(back, two, &printed));
  EXPECT_EQ(printed, "Unhandled load var\n");
  EXPECT_TRUE(back.get_bool_var("b"));
  EXPECT_FALSE(back.is_var("p"));
  // The type byte is now the last byte, and the reader fails before it looks at which type it is.
  EXPECT_FALSE(unpack_into(back, bytes, &printed));
  EXPECT_EQ(printed,
            "load_var: data index is higher than the size of the data\n"
            "Unpack error at loading var: 0\n");

  // Type 17 and unknown codes read the same way.
  Bytes odd = from_hex("01 00 00 00 71 C8 01 00 00 00 62 0F 01 00");
  EXPECT_TRUE(unpack_into(back, odd, &printed));
  EXPECT_EQ(printed, "Unhandled load var\n");
}

// Writer and reader must share the same limits, or a record could be packed that cannot be read
// back. An offending variable is left out whole with one printed line, and the others are still
// written.
TEST(PackedRecord, WriterLeavesOutWhatTheReaderRefuses) {
  DDS d;
  d.set_int_var("ok", 1);
  d.set_str_var(std::string(16385, 'n'), "long name");
  // A name length of 0 marks a numbered key in the bytes, so an empty name has no form of its own.
  d.set_str_var("", "empty name");
  d.set_str_var("long_text", std::string(16385, 't').c_str());
  // One element over the limit drops the entire array, including "fine".
  std::vector<std::string> strings{"fine", std::string(16385, 's')};
  d.set_string_array_var("long_element", &strings);
  // Exactly 16384 characters is still accepted; the limit is inclusive.
  d.set_str_var("limit", std::string(16384, 'l').c_str());
  Bytes bytes;
  const std::string printed = capture_stdout([&] { d.pack(bytes, 0); });
  size_t lines = 0;
  // Four lines match the four dropped variables: the long name, the empty name, long_text and
  // long_element. That leaves "ok" and "limit" for the reader.
  for (char c : printed) lines += c == '\n';
  EXPECT_EQ(lines, 4u) << printed;
  EXPECT_NE(printed.find("Not packing variable long_text"), std::string::npos);
  DDS back;
  EXPECT_TRUE(unpack_into(back, bytes));
  EXPECT_EQ(back.get_var_count(), 2u);
  EXPECT_EQ(back.get_int_var("ok"), 1);
  EXPECT_EQ(back.get_str_var("limit").size(), 16384u);
}

// Both directions stop at a depth limit: the writer leaves out what lies below it, and the reader
// reports it instead of recursing on.
TEST(PackedRecord, NestingDepthIsBounded) {
  // Built locally: levels past the limit are left out when packing.
  DDS root;
  DDS* level = &root;
  for (int i = 0; i < DDS::kMaxDepth + 5; ++i) {
    // The setter returns the stored nested record, so each turn of the loop goes one level further
    // down in place.
    level = level->set_dynamic_data_struct_var("n");
  }
  Bytes bytes;
  const std::string printed = capture_stdout([&] { root.pack(bytes, 0); });
  // One line is enough for five extra levels, because dropping the first record past the limit
  // drops everything inside it.
  EXPECT_EQ(printed,
            "Not packing variable n: its name, a text or its nesting exceeds what "
            "unpacking accepts\n");
  DDS back;
  EXPECT_TRUE(unpack_into(back, bytes));
  int depth = 0;
  // Follows "n" downwards through the stored records by pointer, without copying, until a level
  // has no such variable.
  for (const DDS* r = &back; r->is_var("n"); r = &r->get_dynamic_data_struct_var("n")) ++depth;
  EXPECT_EQ(depth, DDS::kMaxDepth);

  // Outside bytes nested far deeper are refused without exhausting the
  // stack.
  const uint32_t levels = 100000;
  Bytes deep;
  for (uint32_t i = 0; i < levels; ++i) {
    const Bytes head = from_hex("01 00 00 00 6E 08");
    // A level is 6 bytes of key and type plus a 4-byte length, 10 in all. Its length must cover
    // all deeper levels: 999990 for the outermost and 0 for the innermost.
    deep.insert(deep.end(), head.begin(), head.end());
    pack_write_u32(deep, deep.size(), 10 * (levels - 1 - i));
  }
  DDS far;
  std::string out;
  // The result is true although the depth was refused, since trouble inside a nested record does
  // not fail the entry that holds it.
  EXPECT_TRUE(unpack_into(far, deep, &out));
  EXPECT_NE(out.find("records nested too deep"), std::string::npos);
}

namespace {
// Random records of every type that packs and compares equal after a round
// trip (no empty data blocks, NaN, NUL in strings, types 16 and 17, and only
// null pointers).
class RecordMaker {
 public:
  // The same seed gives the same engine output on each run, so a failing index can be reproduced.
  explicit RecordMaker(uint32_t seed) : rng_(seed) {}

  // Calls add() up to 11 times at the top and up to 4 times in nested records. add() calls back
  // into make() for record types with depth + 1, and the smaller count keeps that recursion from
  // growing quickly.
  DDS make(int depth) {
    DDS d;
    const int count = pick(depth == 0 ? 12 : 5);
    for (int i = 0; i < count; ++i) add(d, depth);
    return d;
  }

 private:
  // Gives 0 to n - 1. n must be positive, because 0 would be a division by zero.
  int pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
  // Gives 0 to 11 arbitrary byte values. Without NUL the text survives being passed on as a C
  // string, which set_str_var takes.
  std::string text(bool allow_nul) {
    std::string s;
    for (int i = pick(12); i > 0; --i) {
      char c = static_cast<char>(pick(256));
      if (!allow_nul && c == 0) c = 'z';
      s.push_back(c);
    }
    return s;
  }
  // A whole number from -1000 to 999 times a power of two from -20 to 19. A float holds these
  // exactly, so neither infinity nor NaN can arise.
  float real() { return std::ldexp(static_cast<float>(pick(2000) - 1000), pick(40) - 20); }

  void add(DDS& d, int depth) {
    // The leading "v" keeps the name from being empty, which the writer would leave out.
    const std::string name = "v" + text(false);
    const DDS::VarKey key = pick(2) ? DDS::VarKey(static_cast<int32_t>(rng_())) : DDS::VarKey(name);
    // A repeated key could ask for another type and be refused with a printed line, so the
    // variable is skipped and the record ends up smaller.
    if (d.is_var(key)) return;
    // Codes 0 to 15 only; 16 and 17 do not survive a round trip.
    int type = pick(16);
    if (type == DDS::T_DDS || type == DDS::T_DDS_ARRAY) {
      // Ends the recursion: records at depth 3 hold no further records.
      if (depth >= 3) type = DDS::T_INT;
    }
    switch (type) {
      case DDS::T_INT:
        d.set_int_var(key, static_cast<int32_t>(rng_()));
        break;
      case DDS::T_FLOAT:
        d.set_float_var(key, real());
        break;
      case DDS::T_STRING:
        d.set_str_var(key, text(false).c_str());
        break;
      case DDS::T_POINTER:
        d.set_pointer_var(key, nullptr);
        break;
      case DDS::T_DATA: {
        // The added character makes the block at least one byte long, even when text() gives
        // nothing.
        const std::string s = text(true) + "!";
        d.set_data_var(key, s.data(), static_cast<int32_t>(s.size()));
        break;
      }
      case DDS::T_INT_ARRAY: {
        std::vector<int32_t> v(static_cast<size_t>(pick(6)));
        for (auto& x : v) x = static_cast<int32_t>(rng_());
        d.set_int_array_var(key, &v);
        break;
      }
      case DDS::T_STRING_ARRAY: {
        std::vector<std::string> v(static_cast<size_t>(pick(4)));
        for (auto& x : v) x = text(true);
        d.set_string_array_var(key, &v);
        break;
      }
      case DDS::T_FLOAT_ARRAY: {
        std::vector<float> v(static_cast<size_t>(pick(6)));
        for (auto& x : v) x = real();
        d.set_float_array_var(key, &v);
        break;
      }
      case DDS::T_DDS: {
        const DDS nested = make(depth + 1);
        d.set_dynamic_data_struct_var(key, &nested);
        break;
      }
      case DDS::T_DDS_ARRAY: {
        std::vector<DDS> v;
        for (int i = pick(3); i > 0; --i) v.push_back(make(depth + 1));
        d.set_dynamic_data_struct_array_var(key, &v);
        break;
      }
      case DDS::T_SHORT_INT:
        d.set_short_int_var(key, static_cast<int16_t>(rng_()));
        break;
      case DDS::T_SHORT_INT_ARRAY: {
        std::vector<int16_t> v(static_cast<size_t>(pick(6)));
        for (auto& x : v) x = static_cast<int16_t>(rng_());
        d.set_short_int_array_var(key, &v);
        break;
      }
      case DDS::T_BOOL_ARRAY: {
        std::vector<bool> v(static_cast<size_t>(pick(20)));
        for (size_t i = 0; i < v.size(); ++i) v[i] = pick(2);
        d.set_bool_array_var(key, &v);
        break;
      }
      case DDS::T_DOUBLE:
        // A 32-bit integer scaled by a power of two fits a double exactly, so the value stays
        // finite.
        d.set_double_var(
            key, std::ldexp(static_cast<double>(static_cast<int32_t>(rng_())), pick(80) - 40));
        break;
      case DDS::T_DOUBLE_ARRAY: {
        std::vector<double> v(static_cast<size_t>(pick(6)));
        for (auto& x : v) x = static_cast<double>(rng_()) / 7.0;
        d.set_double_array_var(key, &v);
        break;
      }
      // Of the codes 0 to 15, only the boolean type, 0F, is left for this branch.
      default:
        d.set_bool_var(key, pick(2));
        break;
    }
  }

  std::mt19937 rng_;
};
}  // namespace

// Each record is read twice into the same target. The second pass meets variables that already
// exist and must change nothing, which checks replacement for all the generated types.
TEST(PackedRecord, RandomRecordsRoundTrip) {
  RecordMaker maker(7);
  for (int i = 0; i < 10000; ++i) {
    const DDS original = maker.make(0);
    const Bytes bytes = packed(original);
    DDS once;
    ASSERT_TRUE(once.unpack(bytes.data(), static_cast<uint32_t>(bytes.size()))) << i;
    ASSERT_TRUE(once == original) << i;
    ASSERT_TRUE(once.unpack(bytes.data(), static_cast<uint32_t>(bytes.size()))) << i;
    ASSERT_TRUE(once == original) << i;
  }
}

// Cuts one large packed record at each possible length. Reading must succeed exactly when the cut
// falls between entries; otherwise it must report the start of the entry that was cut.
TEST(PackedRecord, EveryPrefixIsReadWithinBounds) {
  RecordMaker maker(11);
  // A single random record may be small or even empty, so several are merged until there are at
  // least 3000 bytes to cut.
  DDS big;
  while (packed(big).size() < 3000) big.update_from(maker.make(0));
  const Bytes bytes = packed(big);

  // Entry boundaries: each variable alone packs to exactly its entry.
  std::vector<size_t> ends;
  std::vector<DDS::VarKey> keys;
  size_t end = 0;
  for (auto it = big.begin(); it != big.end(); ++it) {
    DDS one;
    // Copying one variable into an empty record and packing it gives the length of its entry. This
    // relies on pack() writing the entries in iteration order.
    one.copy_var_from(big, it.key());
    end += packed(one).size();
    ends.push_back(end);
    keys.push_back(it.key());
  }
  // If the parts did not add up to the whole, the boundaries below would be wrong.
  ASSERT_EQ(end, bytes.size());

  // Number of entries that lie wholly within the current prefix. It only grows, because the length
  // does.
  size_t complete = 0;
  for (size_t length = 0; length <= bytes.size(); ++length) {
    while (complete < ends.size() && ends[complete] <= length) ++complete;
    // A copy of exactly the prefix, so reading past it is caught.
    const Bytes prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
    DDS d;
    std::string printed;
    const bool ok = unpack_into(d, prefix, &printed);
    // Length 0 counts as a boundary because empty input unpacks successfully.
    const bool on_boundary = length == 0 || (complete > 0 && ends[complete - 1] == length);
    ASSERT_EQ(ok, on_boundary) << length;
    if (!ok) {
      // The cut entry begins where the last whole one ended, or at 0 if there is none.
      const size_t start = complete > 0 ? ends[complete - 1] : 0;
      ASSERT_NE(printed.find("Unpack error at loading var: " + std::to_string(start) + "\n"),
                std::string::npos)
          << length;
      continue;
    }
    // Rebuilt from the whole entries alone, so a missing variable or one taken from beyond the cut
    // makes the comparison fail.
    DDS expected;
    for (size_t k = 0; k < complete; ++k) expected.copy_var_from(big, keys[k]);
    ASSERT_TRUE(d == expected) << length;
  }
}

namespace {
// Keeps a copy of the arguments of each log call and then passes the call on, so a test can check
// both the arguments and the file the base class writes.
class RecordingLogger : public Logger {
 public:
  struct Call {
    // Owned strings, because the pointers given to log() need not outlive the call. It also means
    // that none of the four texts may be null.
    std::string message, context, module, source;
    int level, line;
  };
  int log(const char* message, const char* context, const char* module, int level,
          const char* source, int line) override {
    calls.push_back({message, context, module, source, level, line});
    return Logger::log(message, context, module, level, source, line);
  }
  std::vector<Call> calls;
};

// Kept at namespace scope so that the plain function hook_log_path can reach it. It has to be set
// before a logger asks for its path.
std::string log_folder;
bool hook_log_path(std::string& value) {
  value = log_folder;
  return true;
}
}  // namespace

// A saved file holds the packed bytes and nothing more, which is why its size equals that of
// packed(d). Bad paths give false when saving and when loading.
TEST(RecordFiles, SaveAndLoad) {
  TempDir dir;
  DDS d;
  d.set_int_var("hp", 258);
  std::vector<std::string> words{"a", "b"};
  d.set_string_array_var("words", &words);
  const std::string path = dir.file("record.dds");
  ASSERT_TRUE(d.save_to_file(path));
  EXPECT_EQ(std::filesystem::file_size(path), packed(d).size());
  DDS back;
  EXPECT_TRUE(back.load_from_file(path));
  EXPECT_TRUE(back == d);

  EXPECT_FALSE(d.save_to_file(""));
  EXPECT_FALSE(d.save_to_file(dir.file("missing/folder/x")));
  DDS e;
  EXPECT_FALSE(e.load_from_file(""));
  EXPECT_FALSE(e.load_from_file(dir.file("absent")));
  // Loading detaches even when it fails.
  EXPECT_TRUE(e.empty());
  // A freshly declared record reports 0 buckets, so a non-zero count shows that the failed load
  // gave this one a body of its own.
  EXPECT_NE(e.get_bucket_count(), 0u);

  // An empty record gives an empty file, which loads as nothing.
  ASSERT_TRUE(DDS().save_to_file(dir.file("empty")));
  EXPECT_EQ(std::filesystem::file_size(dir.file("empty")), 0u);
  DDS f;
  EXPECT_TRUE(f.load_from_file(dir.file("empty")));
  EXPECT_TRUE(f.empty());
}

// Damage in a file must come out as a false result from load_from_file, with the same line that
// unpack prints for a buffer.
TEST(RecordFiles, TruncatedFileReportsTheUnpackFailure) {
  TempDir dir;
  DDS d;
  d.set_int_var("hp", 258);
  d.set_bool_var("b", true);
  Bytes bytes = packed(d);
  // The record packs to 11 + 8 = 19 bytes. Removing one breaks whichever entry comes last, so one
  // variable survives in either order.
  bytes.pop_back();
  {
    // The enclosing block closes the stream, so the bytes are in the file before it is loaded.
    std::ofstream out(dir.file("cut"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  DDS back;
  // Starts as true so that the check below cannot pass unless the load really returned false.
  bool ok = true;
  const std::string printed = capture_stdout([&] { ok = back.load_from_file(dir.file("cut")); });
  EXPECT_FALSE(ok);
  EXPECT_NE(printed.find("Unpack error at loading var: "), std::string::npos);
  EXPECT_EQ(back.get_var_count(), 1u);
}

// A read that delivers fewer bytes than the reported file size must fail and be logged once. The
// test checks both the line in the error file and the arguments of the log call.
TEST(RecordFiles, ShortReadIsLogged) {
  // Kernel attribute files report a size of a page but hold a few bytes.
  const std::string path = "/sys/devices/system/cpu/online";
  std::error_code ec;
  // On an error file_size returns the largest possible value, which is not <= 8, so ec has to be
  // tested as well. It is tested second, after the call has set it.
  if (std::filesystem::file_size(path, ec) <= 8 || ec) GTEST_SKIP() << "no short-reading file";
  TempDir dir;
  log_folder = dir.path().string();
  LoggerConfigHooks hooks;
  hooks.get_log_path = &hook_log_path;
  // The hooks go in before the logger is constructed, so that its files land in the temporary
  // folder.
  set_logger_config_hooks(hooks);
  bool loaded = true;
  std::vector<RecordingLogger::Call> calls;
  {
    RecordingLogger logger;
    // Constructing a logger registers it as the current instance; this confirms that the record's
    // error will reach this one.
    ASSERT_EQ(Logger::instance, &logger);
    logger.set_output_to_screen(false);
    logger.set_output_filename("log.txt");
    DDS d;
    loaded = d.load_from_file(path);
    // Copied out because the logger is destroyed at the end of this block, before the checks run.
    calls = logger.calls;
  }
  // Restores the default hooks, so later tests do not log into a folder that is removed with this
  // test.
  set_logger_config_hooks(LoggerConfigHooks{});
  EXPECT_FALSE(loaded);
  // The error lands in the logger's error side file.
  std::ifstream side(dir.file("error_log.txt"));
  std::string line;
  ASSERT_TRUE(std::getline(side, line));
  EXPECT_NE(
      line.find("[DynamicDataStruct][dynamic_data_struct(1269)] Error loading DDS from file " +
                path),
      std::string::npos)
      << line;
  // The logger logs its own start; ours is the one call of this module.
  std::vector<RecordingLogger::Call> ours;
  for (const auto& c : calls) {
    if (c.module == "DynamicDataStruct") ours.push_back(c);
  }
  ASSERT_EQ(ours.size(), 1u);
  const auto& call = ours[0];
  EXPECT_EQ(call.message, "Error loading DDS from file " + path);
  EXPECT_EQ(call.context, "");
  EXPECT_EQ(call.module, "DynamicDataStruct");
  EXPECT_EQ(call.level, Logger::ERROR_MINOR);
  EXPECT_EQ(call.source, "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct");
  EXPECT_EQ(call.line, 1269);
}

// Checks the helpers directly on small buffers, including writes past the end of the vector and
// reads with lengths or offsets that do not fit.
TEST(PackHelpers, WriteAndReadPieces) {
  Bytes out;
  // Writing at offset 2 of an empty vector grows it to 6 bytes and fills the gap with zeros.
  pack_write_u32(out, 2, 0x04030201);
  EXPECT_EQ(hex(out), "00 00 01 02 03 04");
  // A write inside the existing bytes replaces them and leaves the size at 6. It overwrites the
  // 01, so the number read back at offset 2 ends in 79.
  pack_write_bytes(out, 1, "xy", 2);
  EXPECT_EQ(hex(out), "00 78 79 02 03 04");
  EXPECT_EQ(pack_read_u32(out.data() + 2), 0x04030279u);

  Bytes text = from_hex("03 00 00 00 61 62 63 FF");
  std::string s;
  // The result is the position after the text: 4 bytes of length plus 3 of text give 7. The FF
  // behind it is not touched.
  EXPECT_EQ(pack_read_string(text.data(), static_cast<uint32_t>(text.size()), 0, s), 7);
  EXPECT_EQ(s, "abc");
  // Three ways to run out of bytes: the text needs 7 and has 6, the length itself needs 4 and has
  // 3, and offset 6 leaves only 2 of 8.
  EXPECT_EQ(pack_read_string(text.data(), 6, 0, s), -1);
  EXPECT_EQ(pack_read_string(text.data(), 3, 0, s), -1);
  EXPECT_EQ(pack_read_string(text.data(), 8, 6, s), -1);
  // The offset already lies past the end. Subtracting it from the size in unsigned arithmetic
  // would wrap to a huge remainder, so this needs a case of its own.
  EXPECT_EQ(pack_read_string(text.data(), 8, 9, s), -1);

  // Overlong texts are refused with a line on the given stream.
  Bytes big(4 + 16385, 'x');
  pack_write_u32(big, 0, 16385);
  // Without a stream argument the line goes to stderr, whereas unpack prints the same text on
  // stdout in the tests above.
  testing::internal::CaptureStderr();
  EXPECT_EQ(pack_read_string(big.data(), static_cast<uint32_t>(big.size()), 0, s), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "DDS var names can't be longer than 16384 characters!\n");
}
