/*
 * Shows a scrollable list whose items are plain records in a vector, drawn through a pool of row
 * widgets that grows to the number of rows that fit. Edits change the records and call changed(),
 * which queues a redraw and refits the scroll range; draw() then fills the pool from first_visible
 * on. Rows and items are numbered apart: item index = first_visible + row. Mouse input is turned
 * into a row, then an item, then a hook and a signal. Row height plus separation is the pitch that
 * both fitting and hit testing divide by, so the two must stay in step.
 */
#include "core_engine/gui/widgets/item_list.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "core_engine/gui/resources/gui_resource_manager.h"
#include "core_engine/gui/widgets/attribute_text.h"
#include "core_engine/gui/widgets/drag_container.h"
#include "core_engine/gui/widgets/drawable.h"
#include "core_engine/gui/widgets/event.h"
#include "core_engine/gui/widgets/gui_constants.h"
#include "core_engine/gui/widgets/label.h"
#include "core_engine/gui/widgets/merge_sort.h"
#include "core_engine/gui/widgets/pix_map.h"
#include "core_engine/gui/widgets/range.h"
#include "core_engine/gui/widgets/range_constants.h"
#include "core_engine/gui/widgets/skin.h"

namespace {

constexpr int32_t kPanelLeftBorder = 4;
constexpr int32_t kMediumExtra = 8;
constexpr int32_t kColumnIconResource = 32969;
constexpr int32_t kColumnIconSize = 16;
constexpr int32_t kColumnWidths[3] = {100, 100, 90};

// Accepts both integer widths and leaves out untouched on failure, so callers preset it with the
// default they want for a missing or differently typed variable.
bool read_int(const DynamicDataStruct& record, const char* name, int32_t& out) {
  if (!record.is_var(name)) return false;
  const int32_t type = record.get_var_type(name);
  if (type == DynamicDataStruct::T_INT) {
    out = record.get_int_var(name);
    return true;
  }
  if (type == DynamicDataStruct::T_SHORT_INT) {
    out = record.get_short_int_var(name);
    return true;
  }
  return false;
}

bool read_string(const DynamicDataStruct& record, const char* name, std::string& out) {
  if (!record.is_var(name) || record.get_var_type(name) != DynamicDataStruct::T_STRING) {
    return false;
  }
  out = record.get_str_var(name);
  return true;
}

uint8_t channel(int32_t v) {
  return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// A colour from its text, or from a red/green/blue triplet (alpha 255).
bool read_color(const DynamicDataStruct& record, const std::string& key, RGBA_Color& out) {
  // The text form wins over the triplet. One channel is enough for the triplet, and missing ones
  // stay 0: a lone text_color_red of 200 gives (200, 0, 0).
  std::string text;
  if (read_string(record, key.c_str(), text)) {
    out = RGBA_Color(text, 255);
    return true;
  }
  int32_t r = 0;
  int32_t g = 0;
  int32_t b = 0;
  // Every channel is read, whichever of them are there.
  const bool red = read_int(record, (key + "_red").c_str(), r);
  const bool green = read_int(record, (key + "_green").c_str(), g);
  const bool blue = read_int(record, (key + "_blue").c_str(), b);
  const bool any = red || green || blue;
  if (!any) return false;
  out = RGBA_Color(channel(r), channel(g), channel(b), 255);
  return true;
}

DynamicDataStruct deep_copy(const DynamicDataStruct& source) {
  DynamicDataStruct out;
  out.copy_from(&source);
  out.unshare();
  return out;
}

}  // namespace

// One row widget of the pool; the description and the column parts come
// the first time a row needs them.
struct ItemList::Row {
  // Members are destroyed in reverse order, so each child goes before the box it is packed in and
  // the container, the outermost, goes last. Keep the declaration order when adding parts.
  DragContainer container;
  HBox box;
  PixMap icon;
  VBox text_box;
  Label title;
  std::unique_ptr<Label> description;
  std::unique_ptr<HBox> columns_box;
  std::unique_ptr<Label> columns[3];
  std::unique_ptr<PixMap> column_icons[2];
};

ItemList::ItemList() {
  gradient_style(selected_style, RGBA_Color(255, 255, 0, 48), RGBA_Color(255, 255, 255, 48), false);
  panel.set_borders(kPanelLeftBorder, borders.top, borders.right, borders.bottom);
  panel.add_child(&rows_box);
  rows_box.set_separation(row_separation);
  main_box.pack_expand(&panel);
  main_box.pack_shrink(&scroll_bar);
  add_child(&main_box);
  Range* range = scroll_bar.get_range();
  range->set_min(0);
  range->set_max(0);
  range->set_val(0);
  // The connection is kept so that the destructor can cut it before the widgets are taken apart.
  scroll_connection = range->value_changed.connect([this] { scrolled(); });
  rows_box.input.connect([this](Event* e) { return rows_input(e); });
  scroll_bar.hide();
  config_widget("ItemList");
  set_skin_item("itemlist");
  // Runs after the tree is built, so that the children added above are the ones marked. The notice
  // has no parent yet, being packed only when a text is set, and is therefore marked on its own.
  mark_children_as_parts();
  notice.set_part();
}

ItemList::~ItemList() {
  // Cut first, so that a value change during the teardown cannot reach scrolled(). The pool goes
  // next, while rows_box still exists, and the member widgets are then detached from the innermost
  // outwards.
  scroll_connection.disconnect();
  rows.clear();
  for (Item& item : items) release_image(item);
  notice.unparent();
  rows_box.unparent();
  panel.unparent();
  scroll_bar.unparent();
  main_box.unparent();
}

// ---- Adding and editing.

int32_t ItemList::add(const std::string& title) {
  return add_entry(0, 0, title, std::string(), DynamicDataStruct());
}

int32_t ItemList::add(int32_t image_id, const std::string& title, const std::string& description,
                      const DynamicDataStruct& data) {
  return add_entry(image_id, image_id, title, description, data);
}

int32_t ItemList::add_item(int32_t texture_id, const std::string& title,
                           const std::string& description, const DynamicDataStruct& data) {
  return add_entry(texture_id, texture_id, title, description, data);
}

// The common end of the add calls. It lifts display settings out of the data record into Item
// fields, so that fill_row need not parse them at each redraw, and returns the index of the new
// item.
int32_t ItemList::add_entry(int32_t image_id, int32_t texture_id, const std::string& title,
                            const std::string& description, const DynamicDataStruct& data) {
  // The notice sits in the same box as the rows, so it has to leave before the first row is shown.
  if (is_notice_shown()) {
    notice.unparent();
    notice.set_text(std::string());
  }
  Item item;
  item.title = title;
  item.description = description;
  item.image_id = image_id;
  item.data = data;
  // Copied before the edits below: the tooltip record keeps the colour keys that are deleted from
  // item.data and does not get the drag_icon added there.
  item.tooltip_data = deep_copy(data);
  if (!item.data.is_var("drag_icon") && texture_id != 0) {
    item.data.set_int_var("drag_icon", texture_id);
  }
  DynamicDataStruct& d = item.data;
  if (read_color(d, "text_color", item.text_color)) item.has_text_color = true;
  if (read_color(d, "selected_text_color", item.selected_text_color)) {
    item.has_selected_text_color = true;
  }
  // The colours now live in the item, so their keys leave the record that fill_row hands to the
  // drag container. Both the text form and the triplet form are removed.
  for (const char* key : {"text_color", "text_color_red", "text_color_green", "text_color_blue",
                          "selected_text_color", "selected_text_color_red",
                          "selected_text_color_green", "selected_text_color_blue"}) {
    if (d.is_var(key)) d.delete_var(key);
  }
  if (d.is_var("allow_drop")) item.allow_drop = true;
  read_string(d, "over_text", item.over_text);
  std::string over_color;
  int32_t red = 0;
  if (read_string(d, "icon_over_color", over_color)) {
    item.icon_over_color = RGBA_Color(over_color, 255);
    d.delete_var("icon_over_color");
  } else if (read_int(d, "icon_over_red", red)) {
    int32_t g = 0;
    int32_t b = 0;
    int32_t a = 255;
    read_int(d, "icon_over_green", g);
    read_int(d, "icon_over_blue", b);
    read_int(d, "icon_over_alpha", a);
    item.icon_over_color = RGBA_Color(channel(red), channel(g), channel(b), channel(a));
  }
  read_string(d, "column_01", item.column1);
  read_string(d, "column_02", item.column2);
  read_string(d, "column_03", item.column3);
  // A title of exactly three dashes makes a separator. It still takes an index and a row, but
  // signals_for refuses it and fill_row leaves its row blank.
  if (title == "---") {
    item.separator = true;
    item.enabled = false;
    item.visible = false;
  }
  items.push_back(std::move(item));
  changed();
  return get_item_qtty() - 1;
}

// Replaces the texts and both records. The fields add_entry parsed out of its data, such as
// colours and column texts, are not read again here and keep their values.
void ItemList::update_item(int32_t index, int32_t image, const std::string& title,
                           const std::string& description, const DynamicDataStruct& data) {
  if (!valid(index)) return;
  Item& item = at(index);
  item.title = title;
  item.description = description;
  item.data = deep_copy(data);
  item.tooltip_data = deep_copy(data);
  // With a resource image, image_id is the handle release_image must give back; overwriting it
  // would lose that handle.
  if (item.resource_image == 0) item.image_id = image;
  changed();
}

void ItemList::update_item_tooltip_data(int32_t index, const DynamicDataStruct& data) {
  if (!valid(index)) return;
  at(index).tooltip_data = deep_copy(data);
  changed();
}

// Separators are refused, so they cannot become visible to signals_for. The name goes into the
// tooltip record, not into item.data.
void ItemList::set_item_parameters(int32_t index, bool visible_flag, bool enabled_flag,
                                   const std::string& name) {
  if (!valid(index) || at(index).separator) return;
  Item& item = at(index);
  item.visible = visible_flag;
  item.enabled = enabled_flag;
  item.tooltip_data.set_str_var("name", name.c_str());
  changed();
}

void ItemList::set_item_title(int32_t index, const std::string& title) {
  if (!valid(index)) return;
  at(index).title = title;
  changed();
}

void ItemList::set_item_description(int32_t index, const std::string& description) {
  if (!valid(index)) return;
  at(index).description = description;
  changed();
}

void ItemList::set_item_over_text(int32_t index, const std::string& text) {
  if (!valid(index)) return;
  at(index).over_text = text;
  changed();
}

void ItemList::set_item_over_color(int32_t index, const RGBA_Color& color) {
  if (!valid(index)) return;
  at(index).icon_over_color = color;
  changed();
}

void ItemList::set_item_over_color(int32_t index, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  set_item_over_color(index, RGBA_Color(r, g, b, a));
}

// image_id doubles as the texture handle, and resource_image records that the item owes a release.
// The former handle is released before the field is overwritten; handle 0 leaves the item without
// an image.
void ItemList::set_item_resource_image(int32_t index, uint32_t handle) {
  if (!valid(index)) return;
  Item& item = at(index);
  release_image(item);
  item.image_id = static_cast<int32_t>(handle);
  item.resource_image = handle != 0 ? 1 : 0;
  changed();
}

void ItemList::release_image(Item& item) {
  if (item.resource_image == 0) return;
  if (GUIResourceManager* manager = GUIResourceManager::get_instance()) {
    auto handle = static_cast<uint32_t>(item.image_id);
    manager->release_texture(handle);
  }
  // Cleared even when there is no manager, so a second call on the same item returns at once and a
  // handle is not released twice.
  item.resource_image = 0;
  item.image_id = 0;
}

void ItemList::remove_item(int32_t index) {
  if (!valid(index)) return;
  release_image(at(index));
  items.erase(items.begin() + index);
  // Items behind the removed one move down by one, so a kept index could point at a different
  // item; the selection is dropped instead.
  selected = -1;
  rows_box.show();
  changed();
}

void ItemList::clear() {
  // The widget pool is dropped along with the items, and row_widget builds it anew when rows are
  // next needed. Images are released before items.clear(), since the handles are stored in the
  // items.
  rows.clear();
  for (Item& item : items) release_image(item);
  items.clear();
  selected = -1;
  first_visible = 0;
  scroll_bar.get_range()->set_val(0);
  refresh_scroll_range();
  first_visible = 0;
  scroll_bar.hide();
  queue_redraw();
}

void ItemList::sort() {
  // Byte order, a prefix before the longer titles it starts.
  merge_sort(items, [](const Item& a, const Item& b) { return a.title.compare(b.title) < 0; });
  changed();
}

// Called after changes to items or row geometry. It does not touch the row widgets; draw() fills
// them, so several edits in a row cost one refill at the next draw.
void ItemList::changed() {
  queue_redraw();
  refresh_scroll_range();
}

// ---- Queries.

int32_t ItemList::find_item_by_dds_value(const std::string& key, int32_t value) const {
  for (size_t i = 0; i < items.size(); ++i) {
    int32_t held = 0;
    if (read_int(items[i].data, key.c_str(), held) && held == value) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

// The argument is a pool slot counted from the top of the view, not an item index, and the same
// widget shows other items after scrolling. Slots not built yet give null.
DragContainer* ItemList::get_row(int32_t row) const {
  if (row < 0 || static_cast<size_t>(row) >= rows.size()) return nullptr;
  return &rows[static_cast<size_t>(row)]->container;
}

Label* ItemList::get_row_title(int32_t row) const {
  if (row < 0 || static_cast<size_t>(row) >= rows.size()) return nullptr;
  return &rows[static_cast<size_t>(row)]->title;
}

// Null as well while the slot has not yet been filled in big or columns mode, since the label is
// made on first need.
Label* ItemList::get_row_description(int32_t row) const {
  if (row < 0 || static_cast<size_t>(row) >= rows.size()) return nullptr;
  return rows[static_cast<size_t>(row)]->description.get();
}

PixMap* ItemList::get_row_icon(int32_t row) const {
  if (row < 0 || static_cast<size_t>(row) >= rows.size()) return nullptr;
  return &rows[static_cast<size_t>(row)]->icon;
}

Label* ItemList::get_row_column(int32_t row, int32_t column) const {
  if (row < 0 || static_cast<size_t>(row) >= rows.size() || column < 0 || column > 2) {
    return nullptr;
  }
  return rows[static_cast<size_t>(row)]->columns[column].get();
}

FontRef ItemList::list_font() const {
  // A font taken from a skin wins over font_id, so set_font has no effect on the rows while
  // config_font is set.
  if (config_font) return config_font->font;
  FontRef ref;
  ref.id = static_cast<uint32_t>(font_id);
  return ref;
}

int32_t ItemList::get_row_height() {
  Drawable* area = get_draw_area();
  const int64_t text = area != nullptr ? area->get_font_height(list_font(), get_scale()) : 0;
  // With a text height of 14 and a padding of 2, h is 18: small mode gives 18, medium 26, and big
  // and columns 36, room for title and description. Without a draw area the text counts as 0.
  const int64_t h = text + 2 * int64_t{row_padding};
  int64_t out = h;
  if (list_mode == MODE_BIG || list_mode == MODE_COLUMNS) out = 2 * h;
  if (list_mode == MODE_MEDIUM) out = h + kMediumExtra;
  return static_cast<int32_t>(std::clamp<int64_t>(out, 0, INT32_MAX));
}

int32_t ItemList::get_rows_that_fit() {
  if (get_draw_area() == nullptr) return 0;
  // Each row is counted with its separation, the last one too. For a height of 200, borders of 4
  // and 4, rows of 18 and a separation of 2, this is 192 / 20 = 9 rows.
  const int64_t pitch = int64_t{get_row_height()} + row_separation;
  const int64_t free_height = int64_t{height} - borders.top - borders.bottom;
  // Scripts may set any separation: a pitch below one pixel fits no row.
  if (pitch <= 0 || free_height <= 0) return 0;
  return static_cast<int32_t>(std::min<int64_t>(free_height / pitch, INT32_MAX));
}

// ---- Scrolling.

void ItemList::refresh_scroll_range() {
  Range* range = scroll_bar.get_range();
  const int32_t count = get_item_qtty();
  const int32_t fit = get_rows_that_fit();
  range->set_max(count);
  range->set_page_size(fit);
  const int32_t value = range->get_int_val();
  // A value is taken only if the view stays full: with 10 items and 4 fitting, 6 is the last start
  // accepted, and 7 would leave first_visible as it was. The difference may be negative, hence the
  // 64 bits.
  if (int64_t{value} <= int64_t{count} - fit) {
    first_visible = value;
    queue_redraw();
  }
  // A short list is shown from its start. With 3 items and 4 fitting, the test above fails even
  // for value 0, so the reset has to happen here.
  if (count <= fit) first_visible = 0;
  scroll_bar.show(count > fit || first_visible != 0);
}

void ItemList::scrolled() {
  refresh_scroll_range();
}

void ItemList::resize_childs_internal() {
  fill_children();
}

void ItemList::resize_hook() {
  refresh_scroll_range();
}

// ---- Rows.

ItemList::Row& ItemList::row_widget(int32_t row) {
  // Grows the pool up to the requested slot. Rows are held by pointer so that their widgets keep
  // their addresses when the vector reallocates; the boxes refer to them.
  while (rows.size() <= static_cast<size_t>(row)) {
    auto made = std::make_unique<Row>();
    Row& r = *made;
    r.box.pack_shrink(&r.icon);
    r.box.pack_expand(&r.text_box);
    r.text_box.pack_expand(&r.title);
    r.container.add_child(&r.box);
    r.container.set_allow_drag(false);
    r.container.set_allow_drop(false);
    // The slot number is fixed for the widget's life, so the handler can capture it; which item it
    // means depends on first_visible at the time of the drag.
    const auto number = static_cast<int32_t>(rows.size());
    r.container.drag_begin.connect(
        [this, number](int32_t, int32_t, DragData*) { drag_begin_hook(number); });
    rows_box.pack_shrink(&r.container);
    rows.push_back(std::move(made));
  }
  return *rows[static_cast<size_t>(row)];
}

// Dresses one pooled row for one item. The widget may have shown another item, another mode or the
// selection before, so whatever can differ between items is set again, not just what this item
// uses.
void ItemList::fill_row(Row& row, int32_t index, int32_t row_height) {
  const Item& item = at(index);
  row.container.set_default_min_size(0, row_height);
  // Clears the highlight a formerly selected item may have left; the selected row gets its style
  // again below.
  row.box.set_style(StyleBox());
  const bool has_description = list_mode == MODE_BIG || list_mode == MODE_COLUMNS;
  // Optional parts are made once and then kept. When the mode changes they are only hidden, so
  // switching back does not rebuild them.
  if (has_description && !row.description) {
    row.description = std::make_unique<Label>();
    row.text_box.pack_expand(row.description.get());
  }
  if (list_mode == MODE_COLUMNS && !row.columns_box) {
    row.columns_box = std::make_unique<HBox>();
    for (int32_t c = 0; c < 3; ++c) {
      row.columns[c] = std::make_unique<Label>();
      row.columns[c]->set_justify(Label::JUSTIFY_RIGHT);
      row.columns[c]->set_default_min_size(kColumnWidths[c], 0);
      row.columns_box->pack_shrink(row.columns[c].get());
    }
    for (auto& icon : row.column_icons) {
      icon = std::make_unique<PixMap>();
      icon->set_resource(kColumnIconResource);
      icon->set_default_min_size(kColumnIconSize, kColumnIconSize);
      row.columns_box->pack_shrink(icon.get());
    }
    row.box.pack_shrink(row.columns_box.get());
  }
  if (row.description) row.description->show(has_description);
  if (row.columns_box) row.columns_box->show(list_mode == MODE_COLUMNS);
  if (item.separator) {
    // Separators show nothing and take no drags.
    row.icon.set_ID(0);
    row.icon.set_over_text(std::string());
    row.title.set_text(std::string());
    if (row.description) row.description->set_text(std::string());
    for (auto& column : row.columns) {
      if (column) column->set_text(std::string());
    }
    row.container.clear_container_data();
    row.container.set_allow_drag(false);
    row.container.set_allow_drop(false);
    row.container.clear_tooltip();
    return;
  }
  row.icon.set_ID(item.image_id);
  row.icon.set_default_min_size(row_height, row_height);
  row.icon.set_over_color(item.icon_over_color);
  row.icon.set_over_text(item.over_text);
  // With selection switched off, the index is still remembered but not highlighted.
  const bool is_selected = index == selected && allow_selection;
  RGBA_Color title_color = item.has_text_color ? item.text_color : text_color;
  if (is_selected) {
    // The item's own selected colour comes first, then the list's. An item with only its own
    // text_color therefore still changes to the list's colour when selected.
    title_color = item.has_selected_text_color ? item.selected_text_color : selected_text_color;
    int32_t disabled = 0;
    read_int(item.data, "disabled", disabled);
    row.box.set_style(disabled != 0 ? disabled_style : selected_style);
  }
  const RGBA_Color& own_description = is_selected ? selected_description_color : description_color;
  // Alpha 0 stands for "not set": the description then follows the title's colour, including its
  // change on selection.
  const RGBA_Color description_shade = own_description.alpha != 0 ? own_description : title_color;
  const FontRef font = list_font();
  auto dress = [&](Label& label, const std::string& text, const RGBA_Color& color) {
    label.set_show_dots(true);
    label.set_font(font);
    label.set_use_richtext(rich_text);
    label.set_vseparation(row_padding);
    label.set_color(color);
    label.set_text(text);
  };
  dress(row.title, item.title, title_color);
  if (row.description) dress(*row.description, item.description, description_shade);
  if (row.columns_box) {
    const std::string* texts[3] = {&item.column1, &item.column2, &item.column3};
    for (int32_t c = 0; c < 3; ++c) dress(*row.columns[c], *texts[c], title_color);
  }
  row.container.set_container_data(item.data);
  // Dragging needs both the item's flag and the list's switch. Dropping depends on the item alone.
  row.container.set_allow_drag(item.enabled && drag_enabled);
  row.container.set_allow_drop(item.allow_drop);
  row.container.get_tooltip_data() = deep_copy(item.tooltip_data);
  if (row.container.get_tooltip_widget() != get_tooltip_widget()) {
    row.container.set_tooltip_widget(get_tooltip_widget());
  }
}

// With 10 items, 4 fitting and first_visible 6, slots 0 to 3 show items 6 to 9. With only 3 items
// the loop stops at slot 3, and that slot, if built earlier, is hidden below.
void ItemList::refresh_rows() {
  const int32_t fit = get_rows_that_fit();
  const int32_t row_height = get_row_height();
  int32_t shown = 0;
  for (int32_t r = 0; r < fit; ++r) {
    const int64_t index = int64_t{first_visible} + r;
    if (index < 0 || index >= get_item_qtty()) break;
    Row& row = row_widget(r);
    row.container.show();
    fill_row(row, static_cast<int32_t>(index), row_height);
    ++shown;
  }
  // Slots left over from a taller view or a longer list stay in the pool but must be hidden,
  // because item_at_row takes a visible container as a row on show.
  for (size_t r = static_cast<size_t>(shown); r < rows.size(); ++r) rows[r]->container.hide();
}

void ItemList::draw() {
  // The order matters: the scroll range settles first_visible, which refresh_rows then reads.
  refresh_scroll_range();
  refresh_rows();
}

// ---- Selection and signals.

void ItemList::select_item(int32_t index) {
  if (!valid(index)) return;
  Range* range = scroll_bar.get_range();
  // At least 1, so that without a draw area the sum below gives the index itself and not the one
  // after it.
  const int32_t fit = std::max(get_rows_that_fit(), 1);
  // Scrolls no further than needed. With 4 rows fitting from item 2, selecting 1 puts it on top,
  // while selecting 9 sets the value to 6 and shows it in the last row. No signal is emitted for
  // the item.
  if (index < first_visible) {
    range->set_val(index);
  } else if (int64_t{index} >= int64_t{first_visible} + fit) {
    range->set_val(index - fit + 1);
  }
  selected = index;
  refresh_rows();
  queue_redraw();
}

void ItemList::select_none() {
  selected = -1;
  queue_redraw();
}

void ItemList::set_allow_selection(bool on) {
  // The selected index is kept, so switching selection on again brings the highlight back.
  allow_selection = on;
  queue_redraw();
}

// The gate for the item signals. A disabled item still passes, since the enabled flag is not
// looked at here.
bool ItemList::signals_for(int32_t index) const {
  return valid(index) && at(index).visible && !at(index).separator;
}

void ItemList::item_selected_signal(int32_t row) {
  // Takes a row on show, not an item index. The sum is made in 64 bits and checked before it is
  // narrowed, so a huge row cannot wrap round to a valid index.
  const int64_t index = int64_t{first_visible} + row;
  if (index > INT32_MAX || !signals_for(static_cast<int32_t>(index))) return;
  item_selected.emit(static_cast<int32_t>(index));
}

void ItemList::item_executed_signal(int32_t row) {
  const int64_t index = int64_t{first_visible} + row;
  if (index > INT32_MAX || !signals_for(static_cast<int32_t>(index))) return;
  item_executed.emit(static_cast<int32_t>(index));
}

void ItemList::item_properties_signal(int32_t row) {
  const int64_t index = int64_t{first_visible} + row;
  if (index > INT32_MAX || !signals_for(static_cast<int32_t>(index))) return;
  item_properties.emit(static_cast<int32_t>(index));
}

void ItemList::select_row_hook(int32_t row, int32_t) {
  selected = first_visible + row;
  refresh_rows();
  queue_redraw();
}

// ---- Input.

int32_t ItemList::item_at_row(int32_t row) const {
  if (row < 0) return -1;
  const int64_t index = int64_t{first_visible} + row;
  // Only rows on show count.
  if (static_cast<size_t>(row) >= rows.size() ||
      !rows[static_cast<size_t>(row)]->container.is_visible()) {
    return -1;
  }
  return index < get_item_qtty() ? static_cast<int32_t>(index) : -1;
}

// Returns true for events it uses up: the wheel, double clicks and button 3 clicks on a row. Wheel
// steps change only the range; the view follows through scrolled().
bool ItemList::rows_input(Event* event) {
  if (event == nullptr) return false;
  if (event->type == MOUSE_WHEEL) {
    Range* range = scroll_bar.get_range();
    if (event->mouse_wheel.up) range->set_val(range->get_val() - kScrollBarStepSize);
    if (event->mouse_wheel.down) range->set_val(range->get_val() + kScrollBarStepSize);
    return true;
  }
  if (event->type != MOUSE_BUTTON) return false;
  const Event::Mouse_Button& b = event->mouse_button;
  const int64_t pitch = int64_t{get_row_height()} + row_separation;
  const int64_t offset = int64_t{b.y} - borders.top - borders.bottom;
  if (pitch <= 0 || offset < 0) return false;
  // With rows of 18 and a separation of 2 the pitch is 20: offset 45 falls in row 2, and offset
  // 39, within the gap, still counts for row 1.
  const int64_t row64 = offset / pitch;
  if (row64 > INT32_MAX) return false;
  const auto row = static_cast<int32_t>(row64);
  const int32_t index = item_at_row(row);
  if (index < 0) return false;
  // Button 3 is left out here, so its double click reaches the next branch and is treated like its
  // single click.
  if (b.doubleclick && b.button_index != 3) {
    if (signals_for(index)) {
      execute_row_hook(row);
      item_executed.emit(selected);
    }
    return true;
  }
  if ((b.click || b.doubleclick) && b.button_index == 3) {
    if (signals_for(index)) {
      properties_row_hook(index);
      item_properties.emit(index);
    }
    return true;
  }
  if (b.button_index == 1 && b.pressed && allow_selection && signals_for(index)) {
    // The second argument is the position inside the row: offset 45 at pitch 20 gives 45 - 40 = 5.
    // The hook runs before the signal because it sets the selected index the signal carries.
    select_row_hook(row, static_cast<int32_t>(offset - row64 * pitch));
    item_selected.emit(selected);
  }
  // The press travels on to the parents.
  return false;
}

// ---- Appearance.

void ItemList::change_list_mode(int32_t mode) {
  list_mode = mode;
  changed();
}

// The parameters come as left, right, top, bottom, while Border is built from left, top, right,
// bottom.
void ItemList::set_borders(int32_t left, int32_t right, int32_t top, int32_t bottom) {
  // Only the row arithmetic: the border box keeps what construction gave it.
  borders = Border(left, top, right, bottom);
  changed();
}

void ItemList::set_text_color(const RGBA_Color& c) {
  text_color = c;
  queue_redraw();
}

void ItemList::set_selected_text_color(const RGBA_Color& c) {
  selected_text_color = c;
  queue_redraw();
}

void ItemList::set_description_color(const RGBA_Color& c) {
  description_color = c;
  queue_redraw();
}

void ItemList::set_selected_description_color(const RGBA_Color& c) {
  selected_description_color = c;
  queue_redraw();
}

void ItemList::gradient_style(StyleBox& style, const RGBA_Color& c1, const RGBA_Color& c2,
                              bool horizontal) {
  // Starts from a fresh style so that nothing of an earlier flat or gradient setting remains. The
  // corners become c1, c2, c1, c2 when horizontal and c1, c1, c2, c2 when vertical.
  style = StyleBox();
  style.set_mode(StyleBox::FLAT_GRADIENT);
  const RGBA_Color corners[4] = {c1, horizontal ? c2 : c1, horizontal ? c1 : c2, c2};
  for (int32_t i = 0; i < 4; ++i) style.set_gradient_color(i, corners[i]);
}

void ItemList::set_selected_back_color(const RGBA_Color& c) {
  selected_style = StyleBox();
  selected_style.set_mode(StyleBox::FLAT);
  selected_style.set_flat_center_color(c);
  queue_redraw();
}

void ItemList::set_selected_back_color(const RGBA_Color& c1, const RGBA_Color& c2,
                                       const std::string& direction) {
  // Just the first letter counts: h or H means horizontal, and other text, or none, means
  // vertical.
  gradient_style(selected_style, c1, c2,
                 !direction.empty() && (direction[0] == 'h' || direction[0] == 'H'));
  queue_redraw();
}

void ItemList::set_disabled_back_color(const RGBA_Color& c) {
  disabled_style = StyleBox();
  disabled_style.set_mode(StyleBox::FLAT);
  disabled_style.set_flat_center_color(c);
  queue_redraw();
}

void ItemList::set_disabled_back_color(const RGBA_Color& c1, const RGBA_Color& c2,
                                       const std::string& direction) {
  gradient_style(disabled_style, c1, c2,
                 !direction.empty() && (direction[0] == 'h' || direction[0] == 'H'));
  queue_redraw();
}

void ItemList::set_font(int32_t id) {
  font_id = id;
  changed();
}

void ItemList::set_use_richtext(bool on) {
  rich_text = on;
  queue_redraw();
}

void ItemList::change_vertical_separation(int32_t separation) {
  row_separation = separation;
  // The box lays the rows out with this value while the row arithmetic uses row_separation; if
  // they differed, clicks would land on the wrong row.
  rows_box.set_separation(separation);
  changed();
}

void ItemList::set_empty_list_notice(const std::string& text) {
  // Ignored once there are items. A notice already on show only gets the new text, so it is not
  // packed twice.
  if (!items.empty()) return;
  notice.set_text(text);
  if (!is_notice_shown()) rows_box.pack_expand(&notice);
  queue_redraw();
}

void ItemList::set_allowed_drag(bool on) {
  drag_enabled = on;
  queue_redraw();
}

// ---- Attributes and skins.

bool ItemList::configure_back(StyleBox& style, const std::string& value) {
  RGBA_Color c1(0, 0, 0, 255);
  RGBA_Color c2(0, 0, 0, 255);
  const std::string direction = AttributeText::read_colors(value, c1, c2);
  // An empty direction means a plain colour, and c1 is used alone. Otherwise both colours form a
  // gradient; a colour the text does not supply starts as opaque black.
  if (direction.empty()) {
    style = StyleBox();
    style.set_mode(StyleBox::FLAT);
    style.set_flat_center_color(c1);
  } else {
    gradient_style(style, c1, c2, direction[0] == 'h' || direction[0] == 'H');
  }
  queue_redraw();
  return true;
}

bool ItemList::configure(const std::string& name, const std::string& value) {
  // An unknown mode is reported as not handled and leaves the list as it is. The columns mode has
  // no name here and is set through change_list_mode.
  if (name == "mode") {
    if (value == "big") {
      change_list_mode(MODE_BIG);
    } else if (value == "small") {
      change_list_mode(MODE_SMALL);
    } else if (value == "medium") {
      change_list_mode(MODE_MEDIUM);
    } else {
      return false;
    }
    return true;
  }
  if (name == "richtext") {
    set_use_richtext(value == "true");
    return true;
  }
  if (name == "selected-back-color") return configure_back(selected_style, value);
  if (name == "disabled-back-color") return configure_back(disabled_style, value);
  if (name == "drag_enable") {
    set_allowed_drag(value == "true");
    return true;
  }
  return Widget::configure(name, value);
}

void ItemList::set_skin_internal(Skin* item) {
  if (item == nullptr) return;
  if (item->is_var("scrollbar")) {
    // The scroll bar's skin comes in two forms: an item that can be had by pointer is used
    // directly, and a nested record is first turned into a local Skin.
    if (Skin* held = Skin::get_item_ptr(*item, "scrollbar")) {
      scroll_bar.set_skin_internal(held);
    } else if (item->get_var_type("scrollbar") == DynamicDataStruct::T_DDS) {
      Skin sub = Skin::get_item(*item, "scrollbar");
      scroll_bar.set_skin_internal(&sub);
    }
  }
  // The first font found is kept; a later skin does not replace it while config_font is set.
  if (item->is_var("font") && !config_font) {
    config_font = std::make_unique<ConfigItem>(ConfigItem::FONT);
    config_font->name = "config_font";
    config_font->font = Skin::get_font(*item, "font");
  }
  Widget::set_skin_internal(item);
  // A new font changes the row height, and with it how many rows fit, so the scroll range is
  // worked out again.
  changed();
}
