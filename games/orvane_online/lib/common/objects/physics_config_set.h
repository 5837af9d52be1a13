#pragma once

// One configuration's movement speeds; all zero when made.
struct PhysicsConfigSet {
  double run_speed = 0;
  double run_back_speed = 0;
  double walk_speed = 0;
  double sprint_speed = 0;
  double jump_speed = 0;
  double rotation_speed = 0;
};
