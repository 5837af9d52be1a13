/*
 * Checks which fields the fog setters touch, when they warn and what reset restores. The two
 * densities live in separate fields, and the mode tells which setter ran last, so switching modes
 * loses no earlier value. A density outside 0 to 1 is stored unchanged and only reported through
 * the logger.
 */
#include "core_engine/graphics/engine3d/types/fog.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/types/fog_defaults.h"
#include "core_engine/misc/logging/logger.h"
#include "tests/support/recording_logger.h"

namespace {

using Engine3D::Fog;

TEST(Fog, NewFogIsExponentialOpaqueBlack) {
  const Fog fog;
  EXPECT_EQ(fog.get_mode(), Fog::FOG_EXPONENTIAL);
  EXPECT_EQ(fog.get_density(), FOG_DEFAULT_DENSITY);
  EXPECT_EQ(fog.get_param2(), FOG_DEFAULT_SQUARED_DENSITY);
  EXPECT_EQ(fog.get_start(), FOG_DEFAULT_START);
  EXPECT_EQ(fog.get_end(), FOG_DEFAULT_END);
  // Alpha sits in the top byte, so 0xFF000000 is black with full opacity.
  EXPECT_EQ(fog.get_color().get_color_as_int_gl_fixed(), 0xFF000000u);
}

TEST(Fog, DensitySettersStoreAndWarn) {
  struct Case {
    const char* name;
    bool squared;
    float density;
    std::vector<std::string> logs;
  };
  // The limits themselves are accepted silently: 1.0 and 0.0 expect no log line, while 1.5 and
  // -0.2 expect one each and are still stored.
  const Case cases[] = {
      {"above 1", false, 1.5f, {"in set_exponential_fog, p_density is > 1\n"}},
      {"below 0", false, -0.2f, {"in set_exponential_fog, p_density is < 0\n"}},
      {"exactly 1", false, 1.0f, {}},
      {"exactly 0", false, 0.0f, {}},
      {"squared above 1", true, 2.0f, {"in set_exponential_squared_fog, p_density is > 1\n"}},
      {"squared below 0", true, -0.2f, {"in set_exponential_squared_fog, p_density is < 0\n"}},
      {"squared inside", true, 0.5f, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new logger and fog for each row keep messages and densities from carrying over to the
    // next.
    RecordingLogger logger;
    Fog fog;
    if (c.squared) {
      fog.set_exponential_squared_fog(c.density);
      EXPECT_EQ(fog.get_mode(), Fog::FOG_EXPONENTIAL_SQUARED);
      EXPECT_EQ(fog.get_param2(), c.density);
      EXPECT_EQ(fog.get_density(), FOG_DEFAULT_DENSITY);
    } else {
      fog.set_exponential_fog(c.density);
      EXPECT_EQ(fog.get_mode(), Fog::FOG_EXPONENTIAL);
      EXPECT_EQ(fog.get_density(), c.density);
      EXPECT_EQ(fog.get_param2(), FOG_DEFAULT_SQUARED_DENSITY);
    }
    const auto calls = logger.take();
    // Stops the test on a count mismatch, because the loop below indexes c.logs by the number of
    // recorded calls.
    ASSERT_EQ(calls.size(), c.logs.size());
    for (size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].message, c.logs[i]);
      EXPECT_EQ(calls[i].module, "Fog");
      EXPECT_EQ(calls[i].level, Logger::WARNING);
    }
  }
}

TEST(Fog, LinearFogKeepsTheDensitiesAndResetRestoresTheDefaults) {
  RecordingLogger logger;
  Fog fog;
  fog.set_exponential_fog(0.25f);
  fog.set_exponential_squared_fog(0.75f);
  fog.set_linear_fog(10.0f, 100.0f);
  EXPECT_EQ(fog.get_mode(), Fog::FOG_LINEAR);
  EXPECT_EQ(fog.get_start(), 10.0f);
  EXPECT_EQ(fog.get_end(), 100.0f);
  EXPECT_EQ(fog.get_density(), 0.25f);
  EXPECT_EQ(fog.get_param2(), 0.75f);
  fog.set_color(RGBA_Color(10, 20, 30, 40));
  EXPECT_EQ(fog.get_color().green, 20);
  fog.reset();
  EXPECT_EQ(fog.get_mode(), Fog::FOG_EXPONENTIAL);
  EXPECT_EQ(fog.get_density(), FOG_DEFAULT_DENSITY);
  EXPECT_EQ(fog.get_start(), FOG_DEFAULT_START);
  EXPECT_EQ(fog.get_color().get_color_as_int_gl_fixed(), 0xFF000000u);
  // Both densities lie within 0 to 1, so neither the setters nor the reset may have logged
  // anything.
  EXPECT_TRUE(logger.take().empty());
}

}  // namespace
