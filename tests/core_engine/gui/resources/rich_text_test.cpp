/*
 * Exercises the functions that parse text with {{...}} tags: stripping, recognising, taking apart,
 * cutting and carrying formats over. They do not agree on what a tag is: stripping removes any
 * closed pair of braces, while the others shown here act on known tags and leave something like
 * {{x}} as text.
 */
#include "core_engine/gui/resources/rich_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(RichTextTest, TagHandlingExamples) {
  struct StripCase {
    std::string text, stripped;
  };
  // A tag runs from the first opening to the first closing after it. In "{{{B}}}x" that removes
  // "{{{B}}" and leaves "}x". An opening without a closing stays as text.
  for (const StripCase& c : std::vector<StripCase>{
           {"a{{Cff0000}}b{{#}}c", "abc"},
           {"x{{y", "x{{y"},
           {"{{}}", ""},
           {"{{x}}a{{", "a{{"},
           {"a}}b{{c}}d", "a}}bd"},
           {"{{{B}}}x", "}x"},
       }) {
    EXPECT_EQ(strip_rich_text(c.text), c.stripped) << c.text;
  }

  struct TagCase {
    std::string text;
    bool tag;
  };
  for (const TagCase& c : std::vector<TagCase>{
           {"{{}}", false},
           {"{{x}}", false},
           {"{{B", false},
           {"{{B}}", true},
           {"{{#}}", true},
           {"{{Cff0000}}rest", true},
           {"{{/B}}", true},
           {"{{Fbig}}", true},
           {"a{{B}}", false},
           {"{{B}", false},
       }) {
    EXPECT_EQ(is_rich_tag(c.text), c.tag) << c.text;
    EXPECT_EQ(is_not_rich_tag(c.text), !c.tag) << c.text;
  }
}

TEST(RichTextTest, TakingTagsAndRuns) {
  std::string text = "{{x}}abc";
  // An unknown tag does not end a plain run, so the whole text is taken and the source is left
  // empty.
  EXPECT_EQ(take_plain_run(text), "{{x}}abc");
  EXPECT_EQ(text, "");

  text = "ab{{B}}cd";
  EXPECT_EQ(take_plain_run(text), "ab");
  EXPECT_EQ(text, "{{B}}cd");
  EXPECT_EQ(take_rich_tag(text), "B");
  EXPECT_EQ(text, "cd");

  text = "{{Cff8000}}x";
  EXPECT_EQ(take_rich_tag(text), "Cff8000");
  EXPECT_EQ(text, "x");

  // Without a closing only the opening goes.
  text = "{{Cff8000 x";
  EXPECT_EQ(take_rich_tag(text), "");
  EXPECT_EQ(text, "Cff8000 x");
}

TEST(RichTextTest, CuttingCollectingAndCarrying) {
  // The limit counts visible characters only, and tags standing right at the cut are kept: after
  // "ab" the colour tag still comes along.
  EXPECT_EQ(cut_rich_text("ab{{Cff0000}}cd", 2), "ab{{Cff0000}}");
  EXPECT_EQ(cut_rich_text("ab{{Cff0000}}cd", 3), "ab{{Cff0000}}c");
  EXPECT_EQ(cut_rich_text("ab{{Cff0000}}cd", 1), "a");
  EXPECT_EQ(cut_rich_text("ab{{Cff0000}}cd", 99), "ab{{Cff0000}}cd");
  EXPECT_EQ(cut_rich_text("ab{{Cff0000}}cd", -3), "");
  EXPECT_EQ(cut_rich_text("{{B}}{{#}}xy", 0), "{{B}}{{#}}");

  // Only formats still in force at the end are carried. Bold was closed and drops out. In the
  // third case the later colour replaces the earlier one, and bold comes last although it was
  // opened before the font tag.
  EXPECT_EQ(carried_format("{{Cff0000}}x{{B}}y{{/B}}z{{Fbig}}w"), "{{Cff0000}}{{Fbig}}");
  EXPECT_EQ(carried_format("{{B}}y"), "{{B}}");
  EXPECT_EQ(carried_format("{{C00ff00}}a{{#ff0000}}b{{B}}c{{Fsmall}}"),
            "{{#ff0000}}{{Fsmall}}{{B}}");
  EXPECT_EQ(carried_format("plain {{B text"), "");

  // "a" + "{{B}}" needs 6, "b" + "{{Cff0000}}" ends at 13: a limit of 10
  // ends inside the second tag.
  const std::string marked = "a{{B}}b{{Cff0000}}c";
  EXPECT_EQ(collect_rich_tags(marked, 10), "{{B}}");
  EXPECT_EQ(collect_rich_tags(marked, 13), "{{B}}{{Cff0000}}");
  EXPECT_EQ(collect_rich_tags(marked, 5), "");
  EXPECT_EQ(collect_rich_tags("x{{B}}y{{Cff", 99), "{{B}}");
}

}  // namespace
