/*
 * Builds a tree of labelled items from a record and hands its root to the base tree. Packed bytes
 * and named variables are first reduced to a record, and every successful route ends in show_dds,
 * which copies the handle, frees the old tree, builds the new one and calls set_root last. The
 * recursive fill does the work: one child per variable, and a further level for nested records.
 * The widget owns only the root through root_item; items below it are deleted by their parents.
 */
#include "core_engine/gui_extension/dds_widget.h"

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

namespace {

// A tree item its parent deletes, labelled `text`.
TreeItem* new_item(const std::string& text) {
  // The result has no owner until add_tree_item gives it a parent, so callers must attach it at
  // once. The root is not made here, because root_item owns that one.
  auto* item = new TreeItem();
  item->set_parent_deletes();
  item->label.set_text(text);
  return item;
}

// Six decimals, so 1.5 gives "1.500000". A huge value such as 1e100 is cut to the 63 characters
// that fit instead of overrunning the buffer.
std::string fixed6(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%.6f", value);
  return buffer;
}

std::string count_text(size_t count, const char* unit) {
  return std::to_string(count) + unit;
}

}  // namespace

DDSWidget::DDSWidget() = default;

DDSWidget::~DDSWidget() {
  root_item.reset();
}

void DDSWidget::show_dds(const DynamicDataStruct& record) {
  // A handle of our own: iteration may create a body for a null one.
  DynamicDataStruct shown(record);
  root_item.reset();
  root_item = std::make_unique<TreeItem>();
  root_item->label.set_text("Dynamic Data Struct: " + count_text(shown.get_var_count(), " vars"));
  fill(root_item.get(), shown);
  set_root(root_item.get());
}

void DDSWidget::show_packed_dds(const void* bytes, uint32_t size) {
  DynamicDataStruct record;
  // Null or zero-length input skips the unpacking, and the empty record is shown in place of the
  // previous tree.
  if (bytes != nullptr && size > 0) record.unpack(bytes, size);
  show_dds(record);
}

void DDSWidget::show_packed_dds(const DynamicDataStruct& record, const char* name) {
  const DynamicDataStruct::Var* var = name != nullptr ? record.lookup(name) : nullptr;
  if (var == nullptr) {
    show_dds(record);
    return;
  }
  // The T_ constants serve as indices into the variant too, so type() must match the alternative
  // held or std::get throws.
  if (var->type() == DynamicDataStruct::T_DDS) {
    show_dds(std::get<DynamicDataStruct::T_DDS>(var->value));
  } else if (var->type() == DynamicDataStruct::T_DATA) {
    const auto& block = std::get<DynamicDataStruct::T_DATA>(var->value);
    show_packed_dds(block.bytes.get(), block.bytes ? static_cast<uint32_t>(block.size) : 0u);
  }
}

void DDSWidget::clear() {
  root_item.reset();
}

void DDSWidget::fill(TreeItem* item, DynamicDataStruct& record) {
  using D = DynamicDataStruct;
  for (auto it = record.begin(); it != record.end(); ++it) {
    D::Var& var = it.value();
    const int32_t type = var.type();
    // Drops the first two characters of the type name. A key that is not NAMED shows as an empty
    // pair of quotes.
    std::string text = D::type_name(type);
    text.erase(0, 2);
    const D::VarKey& key = it.key();
    text = "(" + text + ") \"" + (key.kind == D::VarKey::NAMED ? key.to_string() : "") + "\": ";
    // Attached before its text is known, since the record cases below need it as the parent for
    // their own items. The label is set once, after the switch.
    TreeItem* child = new_item("");
    item->add_tree_item(child);
    switch (type) {
      case D::T_INT:
      case D::T_SHORT_INT:
        text += std::to_string(var.to_int());
        break;
      case D::T_FLOAT:
      case D::T_DOUBLE:
        text += fixed6(var.to_double());
        break;
      case D::T_STRING:
        text += var.c_str();
        break;
      case D::T_BOOL:
        text += var.to_bool() ? "true" : "false";
        break;
      case D::T_DATA: {
        const auto& block = std::get<D::T_DATA>(var.value);
        text += count_text(block.bytes ? static_cast<size_t>(block.size) : 0u, " bytes");
        break;
      }
      case D::T_INT_ARRAY:
        text += count_text(var.int_array().size(), " elements");
        break;
      case D::T_SHORT_INT_ARRAY:
        text += count_text(var.short_int_array().size(), " elements");
        break;
      case D::T_FLOAT_ARRAY:
        text += count_text(var.float_array().size(), " elements");
        break;
      case D::T_DOUBLE_ARRAY:
        text += count_text(var.double_array().size(), " elements");
        break;
      case D::T_STRING_ARRAY:
        text += count_text(var.string_array().size(), " elements");
        break;
      case D::T_BOOL_ARRAY:
        text += count_text(var.bool_array().size(), " elements");
        break;
      case D::T_DDS: {
        D& nested = var.dds();
        text += count_text(nested.get_var_count(), " vars");
        fill(child, nested);
        break;
      }
      case D::T_DDS_ARRAY: {
        std::vector<D>& records = var.dds_array();
        text += count_text(records.size(), " elements");
        // Each element gets a level of its own, "DDS 0", "DDS 1" and so on, with its variables
        // beneath.
        for (size_t i = 0; i < records.size(); ++i) {
          TreeItem* element = new_item("DDS " + std::to_string(i));
          child->add_tree_item(element);
          fill(element, records[i]);
        }
        break;
      }
      // A type without a case still gets its item, showing type and name but no value.
      default:
        break;
    }
    child->label.set_text(text);
  }
}
