/*
 * Checks that a new RenderListSet connects its lists to one shared frame state, with a camera per
 * list and common lights, and that a list can outlive its set.
 */
#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/types/light.h"
#include "core_engine/math/matrix4d.h"

TEST(RenderListSet, NewSetWiresNineListsToItsState) {
  auto set = CountedPtr<RenderListSet>::adopt(new RenderListSet());
  const FrameState& state = *set->frame_state;
  for (uint32_t k = 0; k < RenderListSet::kListCount; ++k) {
    SCOPED_TRACE(k);
    const CustomRenderList& list = *set->lists[k];
    EXPECT_EQ(list.pass_id, k);
    EXPECT_EQ(list.owner_set, set.get());
    ASSERT_TRUE(state.cameras[k]);
    EXPECT_EQ(list.camera.get(), state.cameras[k].get());
    EXPECT_EQ(list.lights.get(), state.lights.get());
    EXPECT_TRUE(list.target_name.empty());
    EXPECT_TRUE(list.instances.empty());
  }
  EXPECT_NE(state.cameras[0].get(), state.cameras[1].get());
  for (uint8_t flag : state.flags) EXPECT_EQ(flag, 1);
  EXPECT_EQ(state.scale, 1.0f);
}

TEST(RenderListSet, SharedLightsIndexGlobalAndOtherLights) {
  RenderListSet set;
  Light directional;
  directional.set_type(Light::DIRECTIONAL);
  Light point;
  point.set_type(Light::POINT);
  Matrix4D m;
  LightSet& lights = *set.frame_state->lights;
  // Indices 0 and 1 are not used for other lights, so the first point light gets 2 although it
  // sits at other_lights[0]. Position is index minus 2.
  EXPECT_EQ(lights.add(&directional, m, 0), 0u);
  EXPECT_EQ(lights.add(&point, m, 0), 2u);
  ASSERT_EQ(lights.other_lights.size(), 1u);
  EXPECT_EQ(lights.other_lights[0].light, &point);
  EXPECT_EQ(set.lists[4]->lights->other_lights[2 - 2].light, &point);
}

TEST(RenderListSet, ListOutlivingItsSetForgetsIt) {
  CountedPtr<CustomRenderList> kept;
  {
    RenderListSet set;
    kept = set.lists[2];
  }
  // The set's destructor clears the back pointer; otherwise a list kept elsewhere would point at a
  // destroyed set.
  EXPECT_EQ(kept->owner_set, nullptr);
  EXPECT_EQ(kept->pass_id, 2u);
}
