// The game's movement-speed table: built-in sets, the common set for an
// unknown id after a warning, stored sets that stay put and change through
// the reference handed out.
#include "games/orvane_online/lib/common/objects/physics_config.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "games/orvane_online/lib/common/objects/physics_config_constants.h"
#include "tests/support/recording_logger.h"

namespace {

namespace pc = physics_config_constants;

std::vector<double> values(const PhysicsConfigSet& s) {
  return {s.run_speed,    s.run_back_speed, s.walk_speed,
          s.sprint_speed, s.jump_speed,     s.rotation_speed};
}

class PhysicsConfigTest : public testing::Test {
 protected:
  // The warnings logged since the last call.
  std::vector<RecordingLogger::Call> warnings() {
    std::vector<RecordingLogger::Call> out;
    for (RecordingLogger::Call& call : logger.take()) {
      if (call.level == Logger::WARNING) out.push_back(call);
    }
    return out;
  }

  RecordingLogger logger;
  PhysicsConfig table;
};

TEST_F(PhysicsConfigTest, AFreshTableHoldsTheThreeBuiltInSets) {
  struct Case {
    int32_t id;
    PhysicsConfigSet want;
  };
  for (const Case& c :
       {Case{pc::kCommon, pc::kCommonSet}, Case{pc::kSuperSpeed, pc::kSuperSpeedSet},
        Case{pc::kMount, pc::kMountSet}}) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(values(table.get_config(c.id)), values(c.want));
  }
  EXPECT_EQ(table.size(), 3u);
  EXPECT_TRUE(warnings().empty());
  // The three sets differ, and the faster one is faster.
  EXPECT_NE(values(pc::kCommonSet), values(pc::kMountSet));
  EXPECT_GT(pc::kSuperSpeedSet.run_speed, pc::kCommonSet.run_speed);
  EXPECT_EQ(values(PhysicsConfigSet{}), std::vector<double>(6, 0.0));
}

TEST_F(PhysicsConfigTest, AnUnknownIdIsLoggedAndGetsTheCommonSet) {
  PhysicsConfigSet& unknown = table.get_config(7);
  EXPECT_EQ(&unknown, &table.get_config(1));
  const std::vector<RecordingLogger::Call> logged = warnings();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].message, "Physics config not found with id: 7\n");
  EXPECT_EQ(logged[0].module, "Physics Config");
  EXPECT_EQ(logged[0].source, "games/orvane_online/lib/common/objects/physics_config");
  EXPECT_EQ(logged[0].line, 15);
  // Asking makes no entry for 7.
  EXPECT_EQ(table.size(), 3u);
  table.get_config(INT32_MIN);
  const std::vector<RecordingLogger::Call> lowest = warnings();
  ASSERT_EQ(lowest.size(), 1u);
  EXPECT_EQ(lowest[0].message, "Physics config not found with id: -2147483648\n");
}

TEST_F(PhysicsConfigTest, StoredSetsComeBackWithoutAWarningAndChangeThroughTheReference) {
  const PhysicsConfigSet s{1.5, 2.5, 3.5, 4.5, 5.5, 6.5};
  table.set_config(7, s);
  EXPECT_EQ(values(table.get_config(7)), values(s));
  EXPECT_TRUE(warnings().empty());

  PhysicsConfigSet& faster = table.get_config(2);
  faster.run_speed = 42.0;
  EXPECT_EQ(table.get_config(2).run_speed, 42.0);
  // Replacing a set keeps its place: what a script holds sees the new one.
  PhysicsConfigSet& held = table.get_config(7);
  table.set_config(7, PhysicsConfigSet{});
  EXPECT_EQ(&held, &table.get_config(7));
  EXPECT_EQ(values(held), std::vector<double>(6, 0.0));
  // Other entries come and go around it without moving it.
  for (int32_t id = 100; id < 400; ++id) table.set_config(id, s);
  EXPECT_EQ(&held, &table.get_config(7));
  EXPECT_EQ(&faster, &table.get_config(2));
}

TEST_F(PhysicsConfigTest, InitializeRestoresTheBuiltInSetsAndLeavesTheOthers) {
  const PhysicsConfigSet s{9, 9, 9, 9, 9, 9};
  for (int32_t id : {1, 2, 3, 7}) table.set_config(id, s);
  table.get_config(3).jump_speed = -1;
  table.initialize();
  EXPECT_EQ(values(table.get_config(1)), values(pc::kCommonSet));
  EXPECT_EQ(values(table.get_config(2)), values(pc::kSuperSpeedSet));
  EXPECT_EQ(values(table.get_config(3)), values(pc::kMountSet));
  EXPECT_EQ(values(table.get_config(7)), values(s));
  EXPECT_TRUE(warnings().empty());
}

}  // namespace
