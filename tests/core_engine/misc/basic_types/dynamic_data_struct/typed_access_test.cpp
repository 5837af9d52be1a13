/*
 * Checks how DynamicDataStruct variables are read and written by type: which value a failed read
 * returns, which text it prints, and when a write is refused. Tables of lambdas put many getters,
 * setters and Var views through the same steps on a variable named "k". The common rule is that a
 * stored type stays until the variable is deleted, with float and double accepting each other's
 * values. Later tests cover conversions on single Var objects, ownership of stored strings, blocks
 * and arrays, and access through iterators.
 */
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "tests/core_engine/misc/basic_types/dynamic_data_struct/capture_stdout.h"

using DDS = DynamicDataStruct;

namespace {
// One getter with the texts it prints on failure. The table lets a single loop check the null
// record, the missing key and the wrong type for all of them.
struct GetterCase {
  const char* getter;
  // Calls the getter on key "k"; true when the result is the neutral one.
  std::function<bool(const DDS&)> call_is_neutral;
  // Text before the key; the test adds "k." and a line break.
  const char* missing;
  // Text after the type name. The nested record getter ends its text with a full stop here and the
  // others do not, so the test adds only the line break.
  const char* not_text;
  // Stores "k" with a type the getter does not accept, and names that type.
  bool wrong_is_int;
};

// The lambdas take a const record, so a lookup that fails has no way to add the variable it was
// asked for.
std::vector<GetterCase> getter_cases() {
  return {
      {"get_short_int_var", [](const DDS& d) { return d.get_short_int_var("k") == 0; },
       "Attempt to retrieve missing 'Short Int' variable: ", " is not a short int", false},
      {"get_int_var", [](const DDS& d) { return d.get_int_var("k") == 0; },
       "Attempt to retrieve missing 'Int' variable: ", " is not an integer", false},
      {"get_bool_var", [](const DDS& d) { return !d.get_bool_var("k"); },
       "Attempt to retrieve missing 'Bool' variable: ", " is not a boolean", false},
      {"get_float_var", [](const DDS& d) { return d.get_float_var("k") == 0.0f; },
       "Attempt to retrieve missing 'float' variable: ", " is not a float", false},
      {"get_double_var", [](const DDS& d) { return d.get_double_var("k") == 0.0; },
       "Attempt to retrieve missing 'double' variable: ", " is not a double", false},
      {"get_str_var", [](const DDS& d) { return d.get_str_var("k").empty(); },
       "Attempt to retrieve missing 'String' variable: ", " is not a std::string", true},
      {"get_pointer_var", [](const DDS& d) { return d.get_pointer_var("k") == nullptr; },
       "Attempt to retrieve missing 'Pointer' variable: ", " is not a pointer", false},
      {"get_data_var", [](const DDS& d) { return d.get_data_var("k") == nullptr; },
       "Attempt to retrieve missing 'Data' variable: ", " is not a data var", false},
      {"get_data_var (size form)",
       [](const DDS& d) {
         // Starts at a value other than 0, so the check shows that the failing getter really
         // resets the caller's size.
         int32_t size = 7;
         return d.get_data_var("k", size) == nullptr && size == 0;
       },
       "Attempt to retrieve missing 'Data' variable: ", " is not a data var", false},
      {"get_data_var_size", [](const DDS& d) { return d.get_data_var_size("k") == 0; },
       "Attempt to retrieve size from missing 'Data' variable: ", " is not a data var", false},
      {"get_short_int_array_var",
       [](const DDS& d) { return d.get_short_int_array_var("k").empty(); },
       "Attempt to retrieve missing 'Short Int Array' variable: ", " is not a short int array",
       false},
      {"get_int_array_var", [](const DDS& d) { return d.get_int_array_var("k").empty(); },
       "Attempt to retrieve missing 'Int Array' variable: ", " is not an int array", false},
      {"get_string_array_var", [](const DDS& d) { return d.get_string_array_var("k").empty(); },
       "Attempt to retrieve missing 'String Array' variable: ", " is not a std::string array",
       false},
      {"get_float_array_var", [](const DDS& d) { return d.get_float_array_var("k").empty(); },
       "Attempt to retrieve undefined float array variable: ", " is not a float array", false},
      {"get_double_array_var", [](const DDS& d) { return d.get_double_array_var("k").empty(); },
       "Attempt to retrieve undefined double array variable: ", " is not a double array", false},
      {"get_bool_array_var", [](const DDS& d) { return d.get_bool_array_var("k").empty(); },
       "Attempt to retrieve undefined bool array variable: ", " is not a bool array", false},
      {"get_pointer_array_var", [](const DDS& d) { return d.get_pointer_array_var("k").empty(); },
       "Attempt to retrieve undefined pointer array variable: ", " is not a pointer array", false},
      {"get_dynamic_data_struct_var",
       [](const DDS& d) { return d.get_dynamic_data_struct_var("k").empty(); },
       "Attempt to retrieve missing 'Dynamic Data Struct' variable: ",
       " is not a Dynamic Data Struct.", false},
      {"get_dynamic_data_struct_array_var",
       [](const DDS& d) { return d.get_dynamic_data_struct_array_var("k").empty(); },
       "Attempt to retrieve missing 'Dynamic Data Struct Array Var' variable: ",
       " is not a Dynamic Data Struct Array Var", false},
  };
}
}  // namespace

// Takes each getter through three failures in turn, each with its own text: a record without a
// body, a record without the key, and a key holding another type. All three must return the
// neutral value.
TEST(TypedAccess, GetterMessagesAndNeutralResults) {
  for (const GetterCase& c : getter_cases()) {
    SCOPED_TRACE(c.getter);
    bool neutral = false;

    DDS null_handle;
    // The size getter has its own wording for a record without a body; the others share one text.
    const std::string empty_text = std::string(c.getter) == "get_data_var_size"
                                       ? "Can't get data var k size on empty dds\n"
                                       : "Can't request k on empty dds\n";
    EXPECT_EQ(capture_stdout([&] { neutral = c.call_is_neutral(null_handle); }), empty_text);
    EXPECT_TRUE(neutral);
    // Asking a record without a body must not give it one.
    EXPECT_EQ(null_handle.get_bucket_count(), 0u);

    DDS other_key;
    // An unrelated variable gives the record a body, so the lookup itself fails instead of the
    // earlier check for an empty record.
    other_key.set_int_var("z", 1);
    EXPECT_EQ(capture_stdout([&] { neutral = c.call_is_neutral(other_key); }),
              std::string(c.missing) + "k.\n");
    EXPECT_TRUE(neutral);

    DDS wrong;
    // The string getter accepts text, so it needs an integer as its wrong type. The other getters
    // refuse text.
    if (c.wrong_is_int) {
      wrong.set_int_var("k", 5);
    } else {
      wrong.set_str_var("k", "text");
    }
    EXPECT_EQ(capture_stdout([&] { neutral = c.call_is_neutral(wrong); }),
              std::string("Variable 'k' of type ") + (c.wrong_is_int ? "T_INT" : "T_STRING") +
                  c.not_text + "\n");
    EXPECT_TRUE(neutral);
  }
}

// Failed getters still return references that callers can write to. What is written through one of
// them must not show up in the result of the next failed call.
TEST(TypedAccess, FailureResultsCannotBeChangedByCallers) {
  DDS d;
  std::string silenced = capture_stdout([&] {
    // The writes go through the missing key "a" and the checks use "b", so any value shared
    // between failures would be seen as dirty.
    d.get_str_var("a") = "dirty";
    d.get_int_array_var("a").push_back(1);
    d.get_dynamic_data_struct_var("a").set_int_var("x", 1);
    EXPECT_EQ(d.get_str_var("b"), "");
    EXPECT_TRUE(d.get_int_array_var("b").empty());
    EXPECT_TRUE(d.get_dynamic_data_struct_var("b").empty());
  });
  EXPECT_FALSE(silenced.empty());
}

// For each setter, a variable of another type must keep its value and type, and the refusal must
// name both types. Once the variable has been deleted, the same call must succeed silently.
TEST(TypedAccess, SettersRefuseTypeChanges) {
  struct SetterCase {
    const char* setter;
    // Type name as the refusal prints it. Short int appears as the number 10, its type code, and
    // not as a name.
    const char* stores;
    // Calls the setter on "k"; true when a storage result was null (or
    // the setter returns nothing).
    std::function<bool(DDS&)> call;
  };
  // Static, because lambdas can use static variables without capturing them.
  static std::vector<int32_t> ints{1};
  static DDS nested;
  // Setters that return nothing use the comma operator to yield true. The others compare the
  // returned storage with null, which is their sign of refusal.
  const std::vector<SetterCase> cases = {
      {"set_short_int_var", "10", [](DDS& d) { return d.set_short_int_var("k", 1), true; }},
      {"set_int_var", "T_INT", [](DDS& d) { return d.set_int_var("k", 1), true; }},
      {"set_bool_var", "T_BOOL", [](DDS& d) { return d.set_bool_var("k", true), true; }},
      {"set_float_var", "T_FLOAT", [](DDS& d) { return d.set_float_var("k", 1.0f), true; }},
      {"set_double_var", "T_DOUBLE", [](DDS& d) { return d.set_double_var("k", 1.0), true; }},
      {"set_pointer_var", "T_POINTER", [](DDS& d) { return d.set_pointer_var("k", &d), true; }},
      {"set_data_var", "T_DATA", [](DDS& d) { return d.set_data_var("k", "abc", 3) == nullptr; }},
      {"set_int_array_var", "T_INT_ARRAY",
       [](DDS& d) { return d.set_int_array_var("k", &ints) == nullptr; }},
      {"set_short_int_array_var", "T_SHORT_INT_ARRAY",
       [](DDS& d) { return d.set_short_int_array_var("k") == nullptr; }},
      {"set_float_array_var", "T_FLOAT_ARRAY",
       [](DDS& d) { return d.set_float_array_var("k") == nullptr; }},
      {"set_double_array_var", "T_DOUBLE_ARRAY",
       [](DDS& d) { return d.set_double_array_var("k") == nullptr; }},
      {"set_string_array_var", "T_STRING_ARRAY",
       [](DDS& d) { return d.set_string_array_var("k") == nullptr; }},
      {"set_bool_array_var", "T_BOOL_ARRAY",
       [](DDS& d) { return d.set_bool_array_var("k") == nullptr; }},
      {"set_pointer_array_var", "T_POINTER_ARRAY",
       [](DDS& d) { return d.set_pointer_array_var("k") == nullptr; }},
      {"set_dynamic_data_struct_var", "T_DDS",
       [](DDS& d) { return d.set_dynamic_data_struct_var("k", &nested) == nullptr; }},
      {"set_dynamic_data_struct_array_var", "T_DDS_ARRAY",
       [](DDS& d) { return d.set_dynamic_data_struct_array_var("k") == nullptr; }},
  };
  for (const SetterCase& c : cases) {
    SCOPED_TRACE(c.setter);
    DDS d;
    d.set_str_var("k", "kept");
    bool refused = false;
    EXPECT_EQ(capture_stdout([&] { refused = c.call(d); }),
              std::string("Attempt to change the type of variable 'k' from: 'T_STRING' to: '") +
                  c.stores + "'. First, it must be deleted\n");
    EXPECT_TRUE(refused);
    // Reading the old value back shows that the refused call changed nothing, and the count shows
    // that it added nothing.
    EXPECT_EQ(d.get_str_var("k"), "kept");
    EXPECT_EQ(d.get_var_count(), 1u);

    // A variable created without a value refuses too, naming T_UNKNOWN.
    DDS u;
    // Creates the variable without giving it a type. A setter treats that as a type of its own and
    // refuses to replace it.
    u.get_or_create_var("k");
    EXPECT_EQ(capture_stdout([&] { c.call(u); }),
              std::string("Attempt to change the type of variable 'k' from: 'T_UNKNOWN' to: '") +
                  c.stores + "'. First, it must be deleted\n");

    // After deleting it, the new type is accepted silently.
    d.delete_var("k");
    EXPECT_EQ(capture_stdout([&] { c.call(d); }), "");
    EXPECT_NE(d.get_var_type("k"), DDS::T_STRING);
  }
  // set_str_var over another type.
  DDS d;
  // set_str_var is tested apart from the table, because the loop starts from a string variable,
  // which it would accept.
  d.set_int_var("k", 4);
  EXPECT_EQ(capture_stdout([&] { d.set_str_var("k", "x"); }),
            "Attempt to change the type of variable 'k' from: 'T_INT' to: 'T_STRING'. First, it "
            "must be deleted\n");
  EXPECT_EQ(d.get_int_var("k"), 4);
}

// Float and double are the one pair whose setters accept each other's variables. The first setter
// fixes the type and later values are converted to it.
TEST(TypedAccess, FloatAndDoubleKeepEachOthersType) {
  DDS d;
  d.set_double_var("d", 2.5);
  d.set_float_var("d", 0.1f);
  EXPECT_EQ(d.get_var_type("d"), DDS::T_DOUBLE);
  // The value lost its precision as a float before it was stored, so it equals 0.1f widened to
  // double and not the double 0.1.
  EXPECT_EQ(d.get_double_var("d"), static_cast<double>(0.1f));
  d.set_float_var("f", 1.0f);
  d.set_double_var("f", 0.1);
  EXPECT_EQ(d.get_var_type("f"), DDS::T_FLOAT);
  // The reverse direction: the double 0.1 is narrowed when stored, and widening it again in the
  // next check does not bring the lost digits back.
  EXPECT_EQ(d.get_float_var("f"), 0.1f);
  EXPECT_EQ(d.get_double_var("f"), static_cast<double>(0.1f));

  d.set_double_var("big", 1e300);
  // The largest float is about 3.4e38, so 1e300 is expected to read as infinity and not as a
  // cut-off number.
  EXPECT_TRUE(std::isinf(d.get_float_var("big")));
}

// The views on Var give a variable without a type the type they stand for, with a neutral value. A
// plain setter refuses such a variable, so claiming is the way to give it a type in place.
TEST(TypedAccess, ClaimingViewsCreateTypedVariablesInPlace) {
  DDS d;
  DDS::Var& v = d.get_or_create_var("n");
  EXPECT_EQ(v.as_int(), 0);
  EXPECT_EQ(d.get_var_type("n"), DDS::T_INT);
  // No refusal is printed, because as_int() has already made the variable an integer.
  EXPECT_EQ(capture_stdout([&] { d.set_int_var("n", 5); }), "");
  EXPECT_EQ(d.get_int_var("n"), 5);

  struct Case {
    std::function<void(DDS::Var&)> claim;
    int32_t type;
  };
  const std::vector<Case> cases = {
      {[](DDS::Var& x) { x.as_short_int(); }, DDS::T_SHORT_INT},
      {[](DDS::Var& x) { x.as_bool(); }, DDS::T_BOOL},
      {[](DDS::Var& x) { x.as_float(); }, DDS::T_FLOAT},
      {[](DDS::Var& x) { x.as_double(); }, DDS::T_DOUBLE},
      {[](DDS::Var& x) { x.string(); }, DDS::T_STRING},
      {[](DDS::Var& x) { x.short_int_array(); }, DDS::T_SHORT_INT_ARRAY},
      {[](DDS::Var& x) { x.int_array(); }, DDS::T_INT_ARRAY},
      {[](DDS::Var& x) { x.float_array(); }, DDS::T_FLOAT_ARRAY},
      {[](DDS::Var& x) { x.double_array(); }, DDS::T_DOUBLE_ARRAY},
      {[](DDS::Var& x) { x.string_array(); }, DDS::T_STRING_ARRAY},
      {[](DDS::Var& x) { x.bool_array(); }, DDS::T_BOOL_ARRAY},
      {[](DDS::Var& x) { x.pointer_array(); }, DDS::T_POINTER_ARRAY},
      {[](DDS::Var& x) { x.dds(); }, DDS::T_DDS},
      {[](DDS::Var& x) { x.dds_array(); }, DDS::T_DDS_ARRAY},
  };
  for (const Case& c : cases) {
    // A default Var has no type yet, so the claim decides it.
    DDS::Var x;
    c.claim(x);
    EXPECT_EQ(x.type(), c.type);
    // A claimed value keeps its type when claimed as another one.
    DDS::Var y;
    // The type constants serve as indexes of the variant, so emplace with T_INT stores an integer.
    // The claim that follows must leave that type in place.
    y.value.emplace<DDS::T_INT>(3);
    c.claim(y);
    EXPECT_EQ(y.type(), DDS::T_INT);
  }
  // In-place filling through a view.
  d.get_or_create_var("list").int_array().push_back(4);
  // The element arrived through the reference returned by int_array(), without a setter call or a
  // copy.
  EXPECT_EQ(d.get_int_array_var("list"), std::vector<int32_t>{4});
}

// Checks the to_ functions, which convert a value on reading and do not refuse a type. Several
// results differ from what a C++ cast would give, so the exact values matter.
TEST(TypedAccess, Conversions) {
  // Builds a Var by handing an empty one to the given lambda, so each sample below fits on one
  // line.
  auto make = [](auto set) {
    DDS::Var v;
    set(v);
    return v;
  };
  DDS::Var text42 = make([](DDS::Var& v) { v.value.emplace<DDS::T_STRING>("42abc"); });
  DDS::Var empty_text = make([](DDS::Var& v) { v.value.emplace<DDS::T_STRING>(""); });
  DDS::Var zero_text = make([](DDS::Var& v) { v.value.emplace<DDS::T_STRING>("0"); });
  DDS::Var real_text = make([](DDS::Var& v) { v.value.emplace<DDS::T_STRING>("2.5e1x"); });
  // Constructs a data block of 12 bytes; converted to an integer, it gives its size.
  DDS::Var data12 = make([](DDS::Var& v) { v.value.emplace<DDS::T_DATA>(12); });
  DDS::Var neg = make([](DDS::Var& v) { v.value.emplace<DDS::T_DOUBLE>(-2.7); });
  DDS::Var wide = make([](DDS::Var& v) { v.value.emplace<DDS::T_INT>(70000); });
  DDS::Var shrt = make([](DDS::Var& v) { v.value.emplace<DDS::T_SHORT_INT>(int16_t{-3}); });
  DDS::Var nan = make([](DDS::Var& v) { v.value.emplace<DDS::T_FLOAT>(std::nanf("")); });
  DDS::Var huge = make([](DDS::Var& v) { v.value.emplace<DDS::T_DOUBLE>(4294967296.0 + 5); });
  DDS::Var yes = make([](DDS::Var& v) { v.value.emplace<DDS::T_BOOL>(true); });

  // Parsing takes the leading number and ignores what follows it, so "42abc" gives 42.
  EXPECT_EQ(text42.to_int(), 42);
  EXPECT_EQ(text42.to_short_int(), 42);
  // Text does not become a boolean by way of its number: this one converts to 42 but to false.
  EXPECT_FALSE(text42.to_bool());
  EXPECT_TRUE(empty_text.to_bool());
  EXPECT_FALSE(zero_text.to_bool());
  // The exponent belongs to the number, so "2.5e1x" is 2.5 * 10 = 25 and only the x is ignored.
  EXPECT_EQ(real_text.to_double(), 25.0);
  EXPECT_EQ(real_text.to_float(), 25.0f);
  EXPECT_EQ(data12.to_int(), 12);
  // Rounds toward zero, so -2.7 gives -2 and not -3.
  EXPECT_EQ(neg.to_int(), -2);
  EXPECT_EQ(neg.to_short_int(), -2);
  EXPECT_TRUE(neg.to_bool());
  // Keeps the low 16 bits: 70000 - 65536 = 4464.
  EXPECT_EQ(wide.to_short_int(), static_cast<int16_t>(70000 & 0xffff));
  EXPECT_EQ(wide.to_double(), 70000.0);
  EXPECT_EQ(shrt.to_int(), -3);
  EXPECT_EQ(shrt.to_float(), -3.0f);
  // NaN has no integer value and gives 0, yet it counts as true below because it does not compare
  // equal to zero.
  EXPECT_EQ(nan.to_int(), 0);
  EXPECT_TRUE(nan.to_bool());
  // The value is 2 to the power of 32 plus 5, and the low 32 bits are kept. A direct cast of a
  // double outside the integer range would be undefined.
  EXPECT_EQ(huge.to_int(), 5);
  EXPECT_TRUE(yes.to_bool());
  // A boolean is not converted to a number: true gives 0 here, not 1.
  EXPECT_EQ(yes.to_int(), 0);
  EXPECT_STREQ(text42.c_str(), "42abc");
  EXPECT_STREQ(wide.c_str(), "");

  // to_pointer gives the value's own storage, or the block, or null.
  EXPECT_EQ(*static_cast<int32_t*>(wide.to_pointer()), 70000);
  EXPECT_STREQ(static_cast<const char*>(text42.to_pointer()), "42abc");
  EXPECT_EQ(data12.to_pointer(), std::get<DDS::T_DATA>(data12.value).bytes.get());
  DDS::Var unknown;
  EXPECT_EQ(unknown.to_pointer(), nullptr);
  DDS::Var empty_list = make([](DDS::Var& v) { v.value.emplace<DDS::T_INT_ARRAY>(); });
  // An array without elements has no storage to point to, so the result is null although the type
  // is known.
  EXPECT_EQ(empty_list.to_pointer(), nullptr);
}

// Checks what setters do with null, empty or negative input, and that stored strings, blocks and
// arrays are copies owned by the record. The returned pointers lead to the stored value, so
// changes through them reach the record.
TEST(TypedAccess, StringsDataAndArrays) {
  DDS d;
  EXPECT_EQ(capture_stdout([&] { d.set_str_var("s", nullptr); }),
            "Can't set a NULL std::string var (s)!\n");
  // A null text is reported, but the variable still exists afterwards as an empty string.
  EXPECT_EQ(d.get_var_type("s"), DDS::T_STRING);
  EXPECT_EQ(d.get_str_var("s"), "");

  // With no bytes to store, the result is null even though the variable was created. Null from
  // set_data_var can therefore mean an empty block as well as a refused type.
  EXPECT_EQ(d.set_data_var("none", "x", 0), nullptr);
  EXPECT_EQ(d.get_var_type("none"), DDS::T_DATA);
  EXPECT_EQ(d.get_data_var_size("none"), 0);
  // A negative size is treated as 0 and not as a huge unsigned length.
  EXPECT_EQ(d.set_data_var("negative", "x", -4), nullptr);
  EXPECT_EQ(d.get_data_var_size("negative"), 0);

  // The NUL in the second place shows that the block is copied by size. That is also why memcmp
  // compares it below.
  const char bytes[5] = {'a', '\0', 'b', 'c', 'd'};
  void* block = d.set_data_var("blk", bytes, 5);
  ASSERT_NE(block, nullptr);
  // The block has its own address, so the caller's array may go away after the call.
  EXPECT_NE(block, static_cast<const void*>(bytes));
  int32_t size = 0;
  EXPECT_EQ(d.get_data_var("blk", size), block);
  EXPECT_EQ(size, 5);
  char out[5] = {};
  // Copies the whole block and takes no size, so the target must be large enough for it, five
  // bytes here.
  d.write_data_var("blk", out);
  EXPECT_EQ(std::memcmp(out, bytes, 5), 0);
  EXPECT_EQ(capture_stdout([&] { d.write_data_var("missing", out); }),
            "Attempt to write missing 'Data' variable: missing.\n");
  // A variable of another type prints nothing here, unlike a missing one.
  EXPECT_EQ(capture_stdout([&] { d.write_data_var("s", out); }), "");
  // No source: a zeroed block.
  auto* zeroed = static_cast<uint8_t*>(d.set_data_var("z", nullptr, 3));
  EXPECT_EQ(zeroed[0] | zeroed[1] | zeroed[2], 0);

  std::vector<int32_t> ints{1, 2, 3};
  std::vector<int32_t>* stored = d.set_int_array_var("ints", &ints);
  ASSERT_NE(stored, nullptr);
  stored->push_back(4);
  // The element added through the returned pointer reaches the stored array only; the source
  // vector keeps its three elements.
  EXPECT_EQ(ints.size(), 3u);
  EXPECT_EQ(d.get_int_array_var("ints"), (std::vector<int32_t>{1, 2, 3, 4}));
  // Replacing with its own stored value keeps the elements.
  d.set_int_array_var("ints", &d.get_int_array_var("ints"));
  // The source was the stored vector itself. Clearing the target before copying would have lost
  // the four elements.
  EXPECT_EQ(d.get_int_array_var("ints").size(), 4u);
  // Calling the setter without a source empties an array that already exists.
  EXPECT_TRUE(d.set_int_array_var("ints")->empty());

  std::vector<bool> bits{true, false, true};
  d.set_bool_array_var("bits", &bits);
  EXPECT_EQ(d.get_bool_array_var("bits"), bits);
  // The length argument keeps the NUL and the c after it, so the comparison covers strings with
  // inner NUL characters.
  std::vector<std::string> words{"a", std::string("b\0c", 3)};
  d.set_string_array_var("words", &words);
  EXPECT_EQ(d.get_string_array_var("words"), words);
  std::vector<void*> ptrs{&d, nullptr};
  d.set_pointer_array_var("ptrs", &ptrs);
  EXPECT_EQ(d.get_pointer_array_var("ptrs"), ptrs);

  DDS nested;
  nested.set_int_var("x", 1);
  DDS* held = d.set_dynamic_data_struct_var("nested", &nested);
  ASSERT_NE(held, nullptr);
  // The stored record equals its source, and the returned pointer leads to the copy inside d.
  EXPECT_TRUE(*held == nested);
  EXPECT_TRUE(d.set_dynamic_data_struct_var("nothing")->empty());
  std::vector<DDS> list{nested, DDS()};
  std::vector<DDS>* held_list = d.set_dynamic_data_struct_array_var("list", &list);
  ASSERT_NE(held_list, nullptr);
  EXPECT_EQ(held_list->size(), 2u);

  d.set_short_int_var("short", -5);
  EXPECT_EQ(d.get_short_int_var("short"), -5);
  d.set_bool_var("flag", true);
  EXPECT_TRUE(d.get_bool_var("flag"));
  d.set_pointer_var("p", &nested);
  // Only the address is stored, so nested must outlive any use of the pointer.
  EXPECT_EQ(d.get_pointer_var("p"), &nested);
}

// The static accessors take an iterator from find() and save a second lookup by key. They convert
// between types or claim an untyped variable where needed.
TEST(TypedAccess, IteratorAccessors) {
  DDS d;
  d.set_short_int_var("s", 7);
  d.set_data_var("blk", "abcd", 4);
  d.set_pointer_var("p", &d);
  d.get_or_create_var("u");
  auto s = d.find("s");
  // One short int is read as four other types: 7 as a number, and true as a boolean because it is
  // not zero.
  EXPECT_EQ(DDS::get_int_var(s), 7);
  EXPECT_TRUE(DDS::get_bool_var(s));
  EXPECT_EQ(DDS::get_float_var(s), 7.0f);
  EXPECT_EQ(DDS::get_double_var(s), 7.0);
  auto blk = d.find("blk");
  EXPECT_EQ(DDS::get_data_var_size(blk), 4);
  // For a data variable the pointer accessor gives the stored block, and for a pointer variable
  // the address held in it.
  EXPECT_EQ(DDS::get_pointer_var(blk), d.get_data_var("blk"));
  EXPECT_EQ(DDS::get_pointer_var(d.find("p")), &d);
  auto u = d.find("u");
  // The variable has no type yet. The accessor turns it into a nested record in place, so the
  // value set through the reference is found again by key.
  DDS::get_dynamic_data_struct_var(u).set_int_var("x", 1);
  EXPECT_EQ(d.get_var_type("u"), DDS::T_DDS);
  EXPECT_EQ(d.get_dynamic_data_struct_var("u").get_int_var("x"), 1);
}
