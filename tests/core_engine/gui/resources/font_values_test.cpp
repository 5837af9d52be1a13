/*
 * Checks the small value types around fonts: the style record, the reference that pairs an id with
 * a style, the character set and the hash index keyed by description. Most tests need no registry.
 * FontRef is tested both without one and with one, because it turns names into ids through the
 * FontManager singleton, so each test must leave no manager behind for the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core_engine/gui/resources/char_set.h"
#include "core_engine/gui/resources/font.h"
#include "core_engine/gui/resources/font_index.h"
#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/resources/font_ref.h"
#include "core_engine/gui/resources/font_style.h"

namespace {

// Lists the members in ascending order by testing all 256 values, so a stray bit anywhere in the
// set makes the comparison fail.
std::vector<int> members(const CharSet& set) {
  std::vector<int> out;
  for (int c = 0; c < 256; ++c) {
    if (set.test(static_cast<uint8_t>(c))) out.push_back(c);
  }
  return out;
}

// Half-open like the CharSet ranges: low is included and high is not.
std::vector<int> range(int low, int high) {
  std::vector<int> out;
  for (int c = low; c < high; ++c) out.push_back(c);
  return out;
}

TEST(FontStyleTest, ConstructionValuesAndEqualityOverEveryField) {
  const FontStyle style;
  EXPECT_EQ(style.size, 10);
  EXPECT_EQ(style.antialias, 1);
  EXPECT_EQ(style.autohint, 1);
  EXPECT_EQ(style.spacing, 1);
  EXPECT_EQ(style.outline_width, 1.0f);
  EXPECT_EQ(style.color, RGBA_Color(0, 0, 0, 255));
  EXPECT_EQ(style.shadow_x, 1);
  EXPECT_EQ(style.shadow_y, 1);

  // Starts from two equal default styles and changes one of them, so a true result can only come
  // from the field that the lambda touched.
  auto differs = [](void (*change)(FontStyle&)) {
    FontStyle a, b;
    change(b);
    return !(a == b);
  };
  EXPECT_TRUE(differs([](FontStyle& s) { s.shadow_x = 2; }));
  EXPECT_TRUE(differs([](FontStyle& s) { s.shadow_y = 0; }));
  EXPECT_TRUE(differs([](FontStyle& s) { s.color.alpha = 128; }));
  EXPECT_TRUE(differs([](FontStyle& s) { s.outline_width = 2.0f; }));
  EXPECT_TRUE(differs([](FontStyle& s) { s.autohint = 0; }));
  EXPECT_FALSE(differs([](FontStyle&) {}));
}

TEST(FontRefTest, WithoutARegistryIdsStayPut) {
  // A manager left over from another test would resolve the names below and change the expected
  // ids.
  ASSERT_EQ(FontManager::get_singleton_instance(), nullptr);
  FontRef by_name("arial");
  EXPECT_EQ(by_name.id, 0u);
  FontRef by_description(FontDescription("arial", "bold"));
  EXPECT_EQ(by_description.id, 0u);
  EXPECT_EQ(FontRef().style, FontStyle());

  FontRef kept;
  // Without a registry set_font cannot look anything up, so it leaves the old id in place and does
  // not reset it to 0.
  kept.id = 7;
  kept.style.size = 14;
  kept.set_font("verdana");
  kept.set_font(FontDescription("verdana", "bold"));
  EXPECT_EQ(kept.id, 7u);
  EXPECT_EQ(kept.style.size, 14);
}

TEST(FontRefTest, WithARegistryTheIdComesFromIt) {
  ASSERT_TRUE(FontManager::create());
  FontManager& registry = *FontManager::get_singleton_instance();
  CSPFont first = CSPFont::adopt(new Font());
  // The default font takes id 0, so the nonzero id checked for "arial" proves that the lookup
  // reached the registry.
  registry.set_default_font(first);

  FontRef ref("arial");
  EXPECT_EQ(ref.id, registry.get_font_by_name("arial"));
  EXPECT_NE(ref.id, 0u);
  ref.style.bold = 1;
  ref.set_font(FontDescription("arial", "bold"));
  EXPECT_EQ(ref.id, registry.get_font_id(FontDescription("arial", "bold")));
  EXPECT_EQ(ref.style.bold, 1);
  // There is no fixture to clean up here, and tests that expect no manager would fail if this one
  // stayed.
  FontManager::destroy();
}

TEST(CharSetTest, SingleMembersAndRanges) {
  CharSet set;
  EXPECT_TRUE(members(set).empty());
  set.add(0);
  set.add(31);
  set.add(32);
  set.add(255);
  EXPECT_EQ(members(set), (std::vector<int>{0, 31, 32, 255}));
  // Each word holds 32 characters with the lowest in bit 0: 0 and 31 set the two end bits of word
  // 0, giving 0x80000001, and 32 is bit 0 of word 1.
  EXPECT_EQ(set.words()[0], 0x80000001u);
  EXPECT_EQ(set.words()[1], 1u);
  set.remove(31);
  set.set(32, false);
  set.set(100, true);
  EXPECT_EQ(members(set), (std::vector<int>{0, 100, 255}));
  set.clear();
  EXPECT_TRUE(members(set).empty());

  // The cases cover ranges that cross word borders, a start below 0 that is clamped, and empty or
  // reversed bounds that add nothing.
  struct Case {
    int low, high;
    std::vector<int> expected;
  };
  const std::vector<Case> cases = {
      {0, 255, range(0, 255)},
      {30, 70, range(30, 70)},
      {64, 65, {64}},
      {200, 256, range(200, 256)},
      {-5, 3, range(0, 3)},
      {10, 10, {}},
      {12, 9, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.low) + ".." + std::to_string(c.high));
    CharSet added;
    added.add_range(c.low, c.high);
    EXPECT_EQ(members(added), c.expected);

    CharSet set_on;
    set_on.set_range(c.low, c.high, true);
    EXPECT_EQ(members(set_on), c.expected);

    // Removal is checked from a full set, so what is left must be exactly the complement of the
    // expected members.
    CharSet full;
    full.add_range(0, 256);
    full.remove_range(c.low, c.high);
    std::vector<int> left;
    for (int v : range(0, 256)) {
      if (std::find(c.expected.begin(), c.expected.end(), v) == c.expected.end()) {
        left.push_back(v);
      }
    }
    EXPECT_EQ(members(full), left);
    CharSet full_off;
    full_off.add_range(0, 256);
    full_off.set_range(c.low, c.high, false);
    EXPECT_EQ(members(full_off), left);
  }
}

TEST(FontIndexTest, BucketsGrowPastTwiceTheirCount) {
  FontIndex index;
  EXPECT_EQ(index.bucket_count(), 0u);
  // The first insert creates the 25 buckets. The id set through the returned reference is used
  // later to see that the entry survives a rebuild.
  index.insert(FontDescription("face0", "")).id = 100;
  EXPECT_EQ(index.bucket_count(), 25u);
  // This brings the count to 50, exactly twice 25, which does not yet trigger growth. The next
  // insert makes 51 and doubles the buckets to 50.
  for (int i = 1; i < 50; ++i) index.insert(FontDescription("face" + std::to_string(i), ""));
  EXPECT_EQ(index.bucket_count(), 25u);
  index.insert(FontDescription("face50", "x"));
  EXPECT_EQ(index.size(), 51u);
  EXPECT_EQ(index.bucket_count(), 50u);
  ASSERT_NE(index.find("face0"), nullptr);
  EXPECT_EQ(index.find("face0")->id, 100u);
  // Lookups take the joined key, so the style "x" follows the family after a blank.
  ASSERT_NE(index.find("face50 x"), nullptr);
  EXPECT_EQ(index.find("face50 x")->description, FontDescription("face50", "x"));
  EXPECT_TRUE(index.erase("face0"));
  EXPECT_FALSE(index.erase("face0"));
  EXPECT_EQ(index.find("face0"), nullptr);
  EXPECT_EQ(index.size(), 50u);
}

}  // namespace
