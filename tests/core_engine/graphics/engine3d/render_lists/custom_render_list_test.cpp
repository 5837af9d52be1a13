/*
 * Checks how a custom render list builds sort keys, orders its instances, holds references and
 * stamps its frame number. The key is worked out when an instance is added, so state, operation
 * and material must be complete by then, and a later change counts only after adding it again. One
 * test sorts large lists on a thread with a small stack to bound the depth of the recursion. Tests
 * that read the frame number need the recording renderer of the fixture; those for keys and
 * sorting do without it.
 */
#include "core_engine/graphics/engine3d/render_lists/custom_render_list.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/graphics/engine3d/mesh/skeleton.h"
#include "core_engine/graphics/engine3d/renderizer/instance_render_state.h"
#include "core_engine/graphics/engine3d/renderizer/render_operation.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/misc/config/global_vars.h"
#include "tests/support/memory_material.h"
#include "tests/support/memory_material_parameters.h"
#include "tests/support/recording_renderizer.h"

namespace {

// Returns an instance with a state of its own and a single reference, which the ownership test
// counts on. A negative priority is stored as its unsigned bit pattern and has to be read back as
// signed.
CountedPtr<CustomRenderInstance> make_instance(int32_t priority) {
  auto instance = CountedPtr<CustomRenderInstance>::adopt(new CustomRenderInstance(0, 0));
  instance->state = CountedPtr<InstanceRenderState>::adopt(new InstanceRenderState());
  instance->state->priority = static_cast<uint32_t>(priority);
  return instance;
}

// The sort id is carried by the shader's priority, and the texture id by a parameter named
// texture_base. An id of -1 stands for a texture that is not bound.
CountedPtr<MemoryMaterial> material_with_texture(int32_t sort_id, int32_t texture_id) {
  auto texture =
      CountedPtr<MaterialParameter>::adopt(new MemoryTextureParameter("texture_base", 0));
  static_cast<MemoryTextureParameter*>(texture.get())->texture_id = texture_id;
  auto material = MemoryMaterial::make("textured", {texture});
  material->shader->priority = sort_id;
  return material;
}

class CustomRenderListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vars = std::make_unique<GlobalVars>();
    // Has to come before create_renderer, so that the object created is a RecordingRenderizer and
    // the cast holds.
    RecordingRenderizer::install_factory();
    renderer.reset(
        static_cast<RecordingRenderizer*>(Renderizer::create_renderer("opengl", 0, nullptr)));
    ASSERT_TRUE(renderer);
  }
  // Releases in the reverse order of SetUp, so the global variables are still there while the
  // renderer is destroyed.
  void TearDown() override {
    renderer.reset();
    vars.reset();
  }
  std::unique_ptr<GlobalVars> vars;
  std::unique_ptr<RecordingRenderizer> renderer;
};

}  // namespace

// From the top, the key holds the priority in 16 bits, the transparent flag in bit 47, the
// presence of an operation in bit 46 and its skinning in bit 45. The low 12 bits of the sort id
// start at bit 32, and the texture id fills the low word. The priority is shifted by 0x8000 so
// that signed values sort in order as unsigned ones: -32768 becomes 0 and 0 becomes 0x8000.
TEST(CustomRenderListKey, BitsFromStateOperationAndMaterial) {
  Skeleton skinned_skeleton(2);
  skinned_skeleton.skinned = 1;
  struct Case {
    std::string name;
    int32_t priority;
    bool transparent;
    float alpha;
    bool operation;
    bool skinned;
    CountedPtr<MemoryMaterial> material;
    uint64_t expected;
  };
  auto untextured = MemoryMaterial::make("plain", {});
  // Wider than its field: just 0x234 may reach the key, or the rest would spill into the flags
  // above.
  untextured->shader->priority = 0x1234;
  const std::vector<Case> cases = {
      {"lowest priority", -32768, false, 1.0f, false, false, {}, 0x0000ull << 48},
      {"zero priority", 0, false, 1.0f, false, false, {}, 0x8000ull << 48},
      {"highest priority", 32767, false, 1.0f, false, false, {}, 0xFFFFull << 48},
      {"transparent flag", 0, true, 1.0f, false, false, {}, (0x8000ull << 48) | (1ull << 47)},
      {"alpha below one", 0, false, 0.5f, false, false, {}, (0x8000ull << 48) | (1ull << 47)},
      {"operation without material",
       0,
       false,
       1.0f,
       true,
       false,
       {},
       (0x8000ull << 48) | (1ull << 46)},
      {"skinned operation without material",
       0,
       false,
       1.0f,
       true,
       true,
       {},
       (0x8000ull << 48) | (1ull << 46) | (1ull << 45)},
      {"sort id keeps its low 12 bits", 0, false, 1.0f, true, false, untextured,
       (0x8000ull << 48) | (1ull << 46) | (0x234ull << 32)},
      {"texture_base id in the low word", 0, false, 1.0f, true, false, material_with_texture(0, 77),
       (0x8000ull << 48) | (1ull << 46) | 77},
      {"unbound texture_base counts as none", 0, false, 1.0f, true, false,
       material_with_texture(0, -1), (0x8000ull << 48) | (1ull << 46)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto instance = make_instance(c.priority);
    instance->state->transparent = c.transparent ? 1 : 0;
    instance->state->color.w = c.alpha;
    auto op = CountedPtr<RenderOperation>::adopt(new RenderOperation());
    if (c.skinned) op->skeleton = &skinned_skeleton;
    op->material = CountedPtr<IMaterial>(c.material.get());
    if (c.operation) instance->operation = op.get();
    CustomRenderList list;
    // Computes the key, so everything it depends on is set before this call.
    list.add_instance(instance.get());
    EXPECT_EQ(instance->key, c.expected);
  }
}

// Two skinned operations that share a skeleton are drawn with the higher sort id first, the
// reverse of the plain key order. Priority and texture are equal, so the material's sort id alone
// decides.
TEST(CustomRenderListKey, SkinnedOperationsOfOneSkeletonPutHigherMaterialFirst) {
  Skeleton skeleton(2);
  skeleton.skinned = 1;
  auto low = material_with_texture(1, 5);
  auto high = material_with_texture(2, 5);
  auto op_low = CountedPtr<RenderOperation>::adopt(new RenderOperation());
  auto op_high = CountedPtr<RenderOperation>::adopt(new RenderOperation());
  op_low->material = CountedPtr<IMaterial>(low.get());
  op_high->material = CountedPtr<IMaterial>(high.get());
  op_low->skeleton = op_high->skeleton = &skeleton;
  auto a = make_instance(0);
  auto b = make_instance(0);
  a->operation = op_low.get();
  b->operation = op_high.get();
  CustomRenderList list;
  list.add_instance(a.get());
  list.add_instance(b.get());
  list.sort();
  ASSERT_EQ(list.instances.size(), 2u);
  EXPECT_EQ(list.instances[0], b.get());
  EXPECT_EQ(list.instances[1], a.get());

  // Unskinned, the same two follow the plain key order.
  skeleton.skinned = 0;
  // The skinned flag is part of the key, so both instances are added again to get new ones. They
  // go in with the higher one first, so that a sort which does nothing fails.
  list.clear();
  list.add_instance(b.get());
  list.add_instance(a.get());
  list.sort();
  EXPECT_EQ(list.instances[0], a.get());
}

// add_geometry takes a reference of its own and add_instance does not, which the counts of 2 and 1
// show. An instance passed to add_instance must therefore be kept alive by its caller.
TEST_F(CustomRenderListTest, FirstAdditionStampsTheFrameAndClearReleases) {
  CustomRenderList list;
  list.lights = CountedPtr<LightSet>::adopt(new LightSet());
  list.lights->primary_lights.resize(2);
  list.lights->other_lights.resize(3);
  renderer->frame_number = 41;
  auto kept_instance = make_instance(0);
  list.add_geometry(kept_instance);
  EXPECT_EQ(list.frame_number, 41u);
  EXPECT_EQ(kept_instance->ref_count, 2);
  renderer->frame_number = 42;
  auto plain = make_instance(0);
  list.add_instance(plain.get());
  // The list already held an instance, so the second addition leaves the stamp at 41 although the
  // renderer has moved on.
  EXPECT_EQ(list.frame_number, 41u);
  EXPECT_EQ(plain->ref_count, 1);
  ASSERT_EQ(list.instances.size(), 2u);

  // Drops the kept references and empties both light lists, but the light set itself stays. The
  // next addition counts as the first again and takes the new frame number.
  list.clear();
  EXPECT_TRUE(list.instances.empty());
  EXPECT_TRUE(list.kept.empty());
  EXPECT_EQ(kept_instance->ref_count, 1);
  EXPECT_TRUE(list.lights->primary_lights.empty());
  EXPECT_TRUE(list.lights->other_lights.empty());
  list.add_instance(plain.get());
  EXPECT_EQ(list.frame_number, 42u);
}

namespace {

struct SortJob {
  CustomRenderList* list;
};

void* sort_on_thread(void* arg) {
  static_cast<SortJob*>(arg)->list->sort();
  return nullptr;
}

// Sorts on a thread with a 256 KiB stack, so a deep recursion fails the test.
void sort_with_small_stack(CustomRenderList& list) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
  // Lives on this function's stack. The thread reads it through a pointer, so the join below must
  // come before the return.
  SortJob job{&list};
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, &sort_on_thread, &job), 0);
  pthread_attr_destroy(&attr);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

}  // namespace

// Equal and already sorted keys are the inputs on which a simple quicksort recurses once per
// element. At 100000 levels, 256 KiB would leave less than 3 bytes for each.
TEST(CustomRenderListSort, LargeEqualAndSortedListsOnASmallStack) {
  constexpr size_t kCount = 100000;
  struct Case {
    std::string name;
    bool sorted;
  };
  for (const Case& c : {Case{"one key", false}, Case{"already sorted", true}}) {
    SCOPED_TRACE(c.name);
    std::vector<CountedPtr<InstanceRenderState>> states;
    for (int32_t p = 0; p < 100; ++p) {
      states.push_back(CountedPtr<InstanceRenderState>::adopt(new InstanceRenderState()));
      states.back()->priority = static_cast<uint32_t>(p);
    }
    // Holds the references, since the list stores bare pointers for instances added this way.
    std::vector<CountedPtr<CustomRenderInstance>> owned;
    owned.reserve(kCount);
    CustomRenderList list;
    for (size_t i = 0; i < kCount; ++i) {
      owned.push_back(CountedPtr<CustomRenderInstance>::adopt(new CustomRenderInstance(0, 0)));
      // Spreads the 100 priorities in rising order over runs of 1000 instances: number 2500 gets
      // 2500 * 100 / 100000 = 2. The other case gives every instance the same state and so the
      // same key.
      owned.back()->state = c.sorted ? states[i * states.size() / kCount] : states[0];
      list.add_instance(owned.back().get());
    }
    sort_with_small_stack(list);
    ASSERT_EQ(list.instances.size(), kCount);
    for (size_t i = 1; i < kCount; ++i) {
      // Asks whether a later instance should come before the one ahead of it. Equal keys answer no
      // in both directions, so they may stand in any order.
      ASSERT_FALSE(CustomRenderList::draws_before(list.instances[i], list.instances[i - 1])) << i;
    }
  }
}
