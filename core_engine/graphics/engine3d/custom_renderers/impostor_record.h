#pragma once

// One impostor of a mesh for this frame, placed by the scene.
struct ImpostorRecord {
  float position[3];
  float turn;
  // The larger horizontal half extent of the mesh's transformed bounds.
  float width;
  // Their vertical extent.
  float height;
  float fade;
};
static_assert(sizeof(ImpostorRecord) == 28);
