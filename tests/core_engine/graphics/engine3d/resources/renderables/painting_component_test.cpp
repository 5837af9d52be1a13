/*
 * Exercises a component that keeps twelve colours and hands them as one array to a vector
 * parameter shared through the "character.armor" shader. Tests put a fake shader into the
 * fixture's loader first, then create the component, change colours and look either at its own
 * table or at the arrays the fake parameter recorded. The colour setters also work with no
 * parameter installed; update_painting_colors then has nowhere to send them and does nothing.
 */
#include "core_engine/graphics/engine3d/resources/renderables/painting_component.h"

#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core_engine/graphics/engine3d/resources/renderables/renderables_fixture.h"
#include "tests/support/memory_material_parameters.h"
#include "tests/support/memory_shader.h"

namespace {

// Keeps every array it is given.
class ArrayParameter : public MemoryVectorParameter {
 public:
  // Starts with an empty value, as the tests look only at the arrays handed over later.
  explicit ArrayParameter(std::string n) : MemoryVectorParameter(std::move(n), {}) {}
  void set_array(int32_t count, const Vector4D* values) override {
    // Copies the values, so what was recorded stays intact when the component changes its colours
    // afterwards. One entry is added per call, which lets a test count the calls.
    arrays.emplace_back(values, values + count);
  }
  std::vector<std::vector<Vector4D>> arrays;
};

// A shader whose shared parameters are found by name and id.
class ParameterShader : public MemoryShader {
 public:
  ParameterShader(std::string n, std::vector<CountedPtr<MaterialParameter>> p)
      : MemoryShader(std::move(n), {}), shared(std::move(p)) {}
  // The id is the position in the shared list, and -1 means not found. With duplicate names the
  // first one wins.
  int32_t find_parameter(const char* name) override {
    for (size_t i = 0; i < shared.size(); ++i) {
      if (shared[i]->get_name() == name) return static_cast<int32_t>(i);
    }
    return -1;
  }
  MaterialParameter* get_parameter(int32_t id) override {
    // The sign is checked before the cast, otherwise -1 would turn into a huge index. Unknown ids
    // give null.
    return id >= 0 && static_cast<size_t>(id) < shared.size() ? shared[id].get() : nullptr;
  }
  std::vector<CountedPtr<MaterialParameter>> shared;
};

class PaintingComponentTest : public RenderablesFixture {
 public:
  // Installs "character.armor" with the given shared parameters.
  void armor_with(std::vector<CountedPtr<MaterialParameter>> parameters) {
    // Replaces any shader already stored under this name. Tests call it before they create a
    // component, since that is where the shared parameter comes from.
    loader.shaders["character.armor"] =
        CountedPtr<IShader>::adopt(new ParameterShader("character.armor", std::move(parameters)));
  }
  // Installs a recording vector parameter under the name the component looks for. The shader holds
  // a second reference to the same object, so the caller can read what the component sent.
  CountedPtr<ArrayParameter> colours_parameter() {
    auto p = CountedPtr<ArrayParameter>::adopt(new ArrayParameter("PaintingColors"));
    armor_with({CountedPtr<MaterialParameter>(p.get())});
    return p;
  }
};

const Vector4D kWhite(1, 1, 1, 1);

// Compares bit patterns because a cleared entry is a NaN, which is unequal even to itself under
// the float operators.
bool same_bits(const Vector4D& a, const Vector4D& b) {
  return std::bit_cast<uint32_t>(a.x) == std::bit_cast<uint32_t>(b.x) &&
         std::bit_cast<uint32_t>(a.y) == std::bit_cast<uint32_t>(b.y) &&
         std::bit_cast<uint32_t>(a.z) == std::bit_cast<uint32_t>(b.z) &&
         std::bit_cast<uint32_t>(a.w) == std::bit_cast<uint32_t>(b.w);
}

// The entries that differ from opaque white.
std::vector<uint32_t> changed(const PaintingComponent& c) {
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < PaintingComponent::kColorCount; ++i) {
    if (!same_bits(c.get_colors()[i], kWhite)) out.push_back(i);
  }
  return out;
}

}  // namespace

// The entry written is part + 6 * row, and results of 12 or more are ignored. Part 5, row 1 gives
// 11; part 6, row 1 and part 0, row 2 both give 12 and change nothing. Only the sum is limited, so
// part 11, row 0 is accepted and reaches entry 11 too.
TEST_F(PaintingComponentTest, ColourSettersWriteOnlyTheTwelveEntries) {
  // All bits set is a NaN, the mark that clear_color_pair leaves in each component of an entry.
  const float unset = std::bit_cast<float>(0xFFFFFFFFu);
  const Vector4D colour(0.25f, 0.5f, 0.75f, 1.0f);
  const Vector4D cleared(unset, unset, unset, unset);
  struct Case {
    std::string name;
    std::function<void(PaintingComponent&)> act;
    std::vector<uint32_t> entries;
    Vector4D value;
  };
  // Clearing pair i covers entries i and i + 6, each only if below 12: pair 2 clears 2 and 8, pair
  // 9 just 9 because 15 is out of range, and pair 12 nothing. Byte colours are divided by 255, so
  // 51 becomes 0.2 and 102 becomes 0.4.
  const Case cases[] = {
      {"part 5, row 1",
       [&](PaintingComponent& p) { p.set_color_param(5, 1, 0.25f, 0.5f, 0.75f, 1); },
       {11},
       colour},
      {"part 6, row 1",
       [&](PaintingComponent& p) { p.set_color_param(6, 1, 0.25f, 0.5f, 0.75f, 1); },
       {},
       colour},
      {"part 11, row 0",
       [&](PaintingComponent& p) { p.set_color_param(11, 0, 0.25f, 0.5f, 0.75f, 1); },
       {11},
       colour},
      {"part 0, row 2",
       [&](PaintingComponent& p) { p.set_color_param(0, 2, 0.25f, 0.5f, 0.75f, 1); },
       {},
       colour},
      {"bytes",
       [&](PaintingComponent& p) { p.set_color_param_rgba(4, 0, RGBA_Color(0, 51, 255, 102)); },
       {4},
       Vector4D(0.0f, 0.2f, 1.0f, 0.4f)},
      {"clear pair 2", [](PaintingComponent& p) { p.clear_color_pair(2); }, {2, 8}, cleared},
      {"clear pair 9", [](PaintingComponent& p) { p.clear_color_pair(9); }, {9}, cleared},
      {"clear pair 12", [](PaintingComponent& p) { p.clear_color_pair(12); }, {}, cleared},
      {"reset",
       [](PaintingComponent& p) {
         // Dirties two entries first, so that the reset has something to undo.
         p.clear_color_pair(0);
         p.reset_colors();
       },
       {},
       cleared},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh component per case starts all white, so entries changed by an earlier case cannot
    // leak in.
    PaintingComponent painting;
    c.act(painting);
    EXPECT_EQ(changed(painting), c.entries);
    for (uint32_t e : c.entries) {
      const Vector4D& got = painting.get_colors()[e];
      // True only for NaN, where EXPECT_NEAR would fail even on a matching value; such cases
      // compare bits instead.
      if (c.value.x != c.value.x) {
        EXPECT_TRUE(same_bits(got, c.value));
      } else {
        EXPECT_NEAR(got.x, c.value.x, 1e-6f);
        EXPECT_NEAR(got.y, c.value.y, 1e-6f);
        EXPECT_NEAR(got.z, c.value.z, 1e-6f);
        EXPECT_NEAR(got.w, c.value.w, 1e-6f);
      }
    }
  }
}

TEST_F(PaintingComponentTest, ColoursGoToTheSharedParameter) {
  CountedPtr<ArrayParameter> parameter = colours_parameter();
  auto painting = CountedPtr<PaintingComponent>::adopt(new PaintingComponent());
  EXPECT_EQ(painting->get_component_name(), "PaintingComponent");
  // The heap object itself has to lie on a 16-byte boundary.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(painting.get()) % 16, 0u);
  EXPECT_EQ(painting->get_shared_parameter(), parameter.get());
  // Part 3, row 1 is entry 3 + 6 = 9, the one looked up in the recorded array below.
  painting->set_color_param(3, 1, 0.5f, 0, 0, 1);
  painting->update_painting_colors();
  // Setting a colour sends nothing by itself; the single array comes from the explicit update.
  ASSERT_EQ(parameter->arrays.size(), 1u);
  ASSERT_EQ(parameter->arrays[0].size(), 12u);
  EXPECT_EQ(parameter->arrays[0][9].x, 0.5f);
  EXPECT_EQ(parameter->arrays[0][0].x, 1.0f);

  // A clone shares the parameter and starts with the same colours.
  std::unique_ptr<IManagedObject> copy = painting->clone();
  auto* clone = dynamic_cast<PaintingComponent*>(copy.get());
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->get_shared_parameter(), parameter.get());
  EXPECT_EQ(changed(*clone), std::vector<uint32_t>{9});
  // The clone begins with a single reference of its own, here held by the unique_ptr.
  EXPECT_EQ(clone->ref_count, 1);
  EXPECT_TRUE(logged("Engine3D", Logger::WARNING).empty());
}

// Only a shader that lacks the parameter causes a warning. A missing shader, or a parameter of
// that name with another kind, is passed over silently, and in all three cases the shared
// parameter stays null.
TEST_F(PaintingComponentTest, WithoutAVectorParameterNothingIsHeld) {
  struct Case {
    std::string name;
    std::function<void(PaintingComponentTest&)> setup;
    bool warns;
  };
  const Case cases[] = {
      {"no shader", [](PaintingComponentTest&) {}, false},
      {"no parameter",
       [](PaintingComponentTest& t) {
         t.armor_with({CountedPtr<MaterialParameter>::adopt(new MemoryFloatParameter("Other", 1))});
       },
       true},
      {"not a vector",
       [](PaintingComponentTest& t) {
         t.armor_with(
             {CountedPtr<MaterialParameter>::adopt(new MemoryFloatParameter("PaintingColors", 1))});
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the shader of the previous case, which would otherwise still be found.
    loader.shaders.clear();
    c.setup(*this);
    PaintingComponent painting;
    EXPECT_EQ(painting.get_shared_parameter(), nullptr);
    painting.update_painting_colors();  // nothing to hand over
    // The last case expects no message although the one before it warned, so logged has to return
    // only what arrived since the previous call.
    EXPECT_EQ(logged("Engine3D", Logger::WARNING),
              c.warns ? std::vector<std::string>{"PaintingComponent: character.armor has no "
                                                 "parameter PaintingColors\n"}
                      : std::vector<std::string>{});
  }
}
