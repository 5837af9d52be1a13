/*
 * Draws GUI meshes, bitmaps and debug lines with the fixed-function pipeline, reading vertices
 * straight from client memory. draw_gui_mesh calls render_gui for the main mesh and for each
 * embedded one; render_gui resets the state left by other drawing, then hands each surface to
 * draw_surface_immediate. Most state changes go through the shared state cache, so its record
 * matches GL. Debug lines take a separate path: points collect in debug_lines until
 * draw_debug_lines draws them with the matrices stored beforehand and empties the list.
 */
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>

#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/poly_array.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"

namespace {

// Three floats make 12 bytes, two make 8 and four colour bytes make 4. Padding in one of these
// types would break the match with the component counts given to the pointer calls below.
static_assert(sizeof(Vector3D) == 12 && sizeof(Vector2D) == 8 && sizeof(RGBA_Color) == 4,
              "the client arrays read the streams as they lie");

// State-cache indices (see StateCacheGL).
constexpr int kColorArray = 0;
constexpr int kSecondaryColorArray = 1;
constexpr int kNormalArray = 4;
constexpr int kVertexArray = 5;
constexpr int kFirstUnifiedArray = 7;
constexpr int kSecondUnifiedArray = 8;
constexpr int kDepthTestState = 0;
constexpr int kBlendState = 1;
constexpr int kLightingState = 3;
constexpr int kCullFaceState = 4;
constexpr int kColorMaterialState = 7;
constexpr int kAlphaTestState = 8;
constexpr int kStencilTestState = 9;
constexpr int kTexEnv = 0;
constexpr int kEnvMode = 0;
constexpr int kCombineAlpha = 2;
constexpr int kCombineRgb = 3;

constexpr float kGuiLineWidth = 1.0f;
constexpr float kPixelZoom = 1.0f;

// The format and type arguments of glDrawPixels, which have to be chosen together.
struct PixelLayout {
  GLenum format;
  GLenum type;
};

// How glDrawPixels reads each bitmap format.
PixelLayout draw_layout(uint32_t bitmap_format) {
  switch (bitmap_format) {
    case BITMAP_GRAY8:
      return {GL_LUMINANCE, GL_UNSIGNED_BYTE};
    case BITMAP_ALPHA8:
      // GL_ALPHA supplies alpha alone and leaves red, green and blue at 0, whereas GL_LUMINANCE
      // above copies its byte to all three and sets alpha to 1.
      return {GL_ALPHA, GL_UNSIGNED_BYTE};
    case BITMAP_RGB5:
    case BITMAP_RGB5_A1:
      // Alpha is the lowest of the 16 bits. Both formats share this layout, and render_gui
      // corrects the alpha of the one without it.
      return {GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1};
    case BITMAP_RGB8:
      return {GL_RGB, GL_UNSIGNED_BYTE};
    default:
      // The reversed type puts red in the lowest byte of each 32-bit pixel, so the value
      // 0xFF0000C8 is an opaque red of 200.
      return {GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV};
  }
}

}  // namespace

// Sets the sources and operands alone. Slots 2 and 3, the functions that join them, are left to
// set_immediate_env. Slot 0 must hold GL_COMBINE, or GL ignores the other values.
void RenderizerGL::set_immediate_combine() {
  // Colour and alpha: the incoming colour times the texture.
  constexpr std::pair<int, GLint> kCombine[] = {
      {0, GL_COMBINE},    {4, GL_PREVIOUS},   {10, GL_SRC_COLOR},
      {7, GL_PREVIOUS},   {13, GL_SRC_ALPHA}, {5, GL_TEXTURE},
      {11, GL_SRC_COLOR}, {8, GL_TEXTURE},    {14, GL_SRC_ALPHA}};
  for (const auto& [slot, value] : kCombine) state_cache->set_tex_env(kTexEnv, slot, value);
}

void RenderizerGL::set_immediate_env(GLint mode) {
  if (capabilities.texture_env_combine) {
    state_cache->set_tex_env(kTexEnv, kCombineRgb, mode);
    state_cache->set_tex_env(kTexEnv, kCombineAlpha, mode);
  } else {
    state_cache->set_tex_env(kTexEnv, kEnvMode, mode);
  }
}

// Expects the state prepared by render_gui. The colour is taken from the surface first, then from
// the vertex array's single colour, then from the colour stream, and is white if none of these is
// present.
void RenderizerGL::draw_surface_immediate(Surface& surface) {
  if (!surface.visible) return;
  PolyArray* vertices = surface.get_polyarray(-1);
  if (vertices == nullptr) return;
  state_cache->set_active_texture(0);
  if (capabilities.texture_env_combine) set_immediate_combine();

  bool constant = false;
  StateCacheGL::Rgba8 colour{255, 255, 255, 255};
  if (surface.has_colour) {
    // 0xAARRGGBB.
    const uint32_t c = surface.colour;
    // Each cast keeps the low byte after the shift: 0x80FF4020 gives red 0xFF, green 0x40, blue
    // 0x20 and alpha 0x80.
    colour = {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c),
              static_cast<uint8_t>(c >> 24)};
    constant = true;
  } else if (vertices->color_mode == 1 || vertices->color_mode == 2) {
    const RGBA_Color& c = vertices->color;
    colour = {c.red, c.green, c.blue, c.alpha};
    constant = true;
  }

  const uint32_t count = vertices->get_vertex_count();
  const uint32_t type = vertices->primitive_type;
  // Rejecting empty arrays and other primitive types here keeps count at 1 or more below, so count
  // - 1 for a line strip cannot wrap.
  if (count == 0 || (type != PolyArray::PRIM_LINES && type != PolyArray::PRIM_LINE_STRIP &&
                     type != PolyArray::PRIM_TRIANGLES && type != PolyArray::PRIM_TRIANGLE_STRIP)) {
    return;
  }

  const int units = static_cast<int>(surface.texture_slots.size());
  state_cache->set_enabled_texture_units(units);
  if (units == 0) set_immediate_env(GL_REPLACE);
  for (int unit = 0; unit < units; ++unit) {
    bind_texture_by_id(surface.texture_slots[static_cast<size_t>(unit)].renderer_texture, unit);
    // The unit must be active before its environment is set, because the environment belongs to
    // the active unit.
    state_cache->set_active_texture(unit);
    set_immediate_env(GL_MODULATE);
  }
  state_cache->set_active_texture(0);

  const uint32_t texcoords = vertices->get_texcoord_count(0);
  const uint32_t colours = vertices->get_color_count(0);
  // A stream is either absent or exactly as long as the vertex count. glDrawArrays reads count
  // entries from each enabled array and would run past the end of a shorter one.
  if ((texcoords != 0 && texcoords != count) || (colours != 0 && colours != count)) return;
  // A count set by hand may pass the stream.
  const Vector3Stream* position_stream = vertices->get_position_slot().get();
  if (position_stream == nullptr || position_stream->size() < count) return;
  const Vector3D* positions = position_stream->data();

  state_cache->set_server_state(true, kBlendState);
  state_cache->set_blend_func(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  state_cache->set_texcoord_arrays(texcoords != 0 ? 1 : 0);
  if (texcoords != 0) {
    // glTexCoordPointer acts on the client's active unit, which is separate from the active unit
    // used for binding textures.
    state_cache->set_client_active_texture(0);
    glTexCoordPointer(2, GL_FLOAT, sizeof(Vector2D), vertices->texcoords(0)->data());
  }
  state_cache->set_client_state(true, kVertexArray);
  glVertexPointer(3, GL_FLOAT, sizeof(Vector3D), positions);
  // The constant colour needs the colour array switched off, as an enabled array would override
  // it. The other branch does the reverse and forbids the constant.
  if (constant || colours == 0) {
    state_cache->set_constant_color_allowed(true);
    state_cache->set_color(colour);
    state_cache->set_client_state(false, kColorArray);
  } else {
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(RGBA_Color), vertices->colors(0)->data());
    state_cache->set_client_state(true, kColorArray);
    state_cache->set_constant_color_allowed(false);
  }

  GLenum mode = GL_TRIANGLES;
  switch (type) {
    case PolyArray::PRIM_LINES:
      mode = GL_LINES;
      // Two vertices make a line, so 6 add 3. A line strip of 6 adds 5, a triangle list of 7 adds
      // 2 and a triangle strip of 5 adds 3.
      frame_gui_polygons += count / 2;
      break;
    case PolyArray::PRIM_LINE_STRIP:
      mode = GL_LINE_STRIP;
      frame_gui_polygons += count - 1;
      break;
    case PolyArray::PRIM_TRIANGLES:
      mode = GL_TRIANGLES;
      frame_gui_polygons += count / 3;
      break;
    default:
      mode = GL_TRIANGLE_STRIP;
      frame_gui_polygons += count >= 2 ? count - 2 : 0;
      break;
  }
  // No buffer of the cache is bound here: the range check passes on the
  // client arrays.
  if (state_cache->can_render_primitives(false)) {
    glDrawArrays(mode, 0, static_cast<GLsizei>(count));
  }
  // Withdraws the permission for a constant colour whichever branch was taken, even if the range
  // check refused the draw.
  state_cache->set_constant_color_allowed(false);
}

// Either the mesh or the placements may be null, and that part is then left out; the state is set
// up in both cases.
void RenderizerGL::render_gui(float x, float y, float z, Mesh* mesh,
                              const std::vector<BitmapPlacement>* placements) {
  set_gui_projection();
  if (capabilities.vertex_program) {
    state_cache->set_vertex_attrib_array(14, false);
    state_cache->set_vertex_attrib_array(15, false);
  }
  state_cache->set_client_state(true, kVertexArray);
  for (int index : {kNormalArray, kSecondaryColorArray, kFirstUnifiedArray, kSecondUnifiedArray}) {
    state_cache->set_client_state(false, index);
  }
  state_cache->set_line_width(kGuiLineWidth);
  state_cache->set_fog(false, nullptr);
  for (int index : {kDepthTestState, kStencilTestState, kCullFaceState, kColorMaterialState,
                    kLightingState, kAlphaTestState}) {
    state_cache->set_server_state(false, index);
  }
  state_cache->set_active_texture(0);
  if (capabilities.texture_env_combine) set_immediate_combine();
  // The fixed pipeline draws the GUI: no program may stay bound.
  state_cache->use_program(0);
  // With a buffer bound, GL would read the client pointers as offsets into it. The buffers and the
  // cache's stream records are therefore cleared before drawing.
  state_cache->bind_array_buffer(0);
  state_cache->bind_element_buffer(0);
  for (int stream = 0; stream < StateCacheGL::kStreams; ++stream) {
    state_cache->set_vertex_buffer(nullptr, stream, 0);
  }
  state_cache->set_index_buffer(nullptr);
  state_cache->bind_vertex_array(0);
  state_cache->set_color_mask(true, true, true, true);
  // The GUI neither tests nor writes depth, so what is drawn later covers what came before.
  state_cache->set_depth_mask(false);
  state_cache->set_wireframe(settings.gui_wireframe);
  settings.texture_lod = 0;

  if (mesh != nullptr) {
    state_cache->push_matrix(GL_MODELVIEW);
    state_cache->translate(GL_MODELVIEW, x, y, z);
    state_cache->set_client_state(false, kColorArray);
    for (uint32_t i = 0; i < mesh->get_surface_count(); ++i) {
      if (Surface* surface = mesh->get_surface(i)) draw_surface_immediate(*surface);
    }
  }
  if (placements != nullptr && !placements->empty()) {
    // The disables and pixel transfer calls below go directly to GL, past the state cache. The
    // matching pop puts those settings back, so the cache's record still holds.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    for (GLenum cap : {GL_ALPHA_TEST, GL_DEPTH_TEST, GL_DITHER, GL_FOG, GL_LIGHTING, GL_LOGIC_OP,
                       GL_STENCIL_TEST, GL_TEXTURE_2D}) {
      glDisable(cap);
    }
    // Together with scales of 1 and biases of 0, this makes the transfer stage pass pixel values
    // unchanged.
    glPixelTransferi(GL_MAP_COLOR, 0);
    for (GLenum scale : {GL_RED_SCALE, GL_GREEN_SCALE, GL_BLUE_SCALE, GL_ALPHA_SCALE}) {
      glPixelTransferf(scale, 1.0f);
    }
    for (GLenum bias : {GL_RED_BIAS, GL_GREEN_BIAS, GL_BLUE_BIAS, GL_ALPHA_BIAS}) {
      glPixelTransferf(bias, 0.0f);
    }
    glPixelZoom(kPixelZoom, kPixelZoom);
    // Rows are read without padding. With GL's default alignment of 4, a row of five 3-byte
    // pixels, 15 bytes long, would be read as 16 and the picture would slant.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // A bound unpack buffer would turn the pixel pointer into an offset.
    state_cache->bind_pixel_unpack_buffer(0);
    for (const BitmapPlacement& placement : *placements) {
      const BitMap* bitmap = placement.bitmap;
      if (bitmap == nullptr || bitmap->get_pixels() == nullptr ||
          bitmap_bytes_per_pixel(bitmap->get_format()) == 0) {
        continue;
      }
      const PixelLayout layout = draw_layout(bitmap->get_format());
      // The format without alpha keeps bit 0 clear: read it as opaque.
      const bool opaque = bitmap->get_format() == BITMAP_RGB5;
      // The bias lifts alpha from 0 to 1, and GL clamps the result. It is reset after the draw so
      // that the next bitmap keeps its own alpha.
      if (opaque) glPixelTransferf(GL_ALPHA_BIAS, 1.0f);
      // The raster position passes through the current matrices. If it falls outside the view
      // volume, GL marks it invalid and glDrawPixels draws nothing.
      glRasterPos2i(placement.x, placement.y);
      glDrawPixels(bitmap->get_width(), bitmap->get_height(), layout.format, layout.type,
                   bitmap->get_pixels());
      if (opaque) glPixelTransferf(GL_ALPHA_BIAS, 0.0f);
    }
    glPopAttrib();
  }
  // Popped after the bitmaps, so when a mesh is given they are drawn under its translation as
  // well: with x = 10, a placement at 5 lands at 15.
  if (mesh != nullptr) state_cache->pop_matrix(GL_MODELVIEW);
}

void RenderizerGL::draw_gui_mesh(float x, float y, float depth, Mesh* mesh,
                                 const GuiEmbeddedMeshList& embedded, const GuiTextRecordList&) {
  render_gui(x, y, depth, mesh, nullptr);
  for (const GuiEmbeddedMesh& entry : embedded) {
    // Embedded positions are relative to the parent: a parent at x = 100 and an entry at 20 draw
    // at 120. Depth is shared, and the order of the list decides which mesh lies on top.
    render_gui(x + static_cast<float>(entry.x), y + static_cast<float>(entry.y), depth, entry.mesh,
               nullptr);
  }
}

// Stores two points per line and draws nothing yet, so three lines leave six points in the list.
void RenderizerGL::add_debug_line(const Vector3D& from, const Vector3D& to) {
  debug_lines.push_back(from);
  debug_lines.push_back(to);
}

void RenderizerGL::clear_debug_draw() {
  debug_lines.clear();
}

// Copies 16 values from each array, so the caller's arrays need not last until the draw. The
// matrices stay in use until the next call.
void RenderizerGL::set_debug_line_matrices(const GLfloat view[16], const GLfloat projection[16]) {
  std::copy(view, view + 16, debug_view.begin());
  std::copy(projection, projection + 16, debug_projection.begin());
}

void RenderizerGL::draw_debug_lines() {
  // With nothing queued, the state cache is left untouched.
  if (debug_lines.empty()) return;
  for (int index : {kDepthTestState, kStencilTestState, kCullFaceState, kColorMaterialState,
                    kLightingState, kAlphaTestState}) {
    state_cache->set_server_state(false, index);
  }
  for (int index :
       {kNormalArray, kColorArray, kSecondaryColorArray, kSecondUnifiedArray, kFirstUnifiedArray}) {
    state_cache->set_client_state(false, index);
  }
  state_cache->set_client_state(true, kVertexArray);
  state_cache->bind_array_buffer(0);
  state_cache->bind_element_buffer(0);
  for (int stream = 0; stream < StateCacheGL::kStreams; ++stream) {
    state_cache->set_vertex_buffer(nullptr, stream, 0);
  }
  state_cache->set_index_buffer(nullptr);
  state_cache->use_program(0);
  state_cache->set_enabled_texture_units(0);
  state_cache->set_color_mask(true, true, true, true);
  // With the depth test off as well, the lines show through geometry in front of them and leave
  // the depth buffer as it was.
  state_cache->set_depth_mask(false);
  // Both matrices are saved before the debug ones replace them and popped at the end, so later
  // drawing keeps its own transforms.
  state_cache->push_matrix(GL_MODELVIEW);
  state_cache->push_matrix(GL_PROJECTION);
  state_cache->load_matrix(GL_MODELVIEW, debug_view.data());
  state_cache->load_matrix(GL_PROJECTION, debug_projection.data());
  state_cache->set_constant_color_allowed(true);
  state_cache->set_color(StateCacheGL::Rgba8{0xFF, 0xFF, 0xFF, 0xFF});
  // One strip through every point: the end of a pair joins the next start.
  glVertexPointer(3, GL_FLOAT, sizeof(Vector3D), debug_lines.data());
  glDrawArrays(GL_LINE_STRIP, 0, static_cast<GLsizei>(debug_lines.size()));
  // GL has read the client memory by the time glDrawArrays returns, so the points can go at once.
  // Lines last for one draw and must be added again to stay visible.
  debug_lines.clear();
  debug_lines.shrink_to_fit();
  state_cache->set_client_state(false, kColorArray);
  state_cache->pop_matrix(GL_MODELVIEW);
  state_cache->pop_matrix(GL_PROJECTION);
}
