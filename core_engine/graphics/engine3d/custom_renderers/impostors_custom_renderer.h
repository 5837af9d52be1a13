#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core_engine/graphics/engine3d/custom_renderers/impostor_constants.h"
#include "core_engine/graphics/engine3d/custom_renderers/impostor_record.h"
#include "core_engine/graphics/engine3d/render_lists/custom_render_list.h"
#include "core_engine/graphics/engine3d/renderizer/custom_renderer.h"
#include "core_engine/misc/basic_types/counted_ptr.h"

class Mesh;

// Draws distant meshes as camera-facing quads showing their prepared
// impostor images. Registered under its name; the registry owns the
// creator's reference.
class ImpostorsCustomRenderer : public CustomRenderer {
 public:
  static constexpr const char* kName = "ImpostorsCustomRenderer";
  static constexpr uint32_t kNoEntry = 0xFFFFFFFFu;

  struct Entry {
    std::vector<ImpostorRecord> records;
    Mesh* mesh = nullptr;
  };

  ImpostorsCustomRenderer();
  ~ImpostorsCustomRenderer() override;
  ImpostorsCustomRenderer(const ImpostorsCustomRenderer&) = delete;
  ImpostorsCustomRenderer& operator=(const ImpostorsCustomRenderer&) = delete;

  static ImpostorsCustomRenderer* get_instance() { return instance; }
  // The process-wide vertex table the draws fill, corners set.
  static ImpostorVertex* vertex_table();

  void render(RenderPass* pass) override;
  void end_frame() override;

  // Meshes drawing the same geometry share one entry.
  void add_impostor(Mesh& mesh, const ImpostorRecord& record);
  uint32_t find_mesh(const Mesh& mesh) const;
  // Fills the table with an entry's records; answers how many quads.
  uint16_t fill_vertex_table(const Entry& entry);

  // Keyed by the address of the chunk of the mesh's first render list.
  std::map<uint64_t, uint32_t> mesh_index;
  std::vector<Entry> entries;
  CountedPtr<CustomRenderList> list;

 private:
  static InstanceRenderState* no_state();

  static ImpostorsCustomRenderer* instance;
  // Entries already reported this frame for passing the table.
  std::vector<uint32_t> reported_large;
};
