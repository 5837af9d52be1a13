// The record viewer on records packed with the record packer.
#include "core_engine/gui_extension/dds_widget.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core_engine/gui/widgets/widget_fixture.h"

namespace {

// Reduces the widget's tree to a list of indented label texts, so a whole tree can be compared
// with one vector. A test fills a record, and either packs it into bytes for the widget or hands
// it over as it is. The same widget takes one record after another within a test, so an item left
// over from the former record would show up as a difference.
class DDSWidgetTest : public WidgetTest {
 protected:
  // The labels under `item`, depth first, each indented by its depth.
  static void collect(TreeItem* item, int depth, std::vector<std::string>& out) {
    // Two spaces per level: the root at depth 0 gets none, a variable of the record two, and a
    // variable of a nested record four.
    out.push_back(std::string(static_cast<size_t>(depth) * 2, ' ') + item->label.get_text());
    for (TreeItem* child : item->get_tree_children()) collect(child, depth + 1, out);
  }
  std::vector<std::string> shown() {
    std::vector<std::string> out;
    // After clear() there is no root, and the list is empty. An empty record differs from that, as
    // it still gives its root line.
    if (widget.get_root_item() != nullptr) collect(widget.get_root_item(), 0, out);
    return out;
  }
  static std::vector<uint8_t> packed(const DynamicDataStruct& record) {
    std::vector<uint8_t> bytes;
    record.pack(bytes);
    return bytes;
  }

  DDSWidget widget;
};

TEST_F(DDSWidgetTest, RecordsShowOneItemPerVariable) {
  EXPECT_EQ(widget.get_type(), "Tree");
  DynamicDataStruct empty;
  std::vector<uint8_t> bytes = packed(empty);
  widget.show_packed_dds(bytes.data(), static_cast<uint32_t>(bytes.size()));
  EXPECT_EQ(shown(), (std::vector<std::string>{"Dynamic Data Struct: 0 vars"}));

  DynamicDataStruct one;
  one.set_int_var("a", 5);
  bytes = packed(one);
  widget.show_packed_dds(bytes.data(), static_cast<uint32_t>(bytes.size()));
  EXPECT_EQ(shown(), (std::vector<std::string>{"Dynamic Data Struct: 1 vars", "  (INT) \"a\": 5"}));
  // The item that counts as the root of the tree hangs below a parent itself.
  EXPECT_EQ(widget.get_root_item()->get_parent() != nullptr, true);
}

TEST_F(DDSWidgetTest, EachTypeHasItsLabel) {
  DynamicDataStruct inner;
  inner.set_int_var("x", 1);
  inner.set_str_var("s", "text");
  // The two elements hold different names and types, so a mixed-up order would be noticed. The
  // first value is 0 to check that a zero is listed like other values.
  std::vector<DynamicDataStruct> elements(2);
  elements[0].set_int_var("n", 0);
  elements[1].set_float_var("f", 1.5f);
  struct Case {
    const char* name;
    std::function<void(DynamicDataStruct&)> set;
    std::vector<std::string> want;
  };
  // Each want leaves out the root line, which the loop puts in front. The fractions 2.5, 0.125 and
  // 1.5 are exact in binary, so their six printed decimals are certain.
  const std::vector<Case> cases = {
      {"i", [](DynamicDataStruct& r) { r.set_int_var("i", -3); }, {"  (INT) \"i\": -3"}},
      {"f",
       [](DynamicDataStruct& r) { r.set_float_var("f", 2.5f); },
       {"  (FLOAT) \"f\": 2.500000"}},
      {"d",
       [](DynamicDataStruct& r) { r.set_double_var("d", 0.125); },
       {"  (DOUBLE) \"d\": 0.125000"}},
      {"s", [](DynamicDataStruct& r) { r.set_str_var("s", "hi"); }, {"  (STRING) \"s\": hi"}},
      {"b", [](DynamicDataStruct& r) { r.set_bool_var("b", false); }, {"  (BOOL) \"b\": false"}},
      {"t", [](DynamicDataStruct& r) { r.set_bool_var("t", true); }, {"  (BOOL) \"t\": true"}},
      {"data",
       [](DynamicDataStruct& r) { r.set_data_var("data", "abcd", 4); },
       {"  (DATA) \"data\": 4 bytes"}},
      {"ia",
       [](DynamicDataStruct& r) {
         // This vector ends with the lambda, before the record is packed, so the case holds only
         // if the record no longer needs it by then.
         const std::vector<int32_t> values{1, 2, 3};
         r.set_int_array_var("ia", &values);
       },
       {"  (INT_ARRAY) \"ia\": 3 elements"}},
      {"nested",
       [&](DynamicDataStruct& r) { r.set_dynamic_data_struct_var("nested", &inner); },
       {"  (DDS) \"nested\": 2 vars", "    (STRING) \"s\": text", "    (INT) \"x\": 1"}},
      {"list",
       [&](DynamicDataStruct& r) { r.set_dynamic_data_struct_array_var("list", &elements); },
       {"  (DDS_ARRAY) \"list\": 2 elements", "    DDS 0", "      (INT) \"n\": 0", "    DDS 1",
        "      (FLOAT) \"f\": 1.500000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh record per case keeps the root line at "1 vars".
    DynamicDataStruct record;
    c.set(record);
    const std::vector<uint8_t> bytes = packed(record);
    widget.show_packed_dds(bytes.data(), static_cast<uint32_t>(bytes.size()));
    std::vector<std::string> want = {"Dynamic Data Struct: 1 vars"};
    std::vector<std::string> got = shown();
    // Nested records list in their own table order.
    if (std::string(c.name) == "nested" && got.size() == 4 && got[2] != c.want[1]) {
      // In got the root is at 0, "nested" at 1 and its two variables at 2 and 3. As c.want has no
      // root line, its entry 1 belongs at got[2]. If "x" came first, the swap moves it behind "s";
      // the size check keeps the indexes valid when the tree is wrong.
      std::swap(got[2], got[3]);
    }
    want.insert(want.end(), c.want.begin(), c.want.end());
    EXPECT_EQ(got, want);
  }
}

TEST_F(DDSWidgetTest, NamedVariablesChooseWhatIsShown) {
  DynamicDataStruct inner;
  inner.set_int_var("deep", 7);
  // Packed and stored as plain data below, this record has a variable name of its own, so the tree
  // tells which source was shown.
  DynamicDataStruct packed_inner;
  packed_inner.set_int_var("from_bytes", 9);
  const std::vector<uint8_t> bytes = packed(packed_inner);
  DynamicDataStruct record;
  record.set_dynamic_data_struct_var("inner", &inner);
  record.set_data_var("blob", bytes.data(), static_cast<int32_t>(bytes.size()));
  record.set_str_var("word", "text");

  widget.show_packed_dds(record, "inner");
  // The named record becomes the root itself: the name "inner" appears nowhere, and "deep" sits at
  // depth 1 instead of 2.
  const std::vector<std::string> inner_tree = {"Dynamic Data Struct: 1 vars",
                                               "  (INT) \"deep\": 7"};
  EXPECT_EQ(shown(), inner_tree);
  // A text variable leaves the tree as it was.
  widget.show_packed_dds(record, "word");
  EXPECT_EQ(shown(), inner_tree);
  // The bytes of a data variable are unpacked as a record of their own.
  widget.show_packed_dds(record, "blob");
  EXPECT_EQ(shown(),
            (std::vector<std::string>{"Dynamic Data Struct: 1 vars", "  (INT) \"from_bytes\": 9"}));
  // No name, or an unknown one: the record itself.
  widget.show_packed_dds(record, nullptr);
  // Just the root line is compared, which leaves the order of the three variables open.
  EXPECT_EQ(shown().front(), "Dynamic Data Struct: 3 vars");
  widget.show_packed_dds(inner, "missing");
  // The tree held three variables before this call, so the match shows that it was built anew.
  EXPECT_EQ(shown(), inner_tree);

  widget.clear();
  EXPECT_EQ(widget.get_root_item(), nullptr);
  EXPECT_TRUE(shown().empty());
  // Shows a record without packing it, starting from a widget that has no root.
  widget.show_dds(inner);
  EXPECT_EQ(shown(), inner_tree);
  EXPECT_EQ(widget.get_root_item()->get_parent() != nullptr, true);
}

}  // namespace
