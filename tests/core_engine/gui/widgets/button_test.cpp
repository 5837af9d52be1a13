// Buttons, toggle buttons, check buttons and arrows on the recording back
// end: state, groups, look, configuration and skins.
#include "core_engine/gui/widgets/button.h"

#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/resources/gui_resource_manager.h"
#include "core_engine/gui/widgets/arrow.h"
#include "core_engine/gui/widgets/check_button.h"
#include "core_engine/gui/widgets/config_item.h"
#include "core_engine/gui/widgets/pix_toggle_button.h"
#include "core_engine/gui/widgets/skin.h"
#include "core_engine/gui/widgets/toggle_button.h"
#include "core_engine/gui/widgets/toggle_button_group.h"
#include "tests/core_engine/gui/widgets/widget_fixture.h"

namespace {

// The toolkit's built-in images alone: no textures or resources behind it.
class BuiltinImagesOnly : public GUIResourceManager {
 public:
  // With every lookup here finding nothing, the textures compared in the tests can come only from
  // the built-in images.
  uint32_t get_texture(int32_t, int32_t) override { return 0; }
  uint32_t get_image(const char*, int32_t) override { return 0; }
  void release_texture(uint32_t& id) override { id = 0; }
  void request_image(int32_t) override {}
  void release_image(int32_t) override {}
  bool is_image_loaded(int32_t) override { return false; }
  CountedPtr<Image> get_image_texture(int32_t) override { return {}; }
};

// A group that reports its own deletion.
class WatchedGroup : public ToggleButtonGroup {
 public:
  // Keeps a reference, so the flag has to outlive the group.
  explicit WatchedGroup(bool& gone_flag) : gone(gone_flag) {}
  ~WatchedGroup() override { gone = true; }
  bool& gone;
};

struct Shape {
  std::string kind;
  std::vector<int32_t> v;
  // Lets whole lists of shapes be compared with EXPECT_EQ.
  bool operator==(const Shape&) const = default;
};

// A GUI-mesh area that keeps the primitives drawn into it.
class ShapeArea : public Drawable_GUIMesh {
 public:
  void draw_triangle(const RGBA_Color& c, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     int32_t x3, int32_t y3) override {
    // The drawing calls are noted first and then passed to the base class, so the mesh is still
    // built as usual.
    shapes.push_back({"tri", {x1, y1, x2, y2, x3, y3}});
    Drawable_GUIMesh::draw_triangle(c, x1, y1, x2, y2, x3, y3);
  }
  void fill_rect(const RGBA_Color& c, int32_t x, int32_t y, int32_t w, int32_t h) override {
    shapes.push_back({"fill", {x, y, w, h}});
    // Colours are kept apart from the shapes, so the shape tables need not name any.
    fills.push_back(c);
    Drawable_GUIMesh::fill_rect(c, x, y, w, h);
  }
  void draw_rect(const RGBA_Color& c, int32_t x, int32_t y, int32_t w, int32_t h) override {
    shapes.push_back({"rect", {x, y, w, h}});
    rects.push_back(c);
    Drawable_GUIMesh::draw_rect(c, x, y, w, h);
  }
  void draw_line(const RGBA_Color& c, int32_t x1, int32_t y1, int32_t x2, int32_t y2) override {
    shapes.push_back({"line", {x1, y1, x2, y2}});
    Drawable_GUIMesh::draw_line(c, x1, y1, x2, y2);
  }
  std::vector<Shape> shapes;
  std::vector<RGBA_Color> fills;
  std::vector<RGBA_Color> rects;
};

class ButtonTest : public WidgetTest {
 protected:
  // Counts the emissions of a signal without arguments.
  static std::shared_ptr<int> counter(sigc::signal<void()>& signal) {
    // The slot holds a shared pointer to the count, so neither the test nor the signal can be left
    // with a dangling one, whichever goes first.
    auto count = std::make_shared<int>(0);
    signal.connect([count] { ++*count; });
    return count;
  }
};

TEST_F(ButtonTest, NewButtonFrameAndDefaults) {
  Button button;
  EXPECT_EQ(button.get_type(), "Button");
  EXPECT_EQ(button.get_class(), "button");
  EXPECT_TRUE(button.can_focus());
  EXPECT_EQ(button.get_content(), &button.get_label());
  EXPECT_EQ(button.get_text(), "");
  EXPECT_EQ(button.get_label().get_justify(), Label::JUSTIFY_CENTER);
  EXPECT_EQ(button.get_style_normal().get_mode(), StyleBox::GRADIENTS);
  EXPECT_EQ(button.get_style_normal().get_flat_center_color(), RGBA_Color(200, 200, 200, 255));
  EXPECT_EQ(button.get_style_over().get_flat_center_color(), RGBA_Color(230, 230, 230, 255));
  EXPECT_EQ(button.get_style_pressed().get_flat_center_color(), RGBA_Color(180, 180, 180, 255));
  // The disabled style is empty, and drawing falls back to the normal face in that state.
  EXPECT_EQ(button.get_style_disabled().get_mode(), StyleBox::NONE);
  EXPECT_EQ(button.get_label_color_disabled(), RGBA_Color(127, 127, 127, 255));
  const Border released = button.get_borders();
  // The border width is 0 at first. The extra 1 on the right and bottom is the press offset of a
  // released button.
  EXPECT_EQ(released, Border(0, 0, 1, 1));
}

TEST_F(ButtonTest, BevelFollowsTheLookAndTheMinimumCountsIt) {
  Button button;
  ASSERT_FALSE(screen->add_child(&button));
  Skin skin;
  skin.set_int_var("border_width", 3);
  button.set_skin_internal(&skin);
  // The width of 3 applies to all sides, and the press offset adds 1 to right and bottom, so the
  // label sits at 3.
  EXPECT_EQ(button.get_borders(), Border(3, 3, 4, 4));
  EXPECT_EQ(button.get_label().get_pos_x(), 3);
  button.set_text("x");
  const int32_t inner_w = button.get_label().get_min_width();
  const int32_t inner_h = button.get_label().get_min_height();
  // The minimum is the label's plus both borders, 3 + 4 = 7. Pressing moves the extra pixel but
  // keeps this sum, so the button does not change size.
  EXPECT_EQ(button.get_min_width(), inner_w + 2 * 3 + 1);
  EXPECT_EQ(button.get_min_height(), inner_h + 2 * 3 + 1);
  // Held by the space key: sunk.
  Event press;
  press.type = KEY;
  press.key.code = 32;
  press.key.pressed = true;
  EXPECT_TRUE(button.handle_event(&press));
  // Pressed, the offset goes to left and top instead, which shifts the content one pixel down and
  // right.
  EXPECT_EQ(button.get_borders(), Border(4, 4, 3, 3));
  Event release = press;
  release.key.pressed = false;
  // Connected after the press, so the single count below belongs to the release.
  const auto pushes = counter(button.push);
  EXPECT_TRUE(button.handle_event(&release));
  EXPECT_EQ(button.get_borders(), Border(3, 3, 4, 4));
  EXPECT_EQ(*pushes, 1);
}

TEST_F(ButtonTest, RemovingAChildThatIsNotTheContentLogs) {
  Button button;
  Widget extra;
  // Slipped in past the button's own add_child.
  ASSERT_FALSE(button.BorderBox::add_child(&extra));
  // Empties the log, so the comparison below sees the removal alone.
  logger.take();
  extra.unparent();
  EXPECT_EQ(lines(), std::vector<std::string>{"Button|2|Removing a child that is not subwidget\n"});
  // The label is the content, so its removal is expected and logs nothing. Without content the
  // minimum width is 0.
  button.get_label().unparent();
  EXPECT_EQ(button.get_content(), nullptr);
  EXPECT_TRUE(lines().empty());
  EXPECT_EQ(button.get_min_width(), 0);
}

TEST_F(ButtonTest, AddChildReplacesTheContent) {
  Button button;
  Widget first;
  Widget second;
  // A button holds one content widget at a time, so adding a child first takes out the current
  // one, to begin with its own label.
  ASSERT_FALSE(button.add_child(&first));
  EXPECT_EQ(button.get_content(), &first);
  EXPECT_EQ(button.get_label().get_parent(), nullptr);
  ASSERT_FALSE(button.add_child(&second));
  EXPECT_EQ(button.get_content(), &second);
  EXPECT_EQ(first.get_parent(), nullptr);
  EXPECT_EQ(button.get_child_count(), 1);
}

TEST_F(ButtonTest, BoundButtonsPushTogetherAndForgetTheDestroyedOrReplacedPartner) {
  Button a;
  auto b = std::make_unique<Button>();
  const auto a_pushes = counter(a.push);
  const auto b_pushes = counter(b->push);
  a.bind_with(b.get());
  // Binding works both ways: a push on either button emits once on each, without bouncing back to
  // the first.
  a.push_signal();
  EXPECT_EQ(*a_pushes, 1);
  EXPECT_EQ(*b_pushes, 1);
  b->push_signal();
  EXPECT_EQ(*a_pushes, 2);
  EXPECT_EQ(*b_pushes, 2);
  // Destroying a bound button clears the pointer in its partner, so the next push on a touches
  // nothing that is gone.
  b.reset();
  EXPECT_EQ(a.get_bound_button(), nullptr);
  a.push_signal();
  EXPECT_EQ(*a_pushes, 3);

  Button c;
  Button d;
  const auto c_pushes = counter(c.push);
  a.bind_with(&c);
  // A button has one partner. Binding c to d undoes its tie with a, whose later push no longer
  // reaches c.
  d.bind_with(&c);
  EXPECT_EQ(a.get_bound_button(), nullptr);
  a.push_signal();
  EXPECT_EQ(*c_pushes, 0);
  d.push_signal();
  EXPECT_EQ(*c_pushes, 1);
}

TEST_F(ButtonTest, ToggleGroupOfThreePushesOneAndReleasesTheOther) {
  ToggleButton first;
  // Passing the first button's group makes the buttons share it; without one, a toggle button gets
  // a group of its own.
  ToggleButton second(first.get_group());
  ToggleButton third(first.get_group());
  EXPECT_EQ(first.get_type(), "ToggleButton");
  EXPECT_EQ(first.get_group()->get_widget_count(), 3);
  // Each member holds one reference.
  EXPECT_EQ(first.get_group()->ref_count, 3);
  std::vector<std::string> log;
  for (auto [button, name] : {std::pair{&first, "1"}, {&second, "2"}, {&third, "3"}}) {
    button->toggled.connect([&log, n = std::string(name)] { log.push_back(n); });
  }
  // Nothing is selected yet, so a single button changes and emits.
  second.push_signal();
  EXPECT_EQ(log, std::vector<std::string>{"2"});
  third.push_signal();
  // The button being released emits before the one being pushed, hence "2" and then "3".
  EXPECT_EQ(log, (std::vector<std::string>{"2", "2", "3"}));
  EXPECT_FALSE(second.is_pushed());
  EXPECT_TRUE(third.is_pushed());
  EXPECT_TRUE(third.is_pressed_look());
  // In a group of several, pushing the selected button again neither releases it nor emits.
  third.push_signal();
  EXPECT_EQ(log.size(), 3u);
  EXPECT_EQ(first.get_group()->get_selected_widget(), &third);
}

TEST_F(ButtonTest, LoneToggleAlternatesAndQuietSettersEmitNothing) {
  ToggleButton button;
  const auto toggles = counter(button.toggled);
  // A button alone in its group can be released by a second push, unlike one that shares its
  // group.
  button.push_signal();
  EXPECT_TRUE(button.is_pushed());
  button.push_signal();
  EXPECT_FALSE(button.is_pushed());
  EXPECT_EQ(*toggles, 2);
  // The button is already released, so nothing changes and nothing is emitted.
  button.set_toggle(false);
  EXPECT_EQ(*toggles, 2);
  // Changes state and look without a signal, while set_toggle() further down emits because it
  // changes the state.
  button.set_toggle_visual(true);
  EXPECT_EQ(*toggles, 2);
  EXPECT_TRUE(button.is_pushed());
  EXPECT_EQ(button.get_borders(), Border(1, 1, 0, 0));
  button.set_toggle(false);
  EXPECT_EQ(*toggles, 3);
  EXPECT_EQ(button.get_borders(), Border(0, 0, 1, 1));
}

TEST_F(ButtonTest, GroupGoesWithItsLastMember) {
  bool gone = false;
  // The group starts with a reference for its creator, so two members bring the count to three.
  auto* group = new WatchedGroup(gone);
  {
    ToggleButton a(group);
    ToggleButton b(group);
    // The creator's reference dropped: the members hold it now.
    --group->ref_count;
    // Null gives the button a fresh group of its own, which b joins below. The old group still has
    // b and lives on.
    a.set_new_group(nullptr);
    EXPECT_FALSE(gone);
    EXPECT_EQ(group->get_widget_count(), 1);
    // b was the last member, so the old group is deleted as b leaves it.
    b.set_new_group(a.get_group());
    EXPECT_TRUE(gone);
    EXPECT_EQ(a.get_group()->get_widget_count(), 2);
  }
  bool second_gone = false;
  {
    ToggleButton lone(new WatchedGroup(second_gone));
    // With the creator's reference gone, the button's destructor drops the last one at the end of
    // this block.
    --lone.get_group()->ref_count;
  }
  EXPECT_TRUE(second_gone);
}

TEST_F(ButtonTest, CheckButtonFaceAndParts) {
  // Declared before the check buttons, which take their two built-in pictures from it without
  // being handed it.
  BuiltinImagesOnly images;
  for (bool mirror : {false, true}) {
    SCOPED_TRACE(mirror);
    CheckButton check(mirror);
    EXPECT_EQ(check.get_type(), "CheckButton");
    EXPECT_EQ(check.get_class(), "checkbutton");
    // No press offset and no frame style: a check button shows its state by the picture in its box
    // alone.
    EXPECT_EQ(check.get_press_offset(), 0);
    EXPECT_EQ(check.get_style_normal().get_mode(), StyleBox::NONE);
    EXPECT_EQ(check.get_checked_style().get_mode(), StyleBox::TEXTURE);
    EXPECT_EQ(static_cast<uint32_t>(check.get_checked_style().get_texture_ID()),
              images.get_builtin_image(0));
    EXPECT_EQ(static_cast<uint32_t>(check.get_unchecked_style().get_texture_ID()),
              images.get_builtin_image(1));
    EXPECT_NE(images.get_builtin_image(0), images.get_builtin_image(1));
    EXPECT_EQ(check.get_content(), &check.get_box());
    EXPECT_EQ(check.get_check_box().get_default_min_width(), 16);
    const auto& records = check.get_box().get_records();
    ASSERT_EQ(records.size(), 2u);
    Widget* box = &check.get_check_box();
    Widget* label = &check.get_label();
    // The record order is the order from left to right: the label comes first, and mirroring puts
    // the box first.
    EXPECT_EQ(records[0].child, mirror ? box : label);
    EXPECT_EQ(records[1].child, mirror ? label : box);
    EXPECT_EQ(check.get_check_box().get_style(), check.get_unchecked_style());
    check.toggle();
    EXPECT_EQ(check.get_check_box().get_style(), check.get_checked_style());
    // The quiet setter must change the picture too, not just the state.
    check.set_toggle_visual(false);
    EXPECT_EQ(check.get_check_box().get_style(), check.get_unchecked_style());
    // Mirroring an existing button repacks the two parts.
    check.set_mirror(!mirror);
    EXPECT_EQ(check.get_box().get_records()[0].child, mirror ? label : box);
  }
}

TEST_F(ButtonTest, CheckButtonConfigItems) {
  BuiltinImagesOnly images;
  CheckButton check;
  ConfigItem normal;
  normal.name = "style_normal";
  normal.style.set_mode(StyleBox::FLAT);
  // In a check button style_normal and style_pressed set the unchecked and checked faces of the
  // small box, not the frame. The current face changes at once.
  check.set_config_item(&normal);
  EXPECT_EQ(check.get_check_box().get_style(), normal.style);
  ConfigItem pressed;
  pressed.name = "style_pressed";
  pressed.style.set_mode(StyleBox::LINES);
  check.set_config_item(&pressed);
  // The checked face is stored but stays out of sight until the button is toggled.
  EXPECT_EQ(check.get_check_box().get_style(), normal.style);
  check.toggle();
  EXPECT_EQ(check.get_check_box().get_style(), pressed.style);
  ConfigItem colour(ConfigItem::COLOR);
  colour.name = "label_color_over";
  colour.color = RGBA_Color(1, 2, 3, 4);
  // Label colours work as in a plain button.
  check.set_config_item(&colour);
  EXPECT_EQ(check.get_label_color_over(), colour.color);
}

// Images in XPM form: two by two pixels, one colour, one character per pixel, then the colour's
// definition and the two rows.
const char* const kRed[] = {"2 2 1 1", "r c #FF0000", "rr", "rr"};
const char* const kBlue[] = {"2 2 1 1", "b c #0000FF", "bb", "bb"};

TEST_F(ButtonTest, PixToggleButtonShowsTheImageOfItsState) {
  // The released image comes first, the pushed one second. Both stay children of the button, and
  // the state decides which is visible.
  PixToggleButton button(kRed, kBlue);
  EXPECT_EQ(button.get_type(), "PixToggleButton");
  EXPECT_TRUE(button.get_released_image().is_visible());
  EXPECT_FALSE(button.get_pushed_image().is_visible());
  button.push_signal();
  EXPECT_FALSE(button.get_released_image().is_visible());
  EXPECT_TRUE(button.get_pushed_image().is_visible());
  button.set_toggle_visual(false);
  EXPECT_TRUE(button.get_released_image().is_visible());
}

TEST_F(ButtonTest, ArrowShapesOnTwentyBySixteen) {
  struct Case {
    int32_t type;
    std::vector<Shape> want;
  };
  // The area is 20 by 16. Types 0 to 3 point up, down, left and right, with their corners 2 in
  // from the edges: x from 2 to 18, y from 2 to 14. Types 4 to 7 fill one corner of the area each.
  // Type 9 is a cross drawn three times, shifted by one pixel to make it thick, and type 10 is
  // three lines around the middle height of 8. Type 11 draws nothing.
  const std::vector<Case> cases = {
      {0, {{"tri", {10, 2, 2, 14, 18, 14}}}},
      {1, {{"tri", {2, 2, 18, 2, 10, 14}}}},
      {2, {{"tri", {18, 2, 18, 14, 2, 8}}}},
      {3, {{"tri", {2, 2, 2, 14, 18, 8}}}},
      {4, {{"tri", {0, 0, 18, 0, 0, 14}}}},
      {5, {{"tri", {2, 0, 20, 0, 20, 14}}}},
      {6, {{"tri", {0, 16, 0, 2, 18, 16}}}},
      {7, {{"tri", {20, 16, 2, 16, 20, 2}}}},
      {8, {{"fill", {2, 2, 18, 14}}}},
      {9,
       {{"line", {1, 2, 17, 14}},
        {"line", {1, 14, 17, 2}},
        {"line", {2, 2, 18, 14}},
        {"line", {2, 14, 18, 2}},
        {"line", {3, 2, 19, 14}},
        {"line", {3, 14, 19, 2}}}},
      {10, {{"line", {2, 7, 18, 7}}, {"line", {2, 8, 18, 8}}, {"line", {2, 9, 18, 9}}}},
      {11, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Arrow arrow;
    EXPECT_EQ(arrow.get_type(), "Arrow");
    EXPECT_EQ(arrow.get_default_min_width(), 10);
    // The plain pointer stays usable for reading the shapes after the arrow has been given the
    // area.
    auto* area = new ShapeArea();
    arrow.set_draw_area(area);
    arrow.set_size(20, 16);
    arrow.set_type(c.type);
    arrow.draw_tree();
    EXPECT_EQ(area->shapes, c.want);
  }
}

TEST_F(ButtonTest, ConfigListsTheStylesAndTheLabelColour) {
  Button button;
  const Config config = button.get_config();
  EXPECT_EQ(config.type, "Button");
  // The list names four items, though set_config_item() understands more, as the next test shows.
  ASSERT_EQ(config.list.size(), 4u);
  const std::vector<std::pair<std::string, int32_t>> want = {
      {"style_normal", ConfigItem::STYLEBOX},
      {"style_pressed", ConfigItem::STYLEBOX},
      {"style_over", ConfigItem::STYLEBOX},
      {"label_color", ConfigItem::COLOR}};
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(std::next(config.list.begin(), i)->name, want[i].first);
    EXPECT_EQ(std::next(config.list.begin(), i)->type, want[i].second);
  }
}

TEST_F(ButtonTest, ConfigItemsLandInTheirPlaces) {
  Button button;
  StyleBox flat;
  flat.set_mode(StyleBox::FLAT);
  const RGBA_Color colour(9, 8, 7, 6);
  using Read = std::function<bool(Button&)>;
  // Each row pairs an item name with a reader for the place it should land in.
  const std::vector<std::pair<std::string, Read>> cases = {
      {"style_normal", [&](Button& b) { return b.get_style_normal() == flat; }},
      {"style_pressed", [&](Button& b) { return b.get_style_pressed() == flat; }},
      {"style_over", [&](Button& b) { return b.get_style_over() == flat; }},
      {"style_disabled", [&](Button& b) { return b.get_style_disabled() == flat; }},
      {"label_color", [&](Button& b) { return b.get_label_color_normal() == colour; }},
      {"label_color_flashing", [&](Button& b) { return b.get_label_color_flashing() == colour; }},
      {"label_color_over", [&](Button& b) { return b.get_label_color_over() == colour; }},
      {"label_color_pressed", [&](Button& b) { return b.get_label_color_pressed() == colour; }},
      {"label_color_disabled", [&](Button& b) { return b.get_label_color_disabled() == colour; }},
      {"label_shadow_color", [&](Button& b) { return b.get_label().get_shadow_color() == colour; }},
  };
  for (const auto& [name, read] : cases) {
    SCOPED_TRACE(name);
    ConfigItem item;
    item.name = name;
    // Every item carries both the style and the colour, so the name alone decides which is used
    // and where it goes.
    item.style = flat;
    item.color = colour;
    button.set_config_item(&item);
    EXPECT_TRUE(read(button));
  }
}

TEST_F(ButtonTest, LabelFlashSwapsOnlyBetweenTheTwoColours) {
  Button button;
  ConfigItem flash(ConfigItem::COLOR);
  flash.name = "label_color_flashing";
  flash.color = RGBA_Color(255, 0, 0, 255);
  button.set_config_item(&flash);
  // The swap compares the label's present colour with the two known ones, so the label has to
  // start from the normal colour.
  button.get_label().set_color(button.get_label_color_normal());
  button.toggle_label_flash();
  EXPECT_EQ(button.get_label().get_color(), flash.color);
  button.toggle_label_flash();
  EXPECT_EQ(button.get_label().get_color(), button.get_label_color_normal());
  // A colour that is neither of the two is left alone.
  button.get_label().set_color(RGBA_Color(1, 1, 1, 255));
  button.toggle_label_flash();
  EXPECT_EQ(button.get_label().get_color(), RGBA_Color(1, 1, 1, 255));
}

TEST_F(ButtonTest, ConfigureTable) {
  Button button;
  EXPECT_TRUE(button.configure("text", "Go"));
  EXPECT_EQ(button.get_text(), "Go");
  EXPECT_TRUE(button.configure("align", "left"));
  EXPECT_EQ(button.get_label().get_justify(), Label::JUSTIFY_LEFT);
  // An unknown word is accepted as a value but keeps the alignment set before.
  EXPECT_TRUE(button.configure("align", "sideways"));
  EXPECT_EQ(button.get_label().get_justify(), Label::JUSTIFY_LEFT);
  EXPECT_TRUE(button.configure("color", "#102030"));
  EXPECT_EQ(button.get_label_color_normal(), RGBA_Color(16, 32, 48, 255));
  EXPECT_TRUE(button.configure("colorover", "#010203"));
  EXPECT_EQ(button.get_label_color_over(), RGBA_Color(1, 2, 3, 255));
  EXPECT_TRUE(button.configure("colorpressed", "#040506"));
  EXPECT_EQ(button.get_label_color_pressed(), RGBA_Color(4, 5, 6, 255));
  EXPECT_TRUE(button.configure("colordisabled", "#070809"));
  EXPECT_EQ(button.get_label_color_disabled(), RGBA_Color(7, 8, 9, 255));
  // Unlike in a plain BorderBox, padding goes to the label's separations, vertical first, and the
  // button's borders stay as they were.
  EXPECT_TRUE(button.configure("padding", "4px 6px"));
  EXPECT_EQ(button.get_label().get_vseparation(), 4);
  EXPECT_EQ(button.get_label().get_hseparation(), 6);
  EXPECT_EQ(button.get_borders(), Border(0, 0, 1, 1));
  EXPECT_TRUE(button.configure("richtext", "true"));
  EXPECT_TRUE(button.get_label().is_rich_text());
  EXPECT_TRUE(button.configure("shadow", "true"));
  EXPECT_TRUE(button.get_label().get_shadow());
  // BorderBox's own attribute.
  EXPECT_TRUE(button.configure("multi-layer", "true"));
  EXPECT_TRUE(button.is_multi_layer());
}

TEST_F(ButtonTest, DisabledDrawsTheNormalFaceWithTheGreyLabel) {
  Button button;
  auto* area = new ShapeArea();
  button.set_draw_area(area);
  button.set_size(80, 24);
  // The disabled style draws nothing of its own, so the first fill is the normal face's colour,
  // and just the label shows the state.
  button.disable();
  button.draw_tree();
  ASSERT_FALSE(area->fills.empty());
  EXPECT_EQ(area->fills[0], RGBA_Color(200, 200, 200, 255));
  EXPECT_EQ(button.get_label().get_color(), RGBA_Color(127, 127, 127, 255));
}

TEST_F(ButtonTest, LabelColourOverWaitsForTheNextRedraw) {
  Button button;
  button.set_draw_area(new ShapeArea());
  button.set_size(80, 24);
  button.draw_tree();
  const RGBA_Color before = button.get_label().get_color();
  // The colour setters store the value without asking for a redraw. The label takes its colour
  // during drawing, so it keeps the old one until queue_redraw() and the next draw.
  button.set_label_color_normal(RGBA_Color(1, 2, 3, 255));
  button.set_label_color_over(RGBA_Color(4, 5, 6, 255));
  EXPECT_FALSE(button.needs_redraw());
  EXPECT_EQ(button.get_label().get_color(), before);
  button.queue_redraw();
  button.draw_tree();
  EXPECT_EQ(button.get_label().get_color(), RGBA_Color(1, 2, 3, 255));
}

TEST_F(ButtonTest, SkinKeys) {
  Button button;
  ASSERT_FALSE(screen->add_child(&button));
  // Numbered pictures resolve to 100 + their number.
  sigc::connection resolver =
      Skin::image_by_resource_number.connect([](int32_t n) { return 100 + n; });
  Skin skin;
  const std::vector<int32_t> margins{1, 2, 3, 4};
  // These margins are shared by the textured faces, whichever state they belong to.
  skin.set_int_array_var("border_margins", &margins);
  skin.set_int_var("normal_texture_id", 7);
  skin.set_int_var("normal_texture_axis_mode", 2);
  skin.set_int_var("pressed_texture_id", 8);
  const std::vector<int32_t> min_size{30, 12};
  skin.set_int_array_var("min_size", &min_size);
  skin.set_str_var("padding", "5px 9px");
  skin.set_str_var("label_color_pressed", "#0A0B0C");
  skin.set_bool_var("has_shadow", true);
  skin.set_str_var("shadow_color", "#203040");
  button.set_skin_internal(&skin);
  // The signal is static and shared by all skins, so the resolver is taken off before it can
  // affect other tests.
  resolver.disconnect();
  const StyleBox& normal = button.get_style_normal();
  EXPECT_EQ(normal.get_mode(), StyleBox::TEXTURE);
  // Picture 7 goes through the resolver: 100 + 7.
  EXPECT_EQ(normal.get_texture_ID(), 107);
  EXPECT_EQ(normal.get_border(), Border(1, 2, 3, 4));
  EXPECT_EQ(normal.get_texture_mode(), 2);
  EXPECT_EQ(button.get_style_pressed().get_texture_ID(), 108);
  // Without an axis mode key of its own, the pressed face gets 1 and does not inherit the 2 of the
  // normal face.
  EXPECT_EQ(button.get_style_pressed().get_texture_mode(), 1);
  // A state with no texture key keeps the style it had.
  EXPECT_EQ(button.get_style_over().get_mode(), StyleBox::GRADIENTS);
  EXPECT_EQ(button.get_default_min_width(), 30);
  EXPECT_EQ(button.get_default_min_height(), 12);
  // "5px 9px" is read with the vertical separation first.
  EXPECT_EQ(button.get_label().get_vseparation(), 5);
  EXPECT_EQ(button.get_label().get_hseparation(), 9);
  EXPECT_EQ(button.get_label_color_pressed(), RGBA_Color(10, 11, 12, 255));
  EXPECT_TRUE(button.get_label().get_shadow());
  EXPECT_EQ(button.get_label().get_shadow_color(), RGBA_Color(0x20, 0x30, 0x40, 255));

  Skin clear;
  // This key resets all four faces to an empty StyleBox, including the textures set by the skin
  // before.
  clear.set_bool_var("clear_button_style", true);
  button.set_skin_internal(&clear);
  for (const StyleBox* s : {&button.get_style_normal(), &button.get_style_over(),
                            &button.get_style_pressed(), &button.get_style_disabled()}) {
    EXPECT_EQ(*s, StyleBox());
  }
}

}  // namespace
