#pragma once

#include <cstdint>
#include <string>

#include <sigc++/connection.h>

#include "core_engine/graphics/engine3d/renderer/material_state.h"
#include "core_engine/graphics/types/rgba_color.h"

class CustomRenderList;
class Matrix4D;
class Mesh;
class Renderizer;

// One layer of the sky dome: a mesh from the mesh manager whose vertex
// colours follow the sky's colours by height, and its texture. Main thread.
class SkyLayer {
 public:
  enum Kind : int32_t { DOME = 0, STARS = 1, CLOUDS = 2, UNSET = 3 };

  SkyLayer() = default;
  // Gives the mesh back to the mesh manager and the texture to the texture
  // manager.
  ~SkyLayer();
  SkyLayer(const SkyLayer&) = delete;
  SkyLayer& operator=(const SkyLayer&) = delete;

  // Asks the mesh manager for the mesh; one still loading is waited for.
  void request_mesh(Kind layer_kind, int32_t mesh_resource);
  // The mesh arrived: the texture goes on it again and a set-up is due.
  void on_mesh_loaded(Mesh* loaded);

  // Rewrites the vertex colours and builds the drawables when the mesh is
  // in, a set-up is asked for and the renderer can use shaders; true when
  // the layer was set up.
  bool prepare(Renderizer& renderer);
  // Queues the first drawable of one render path (0 normal, 1 reflection)
  // with the layer's material state, `matrix` and `priority`; a technique
  // name, when given, replaces the layer's.
  void queue(CustomRenderList& list, uint32_t path, const Matrix4D& matrix, uint32_t priority,
             const MaterialState* state = nullptr, const char* technique = nullptr);

  // A, B and C mark a set-up only when the colour changes; D always does.
  void set_color_a(const RGBA_Color& color);
  void set_color_b(const RGBA_Color& color);
  void set_color_c(const RGBA_Color& color);
  void set_color_d(const RGBA_Color& color);
  // Asks for the texture (priority -10) and puts it on slot 0 of the
  // mesh's first surface once the mesh is in; 0 asks for nothing.
  void set_texture(int32_t id);
  void mark_for_setup() { needs_setup = true; }

  // The technique of the layer's kind.
  const char* technique_name() const;
  bool has_mesh() const { return mesh != nullptr; }

  int32_t kind = UNSET;
  int32_t mesh_id = 0;
  Mesh* mesh = nullptr;
  int32_t texture_id = 0;
  uint32_t texture_handle = 0;
  MaterialState material_state;
  RGBA_Color color_a{255, 255, 255, 255};
  RGBA_Color color_b{255, 255, 255, 255};
  RGBA_Color color_c{255, 255, 255, 255};
  RGBA_Color color_d{255, 255, 255, 255};
  uint8_t alpha_d = 255;
  // The mesh is in.
  bool ready = false;
  bool needs_setup = true;

 private:
  void apply_texture();
  void release_texture();
  void write_colors();

  sigc::connection loaded_connection;
};
