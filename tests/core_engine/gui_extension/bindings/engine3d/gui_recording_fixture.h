/*
 * Gives GUI tests a renderer that records its calls, together with helpers that read back what was
 * drawn. A test fills a GUIMesh, then takes the vertex streams of one of its surfaces as plain
 * vectors, or asks for the recorded renderer calls by name. The helpers return copies, apart from
 * polyarray, which refers to the mesh's own data.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/mesh/poly_array.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/types/texture.h"
#include "core_engine/gui_extension/bindings/engine3d/gui_mesh.h"
#include "tests/support/recording_renderer_fixture.h"

// Draw areas against the recording back end, which holds the textures.
class GuiRecordingTest : public RecordingRendererFixture<> {
 protected:
  void SetUp() override {
    RecordingRendererFixture<>::SetUp();
    // Gives the renderer a 640 x 480 display mode, since no real window sets one.
    rec().current_mode.width = 640;
    rec().current_mode.height = 480;
    rec().api_kind = 1;
  }
  // The cast is unchecked, so it holds only while the fixture's renderer is a RecordingRenderizer.
  RecordingRenderizer& rec() { return static_cast<RecordingRenderizer&>(*renderer); }

  // A texture of that size and format without pixels, registered.
  uint32_t add_texture(uint32_t width, uint32_t height, uint32_t format = 7) {
    auto texture = CSPTexture::adopt(new Texture());
    texture->set_size(width, height);
    // The null pointer stands for the absent pixels: such a texture has a size and an id, enough
    // for tests that look at geometry and calls.
    texture->set_frame_data(format, 1, nullptr, 0, false);
    return renderer->add_texture(texture);
  }

  static PolyArray& polyarray(const GUIMesh& mesh, uint32_t surface) {
    Surface* s = mesh.get_surface(surface);
    EXPECT_NE(s, nullptr);
    return *s->get_polyarray(-1);
  }
  static std::vector<Vector3D> positions(const GUIMesh& mesh, uint32_t surface) {
    auto stream = polyarray(mesh, surface).positions();
    return {stream->begin(), stream->end()};
  }
  static std::vector<Vector2D> texcoords(const GUIMesh& mesh, uint32_t surface) {
    auto stream = polyarray(mesh, surface).texcoords(0);
    return {stream->begin(), stream->end()};
  }
  static std::vector<RGBA_Color> colours(const GUIMesh& mesh, uint32_t surface) {
    auto stream = polyarray(mesh, surface).colors(0);
    return {stream->begin(), stream->end()};
  }
  // The calls of that name, in order.
  std::vector<std::vector<int64_t>> calls_named(const std::string& name) {
    std::vector<std::vector<int64_t>> out;
    // The arguments are copied, so the result stays valid after the test clears the record.
    for (const auto& call : rec().calls()) {
      if (call.name == name) out.push_back(call.args);
    }
    return out;
  }
};
