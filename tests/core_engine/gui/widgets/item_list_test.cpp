// Item lists on a Screen, driven by SDL events through the platform
// importer, with DejaVu Sans as the default font.
#include <SDL.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/input/platform_cursor_manager.h"
#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/resources/gui_resource_manager.h"
#include "core_engine/gui/widgets/drag_container.h"
#include "core_engine/gui/widgets/drag_data.h"
#include "core_engine/gui/widgets/item_list.h"
#include "core_engine/gui/widgets/label.h"
#include "core_engine/gui/widgets/pix_map.h"
#include "core_engine/gui/widgets/range.h"
#include "core_engine/gui/widgets/skin.h"
#include "tests/core_engine/gui/input/platform_input_fixture.h"
#include "tests/core_engine/gui/widgets/dejavu_font.h"
#include "tests/support/test_paths.h"

namespace {

// Hands out numbered textures and counts the references still held.
class CountingResources : public GUIResourceManager {
 public:
  // Each call takes one more reference under the handle 1000 + id, so id 1 gives 1001 and a second
  // call for it would raise the count to 2.
  uint32_t get_texture(int32_t id, int32_t) override {
    const auto handle = static_cast<uint32_t>(1000 + id);
    ++held[handle];
    return handle;
  }
  uint32_t get_image(const char*, int32_t) override { return 0; }
  // The count is lowered before the id is zeroed, because the id is the key; in the other order
  // the entry for handle 0 would be changed instead.
  void release_texture(uint32_t& id) override {
    --held[id];
    id = 0;
  }
  void request_image(int32_t) override {}
  void release_image(int32_t) override {}
  bool is_image_loaded(int32_t) override { return false; }
  CountedPtr<Image> get_image_texture(int32_t) override { return {}; }
  // References still held per handle. Reading a handle that was never taken creates an entry of 0,
  // so it looks the same as one that was fully released.
  std::map<uint32_t, int32_t> held;
};

// Window position and width of the list. The mouse tests aim at kX + 60, which lies well inside
// this width.
constexpr int32_t kX = 100;
constexpr int32_t kY = 50;
constexpr int32_t kW = 300;

class ItemListTest : public PlatformInputTest {
 protected:
  void SetUp() override {
    PlatformInputTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function but not from this one, so the
    // failure has to be checked before the screen is used.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(FontManager::create());
    if (!install_default_font(ORV_DEJAVU_SANS_PATH)) {
      GTEST_SKIP() << "DejaVuSans.ttf not found: tools/install-deps.sh installs fonts-dejavu-core";
    }
    ASSERT_FALSE(screen->add_child(&list));
    list.set_pos(kX, kY);
    list.change_list_mode(ItemList::MODE_SMALL);
    // Distance from the top of one row to the top of the next: the row height plus a gap of 2
    // pixels. It is measured after the switch to small mode, since the click positions below are
    // built from that mode's rows.
    pitch = list.get_row_height() + 2;
    // The click tests aim 1 or 2 pixels past a row's top edge, which needs rows taller than that.
    ASSERT_GT(pitch, 4);
    // The three signals are recorded as item indices in the order they arrive, so a test can check
    // both what was emitted and that nothing else was.
    list.item_selected.connect([this](int32_t i) { selected.push_back(i); });
    list.item_executed.connect([this](int32_t i) { executed.push_back(i); });
    list.item_properties.connect([this](int32_t i) { properties.push_back(i); });
    logger.take();
  }
  void TearDown() override {
    // TearDown also runs when SetUp skipped or failed before the list was added, hence the parent
    // check. The list is a fixture member and outlives this function, so it is detached before the
    // base fixture tears down.
    if (list.get_parent() != nullptr) list.unparent();
    FontManager::destroy();
    PlatformInputTest::TearDown();
  }
  // Room for `rows` rows with the default borders of -1.
  void room_for(int32_t rows) {
    // The last row needs no gap after it, hence the - 2. Half a pitch is added as slack, too
    // little for another row: with a pitch of 20, four rows take 78 pixels, the height becomes 88,
    // and a fifth row would need 98.
    list.set_size(kW, rows * pitch - 2 + pitch / 2);
    draw();
  }
  // Two passes, so that anything the first one leaves to be settled on the next is in place before
  // a caller checks it.
  void draw() {
    screen->draw_tree();
    screen->draw_tree();
  }
  // Walks the row widgets, not the items, so the result is what the view shows from top to bottom
  // and changes as the list scrolls.
  std::vector<std::string> shown_titles() {
    std::vector<std::string> out;
    for (int32_t r = 0; r < list.get_row_count(); ++r) {
      if (list.get_row(r)->is_visible()) out.push_back(list.get_row_title(r)->get_text());
    }
    return out;
  }
  // A window y for a y inside the row box.
  int32_t window_y(int32_t box_y) { return list.get_main_vbox()->get_global_y() + box_y; }
  // Presses and releases at one point in the row box. The clock is not moved, so two calls in a
  // row on the same row count as a double click; callers that want separate clicks advance the
  // clock between them.
  void click(Uint8 which, int32_t box_y) {
    const int32_t x = kX + 60;
    run({motion(x, window_y(box_y), 0, 0), button(true, which, x, window_y(box_y))});
    run({button(false, which, x, window_y(box_y))});
    draw();
  }

  ItemList list;
  int32_t pitch = 0;
  std::vector<int32_t> selected;
  std::vector<int32_t> executed;
  std::vector<int32_t> properties;
};

TEST_F(ItemListTest, TheScrollRangeFollowsTheItemsAndTheRoom) {
  for (int32_t i = 0; i < 10; ++i) list.add("item " + std::to_string(i));
  room_for(4);
  ASSERT_EQ(list.get_rows_that_fit(), 4);
  Range* range = list.get_vscrollbar()->get_range();
  EXPECT_EQ(range->get_max(), 10.0);
  EXPECT_EQ(range->get_page_size(), 4.0);
  EXPECT_TRUE(list.get_vscrollbar()->is_visible());
  EXPECT_EQ(shown_titles(), (std::vector<std::string>{"item 0", "item 1", "item 2", "item 3"}));
  // Scrolling goes just far enough to make the item the last row: 9 - 4 + 1 = 6, so items 6 to 9
  // are shown.
  list.select_item(9);
  draw();
  EXPECT_EQ(list.get_first_visible_index(), 6);
  EXPECT_EQ(shown_titles(), (std::vector<std::string>{"item 6", "item 7", "item 8", "item 9"}));
  EXPECT_EQ(list.get_selected_item_index(), 9);
  EXPECT_EQ(list.get_selected_item_title(), "item 9");
  // Above the view: it becomes the first row.
  list.select_item(2);
  EXPECT_EQ(list.get_first_visible_index(), 2);

  // Clearing also drops the selection, the scroll position and the row widgets, not just the
  // items.
  list.clear();
  draw();
  EXPECT_FALSE(list.get_vscrollbar()->is_visible());
  EXPECT_EQ(list.get_first_visible_index(), 0);
  EXPECT_EQ(list.get_row_count(), 0);
  EXPECT_EQ(list.get_selected_item_index(), -1);
}

TEST_F(ItemListTest, WheelingThroughAThousandItemsUsesOnlyTheRowsThatFit) {
  for (int32_t i = 0; i < 1000; ++i) list.add("item " + std::to_string(i));
  room_for(5);
  const int32_t fit = list.get_rows_that_fit();
  ASSERT_EQ(fit, 5);
  // A wheel step moves 10 items and the last valid first index is 1000 - 5 = 995, so about 100
  // steps reach the end. The remaining ones check that the position stays clamped there.
  for (int32_t i = 0; i < 200; ++i) {
    run({wheel(0, -1, kX + 60, kY + 20)});
    draw();
  }
  EXPECT_EQ(list.get_first_visible_index(), 1000 - fit);
  EXPECT_EQ(shown_titles().back(), "item 999");
  // The row widgets are reused while scrolling: five of them serve all thousand items.
  EXPECT_EQ(list.get_row_count(), fit);
  // One step back from the clamped end gives 995 - 10 = 985, so the surplus steps down were not
  // stored up.
  run({wheel(0, 1, kX + 60, kY + 20)});
  EXPECT_EQ(list.get_first_visible_index(), 1000 - fit - 10);
}

TEST_F(ItemListTest, ItemKeysSeparatorsSearchSortAndModes) {
  // Room for more rows than the four items added below, so the view stays at the top and an item's
  // index is also its row's index.
  room_for(6);
  DynamicDataStruct colored;
  colored.set_str_var("text_color", "#102030");
  colored.set_int_var("id", 42);
  const int32_t c = list.add_item(55, "colored", "desc", colored);
  // The title "---" turns an added item into a separator, which still takes up an index and a row.
  const int32_t sep = list.add("---");
  DynamicDataStruct own_icon;
  own_icon.set_int_var("drag_icon", 9);
  const int32_t plain = list.add(77, "plain", "", DynamicDataStruct());
  const int32_t kept = list.add(77, "kept", "", own_icon);
  draw();

  // Colour keys leave the data but stay in the tooltip data.
  EXPECT_EQ(list.get_row_title(c)->get_color(), RGBA_Color(0x10, 0x20, 0x30, 255));
  EXPECT_FALSE(list.get_item_dds(c)->is_var("text_color"));
  EXPECT_TRUE(list.get_item_tooltip_data(c)->is_var("text_color"));
  EXPECT_EQ(list.get_row(c)->get_tooltip_data().get_str_var("text_color"), "#102030");
  // "drag_icon" defaults to the texture.
  EXPECT_EQ(list.get_item_dds(c)->get_int_var("drag_icon"), 55);
  EXPECT_EQ(list.get_item_dds(plain)->get_int_var("drag_icon"), 77);
  EXPECT_EQ(list.get_item_dds(kept)->get_int_var("drag_icon"), 9);
  EXPECT_FALSE(list.get_item_tooltip_data(plain)->is_var("drag_icon"));
  // Default colours for the others.
  EXPECT_EQ(list.get_row_title(plain)->get_color(), RGBA_Color(255, 255, 255, 255));

  // The separator: nothing selected, executed or emitted.
  ASSERT_TRUE(list.get_item(sep)->separator);
  EXPECT_FALSE(list.get_item(sep)->enabled);
  EXPECT_EQ(list.get_row_title(sep)->get_text(), "");
  // The middle of the separator's row. The two left clicks come without a clock step, so they
  // would form a double click on an ordinary item.
  click(SDL_BUTTON_LEFT, 1 + sep * pitch + pitch / 2);
  click(SDL_BUTTON_LEFT, 1 + sep * pitch + pitch / 2);
  click(SDL_BUTTON_RIGHT, 1 + sep * pitch + pitch / 2);
  // The handlers are also called directly, so the separator has to be refused there as well and
  // not just on the mouse path.
  list.item_selected_signal(sep);
  list.item_executed_signal(sep);
  list.item_properties_signal(sep);
  EXPECT_TRUE(selected.empty());
  EXPECT_TRUE(executed.empty());
  EXPECT_TRUE(properties.empty());
  EXPECT_EQ(list.get_selected_item_index(), -1);

  EXPECT_EQ(list.find_item_by_dds_value("id", 42), c);
  EXPECT_EQ(list.find_item_by_dds_value("id", 43), -1);
  // A key that no item has does not match the value 0, so an absent variable is not taken for a
  // zero.
  EXPECT_EQ(list.find_item_by_dds_value("missing", 0), -1);

  ItemList sorted;
  for (const char* t : {"abc", "b", "Abc", "ab", ""}) sorted.add(t);
  sorted.sort();
  std::vector<std::string> order;
  for (int32_t i = 0; i < sorted.size(); ++i) order.push_back(sorted.get_item_title(i));
  // Titles are ordered by character code: the empty one first, capital A (65) before small a (97),
  // and a prefix before the longer title, so "ab" precedes "abc".
  EXPECT_EQ(order, (std::vector<std::string>{"", "Abc", "ab", "abc", "b"}));

  struct Mode {
    const char* value;
    bool accepted;
    int32_t mode;
  };
  ItemList moded;
  // All cases run on the same list, so a refused value has to leave the mode from the step before:
  // "huge" first keeps the default big mode and later keeps small.
  for (const Mode& m : {Mode{"huge", false, ItemList::MODE_BIG}, Mode{"small", true, 0},
                        Mode{"huge", false, 0}, Mode{"medium", true, 2}, Mode{"big", true, 1}}) {
    EXPECT_EQ(moded.configure("mode", m.value), m.accepted) << m.value;
    EXPECT_EQ(moded.get_list_mode(), m.mode) << m.value;
  }
  // Out of range: neutral answers, nothing changes.
  EXPECT_EQ(list.get_item_title(99), "");
  EXPECT_EQ(list.get_item_dds(-1), nullptr);
  list.set_item_title(99, "x");
  list.remove_item(-1);
  EXPECT_EQ(list.size(), 4);
}

TEST_F(ItemListTest, ConfigureAndLooks) {
  EXPECT_EQ(list.get_type(), "ItemList");
  EXPECT_EQ(list.get_class(), "itemlist");
  // Small comes from SetUp; a newly built list starts in big mode, as the next check shows.
  EXPECT_EQ(list.get_list_mode(), ItemList::MODE_SMALL);
  ItemList fresh;
  EXPECT_EQ(fresh.get_list_mode(), ItemList::MODE_BIG);
  EXPECT_EQ(fresh.get_selected_style().get_mode(), StyleBox::FLAT_GRADIENT);
  EXPECT_EQ(fresh.get_selected_style().get_gradient_colors()[0], RGBA_Color(255, 255, 0, 48));
  EXPECT_EQ(fresh.get_selected_style().get_gradient_colors()[3], RGBA_Color(255, 255, 255, 48));
  EXPECT_EQ(fresh.get_panel()->get_border_left(), 4);
  // Two colours and "h" make a gradient across the width: corners 0 and 2 take the first colour
  // and corner 1 the second. A single colour, as used for the disabled style below, switches the
  // box to flat.
  EXPECT_TRUE(fresh.configure("selected-back-color", "#ff0000,#0000ff,h"));
  const auto& corners = fresh.get_selected_style().get_gradient_colors();
  EXPECT_EQ(corners[0], RGBA_Color(255, 0, 0, 255));
  EXPECT_EQ(corners[1], RGBA_Color(0, 0, 255, 255));
  EXPECT_EQ(corners[2], RGBA_Color(255, 0, 0, 255));
  EXPECT_TRUE(fresh.configure("disabled-back-color", "#00ff00"));
  EXPECT_EQ(fresh.get_disabled_style().get_mode(), StyleBox::FLAT);
  EXPECT_EQ(fresh.get_disabled_style().get_flat_center_color(), RGBA_Color(0, 255, 0, 255));
  EXPECT_TRUE(fresh.configure("richtext", "true"));
  EXPECT_TRUE(fresh.is_rich_text());
  EXPECT_TRUE(fresh.configure("drag_enable", "true"));
  EXPECT_TRUE(fresh.is_drag_allowed());

  // The columns mode makes its parts the first time a row needs them.
  room_for(3);
  DynamicDataStruct d;
  // The keys count from 1 and the column index from 0, so "column_02" is read back as column 1.
  d.set_str_var("column_02", "12");
  list.add_item(0, "t", "d", d);
  draw();
  EXPECT_EQ(list.get_row_column(0, 1), nullptr);
  list.change_list_mode(ItemList::MODE_COLUMNS);
  draw();
  ASSERT_NE(list.get_row_column(0, 1), nullptr);
  EXPECT_EQ(list.get_row_column(0, 1)->get_text(), "12");
  // Column 2 has no key in the item's data, yet its label exists and has the default minimum
  // width.
  EXPECT_EQ(list.get_row_column(0, 2)->get_default_min_width(), 90);
  EXPECT_EQ(list.get_row_description(0)->get_text(), "d");

  // Edits replace data and tooltip data; a separator keeps its flags.
  DynamicDataStruct fresh_data;
  fresh_data.set_int_var("id", 5);
  list.update_item(0, 66, "t2", "d2", fresh_data);
  EXPECT_EQ(list.get_item_title(0), "t2");
  EXPECT_EQ(list.get_item_icon_texture(0), 66);
  EXPECT_EQ(list.find_item_by_dds_value("id", 5), 0);
  EXPECT_TRUE(list.get_item_tooltip_data(0)->is_var("id"));
  DynamicDataStruct tip;
  tip.set_str_var("hint", "h");
  // The tooltip data is replaced as a whole, not merged, so the "id" that update_item put there is
  // gone.
  list.update_item_tooltip_data(0, tip);
  EXPECT_FALSE(list.get_item_tooltip_data(0)->is_var("id"));
  list.set_item_parameters(0, false, false, "n");
  EXPECT_FALSE(list.get_item(0)->visible);
  EXPECT_EQ(list.get_item_tooltip_data(0)->get_str_var("name"), "n");
  const int32_t sep = list.add("---");
  // Asking for a visible separator has no effect, and the name is not written to its tooltip data
  // either.
  list.set_item_parameters(sep, true, true, "n");
  EXPECT_FALSE(list.get_item(sep)->visible);
  EXPECT_FALSE(list.get_item_tooltip_data(sep)->is_var("name"));

  // The skin's font becomes the list's font item, once.
  Skin skin;
  skin.set_int_var("font", 3);
  list.set_skin_internal(&skin);
  ASSERT_NE(list.get_config_font(), nullptr);
  EXPECT_EQ(list.get_config_font()->type, ConfigItem::FONT);
  EXPECT_EQ(list.get_config_font()->name, "config_font");
  EXPECT_EQ(list.get_config_font()->font.id, 3u);
  // The font item made from the first skin value stays in place, so a later skin font does not
  // override it and the rows are drawn with font 3.
  skin.set_int_var("font", 4);
  list.set_skin_internal(&skin);
  EXPECT_EQ(list.get_config_font()->font.id, 3u);
  draw();
  EXPECT_EQ(list.get_row_title(0)->get_font().id, 3u);
}

TEST_F(ItemListTest, ClicksPickRowsAfterBothBordersAndSignalTheItems) {
  for (int32_t i = 0; i < 8; ++i) list.add("item " + std::to_string(i));
  // The rows now start 3 + 5 = 8 pixels down the row box, which is the 8 in every click position
  // below.
  list.set_borders(0, 0, 3, 5);
  list.set_size(kW, 6 * pitch + 8);
  draw();
  // The clicks below reach row index 3, so at least four rows have to be there.
  ASSERT_GE(list.get_rows_that_fit(), 4);
  int32_t parent_presses = 0;
  list.input.connect([&](Event* e) {
    if (e->type == MOUSE_BUTTON && e->mouse_button.pressed) ++parent_presses;
    return false;
  });
  // One pixel below the top of row 2. With a pitch of 20 that is y = 49, where the row starts at
  // 48.
  click(SDL_BUTTON_LEFT, 8 + 2 * pitch + 1);
  EXPECT_EQ(list.get_selected_item_index(), 2);
  EXPECT_EQ(parent_presses, 1);
  // Two seconds part this press from the last one, so it is not taken as the second half of a
  // double click.
  clock->advance_milliseconds(2000);
  // One pixel above the top of row 2, in the gap between the rows. The gap counts with the row
  // above it, so item 1 is selected.
  click(SDL_BUTTON_LEFT, 8 + 2 * pitch - 1);
  EXPECT_EQ(list.get_selected_item_index(), 1);
  EXPECT_EQ(selected, (std::vector<int32_t>{2, 1}));
  // Above both borders: no row.
  clock->advance_milliseconds(2000);
  click(SDL_BUTTON_LEFT, 7);
  EXPECT_EQ(selected.size(), 2u);

  // A double click on the fourth row: its first press selects.
  clock->advance_milliseconds(2000);
  click(SDL_BUTTON_LEFT, 8 + 3 * pitch + 2);
  click(SDL_BUTTON_LEFT, 8 + 3 * pitch + 2);
  EXPECT_EQ(executed, (std::vector<int32_t>{3}));
  clock->advance_milliseconds(2000);
  // A right click reports the item's properties but leaves the selection on item 3.
  click(SDL_BUTTON_RIGHT, 8 + 0 * pitch + 2);
  EXPECT_EQ(properties, (std::vector<int32_t>{0}));
  EXPECT_EQ(list.get_selected_item_index(), 3);
}

TEST_F(ItemListTest, RowsDragTheItemDataAndTakeDropsWhereAllowed) {
  list.set_allowed_drag(true);
  DynamicDataStruct sword;
  // The id that travels with the dragged item. Row 1 is given the same id below, which is what
  // lets it accept the drop.
  sword.set_int_var("allow_id", 7);
  sword.set_str_var("name", "sword");
  list.add_item(88, "sword", "", sword);
  DynamicDataStruct target;
  target.set_int_var("allow_drop", 1);
  list.add_item(0, "slot", "", target);
  room_for(3);
  // Done after room_for has drawn, when the row widgets can be reached.
  list.get_row(1)->add_allow_id(7);
  int32_t drops_on_slot = 0;
  list.get_row(1)->drop.connect([&](int32_t, int32_t, DragData*) { ++drops_on_slot; });
  EXPECT_TRUE(list.get_row(0)->get_allow_drag());
  // Dropping has to be granted per item through "allow_drop", which the sword lacks, while
  // dragging was enabled for the whole list.
  EXPECT_FALSE(list.get_row(0)->get_allow_drop());
  EXPECT_TRUE(list.get_row(1)->get_allow_drop());

  const int32_t x = kX + 60;
  run({motion(x, window_y(pitch / 2), 0, 0),
       button(true, SDL_BUTTON_LEFT, x, window_y(pitch / 2))});
  // The press alone does not carry the data; this move of 5 and 3 pixels with the button held
  // starts the drag.
  run({motion(x + 5, window_y(pitch / 2) + 3, 5, 3)});
  DragData* data = dispatcher->get_drag_data();
  ASSERT_NE(data, nullptr);
  auto* cursors = static_cast<PlatformCursorManager*>(dispatcher->get_cursor_manager());
  ASSERT_NE(cursors->find_entry(CURSOR_DRAG_DATA), nullptr);
  // The cursor shows the item's own texture, since "drag_icon" was not set and falls back to it.
  EXPECT_EQ(cursors->find_entry(CURSOR_DRAG_DATA)->texture_id, 88);
  run({motion(x, window_y(pitch + pitch / 2), 0, pitch)});
  run({button(false, SDL_BUTTON_LEFT, x, window_y(pitch + pitch / 2))});
  EXPECT_EQ(drops_on_slot, 1);
  // The drop copies the dragged item's data into the target row's container data, so the slot's
  // row now carries the sword's name.
  EXPECT_EQ(list.get_row(1)->get_container_data().get_str_var("name"), "sword");
}

TEST_F(ItemListTest, TheNoticeAndResourceImages) {
  room_for(3);
  list.set_empty_list_notice("nothing here");
  EXPECT_TRUE(list.is_notice_shown());
  EXPECT_EQ(list.get_notice_label()->get_text(), "nothing here");
  list.add("first");
  EXPECT_FALSE(list.is_notice_shown());
  EXPECT_EQ(list.get_notice_label()->get_text(), "");
  // Only on an empty list.
  list.set_empty_list_notice("again");
  EXPECT_FALSE(list.is_notice_shown());
  // Emptying the list again does not bring the earlier notice back; its text was dropped when the
  // first item came in.
  list.clear();
  EXPECT_FALSE(list.is_notice_shown());

  CountingResources resources;
  for (int32_t i = 0; i < 3; ++i) {
    list.add("icon " + std::to_string(i));
    // The reference taken by get_texture passes to the list: the test never releases it, and the
    // counts below fall to 0 through the list alone.
    list.set_item_resource_image(i, resources.get_texture(i, 0));
  }
  draw();
  EXPECT_EQ(list.get_row_icon(1)->get_ID(), 1001);
  // Removing an item gives back that item's texture and leaves the others held.
  list.remove_item(1);
  EXPECT_EQ(resources.held[1001], 0);
  EXPECT_EQ(resources.held[1000], 1);
  // The list outlives the local resources object, so its last two references are given back here
  // while the counter still exists.
  list.clear();
  EXPECT_EQ(resources.held[1000], 0);
  EXPECT_EQ(resources.held[1002], 0);
}

}  // namespace
