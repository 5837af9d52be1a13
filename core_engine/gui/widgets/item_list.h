/*
 * Declares a scrolling list widget that keeps its entries by value in one vector and shows them
 * through a separate pool of row widgets. Two kinds of number run through the interface: an item
 * index counts entries in the vector, while a row counts widgets in the pool, and item_at_row
 * leads from a row to its item. The selection is an item index, with -1 for none, and
 * first_visible ties the pool to the scroll position. Queries check the index and answer an empty
 * string, 0 or null when it is out of range. Pointers they return lead straight into the vector,
 * so they don't outlive a change to it.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/gui/resources/font_ref.h"
#include "core_engine/gui/widgets/border_box.h"
#include "core_engine/gui/widgets/config_item.h"
#include "core_engine/gui/widgets/h_box.h"
#include "core_engine/gui/widgets/style_box.h"
#include "core_engine/gui/widgets/v_box.h"
#include "core_engine/gui/widgets/v_scroll_bar.h"
#include "core_engine/gui/widgets/widget.h"
#include "core_engine/gui/widgets/wrap_label.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

// Forward declarations are enough here, because the header uses these types only through pointers.
class DragContainer;
class Label;
class PixMap;
class Skin;
struct Event;

// A scrolling list of rich entries (icon, title, description, columns and
// script data) that shows only the rows that fit, from a pool of row
// widgets. Main thread only.
class ItemList : public Widget {
 public:
  // The values are identifiers and not a size scale: medium is 2 and big is 1, so compare modes
  // for equality and not with less-than.
  static constexpr int32_t MODE_SMALL = 0;
  static constexpr int32_t MODE_BIG = 1;
  static constexpr int32_t MODE_MEDIUM = 2;
  static constexpr int32_t MODE_COLUMNS = 3;

  // One entry, held by value. It has no destructor of its own, so erasing or overwriting an Item
  // gives nothing back by itself; a non-zero resource_image has to be given back explicitly first.
  // The field is signed while set_item_resource_image takes an unsigned handle, so a handle of
  // 2147483648 or more would read as negative here: test it against zero, not for being positive.
  struct Item {
    std::string title;
    std::string description;
    // Opaque black is a usable colour, so these defaults can't stand for "not set"; the two has_
    // flags below carry that instead.
    RGBA_Color text_color{0, 0, 0, 255};
    RGBA_Color selected_text_color{0, 0, 0, 255};
    bool has_text_color = false;
    bool has_selected_text_color = false;
    int32_t image_id = 0;
    // Non-zero: the image is a GUI resource handle the item gives back.
    int32_t resource_image = 0;
    DynamicDataStruct data;
    DynamicDataStruct tooltip_data;
    std::string over_text;
    // Alpha starts at 0, so the colour is fully transparent until one is set.
    RGBA_Color icon_over_color{255, 255, 255, 0};
    bool enabled = true;
    bool allow_drop = false;
    bool visible = true;
    bool separator = false;
    std::string column1;
    std::string column2;
    std::string column3;
  };

  // Both are defined out of line because Row is incomplete in this header: destroying the vector
  // of unique_ptr<Row> needs the full type, which an inline or defaulted body here would not have.
  ItemList();
  ~ItemList() override;

  // ---- Adding and editing; each answers or keeps the index.
  int32_t add(const std::string& title);
  int32_t add(int32_t image_id, const std::string& title, const std::string& description,
              const DynamicDataStruct& data);
  int32_t add_item(int32_t texture_id, const std::string& title, const std::string& description,
                   const DynamicDataStruct& data);
  void update_item(int32_t index, int32_t image, const std::string& title,
                   const std::string& description, const DynamicDataStruct& data);
  void update_item_tooltip_data(int32_t index, const DynamicDataStruct& data);
  void set_item_parameters(int32_t index, bool visible, bool enabled, const std::string& name);
  void set_item_title(int32_t index, const std::string& title);
  void set_item_description(int32_t index, const std::string& description);
  void set_item_over_text(int32_t index, const std::string& text);
  void set_item_over_color(int32_t index, const RGBA_Color& color);
  void set_item_over_color(int32_t index, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
  // Hands the item a GUI resource texture it gives back when it goes.
  void set_item_resource_image(int32_t index, uint32_t handle);
  void remove_item(int32_t index);
  void clear();
  void clear_list() { clear(); }
  void sort();

  // ---- Queries.
  std::string get_item_title(int32_t i) const { return valid(i) ? at(i).title : std::string(); }
  std::string get_item_description(int32_t i) const {
    return valid(i) ? at(i).description : std::string();
  }
  // The pointer leads into the items vector. Adding an item may reallocate the storage, and
  // removing or sorting may put another entry at that place, so fetch it again after such a
  // change.
  DynamicDataStruct* get_item_dds(int32_t i) { return valid(i) ? &at(i).data : nullptr; }
  DynamicDataStruct* get_item_tooltip_data(int32_t i) {
    return valid(i) ? &at(i).tooltip_data : nullptr;
  }
  // Answers 0 both for a bad index and for an item whose image_id is 0, so the result alone
  // doesn't tell them apart.
  int32_t get_item_icon_texture(int32_t i) const { return valid(i) ? at(i).image_id : 0; }
  const Item* get_item(int32_t i) const { return valid(i) ? &at(i) : nullptr; }
  int32_t get_item_qtty() const { return static_cast<int32_t>(items.size()); }
  int32_t size() const { return get_item_qtty(); }
  bool is_drag_allowed() const { return drag_enabled; }
  int32_t get_selected_item_index() const { return selected; }
  // With nothing selected the index is -1, which valid() refuses, so the selected-item queries
  // answer an empty string or null without a check of their own.
  std::string get_selected_item_title() const { return get_item_title(selected); }
  std::string get_selected_item_description() const { return get_item_description(selected); }
  DynamicDataStruct* get_selected_item_dds() { return get_item_dds(selected); }
  int32_t get_list_mode() const { return list_mode; }
  // This and the getters below return addresses of members: the list owns them, callers must not
  // delete them, and they end with the list.
  BorderBox* get_panel() { return &panel; }
  VScrollBar* get_vscrollbar() { return &scroll_bar; }
  HBox* get_main_hbox() { return &main_box; }
  VBox* get_main_vbox() { return &rows_box; }
  WrapLabel* get_notice_label() { return &notice; }
  int32_t find_item_by_dds_value(const std::string& key, int32_t value) const;
  int32_t get_first_visible_index() const { return first_visible; }
  bool get_allow_selection() const { return allow_selection; }
  // Derived from whether the label has a parent instead of from a flag, so the notice counts as
  // shown exactly while it is attached to one.
  bool is_notice_shown() const { return notice.get_parent() != nullptr; }
  const StyleBox& get_selected_style() const { return selected_style; }
  const StyleBox& get_disabled_style() const { return disabled_style; }
  const Border& get_borders() const { return borders; }
  bool is_rich_text() const { return rich_text; }
  // The skin's font item; null until a skin names a font.
  const ConfigItem* get_config_font() const { return config_font.get(); }
  // Row pool: every row widget made so far.
  int32_t get_row_count() const { return static_cast<int32_t>(rows.size()); }
  DragContainer* get_row(int32_t row) const;
  Label* get_row_title(int32_t row) const;
  Label* get_row_description(int32_t row) const;
  PixMap* get_row_icon(int32_t row) const;
  Label* get_row_column(int32_t row, int32_t column) const;
  // Row height and the rows that fit; 0 rows without a draw area.
  int32_t get_row_height();
  int32_t get_rows_that_fit();

  // ---- Selection and signals.
  void select_item(int32_t index);
  void select_none();
  void set_allow_selection(bool on);
  void item_selected_signal(int32_t row);
  void item_executed_signal(int32_t row);
  void item_properties_signal(int32_t row);

  // ---- Appearance.
  void change_list_mode(int32_t mode);
  void set_borders(int32_t left, int32_t right, int32_t top, int32_t bottom);
  void set_text_color(const RGBA_Color& c);
  void set_selected_text_color(const RGBA_Color& c);
  void set_description_color(const RGBA_Color& c);
  void set_selected_description_color(const RGBA_Color& c);
  void set_selected_back_color(const RGBA_Color& c);
  void set_selected_back_color(const RGBA_Color& c1, const RGBA_Color& c2,
                               const std::string& direction);
  void set_disabled_back_color(const RGBA_Color& c);
  void set_disabled_back_color(const RGBA_Color& c1, const RGBA_Color& c2,
                               const std::string& direction);
  void set_font(int32_t font_id);
  void set_use_richtext(bool on);
  void change_vertical_separation(int32_t separation);
  void set_empty_list_notice(const std::string& text);
  void set_allowed_drag(bool on);

  // Brings the row widgets in line with the items; the draw does it too.
  void refresh_rows();
  // The scroll range from the items and the rows that fit.
  void refresh_scroll_range();

  bool configure(const std::string& name, const std::string& value) override;
  void set_skin_internal(Skin* item) override;
  void draw() override;
  void resize_childs_internal() override;
  void resize_hook() override;

  sigc::signal<void(int32_t)> item_selected;
  sigc::signal<void(int32_t)> item_executed;
  sigc::signal<void(int32_t)> item_properties;

 protected:
  virtual void select_row_hook(int32_t row, int32_t y_in_row);
  virtual void execute_row_hook(int32_t row) {}
  // Takes an item index, unlike the neighbouring hooks, which take a row.
  virtual void properties_row_hook(int32_t item_index) {}
  // A drag starts from this row.
  virtual void drag_begin_hook(int32_t row) {}

 private:
  struct Row;

  // With three items, 0 to 2 pass while -1 and 3 fail; in an empty list every index fails.
  bool valid(int32_t i) const { return i >= 0 && static_cast<size_t>(i) < items.size(); }
  // Unchecked access: the caller must have tested the index with valid() first.
  Item& at(int32_t i) { return items[static_cast<size_t>(i)]; }
  const Item& at(int32_t i) const { return items[static_cast<size_t>(i)]; }
  // Carries an image id and a texture id side by side, where add and add_item each accept just one
  // of the two.
  int32_t add_entry(int32_t image_id, int32_t texture_id, const std::string& title,
                    const std::string& description, const DynamicDataStruct& data);
  void release_image(Item& item);
  void changed();
  void scrolled();
  bool rows_input(Event* event);
  // The item under a row, or -1 when the row is not there.
  int32_t item_at_row(int32_t row) const;
  bool signals_for(int32_t index) const;
  Row& row_widget(int32_t row);
  void fill_row(Row& row, int32_t index, int32_t row_height);
  FontRef list_font() const;
  // Static, so it works on the style handed in alone and can serve both the selected and the
  // disabled one.
  static void gradient_style(StyleBox& style, const RGBA_Color& c1, const RGBA_Color& c2,
                             bool horizontal);
  bool configure_back(StyleBox& style, const std::string& value);

  std::vector<Item> items;
  // Held through unique_ptr so that growing the pool moves only the pointers; each Row keeps its
  // address.
  std::vector<std::unique_ptr<Row>> rows;
  int32_t selected = -1;
  bool allow_selection = true;
  // Members are destroyed in reverse order, so these containers go before the row widgets in rows
  // unless the destructor body empties the pool first.
  HBox main_box;
  BorderBox panel;
  VBox rows_box;
  VScrollBar scroll_bar{false};
  WrapLabel notice;
  Border borders{-1, -1, -1, -1};
  RGBA_Color text_color{255, 255, 255, 255};
  RGBA_Color selected_text_color{230, 230, 30, 255};
  // Both description colours start with alpha 0, unlike the text colours above, which start
  // opaque.
  RGBA_Color description_color{0, 0, 0, 0};
  RGBA_Color selected_description_color{0, 0, 0, 0};
  StyleBox selected_style;
  StyleBox disabled_style;
  int32_t font_id = 0;
  int32_t list_mode = MODE_BIG;
  int32_t row_padding = 2;
  int32_t row_separation = 2;
  bool rich_text = false;
  bool drag_enabled = false;
  std::unique_ptr<ConfigItem> config_font;
  int32_t first_visible = 0;
  // A sigc::connection does not disconnect when it is destroyed; ending the link takes an explicit
  // disconnect().
  sigc::connection scroll_connection;
};
