/*
 * Checks how a DynamicDataStruct record behaves when Lua scripts drive it, and how file paths
 * coming from scripts are judged. Six of the tests hand a Lua chunk to the fixture's run and
 * expect an empty string back, with the checks made inside the chunk through eq and fails. Two of
 * them go on in C++ after the script: one inspects the record left in a Lua global, the other
 * looks at the files on disk. The last test calls the path check directly, without Lua, on a table
 * of cases.
 */
#include <cstring>
#include <filesystem>
#include <string>

#include <tolua++.h>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/lua/record_script_api.h"
#include "tests/core_engine/misc/scripting/lua_package_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

// Walks one record through names, ids, defaults, arrays, nested records and whole-record calls.
// The steps share that record, so their order counts: "i" has to exist as an int before the float
// setter can be seen to leave it alone, and "t" is set early so that update_from can carry it into
// another record near the end.
TEST_F(LuaPackageTest, RecordKeysSettersAndGetters) {
  // Arrays given to a setter are copied, while the array it returns is the stored one: pushing to
  // bools afterwards leaves the stored size at 3, pushing to stored makes it 4. Nested records
  // work the same way, so child keeps v = 4 after value changes to 5. Shorts wrap at 16 bits:
  // 70000 - 65536 = 4464. After copy_from, setting q to 4 in shared leaves 3 in other, so the two
  // records stay independent for the script.
  EXPECT_EQ(run(R"lua(
    local r = DynamicDataStruct()
    -- A string of digits names an id.
    r:set_int_var("12", 5)
    eq(r:get_var_type(12), T_INT)
    eq(r:get_int_var(12), 5)
    eq(r:is_var("x12"), false)
    -- Left-out values take the defaults; nil is false or the empty text.
    r:set_int_var("i")
    eq(r:get_int_var("i"), 0)
    r:set_bool_var("b")
    eq(r:get_bool_var("b"), true)
    r:set_bool_var("f", nil)
    eq(r:get_bool_var("f"), false)
    r:set_str_var("missing_text")
    eq(r:is_var("missing_text"), false)
    r:set_str_var("t", nil)
    eq(r:get_str_var("t"), "")
    eq(r:get_var_type("t"), T_STRING)
    -- A nil name is "<NULL>", except for is_var and delete_var.
    r:set_str_var(nil, "x")
    eq(r:get_str_var("<NULL>"), "x")
    eq(r:get_str_var(nil), "x")
    eq(r:is_var(nil), false)
    eq(r:delete_var(nil), false)
    eq(r:delete_var("<NULL>"), true)
    eq(r:get_var_type("nothing"), T_MAX)
    -- A setter of another type changes nothing.
    r:set_float_var("i", 2.5)
    eq(r:get_var_type("i"), T_INT)
    eq(r:set_int_array_var("i"), nil)
    eq(r:set_dynamic_data_struct_var("i"), nil)
    -- Floats and doubles read each other.
    r:set_double_var("d", 0.25)
    eq(r:get_float_var("d"), 0.25)
    eq(r:get_double_var("d"), 0.25)
    eq(r:get_int_var("d"), 0)

    -- Array setters hand out the stored array; the getters a read-only view.
    local ints = r:set_int_array_var("ints")
    eq(ints:size(), 0)
    ints:push_back(3)
    eq(r:get_int_array_var("ints"):size(), 1)
    eq(tolua.type(r:get_int_array_var("ints")), "vector_int")  -- the same object as `ints`
    eq(tolua.type(r:get_short_int_array_var("none")), "const vector_short_int")

    local bools = vector_bool()
    bools:push_back(true)
    bools:push_back(false)
    bools:push_back(true)
    local stored = r:set_bool_array_var("bools", bools)
    bools:push_back(true)
    eq(r:get_bool_array_var("bools"):size(), 3)
    stored:push_back(false)
    eq(r:get_bool_array_var("bools"):size(), 4)
    r:set_bool_array_var("bools")
    eq(r:get_bool_array_var("bools"):size(), 0)
    r:set_bool_array_var("bools", bools)
    r:set_bool_array_var("bools", nil)
    eq(r:get_bool_array_var("bools"):size(), 0)

    local strings = r:set_string_array_var("strings")
    strings:push_back("x")
    local read = r:get_string_array_var("strings")
    eq(read:size(), 1)
    eq(read[0], "x")

    local shorts = vector_short_int()
    shorts:push_back(70000)
    eq(r:set_short_int_array_var(7, shorts)[0], 4464)
    eq(r:get_short_int_array_var(7)[0], 4464)
    local floats = r:set_float_array_var("floats")
    floats:push_back(0.5)
    eq(r:get_float_array_var("floats")[0], 0.5)
    r:set_double_array_var("doubles"):push_back(0.1)
    eq(r:get_double_array_var("doubles")[0], 0.1)
    eq(tolua.type(r:set_pointer_array_var("pointers")), "vector_ptr")
    eq(tolua.type(r:get_pointer_array_var("pointers")), "vector_ptr")

    -- Nested records are the stored ones.
    local child = r:set_dynamic_data_struct_var("child")
    child:set_int_var("x", 1)
    eq(r:get_dynamic_data_struct_var("child"):get_int_var("x"), 1)
    r:get_dynamic_data_struct_var("child"):set_int_var("y", 2)
    eq(r:get_dynamic_data_struct_var("child"):get_int_var("y"), 2)
    r:set_dynamic_data_struct_var("child")
    eq(r:get_dynamic_data_struct_var("child"):empty(), true)
    local value = DynamicDataStruct()
    value:set_int_var("v", 4)
    r:set_dynamic_data_struct_var("child", value)
    value:set_int_var("v", 5)
    eq(r:get_dynamic_data_struct_var("child"):get_int_var("v"), 4)
    local list = r:set_dynamic_data_struct_array_var("list")
    list:push_back(value)
    eq(r:get_dynamic_data_struct_array_var("list")[0]:get_int_var("v"), 5)

    -- Copies between records.
    local other = DynamicDataStruct()
    other:set_int_var("q", 3)
    eq(r:copy_var_from(other, "missing"), false)
    eq(r:copy_var_from(other, "q"), true)
    eq(r:get_int_var("q"), 3)
    local shared = DynamicDataStruct()
    shared:copy_from(other)
    eq(shared:get_int_var("q"), 3)
    shared:set_int_var("q", 4)
    eq(other:get_int_var("q"), 3)
    shared:update_from(r)
    eq(shared:get_str_var("t"), "")

    -- Whole-record members.
    local e = DynamicDataStruct()
    eq(e:empty(), true)
    eq(other:diff(e):get_int_var("q"), 3)
    eq(other:common(e):empty(), true)
    local numbered = DynamicDataStruct()
    numbered:set_int_var(4, 1)
    eq(numbered:get_var_name(0), "")
    eq(other:get_var_name(0), "q")
    eq(other:get_var_count(), 1)
    other:clear()
    eq(other:get_var_count(), 0)
    shared:unshare()
  )lua"),
            "");
}

// Failed getters answer the same empty array each time: pushed again under
// its read-only type, which has no class of its own, it is the same value.
TEST_F(LuaPackageTest, MissingArraysReadTwiceUnderTheirReadOnlyType) {
  // Ids 1 and 2 and the name "missing" are all absent, so three different lookups must end in the
  // same Lua value; rawequal compares identity without any metamethod. The full collection runs
  // while first and second are still in scope, so the shared array is still referenced from Lua at
  // that point.
  EXPECT_EQ(run(R"lua(
    local r = DynamicDataStruct()
    local first = r:get_pointer_array_var(1)
    local second = r:get_pointer_array_var(2)
    eq(rawequal(first, second), true, "same empty array")
    eq(tolua.type(second), "const vector_ptr")
    eq(r:get_pointer_array_var("missing"), first, "by name")
    collectgarbage("collect")
  )lua"),
            "");
}

// The new variable's type follows from the Lua value. Numbers become floats, and so does a string
// that reads as a number, such as "12", while "text" stays a string. A nil becomes a short int
// array. Booleans and vector_bool have no matching form and must raise an argument error.
TEST_F(LuaPackageTest, RecordPushBackStoresUnderTheNextId) {
  // With a, b and c in place the count is 3, so the first push lands under id 3 as a float;
  // reading it as an int gives 0 because the int getter does not convert floats. In the second
  // record, pushes fill ids 0 and 1, deleting 0 brings the count down to 1, and the next push
  // therefore overwrites id 1 with 7 and leaves the count at 1.
  EXPECT_EQ(run(R"lua(
    local p = DynamicDataStruct()
    p:set_int_var("a", 1)
    p:set_int_var("b", 2)
    p:set_int_var("c", 3)
    local forms = {
      -- value, type of the new variable
      {5, T_FLOAT}, {nil, T_SHORT_INT_ARRAY}, {"12", T_FLOAT}, {"text", T_STRING},
      {DynamicDataStruct(), T_DDS}, {vector_dds(), T_DDS_ARRAY}, {vector_string(), T_STRING_ARRAY},
      {vector_float(), T_FLOAT_ARRAY}, {vector_int(), T_INT_ARRAY},
      {vector_short_int(), T_SHORT_INT_ARRAY},
    }
    for i, form in ipairs(forms) do
      local id = p:get_var_count()
      p:push_back(form[1])
      eq(p:get_var_type(id), form[2], "push_back #" .. i)
    end
    eq(p:get_float_var(3), 5)
    eq(p:get_int_var(3), 0)
    fails(function() p:push_back(true) end, arg_error("push_back", 2, "boolean", "string"))
    fails(function() p:push_back(vector_bool()) end, arg_error("push_back", 2, "vector_bool", "string"))
    -- The id is the count: after a deletion it may name an existing variable.
    local q = DynamicDataStruct()
    q:push_back(1)
    q:push_back(2)
    q:delete_var(0)
    q:push_back(7)
    eq(q:get_var_count(), 1)
    eq(q:get_float_var(1), 7)
  )lua"),
            "");
}

// A light userdata is a bare address with no length, so it cannot serve as source or destination
// of a copy. Bound objects and file handles are full userdata, but they carry a metatable, which
// is how they are told apart from plain blocks. Pointer variables accept light userdata because
// they store the address and copy no bytes.
TEST_F(LuaPackageTest, DataBlocksNeedFullUserdataOfKnownSize) {
  // Writing a 4-byte block into 6 bytes filled with dots gives "AAAA..", so bytes past the block
  // keep their content. A 2-byte source stored with size 4 reads back as two B's and two zero
  // bytes. Size 0 is valid and keeps the data type, though the address comes back as nil. Sizes
  // from 0 to 16777216 are accepted, so -1 and 16777217 mark both edges. After all the refused
  // calls, "d" must still hold 4 bytes.
  EXPECT_EQ(run(R"lua(
    local r = DynamicDataStruct()
    local src = make_block(4, 0x41)
    local address = r:set_data_var("d", src, 4)
    eq(type(address), "userdata")
    eq(r:get_data_var("d"), address)
    eq(r:get_data_var_size("d"), 4)
    local dst = make_block(6, 0x2e)
    r:write_data_var("d", dst)
    eq(block_text(dst), "AAAA..")
    -- Only what the userdata holds is copied; the rest is zero.
    r:set_data_var(9, make_block(2, 0x42), 4)
    local out = make_block(4, 0x7f)
    r:write_data_var(9, out)
    eq(block_text(out), "BB\0\0")
    r:set_data_var("zero", nil, 3)
    out = make_block(3, 0x7f)
    r:write_data_var("zero", out)
    eq(block_text(out), "\0\0\0")
    eq(r:set_data_var("empty", nil, 0), nil)
    eq(r:get_var_type("empty"), T_DATA)
    eq(r:get_data_var_size("empty"), 0)
    r:write_data_var("empty", make_block(0))

    local bad_data = "set_data_var: the data must be nil or a full userdata without metatable"
    local bad_destination =
        "write_data_var: the destination must be a full userdata without metatable"
    local cases = {
      {"light userdata as data", function() r:set_data_var("d", light(src), 4) end, bad_data},
      {"a bound object as data", function() r:set_data_var("d", vector_int(), 4) end, bad_data},
      {"a file handle as data", function() r:set_data_var("d", io.stdout, 4) end, bad_data},
      {"a negative size", function() r:set_data_var("d", src, -1) end,
       "set_data_var: size -1 outside 0..16777216"},
      {"a size past the cap", function() r:set_data_var("d", nil, 16777217) end,
       "set_data_var: size 16777217 outside 0..16777216"},
      {"light userdata as destination", function() r:write_data_var("d", light(dst)) end,
       bad_destination},
      {"nil as destination", function() r:write_data_var("d", nil) end, bad_destination},
      {"a bound object as destination", function() r:write_data_var("d", vector_int()) end,
       bad_destination},
      {"a small destination", function() r:write_data_var("d", make_block(3, 0)) end,
       "write_data_var: the block has 4 bytes, the destination only 3"},
    }
    for _, case in ipairs(cases) do fails(case[2], case[3], case[1]) end
    eq(r:get_data_var_size("d"), 4)

    -- Pointers: a light userdata's address, a full one's block, nil.
    r:set_pointer_var("p", light(src))
    eq(r:get_pointer_var("p"), light(src))
    r:set_pointer_var("p", src)
    eq(r:get_pointer_var("p"), light(src))
    r:set_pointer_var("p", nil)
    eq(r:get_pointer_var("p"), nil)
  )lua"),
            "");
}

// A record that contained itself could never be walked to an end, so each way of storing r beneath
// r has to take a snapshot. The copy under "self" is made before that variable exists, which is
// why inner has a but no "self".
TEST_F(LuaPackageTest, RecordsStoredIntoThemselvesAreDeepCopies) {
  // The script leaves r global instead of local, so that the C++ part can fetch it after the chunk
  // has ended. An assertion is used because the steps below make no sense if the script stopped
  // halfway.
  ASSERT_EQ(run(R"lua(
    r = DynamicDataStruct()
    r:set_int_var("a", 1)
    r:set_dynamic_data_struct_var("self", r)
    local inner = r:get_dynamic_data_struct_var("self")
    eq(inner:get_int_var("a"), 1)
    eq(inner:is_var("self"), false)
    -- Through a nested record, a record vector and every storing member.
    local n = r:set_dynamic_data_struct_var("n")
    n:set_dynamic_data_struct_var("back", r)
    eq(r:get_dynamic_data_struct_var("n"):get_dynamic_data_struct_var("back"):get_int_var("a"), 1)
    local list = r:set_dynamic_data_struct_array_var("list")
    list:push_back(r)
    list:push_back(r)
    list[1] = r
    local holder = vector_dds()
    holder:push_back(r)
    r:set_dynamic_data_struct_array_var("copied", holder)
    r:push_back(r)
    r:push_back(holder)
    n = r:get_dynamic_data_struct_var("n")
    n:copy_var_from(r, "n")
    n:update_from(r)
    local m = r:set_dynamic_data_struct_var("m")
    m:copy_from(r)
    eq(r:get_dynamic_data_struct_var("m"):get_int_var("a"), 1)
    r:dump()
  )lua"),
            "");
  // The global keeps the object referenced, so the record pointer stays valid after its stack slot
  // is popped.
  lua_getglobal(L, "r");
  auto* record = static_cast<DynamicDataStruct*>(tolua_tousertype(L, -1, nullptr));
  lua_pop(L, 1);
  // A nil global would come back as a null pointer, and the loop below would then dereference it.
  ASSERT_NE(record, nullptr);
  // No stored value leads back to the record.
  int checked = 0;
  // Looks at the top-level values; script_record_reaches is asked about what lies below each of
  // them.
  for (auto it = record->begin(); it != record->end(); ++it) {
    // get_if yields null when the value holds another alternative, so the plain int "a" passes
    // through both branches without being counted.
    if (const auto* nested = std::get_if<DynamicDataStruct::T_DDS>(&it->value)) {
      EXPECT_FALSE(script_record_reaches(*nested, record)) << it.key().to_string();
      ++checked;
    } else if (const auto* array = std::get_if<DynamicDataStruct::T_DDS_ARRAY>(&it->value)) {
      // Elements are tested one by one, because a single element leading back to the record would
      // be enough to close a loop.
      for (const DynamicDataStruct& element : *array) {
        EXPECT_FALSE(script_record_reaches(element, record)) << it.key().to_string();
        ++checked;
      }
    }
  }
  // Guards against a loop that passes because it found nothing. One record each comes from "self",
  // "n", "m" and the pushed r, two from "list", and one each from "copied" and the pushed holder:
  // 4 + 2 + 1 + 1 = 8. A new storing step in the script changes this number.
  EXPECT_EQ(checked, 8);
  std::vector<uint8_t> packed;
  // Serializing takes in the nested copies as well, so it can finish only if the nesting ends
  // somewhere.
  record->pack(packed);
  EXPECT_FALSE(packed.empty());
}

// Switches the working folder for the lifetime of the object and puts the old one back on
// destruction, also when an assertion leaves the test early. The working folder belongs to the
// whole process, so objects of this class must be nested, not overlapped, and other threads see
// the change too.
class CurrentFolder {
 public:
  explicit CurrentFolder(const std::filesystem::path& path)
      : previous_(std::filesystem::current_path()) {
    // The initializer has already saved the old folder by now; reading it after this call would
    // save the new one.
    std::filesystem::current_path(path);
  }
  ~CurrentFolder() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

// Relative names that stay below the working folder are saved and loaded with result 1, while
// refused or missing ones give 0. A path with a parent segment is refused even where it would
// resolve inside, as "sub/../rec.bin" does. Loading an empty file counts as success and leaves the
// two variables already in l untouched.
TEST_F(LuaPackageTest, RecordFilesStayInsideTheWorkingFolder) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "work");
  std::filesystem::create_directory(dir.path() / "work" / "sub");
  // Declared after dir, so it is destroyed first and the process has left the temporary folder
  // before dir goes away. The work subfolder leaves a parent inside dir where an escaping
  // "../rec.bin" would show up.
  CurrentFolder in(dir.path() / "work");
  EXPECT_EQ(run(R"lua(
    local r = DynamicDataStruct()
    r:set_int_var("a", 7)
    r:set_str_var("s", "text")
    eq(r:save_to_file("rec.bin"), 1)
    eq(r:save_to_file("sub/rec.bin"), 1)
    eq(r:save_to_file("..name.bin"), 1)
    local l = DynamicDataStruct()
    eq(l:load_from_file("sub/rec.bin"), 1)
    eq(l:get_int_var("a"), 7)
    eq(l:get_str_var("s"), "text")
    eq(r:save_to_file(""), 0)
    eq(l:load_from_file(""), 0)
    eq(l:load_from_file("missing.bin"), 0)
    local empty = io.open("empty.bin", "wb")
    empty:close()
    eq(l:load_from_file("empty.bin"), 1)
    eq(l:get_var_count(), 2)
    for _, path in ipairs({"/tmp/rec.bin", "../rec.bin", "sub/../rec.bin", "..", "sub/..",
                           "./../rec.bin"}) do
      eq(r:save_to_file(path), 0, "save " .. path)
      eq(l:load_from_file(path), 0, "load " .. path)
    end
  )lua"),
            "");
  // Return values alone would not prove that nothing was written, so the place that "../rec.bin"
  // points to is checked on disk.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "rec.bin"));
  // Two leading dots are an ordinary part of a file name as long as the whole segment is not "..".
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "work" / "..name.bin"));
}

// Parent segments are matched as whole segments: "a/..b" passes and "a/.." does not. The empty
// path is refused as well, and the doubled slash in "a//../b" must not hide the segment after it.
TEST(ScriptPathAllowed, RefusesAbsolutePathsAndParentSegments) {
  const struct {
    const char* path;
    bool allowed;
  } cases[] = {
      {"rec.bin", true},   {"a/b/rec.bin", true}, {"..rec", true}, {"a/..b", true},
      {"./rec.bin", true}, {"", false},           {"/rec", false}, {"..", false},
      {"../rec", false},   {"a/../b", false},     {"a/..", false}, {"a//../b", false},
  };
  // Prints the path on failure, since the cases share one line and would otherwise look alike.
  for (const auto& c : cases) EXPECT_EQ(script_path_allowed(c.path), c.allowed) << c.path;
}

}  // namespace
