#pragma once

#include <cstdint>
#include <string>

class IMaterial;
class Mesh;

// Builds the mesh's one render list: the current-level polyarrays of all
// surfaces merged into one vertex buffer and one 16-bit index buffer, an
// operation per surface drawing its range, and the merged operations (one
// draw for every ordinary surface, one per late one). Leaves the mesh as it
// was while a material is not ready, for a locked first list, for mixed or
// unsupported primitive types, without vertices, and when an indexed mesh
// would pass 65536 vertices. The last two arguments are always 0.
void CreateRenderable(Mesh& mesh, uint32_t format, uint32_t first, uint32_t second);

// The column of a character's body part among the painting colours, which
// its skinned vertices carry; -1 for another name (drawn as the torso).
int32_t body_part_index(const std::string& name);

// A material drawn after the others, by a part of its name.
bool is_late_material(const IMaterial* material);
