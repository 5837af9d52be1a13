#include "core_engine/gui/resources/font_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_engine/gui/resources/font.h"
#include "core_engine/gui/resources/font_description.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/utilities/constant_id_list.h"
#include "tests/support/recording_logger.h"

namespace {

// Two calls with the same family and style give separate objects with the same key, which is how
// tests put a real or replacement font under an id that is already taken. No glyph is set here.
CSPFont make_font(const std::string& family, const std::string& style = "", uint32_t height = 9) {
  CSPFont font = CSPFont::adopt(new Font());
  font->set_description(FontDescription(family, style));
  font->set_height(height);
  return font;
}

class FontManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FontManager::create());
    registry = FontManager::get_singleton_instance();
    // The slot belongs to this registry and captures the fixture, so TearDown must destroy the
    // registry before the fixture's members go.
    registry->font_requested.connect([this](const FontDescription& d) { requested.push_back(d); });
  }
  void TearDown() override {
    // The manager goes first so that messages logged during its destruction are checked as well.
    FontManager::destroy();
    // The registry never asks the id table for an id it has not checked.
    for (const auto& call : logger.take())
      EXPECT_NE(call.module, "Constant ID List") << call.message;
  }

  RecordingLogger logger;
  FontManager* registry = nullptr;
  std::vector<FontDescription> requested;
};

TEST_F(FontManagerTest, SingletonIsMadeOnceAndForgottenOnDestroy) {
  // SetUp has already made the manager, so this second create() is refused.
  EXPECT_FALSE(FontManager::create());
  FontManager::destroy();
  EXPECT_EQ(FontManager::get_singleton_instance(), nullptr);
  EXPECT_TRUE(FontManager::create());
  EXPECT_NE(FontManager::get_singleton_instance(), nullptr);
  // The pointer taken in SetUp dangles after destroy(), so it is fetched again. TearDown destroys
  // the new manager.
  registry = FontManager::get_singleton_instance();
}

TEST_F(FontManagerTest, DefaultAndSecondFontIds) {
  CSPFont first = make_font("default_font");
  EXPECT_EQ(registry->get_font(0).get(), nullptr);
  EXPECT_EQ(registry->set_default_font(first), 0u);
  EXPECT_EQ(registry->get_font(0).get(), first.get());
  EXPECT_EQ(registry->get_font_by_name("default_font"), 0u);
  // Before a second font is set its id names the first font.
  EXPECT_EQ(registry->get_font(FontManager::SECOND_FONT_ID).get(), first.get());

  CSPFont fixed = first->clone_font();
  // The clone is renamed so that the two fonts answer to different names.
  fixed->set_description(FontDescription("fixed_font", ""));
  // The second font gets a reserved id instead of the next free slot, and setting it leaves id 0
  // with the first font.
  EXPECT_EQ(registry->set_second_font(fixed), 0xFFFFFFFEu);
  EXPECT_EQ(registry->get_font(FontManager::SECOND_FONT_ID).get(), fixed.get());
  EXPECT_EQ(registry->get_font(0).get(), first.get());
  // Together with the empty request list below, a nonzero id shows that the name was found and not
  // treated as an unknown face.
  EXPECT_NE(registry->get_font_by_name("fixed_font"), 0u);
  EXPECT_TRUE(requested.empty());
}

TEST_F(FontManagerTest, UnknownDescriptionGetsAnIdAtOnceAndKeepsItWhenLoaded) {
  CSPFont first = make_font("default_font");
  registry->set_default_font(first);

  const FontDescription arial("arial", "");
  const uint32_t id = registry->get_font_id(arial);
  EXPECT_NE(id, 0u);
  ASSERT_EQ(requested.size(), 1u);
  EXPECT_EQ(requested[0], arial);
  EXPECT_FALSE(registry->is_font_loaded(id));
  EXPECT_TRUE(registry->has_font(arial));
  ASSERT_EQ(registry->get_pending_fonts().size(), 1u);
  EXPECT_EQ(registry->get_pending_fonts()[0], arial);

  // The stand-in is a copy of the first font under the new description.
  CSPFont stand_in = registry->get_font(id);
  ASSERT_TRUE(stand_in);
  EXPECT_NE(stand_in.get(), first.get());
  EXPECT_EQ(stand_in->get_description(), arial);
  EXPECT_EQ(&stand_in->get_glyph_table(), &first->get_glyph_table());

  // Asking again answers the same id without a second request.
  EXPECT_EQ(registry->get_font_id(arial), id);
  EXPECT_EQ(registry->get_font_by_name("arial"), id);
  EXPECT_EQ(requested.size(), 1u);

  CSPFont real = make_font("arial", "", 14);
  EXPECT_EQ(registry->register_font(real), id);
  EXPECT_TRUE(registry->is_font_loaded(id));
  EXPECT_TRUE(registry->get_pending_fonts().empty());
  EXPECT_EQ(registry->get_font(id).get(), real.get());
}

TEST_F(FontManagerTest, DescriptionKeys) {
  EXPECT_EQ(FontDescription("arial", "bold").key(), "arial bold");
  EXPECT_EQ(FontDescription("arial", "").key(), "arial");

  registry->set_default_font(make_font("default_font"));
  const uint32_t bold = registry->get_font_id(FontDescription("arial", "bold"));
  // A lookup by name alone uses an empty style, so its key is "arial" and cannot match the "arial
  // bold" entry made just before.
  const uint32_t plain = registry->get_font_by_name("arial");
  EXPECT_NE(bold, plain);
  EXPECT_EQ(registry->get_font_id(FontDescription("arial", "")), plain);
  EXPECT_TRUE(registry->has_font(FontDescription("arial", "bold")));
  // Sharing a family is not enough: "arial italic" was never asked for, so it has no entry even
  // though two other arial entries exist.
  EXPECT_FALSE(registry->has_font(FontDescription("arial", "italic")));
}

TEST_F(FontManagerTest, UnregisteredAndStaleIdsGiveTheFirstFont) {
  CSPFont first = make_font("default_font");
  registry->set_default_font(first);
  const uint32_t id = registry->register_font(make_font("arial"));
  ASSERT_TRUE(registry->is_font_loaded(id));

  registry->unregister_font(id);
  EXPECT_EQ(registry->get_font(id).get(), first.get());
  EXPECT_FALSE(registry->is_font_loaded(id));
  EXPECT_FALSE(registry->has_font(FontDescription("arial", "")));

  // The slot is reused under a new generation; the old id stays stale.
  const uint32_t reused = registry->register_font(make_font("verdana"));
  EXPECT_EQ(ConstantIDList<Font>::index_of(reused), ConstantIDList<Font>::index_of(id));
  EXPECT_NE(reused, id);
  EXPECT_EQ(registry->get_font(id).get(), first.get());
  // An id that was never handed out answers in the same way as a stale one.
  EXPECT_EQ(registry->get_font(0x00ABCDEFu).get(), first.get());
}

TEST_F(FontManagerTest, UnregisteringAnInvalidIdChangesNothing) {
  CSPFont first = make_font("default_font");
  registry->set_default_font(first);
  const uint32_t other = registry->register_font(make_font("arial"));

  // Because get_font falls back to the first font for such ids, an unregister using the same
  // fallback would drop id 0. The checks below show that the default font and "arial" both
  // survive.
  registry->unregister_font(ConstantIDList<Font>::INVALID_ID);
  registry->unregister_font(FontManager::SECOND_FONT_ID);
  registry->unregister_font(0x00000077u);

  EXPECT_TRUE(registry->has_font(FontDescription("default_font", "")));
  EXPECT_EQ(registry->get_font_by_name("default_font"), 0u);
  EXPECT_TRUE(registry->is_font_loaded(0));
  EXPECT_EQ(registry->get_font(other)->get_description().family, "arial");
  EXPECT_TRUE(requested.empty());
}

TEST_F(FontManagerTest, AFontRenamedBeforeItWasDroppedLeavesNoStaleId) {
  registry->set_default_font(make_font("default_font"));
  CSPFont renamed = make_font("arial");
  const uint32_t old_id = registry->register_font(renamed);
  // The registry is not told of the rename: its entry stays filed under "arial" while the font
  // itself now gives the key "verdana".
  renamed->set_description(FontDescription("verdana", ""));
  registry->unregister_font(old_id);
  // The "arial" entry outlived its id; registering arial again gives a live
  // one instead of answering the dropped id.
  CSPFont arial = make_font("arial");
  const uint32_t id = registry->register_font(arial);
  EXPECT_NE(id, old_id);
  EXPECT_EQ(registry->get_font(id).get(), arial.get());
  EXPECT_EQ(registry->get_font_by_name("arial"), id);
  EXPECT_TRUE(registry->is_font_loaded(id));
}

TEST_F(FontManagerTest, EmptyRegistryAnswersZeroAndStillRequests) {
  const FontDescription wanted("arial", "");
  EXPECT_EQ(registry->get_font_id(wanted), 0u);
  ASSERT_EQ(requested.size(), 1u);
  EXPECT_EQ(requested[0], wanted);
  EXPECT_FALSE(registry->has_font(wanted));
  EXPECT_TRUE(registry->get_pending_fonts().empty());
  EXPECT_EQ(registry->get_font(0).get(), nullptr);

  // The font fetched in answer takes the first id.
  EXPECT_EQ(registry->register_font(make_font("arial")), 0u);
  EXPECT_TRUE(registry->is_font_loaded(0));
}

TEST_F(FontManagerTest, RegisteringFinalizesOnlyNewFonts) {
  CSPFont font = make_font("default_font");
  Glyph zero;
  zero.kind = Glyph::DRAWN;
  zero.width = 6;
  // Only glyph 0 is set, so the width of another character such as 'q' tells whether finalizing
  // has run.
  font->set_glyph(0, zero);
  registry->set_default_font(font);
  // Undefined glyphs became copies of glyph 0.
  EXPECT_EQ(font->get_glyph('q').width, 6u);

  CSPFont replacement = make_font("default_font");
  replacement->set_glyph(0, zero);
  // The key is already known, so this font replaces the one at id 0 without being finalized. Its
  // 'q' stays undefined with width 0, where the first font's 'q' took width 6 from glyph 0.
  EXPECT_EQ(registry->register_font(replacement), 0u);
  EXPECT_EQ(replacement->get_glyph('q').width, 0u);
  EXPECT_EQ(replacement->get_glyph('q').kind, Glyph::UNDEFINED);
}

TEST_F(FontManagerTest, ManyDescriptionsStayFindable) {
  registry->set_default_font(make_font("default_font"));
  std::vector<uint32_t> ids;
  for (int i = 0; i < 300; ++i) {
    ids.push_back(registry->get_font_by_name("face" + std::to_string(i)));
  }
  // The second pass runs after all names are in, so an entry lost or moved while the tables grew
  // would show up as a different id.
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(registry->get_font_by_name("face" + std::to_string(i)), ids[i]);
  }
  // Repeated lookups add no requests, and the default font counts in neither total because it was
  // supplied directly.
  EXPECT_EQ(requested.size(), 300u);
  EXPECT_EQ(registry->get_pending_fonts().size(), 300u);
}

}  // namespace
