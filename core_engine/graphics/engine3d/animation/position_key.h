#pragma once

// A bone's translation at a time of its clip; the layout of the resource's
// key records.
struct PositionKey {
  float offset;
  float pos_x;
  float pos_y;
  float pos_z;
};
static_assert(sizeof(PositionKey) == 16);
