/*
 * Pins down the small records that describe a render path: enum and text conversions, pass
 * descriptions with their texture bindings, pass lists and material states. Most tests build a
 * record, change it and compare its fields. The material state test also follows the reference
 * count of a shared object through copying and assignment, so the order of its steps determines
 * the expected counts.
 */
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/renderer/material_state.h"
#include "core_engine/graphics/engine3d/renderer/render_pass_description.h"
#include "core_engine/graphics/engine3d/renderer/render_pass_list.h"
#include "core_engine/graphics/engine3d/renderer/render_path_enums.h"
#include "core_engine/graphics/engine3d/renderer/render_target_template.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/ts_managed_object.h"

namespace {

TEST(RenderPathEnums, TextConversions) {
  struct Case {
    const char* what;
    int32_t got;
    int32_t expected;
  };
  // Matching is exact and case-sensitive: "z16" and "Z16 " both give 0 while "Z16" gives 1. Two
  // names may share a value, as DEPTHLINEAR and INTZ do with 20. Unknown formats and pass types
  // read as 0, but an unknown sort reads as 3.
  const Case cases[] = {
      {"DEPTHLINEAR", render_target_format_from_string("DEPTHLINEAR"), 20},
      {"INTZ", render_target_format_from_string("INTZ"), 20},
      {"R10G10B10A2", render_target_format_from_string("R10G10B10A2"), 21},
      {"z16", render_target_format_from_string("z16"), 0},
      {"Z16", render_target_format_from_string("Z16"), 1},
      {"A32B32G32R32F", render_target_format_from_string("A32B32G32R32F"), 17},
      {"Z16 with a blank", render_target_format_from_string("Z16 "), 0},
      {"usage of empty text", render_pass_type_from_string(""), 0},
      {"usage post_process", render_pass_type_from_string("post_process"), 8},
      {"usage render_pass_block", render_pass_type_from_string("render_pass_block"), 12},
      {"usage Custom", render_pass_type_from_string("Custom"), 0},
      {"sort front_to_back", render_sort_from_string("front_to_back"), 1},
      {"sort back_to_front", render_sort_from_string("back_to_front"), 2},
      {"sort other", render_sort_from_string("none"), 3},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;

  struct TextCase {
    std::string got;
    const char* expected;
  };
  // Pass types outside 0 to 12, here -1 and 13, fall back to "render_scene". Sort values 0 and 3
  // share the text "none", so that text cannot restore a 0.
  const TextCase texts[] = {
      {render_pass_type_to_string(11), "render_scene"},
      {render_pass_type_to_string(-1), "render_scene"},
      {render_pass_type_to_string(13), "render_scene"},
      {render_pass_type_to_string(10), "environment_cubemap"},
      {render_pass_type_to_string(12), "render_pass_block"},
      {render_sort_to_string(0), "none"},
      {render_sort_to_string(3), "none"},
      {render_sort_to_string(1), "front_to_back"},
      {render_sort_to_string(2), "back_to_front"},
  };
  for (const TextCase& t : texts) EXPECT_EQ(t.got, t.expected);
  // Every named pass type reads back as itself.
  for (int32_t type = 0; type <= 12; ++type) {
    // Type 11 is left out because its text is also the fallback for values out of range, so the
    // text does not identify it.
    if (type == 11) continue;
    EXPECT_EQ(render_pass_type_from_string(render_pass_type_to_string(type)), type);
  }
}

TEST(RenderPassDescription, Defaults) {
  const RenderPassDescription d;
  EXPECT_EQ(d.name, "Unknown");
  EXPECT_EQ(d.sort, SORT_NONE);
  EXPECT_EQ(d.usage, RENDER_SCENE);
  EXPECT_EQ(d.depth_target, "default");
  EXPECT_EQ(d.color_targets[0], "default");
  EXPECT_EQ(d.color_targets[1], "none");
  EXPECT_EQ(d.color_targets[2], "none");
  EXPECT_EQ(d.color_targets[3], "none");
  EXPECT_EQ(d.clear_depth, 1.0f);
  EXPECT_EQ(d.clear_flags, 0u);
  EXPECT_TRUE(d.texture_bindings.empty());
  EXPECT_FALSE(d.keep_render_targets);
}

TEST(RenderPassDescription, TextureBindings) {
  RenderPassDescription d;
  d.add_texture_binding("p0", "a");
  d.add_texture_binding("p1", "c");
  d.add_texture_binding("p2", "a");
  // Replacing touches each binding whose source matches, not just the first, and keeps their order
  // and parameter names. Bindings made by source name carry the id -1.
  d.replace_texture_source("a", "b");
  ASSERT_EQ(d.texture_bindings.size(), 3u);
  EXPECT_EQ(d.texture_bindings[0], (TextureBinding{-1, "b", "p0"}));
  EXPECT_EQ(d.texture_bindings[1], (TextureBinding{-1, "c", "p1"}));
  EXPECT_EQ(d.texture_bindings[2], (TextureBinding{-1, "b", "p2"}));

  struct IdCase {
    const char* text;
    int32_t id;
  };
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  // Ids are read leniently: leading white space and one sign are accepted, then digits up to the
  // first other character, so " -12x" gives -12. No digits directly after the sign gives 0, as in
  // "- 3". Values beyond 32 bits stop at the limit: 2147483648 becomes 2147483647 instead of
  // wrapping.
  const IdCase ids[] = {
      {" -12x", -12},
      {"99999999999", kMax},
      {"-99999999999", kMin},
      {"2147483647", kMax},
      {"-2147483648", kMin},
      {"2147483648", kMax},
      {"x12", 0},
      {"", 0},
      {"\t+7", 7},
      {"- 3", 0},
      {"007", 7},
  };
  for (const IdCase& c : ids) {
    RenderPassDescription p;
    p.add_texture_binding_by_id("tex", c.text);
    ASSERT_EQ(p.texture_bindings.size(), 1u);
    EXPECT_EQ(p.texture_bindings[0], (TextureBinding{c.id, "", "tex"})) << c.text;
  }
}

TEST(RenderPassDescription, CopiesAreDeep) {
  RenderPassDescription d;
  d.name = "bloom";
  d.reserved_value = 4;
  d.add_texture_binding("p", "src");
  RenderPassDescription copy(d);
  d.replace_texture_source("src", "other");
  d.name = "changed";
  EXPECT_EQ(copy.name, "bloom");
  EXPECT_EQ(copy.reserved_value, 4);
  EXPECT_EQ(copy.texture_bindings[0].source, "src");
}

// The size goes from 2 to 3 with add_pass, which appends after the default pass at index 1, and to
// 4 with resize, which fills the end with a default pass. Shrinking to 1 drops passes from the end
// and keeps the first.
TEST(RenderPassList, ResizeSetAndAdd) {
  RenderPassList list("mode", 2);
  EXPECT_EQ(list.name, "mode");
  ASSERT_EQ(list.passes.size(), 2u);
  RenderPassDescription d;
  d.name = "first";
  list.set_pass(0, d);
  list.add_pass(d);
  list.resize(4);
  ASSERT_EQ(list.passes.size(), 4u);
  EXPECT_EQ(list.passes[0].name, "first");
  EXPECT_EQ(list.passes[1].name, "Unknown");
  EXPECT_EQ(list.passes[2].name, "first");
  EXPECT_EQ(list.passes[3], RenderPassDescription());
  list.resize(1);
  ASSERT_EQ(list.passes.size(), 1u);
  EXPECT_EQ(list.passes[0].name, "first");
}

struct Shared : ITSManagedObject {
  int count() const { return get_ref_count(); }
};

TEST(MaterialState, DefaultsAndCopies) {
  const MaterialState fresh;
  EXPECT_TRUE(fresh.texture_matrix.is_identity());
  EXPECT_EQ(fresh.switches, (std::array<bool, 7>{false, true, true, true, true, true, false}));
  EXPECT_TRUE(fresh.last_switch);
  EXPECT_EQ(fresh.color.get_color_as_int_gl_fixed(), 0xFF000000u);
  EXPECT_EQ(fresh.secondary_color.get_color_as_int_gl_fixed(), 0xFFFFFFFFu);
  EXPECT_FALSE(fresh.shared_object);

  // The raw pointer is kept to read the count; holder owns the object. With holder and state the
  // count is 2.
  auto* shared = new Shared;  // NOLINT: adopted below
  CountedPtr<ITSManagedObject> holder = CountedPtr<ITSManagedObject>::adopt(shared);
  MaterialState state;
  state.shared_object = holder;
  state.copy_counter = 5;
  state.render_value = 9;
  state.alpha = 128;
  state.switches[0] = true;
  EXPECT_EQ(shared->count(), 2);

  MaterialState copy(state);
  // copy_counter and ref_count belong to the single object, so a copy starts them afresh at 0 and
  // 1 while the other values carry over.
  EXPECT_EQ(copy.copy_counter, 0u);
  EXPECT_EQ(copy.shared_object.get(), shared);
  EXPECT_EQ(shared->count(), 3);
  EXPECT_EQ(copy.render_value, 9u);
  EXPECT_EQ(copy.alpha, 128);
  EXPECT_TRUE(copy.switches[0]);
  EXPECT_EQ(copy.ref_count, 1);

  MaterialState other;
  other.copy_counter = 3;
  other.assign(state);
  EXPECT_EQ(other.copy_counter, 0u);
  // The four owners are holder, state, copy and other.
  EXPECT_EQ(shared->count(), 4);
  // A state assigned to itself leaves the shared object's count alone.
  other.assign(other);
  EXPECT_EQ(shared->count(), 4);
  // Replacing the shared object releases the old one.
  other.assign(fresh);
  EXPECT_FALSE(other.shared_object);
  EXPECT_EQ(shared->count(), 3);
}

TEST(MaterialState, HeapStatesAreAligned) {
  auto state = std::make_unique<MaterialState>();
  // The matrix needs a 16-byte boundary, so both its offset in the state and the address from the
  // heap have to respect that.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&state->texture_matrix) % 16, 0u);
}

}  // namespace
