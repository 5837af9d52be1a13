#pragma once

#include <cstddef>
#include <cstdint>

#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/engine3d/renderizer/geometry_chunk.h"
#include "core_engine/graphics/engine3d/renderizer/render_list.h"
#include "core_engine/graphics/engine3d/renderizer/render_operation.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "tests/support/memory_material.h"
#include "tests/support/recording_renderer_fixture.h"

// The recording back end and source meshes whose render lists are ready,
// so that a mesh node's copy of them queues drawables at once.
class MeshNodeFixture : public RecordingRendererFixture<> {
 protected:
  void SetUp() override {
    RecordingRendererFixture<>::SetUp();
    vars.set_int_var("vg_force_atlas_drawsets", 0);
  }

  // One render list of one three-vertex chunk with `operations` opaque
  // operations on a surface of the mesh.
  static void fill_mesh(Mesh& mesh, size_t operations = 1) {
    mesh.add_surface_with_polyarray();
    Surface* surface = mesh.get_surface(mesh.get_surface_count() - 1);
    auto list = CountedPtr<RenderList>::adopt(new RenderList());
    list->chunk = CountedPtr<GeometryChunk>::adopt(new GeometryChunk(0, &mesh));
    list->chunk->vertex_count = 3;
    std::vector<CountedPtr<RenderOperation>> primary, secondary;
    for (size_t k = 0; k < operations; ++k) {
      for (auto* ops : {&primary, &secondary}) {
        auto op = CountedPtr<RenderOperation>::adopt(new RenderOperation());
        op->material = CountedPtr<IMaterial>(MemoryMaterial::make("opaque", {}).get());
        op->surface = surface;
        ops->push_back(op);
      }
    }
    list->set_operations(primary);
    list->set_secondary_operations(secondary);
    mesh.renderables.push_back(list);
  }
};
