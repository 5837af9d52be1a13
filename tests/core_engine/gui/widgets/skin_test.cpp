/*
 * Reads colours, borders, fonts and textures out of keyed data, then hands whole skins or named
 * parts of them to a small widget tree. The readers take several forms of a value and fall back to
 * a fixed default when the key is missing or malformed. Names and numbers of images and fonts are
 * turned into ids by static signals, which tests connect to lambdas and the fixture clears
 * afterwards. Stored items are compared by pointer to show who shares them, and a recording widget
 * shows which part of a skin reached it.
 */
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/config.h"
#include "core_engine/gui/widgets/config_item.h"
#include "core_engine/gui/widgets/skin.h"
#include "tests/core_engine/gui/widgets/widget_fixture.h"

namespace {

// Records the item each skin application hands over.
class SkinnedWidget : public Widget {
 public:
  void set_skin_internal(Skin* item) override {
    // An item without a marker is recorded as "?", so the list shows both how often a skin was
    // applied and which item came.
    got.push_back(item->is_var("marker") ? item->get_str_var("marker") : "?");
  }
  std::vector<std::string> got;
};

class SkinTest : public WidgetTest {
 protected:
  // The signals are static and outlast the test, while the connected lambdas hold references to
  // its local variables. Left connected, they would be called in a later test with those locals
  // gone.
  void TearDown() override {
    Skin::image_by_resource_name.clear();
    Skin::image_by_resource_number.clear();
    Skin::texture_by_resource_name.clear();
    Skin::texture_by_resource_number.clear();
    Skin::font_by_description.clear();
    WidgetTest::TearDown();
  }
};

TEST_F(SkinTest, ConfigItemsAndConfig) {
  const ConfigItem range(ConfigItem::RANGE);
  EXPECT_EQ(range.range, (ConfigItem::ConfigRange{1, 0, 100}));
  EXPECT_TRUE(range.name.empty());
  EXPECT_EQ(ConfigItem(ConfigItem::COLOR).color, RGBA_Color(0, 0, 0, 255));
  ConfigItem item(ConfigItem::FONT);
  item.name = "label_color";
  item.description = "text";
  item.style.set_mode(StyleBox::LINES);
  item.range.val = 7;
  item.color = RGBA_Color(1, 2, 3, 4);
  item.font.id = 3;
  item.font.style.size = 20;
  item.border = Border(1, 2, 3, 4);
  // The copy is compared as a whole, after style, range, colour, font and border have each been
  // changed from what the constructor set.
  const ConfigItem copy(item);
  EXPECT_EQ(copy, item);
  Config config;
  config.type = "Button";
  config.add(item);
  config.add(range);
  ASSERT_EQ(config.list.size(), 2u);
  EXPECT_EQ(std::next(config.list.begin(), 0)->name, "label_color");
  EXPECT_EQ(std::next(config.list.begin(), 1)->type, ConfigItem::RANGE);
}

// Each reader is tried with a good value and most with a missing or malformed one, to pin the
// defaults that skins may rely on.
TEST_F(SkinTest, Readers) {
  DynamicDataStruct r;
  *r.set_int_array_var("c3") = {10, 20, 30};
  *r.set_int_array_var("c4") = {10, 20, 30, 40};
  r.set_str_var("hex", "#808080");
  *r.set_int_array_var("two") = {1, 2};
  *r.set_double_array_var("huge") = {1e300, -1e300, 5.0};
  r.set_str_var("tile", "TILE");
  r.set_str_var("repeat", "repeat");
  r.set_int_var("seven", 7);
  r.set_str_var("additive", "Additive");
  *r.set_int_array_var("size") = {30, 40};
  *r.set_int_array_var("border4") = {1, 2, 3, 4};
  struct ColorCase {
    const char* key;
    RGBA_Color want;
  };
  // Three numbers mean an opaque colour, a fourth is the alpha. Two numbers or no entry give
  // opaque black. Channels too large or too small for an integer become 0 on both sides, so 1e300
  // does not turn into 255, while the 5.0 beside them is still read.
  for (const ColorCase& k :
       {ColorCase{"c3", RGBA_Color(10, 20, 30, 255)}, ColorCase{"c4", RGBA_Color(10, 20, 30, 40)},
        ColorCase{"hex", RGBA_Color(128, 128, 128, 255)},
        ColorCase{"two", RGBA_Color(0, 0, 0, 255)}, ColorCase{"missing", RGBA_Color(0, 0, 0, 255)},
        ColorCase{"huge", RGBA_Color(0, 0, 5, 255)}}) {
    SCOPED_TRACE(k.key);
    EXPECT_EQ(Skin::get_color(r, k.key), k.want);
  }
  // The name is matched in capitals as well; a missing entry gives 1, the same as "repeat".
  EXPECT_EQ(Skin::get_texture_mode(r, "tile"), 2);
  EXPECT_EQ(Skin::get_texture_mode(r, "repeat"), 1);
  EXPECT_EQ(Skin::get_texture_mode(r, "missing"), 1);
  // A number is passed through as it is, a name is looked up, and a missing entry gives 1.
  EXPECT_EQ(Skin::get_blend_mode(r, "seven"), 7);
  EXPECT_EQ(Skin::get_blend_mode(r, "additive"), 4);
  EXPECT_EQ(Skin::get_blend_mode(r, "missing"), 1);
  // A border needs four numbers; three are not partly used but give zero on every side.
  const Border three = Skin::get_border(r, "c3");
  EXPECT_EQ(three.left + three.top + three.right + three.bottom, 0);
  EXPECT_EQ(Skin::get_border(r, "border4").bottom, 4);
  // A size has only two numbers, which go to width and height and leave the position at 0.
  const Area size = Skin::get_size(r, "size");
  EXPECT_EQ(size.x, 0);
  EXPECT_EQ(size.y, 0);
  EXPECT_EQ(size.width, 30);
  EXPECT_EQ(size.height, 40);
}

TEST_F(SkinTest, FontsShadowsAndTextures) {
  DynamicDataStruct r;
  DynamicDataStruct font;
  font.set_str_var("family", "dejavu");
  font.set_int_var("size", 14);
  font.set_bool_var("bold", true);
  r.set_dynamic_data_struct_var("font", &font);
  std::vector<std::string> fonts_asked;
  // Answers each request with id 9 and notes the key asked for, so the test can tell a lookup from
  // a plain read.
  Skin::font_by_description.connect([&](const FontDescription& d) {
    fonts_asked.push_back(d.key());
    return 9u;
  });
  // A font given as a structure fills in the style only. Its id stays 0 and the signal is not
  // raised, even though a family is named; a font given as a string does ask.
  const FontRef got = Skin::get_font(r, "font");
  EXPECT_EQ(got.id, 0u);
  EXPECT_TRUE(fonts_asked.empty());
  EXPECT_EQ(got.style.size, 14);
  EXPECT_EQ(got.style.bold, 1);
  r.set_str_var("named", "dejavu");
  EXPECT_EQ(Skin::get_font(r, "named").id, 9u);

  struct ShadowCase {
    const char* name;
    int kind;
    RGBA_Color want;
  };
  // The shadow entry is either a switch or a colour. True means opaque black, false means fully
  // transparent, and the text #ff000080 is red with alpha 0x80 = 128.
  for (const ShadowCase& k : {ShadowCase{"true", 0, RGBA_Color(0, 0, 0, 255)},
                              ShadowCase{"false", 1, RGBA_Color(0, 0, 0, 0)},
                              ShadowCase{"text", 2, RGBA_Color(255, 0, 0, 128)}}) {
    SCOPED_TRACE(k.name);
    DynamicDataStruct entry;
    if (k.kind == 2) {
      entry.set_str_var("shadow", "#ff000080");
    } else {
      entry.set_bool_var("shadow", k.kind == 0);
    }
    DynamicDataStruct holder;
    holder.set_dynamic_data_struct_var("label", &entry);
    EXPECT_EQ(Skin::get_shadow_color(holder, "label"), k.want);
  }

  DynamicDataStruct t;
  t.set_str_var("by_name", "button.png");
  t.set_int_var("by_number", 42);
  // Nothing is connected yet, so the name cannot be resolved and the id is 0.
  EXPECT_EQ(Skin::get_texture_id(t, "by_name"), 0);
  std::vector<std::string> names;
  std::vector<int32_t> numbers;
  int texture_signals = 0;
  Skin::image_by_resource_name.connect([&](const std::string& n) {
    names.push_back(n);
    return 5;
  });
  Skin::image_by_resource_number.connect([&](int32_t n) {
    numbers.push_back(n);
    return 6;
  });
  // Connected only to prove that they stay silent: texture ids come from the image signals, by
  // name for text and by number for integers.
  Skin::texture_by_resource_name.connect([&](const std::string&) { return ++texture_signals; });
  Skin::texture_by_resource_number.connect([&](int32_t) { return ++texture_signals; });
  EXPECT_EQ(Skin::get_texture_id(t, "by_name"), 5);
  EXPECT_EQ(Skin::get_texture_id(t, "by_number"), 6);
  // A missing key gives 0 without asking anyone, which is why each list below holds a single
  // entry.
  EXPECT_EQ(Skin::get_texture_id(t, "missing"), 0);
  EXPECT_EQ(names, std::vector<std::string>{"button.png"});
  EXPECT_EQ(numbers, std::vector<int32_t>{42});
  EXPECT_EQ(texture_signals, 0);
}

TEST_F(SkinTest, ItemsAndApplication) {
  Skin skin;
  DynamicDataStruct button;
  button.set_str_var("marker", "button");
  skin.set_dynamic_data_struct_var("button", &button);
  skin.set_str_var("marker", "whole");
  EXPECT_TRUE(Skin::get_item(skin, "panel").empty());
  EXPECT_EQ(Skin::get_item(skin, "button").get_str_var("marker"), "button");

  Skin* stored = Skin::add_item(skin, "built", button);
  ConfigItem* config = Skin::add_config_item(skin, "cfg");
  {
    // The copy shares the stored item instead of cloning it. It is destroyed at the end of this
    // block, and the original must still find the same pointers afterwards.
    const Skin copy(skin);
    EXPECT_EQ(Skin::get_item_ptr(copy, "built"), stored);
  }
  EXPECT_EQ(Skin::get_item_ptr(skin, "built"), stored);
  EXPECT_EQ(Skin::get_config_item_ptr(skin, "cfg"), config);
  EXPECT_EQ(config->type, ConfigItem::STYLEBOX);
  // The entry exists but is a string, so the lookup by type gives null.
  EXPECT_EQ(Skin::get_item_ptr(skin, "marker"), nullptr);

  SkinnedWidget parent, child, grandchild;
  ASSERT_FALSE(parent.add_child(&child));
  ASSERT_FALSE(child.add_child(&grandchild));
  // The skin has no "panel" entry, so the widget is handed the whole skin.
  parent.set_skin_item("panel");
  parent.set_skin(skin);
  EXPECT_EQ(parent.got, std::vector<std::string>{"whole"});
  // An unknown class is refused and the old one kept. A known class takes effect at once: the
  // child receives its item within the call. The child's single entry also shows that the parent's
  // earlier set_skin did not reach it.
  EXPECT_FALSE(parent.set_class("unknown", skin));
  EXPECT_EQ(parent.get_class(), "panel");
  EXPECT_TRUE(child.set_class("button", skin));
  EXPECT_EQ(child.got, std::vector<std::string>{"button"});
  // With the second argument true the skin goes down the tree, and each widget picks its own item.
  // The grandchild has no class, so it gets the whole skin.
  parent.set_skin(skin, true);
  EXPECT_EQ(parent.got.back(), "whole");
  EXPECT_EQ(child.got.back(), "button");
  EXPECT_EQ(grandchild.got, std::vector<std::string>{"whole"});
}

}  // namespace
