#pragma once

#include <cstdint>
#include <string>

#include <lua.hpp>

#include "core_engine/gui/widgets/border_box.h"
#include "core_engine/gui/widgets/drag_container.h"
#include "core_engine/gui/widgets/h_box.h"
#include "core_engine/gui/widgets/item_list.h"
#include "core_engine/gui/widgets/v_box.h"
#include "core_engine/gui/widgets/v_scroll_bar.h"
#include "core_engine/gui/widgets/wrap_label.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

// Item lists and drag containers for scripts. Records read from a list's
// items live in its item vector: their values are emptied in the calling
// state whenever a member may move or free the items (adding, removing,
// clearing, sorting), and with the list. Main thread only.

// The container's own record, ended with the container.
DynamicDataStruct* get_container_data(DragContainer* self, lua_State* L);

// Title only: no image, no data.
int32_t add(ItemList* self, const std::string& title, lua_State* L);
// Acquires the texture of `image_id` from the GUI resource manager; the list
// gives it back when the item goes. The record is copied.
int32_t add(ItemList* self, int32_t image_id, const std::string& title,
            const std::string& description, const DynamicDataStruct* data, lua_State* L);
int32_t add_item(ItemList* self, const std::string& title, lua_State* L);
// `texture_id` is the caller's texture; the list never gives it back.
int32_t add_item(ItemList* self, int32_t texture_id, const std::string& title,
                 const std::string& description, const DynamicDataStruct* data, lua_State* L);
void sort(ItemList* self, lua_State* L);
void remove_item(ItemList* self, int32_t index, lua_State* L);
void clear_list(ItemList* self, lua_State* L);
void clear(ItemList* self, lua_State* L);

// Field readers: an index out of range gives "", nil or 0.
std::string get_item_title(const ItemList* self, int32_t index);
std::string get_item_description(const ItemList* self, int32_t index);
DynamicDataStruct* get_item_dds(ItemList* self, int32_t index, lua_State* L);
DynamicDataStruct* get_item_tooltip_data(ItemList* self, int32_t index, lua_State* L);
// The first item whose data holds `value` under `name`; an item without the
// variable reads as 0. -1 when none does.
int32_t find_item_by_dds_value(const ItemList* self, const std::string& name, int32_t value);
int32_t get_item_icon_texture(const ItemList* self, int32_t index);
int32_t get_item_qtty(const ItemList* self);
int32_t size(const ItemList* self);
bool is_drag_allowed(const ItemList* self);
int32_t get_selected_item_index(const ItemList* self);
std::string get_selected_item_title(const ItemList* self);
std::string get_selected_item_description(const ItemList* self);
DynamicDataStruct* get_selected_item_dds(ItemList* self, lua_State* L);
int32_t get_list_mode(const ItemList* self);

// Scrolls the item into view; only an enabled item that is no separator
// becomes the selection, and `item_selected` tells it.
void select_item(ItemList* self, int32_t index);
// Act on the row counted from the first visible item, as the mouse does.
void item_selected_signal(ItemList* self, int32_t row);
void item_executed_signal(ItemList* self, int32_t row);
void item_properties_signal(ItemList* self, int32_t row);

// Member widgets, watched as widgets of their own.
BorderBox* get_panel(ItemList* self);
VScrollBar* get_vscrollbar(ItemList* self);
HBox* get_main_hbox(ItemList* self);
VBox* get_main_vbox(ItemList* self);
WrapLabel* get_notice_label(ItemList* self);
