#pragma once

// A bone's rotation at a time of its clip; the layout of the resource's
// key records.
struct RotationKey {
  float offset;
  float rot_x;
  float rot_y;
  float rot_z;
  float rot_w;
};
static_assert(sizeof(RotationKey) == 20);
