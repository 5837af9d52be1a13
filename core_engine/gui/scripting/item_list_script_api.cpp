/*
 * Lets scripts read and change item lists without keeping pointers to records that have moved. A
 * record handed out is tied to a key made from its list's address, and that key is tied to the
 * list. Calls that add, remove, sort or clear first release the key's members in the calling state
 * and only then change the list. Plain readers forward to the list, while the selection calls test
 * an item before selecting it and emitting item_selected.
 */
#include "core_engine/gui/scripting/item_list_script_api.h"

#include <cstdint>

#include "core_engine/gui/resources/gui_resource_manager.h"
#include "core_engine/gui/widgets/range.h"
#include "core_engine/misc/lua/script_ownership.h"

namespace {

// What item records are tied to: one address per list that is no object
// of its own, under a type name no class has, so only its members' boxes
// are ever emptied through it.
constexpr const char* kRecordsType = "ItemList records";

// One byte past the list, so it differs from the list's own address: a list at 0x1000 gets key
// 0x1001. Releasing the key leaves alone what is tied to the list itself. It must not be
// dereferenced.
const void* records_key(const ItemList* list) {
  return reinterpret_cast<const char*>(list) + 1;
}

// Ties list to key and key to record on each read, so the chain is in place again after a release.
// Null ties nothing.
DynamicDataStruct* tie_record(ItemList* list, DynamicDataStruct* record, lua_State* L) {
  if (record == nullptr) return nullptr;
  script_tie_member(L, list, records_key(list), kRecordsType);
  script_tie_member(L, records_key(list), record, "DynamicDataStruct");
  return record;
}

// The item vector is about to move or lose records.
void release_records(ItemList* list, lua_State* L) {
  script_release_members(L, records_key(list));
}

// Used when a script gives no data, since the list's add_item is passed a record, not a pointer.
const DynamicDataStruct kNoData;

// Takes 64 bits so that the range is checked before narrowing: 4294967299 would otherwise wrap to
// 3 and could pass for a real item.
bool selectable(const ItemList* list, int64_t index) {
  if (index < 0 || index > INT32_MAX) return false;
  const ItemList::Item* item = list->get_item(static_cast<int32_t>(index));
  return item != nullptr && item->visible && !item->separator;
}

}  // namespace

DynamicDataStruct* get_container_data(DragContainer* self, lua_State* L) {
  return &script_tied(L, self, self->get_container_data(), "DynamicDataStruct");
}

int32_t add(ItemList* self, const std::string& title, lua_State* L) {
  release_records(self, L);
  return self->add(title);
}

int32_t add(ItemList* self, int32_t image_id, const std::string& title,
            const std::string& description, const DynamicDataStruct* data, lua_State* L) {
  release_records(self, L);
  // Stays 0 for image id 0 or without a manager; the item is then added with texture 0 and no
  // resource image is set.
  uint32_t texture = 0;
  if (image_id != 0) {
    if (GUIResourceManager* manager = GUIResourceManager::get_instance()) {
      texture = manager->get_texture(image_id, 100);
    }
  }
  const int32_t index = self->add_item(static_cast<int32_t>(texture), title, description,
                                       data != nullptr ? *data : kNoData);
  if (texture != 0) self->set_item_resource_image(index, texture);
  return index;
}

int32_t add_item(ItemList* self, const std::string& title, lua_State* L) {
  return add(self, title, L);
}

int32_t add_item(ItemList* self, int32_t texture_id, const std::string& title,
                 const std::string& description, const DynamicDataStruct* data, lua_State* L) {
  release_records(self, L);
  return self->add_item(texture_id, title, description, data != nullptr ? *data : kNoData);
}

void sort(ItemList* self, lua_State* L) {
  release_records(self, L);
  self->sort();
}

void remove_item(ItemList* self, int32_t index, lua_State* L) {
  // Checked first, so an index without an item leaves the records scripts already hold usable.
  if (self->get_item(index) == nullptr) return;
  release_records(self, L);
  self->remove_item(index);
}

void clear_list(ItemList* self, lua_State* L) {
  clear(self, L);
}

void clear(ItemList* self, lua_State* L) {
  release_records(self, L);
  self->clear();
}

std::string get_item_title(const ItemList* self, int32_t index) {
  return self->get_item_title(index);
}

std::string get_item_description(const ItemList* self, int32_t index) {
  return self->get_item_description(index);
}

DynamicDataStruct* get_item_dds(ItemList* self, int32_t index, lua_State* L) {
  return tie_record(self, self->get_item_dds(index), L);
}

DynamicDataStruct* get_item_tooltip_data(ItemList* self, int32_t index, lua_State* L) {
  return tie_record(self, self->get_item_tooltip_data(index), L);
}

// Searches from the front. Only T_INT and T_SHORT_INT are read, so a search for 0 also matches an
// item whose variable has another type.
int32_t find_item_by_dds_value(const ItemList* self, const std::string& name, int32_t value) {
  for (int32_t i = 0; i < self->get_item_qtty(); ++i) {
    const DynamicDataStruct& data = self->get_item(i)->data;
    // A missing or non-integer variable reads as 0.
    int32_t held = 0;
    if (data.is_var(name.c_str())) {
      const int32_t type = data.get_var_type(name.c_str());
      if (type == DynamicDataStruct::T_INT) held = data.get_int_var(name.c_str());
      if (type == DynamicDataStruct::T_SHORT_INT) held = data.get_short_int_var(name.c_str());
    }
    if (held == value) return i;
  }
  return -1;
}

int32_t get_item_icon_texture(const ItemList* self, int32_t index) {
  return self->get_item_icon_texture(index);
}

int32_t get_item_qtty(const ItemList* self) {
  return self->get_item_qtty();
}

int32_t size(const ItemList* self) {
  return self->size();
}

bool is_drag_allowed(const ItemList* self) {
  return self->is_drag_allowed();
}

int32_t get_selected_item_index(const ItemList* self) {
  return self->get_selected_item_index();
}

std::string get_selected_item_title(const ItemList* self) {
  return self->get_selected_item_title();
}

std::string get_selected_item_description(const ItemList* self) {
  return self->get_selected_item_description();
}

DynamicDataStruct* get_selected_item_dds(ItemList* self, lua_State* L) {
  return tie_record(self, self->get_selected_item_dds(), L);
}

int32_t get_list_mode(const ItemList* self) {
  return self->get_list_mode();
}

// Scrolling comes before the selection test, so a separator is brought into view but not selected.
// An index without an item changes nothing.
void select_item(ItemList* self, int32_t index) {
  if (self->get_item(index) == nullptr) return;
  const int32_t first = self->get_first_visible_index();
  const int32_t fit = self->get_rows_that_fit();
  Range* range = self->get_vscrollbar()->get_range();
  if (index < first) {
    range->set_val(index);
  } else if (fit > 0 && int64_t{index} >= int64_t{first} + fit) {
    // Makes the item the last row that fits: with first 10, fit 5 and index 15, top is 11 and rows
    // 11 to 15 show. Index 14 already shows and moves nothing.
    const int64_t top = int64_t{index} + 1 - fit;
    if (top <= int64_t{self->get_item_qtty()} - fit) range->set_val(static_cast<double>(top));
  }
  if (selectable(self, index)) {
    self->select_item(index);
    self->item_selected.emit(self->get_selected_item_index());
  }
  self->queue_redraw();
}

void item_selected_signal(ItemList* self, int32_t row) {
  // With first 10, row 2 means item 12. The 64-bit sum cannot overflow.
  const int64_t index = int64_t{self->get_first_visible_index()} + row;
  if (!selectable(self, index)) return;
  self->select_item(static_cast<int32_t>(index));
  self->item_selected.emit(self->get_selected_item_index());
}

void item_executed_signal(ItemList* self, int32_t row) {
  self->item_executed_signal(row);
}

void item_properties_signal(ItemList* self, int32_t row) {
  self->item_properties_signal(row);
}

BorderBox* get_panel(ItemList* self) {
  return self->get_panel();
}

VScrollBar* get_vscrollbar(ItemList* self) {
  return self->get_vscrollbar();
}

HBox* get_main_hbox(ItemList* self) {
  return self->get_main_hbox();
}

VBox* get_main_vbox(ItemList* self) {
  return self->get_main_vbox();
}

WrapLabel* get_notice_label(ItemList* self) {
  return self->get_notice_label();
}
