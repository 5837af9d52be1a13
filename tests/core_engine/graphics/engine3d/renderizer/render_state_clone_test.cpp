// Copies of drawables' render states: a cloned state draws on its own but
// shares the parameter overrides and the instancing buffer it was given.
#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/renderizer/custom_render_instance.h"
#include "core_engine/graphics/engine3d/renderizer/instance_render_state.h"
#include "core_engine/graphics/engine3d/renderizer/instancing_buffer.h"
#include "core_engine/graphics/engine3d/renderizer/parameter_override.h"

namespace {

// Builds a state with values unlike a new state's defaults, so a field that clone forgets shows up
// as a default in the copy. The override and the instancing buffer are adopted straight into the
// state, which leaves it as their only holder.
CountedPtr<InstanceRenderState> filled_state() {
  auto state = CountedPtr<InstanceRenderState>::adopt(new InstanceRenderState());
  state->world_matrix.load_translate(Vector3D(1, 2, 3));
  state->technique_name = "sky_body";
  state->color = Vector4D(0.1f, 0.2f, 0.3f, 0.4f);
  state->secondary_color = Vector4D(0.5f, 0.6f, 0.7f, 0.8f);
  state->priority = 7;
  state->transparent = 1;
  state->instanced = 1;
  state->texture_matrices.resize(2);
  state->texture_matrices[1].load_translate(Vector3D(4, 5, 6));
  state->parameter_overrides.push_back(
      CountedPtr<ParameterOverride>::adopt(new ParameterOverride()));
  state->instancing_buffer = CountedPtr<InstancingBuffer>::adopt(new InstancingBuffer());
  return state;
}

}  // namespace

TEST(RenderStateClone, CopiesValuesAndSharesCountedParts) {
  CountedPtr<InstanceRenderState> source = filled_state();
  // Plain pointers add no holder, so the counts read below belong to the states alone. They stay
  // valid to the end of the test because source outlives the copy.
  ParameterOverride* override_entry = source->parameter_overrides.front().get();
  InstancingBuffer* buffer = source->instancing_buffer.get();
  ASSERT_EQ(override_entry->ref_count, 1);
  ASSERT_EQ(buffer->ref_count, 1);

  CountedPtr<InstanceRenderState> copy = source->clone();
  ASSERT_TRUE(copy);
  EXPECT_NE(copy.get(), source.get());
  EXPECT_EQ(copy->ref_count, 1);
  // The clone is a fresh heap object and must meet the same 16-byte alignment as any other state.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(copy.get()) % 16, 0u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(copy->world_matrix.m[i], source->world_matrix.m[i]);
  EXPECT_EQ(copy->technique_name, "sky_body");
  EXPECT_FLOAT_EQ(copy->color.w, 0.4f);
  EXPECT_FLOAT_EQ(copy->secondary_color.x, 0.5f);
  EXPECT_EQ(copy->priority, 7u);
  EXPECT_EQ(copy->transparent, 1);
  EXPECT_EQ(copy->instanced, 1);
  ASSERT_EQ(copy->texture_matrices.size(), 2u);
  // Element 12 holds the x part of a translation, here the 4 of (4, 5, 6).
  EXPECT_FLOAT_EQ(copy->texture_matrices[1].m[12], 4.0f);

  // Shared, not copied: one more holder each.
  ASSERT_EQ(copy->parameter_overrides.size(), 1u);
  EXPECT_EQ(copy->parameter_overrides.front().get(), override_entry);
  EXPECT_EQ(copy->instancing_buffer.get(), buffer);
  EXPECT_EQ(override_entry->ref_count, 2);
  EXPECT_EQ(buffer->ref_count, 2);

  // The copy's own matrix: changing it leaves the source's.
  copy->world_matrix.load_identity();
  // Still the x of the (1, 2, 3) translation; an identity matrix would have 0 here.
  EXPECT_FLOAT_EQ(source->world_matrix.m[12], 1.0f);

  // Dropping the copy must release exactly the holders it added, taking both counts from 2 back to
  // 1.
  copy.reset();
  EXPECT_EQ(override_entry->ref_count, 1);
  EXPECT_EQ(buffer->ref_count, 1);
}

TEST(RenderStateClone, ClonedInstanceDrawsWithItsOwnState) {
  auto source = CountedPtr<CustomRenderInstance>::adopt(
      new CustomRenderInstance(CustomRenderInstance::DRAW_SOFTWARE_INSTANCED, 5));
  source->state = filled_state();
  // Addresses only: the clone copies the pointers, never reads them.
  auto* operation = reinterpret_cast<RenderOperation*>(uintptr_t{0x1000});
  // These made-up addresses must never be followed, so the test may only compare them and must not
  // draw with either instance.
  auto* chunk = reinterpret_cast<GeometryChunk*>(uintptr_t{0x2000});
  auto* surface = reinterpret_cast<Surface*>(uintptr_t{0x3000});
  source->operation = operation;
  source->chunk = chunk;
  source->surface = surface;
  // Read after the source exists, so the clone alone accounts for the increase of one.
  const uint32_t alive = CustomRenderInstance::get_alive_count();

  CountedPtr<CustomRenderInstance> copy = source->clone();
  ASSERT_TRUE(copy);
  EXPECT_EQ(CustomRenderInstance::get_alive_count(), alive + 1);
  EXPECT_EQ(copy->draw_kind, static_cast<uint32_t>(CustomRenderInstance::DRAW_SOFTWARE_INSTANCED));
  EXPECT_EQ(copy->draw_param, 5u);
  EXPECT_EQ(copy->operation, operation);
  EXPECT_EQ(copy->chunk, chunk);
  EXPECT_EQ(copy->surface, surface);
  ASSERT_TRUE(copy->state);
  // The instance clone also clones its state instead of sharing it, while the buffer inside that
  // state stays common to both and so has 2 holders.
  EXPECT_NE(copy->state.get(), source->state.get());
  EXPECT_EQ(copy->state->technique_name, "sky_body");
  EXPECT_EQ(copy->state->instancing_buffer.get(), source->state->instancing_buffer.get());
  EXPECT_EQ(source->state->instancing_buffer->ref_count, 2);

  // Destroying the cloned instance frees its state too, which gives up the second hold on the
  // buffer.
  copy.reset();
  EXPECT_EQ(CustomRenderInstance::get_alive_count(), alive);
  EXPECT_EQ(source->state->instancing_buffer->ref_count, 1);
}
