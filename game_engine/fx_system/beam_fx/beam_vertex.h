#pragma once

// One vertex of a beam's ribbon mesh and of the beam renderer's vertex
// stream: the shader places it between the beam's end points. Read as a
// position (the beam index, 0, 0), a three-float texture coordinate (the
// ribbon's offset axis, negated for the second vertex of a pair) and a
// two-float one (the side, 0 or 1, and the step parameter t).
struct BeamVertex {
  float beam_index;
  float y;
  float z;
  float axis[3];
  float u;
  float v;
};

static_assert(sizeof(BeamVertex) == 32, "the beam vertex stream's element");
