#pragma once

#include <cstdint>
#include <memory>

#include "core_engine/gui/widgets/tree.h"
#include "core_engine/gui/widgets/tree_item.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

// A debugging view of a record: one tree item per variable, labelled with
// its type, name and value; nested records and arrays of records open as
// sub-trees. Main thread only.
class DDSWidget : public Tree {
 public:
  DDSWidget();
  ~DDSWidget() override;

  // Replaces the shown record.
  void show_dds(const DynamicDataStruct& record);
  // The bytes unpacked as a packed record, shown as far as they could be read.
  void show_packed_dds(const void* bytes, uint32_t size);
  // The variable `name` of the record: a nested record is shown, a data
  // block is unpacked and shown, any other type leaves the widget as it is.
  // A null name, or one the record lacks, shows the record itself.
  void show_packed_dds(const DynamicDataStruct& record, const char* name);
  // Deletes the whole tree.
  void clear();

  TreeItem* get_root_item() const { return root_item.get(); }

 private:
  void fill(TreeItem* item, DynamicDataStruct& record);

  std::unique_ptr<TreeItem> root_item;
};
