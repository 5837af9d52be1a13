#pragma once

#include <cstdint>
#include <vector>

class Mesh;

// A mesh drawn inside a GUI mesh, offset from it in pixels.
struct GuiEmbeddedMesh {
  Mesh* mesh = nullptr;
  int32_t x = 0;
  int32_t y = 0;
};

// A text run of a GUI mesh; nothing fills these yet, and the renderer
// draws none.
struct GuiTextRecord {
  int32_t x = 0;
  int32_t y = 0;
};

using GuiEmbeddedMeshList = std::vector<GuiEmbeddedMesh>;
using GuiTextRecordList = std::vector<GuiTextRecord>;
