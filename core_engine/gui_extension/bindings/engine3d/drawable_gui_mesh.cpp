/*
 * Records drawing calls into a retained mesh and hands that mesh to the renderer on each render
 * call, so a frame without changes needs no new drawing. Shapes, text and textures all end up in
 * the same GUIMesh, with the area's alpha worked into most colours as they are recorded. A redraw
 * goes clear, then the draw calls; a frame goes begin_render, render, end_render, with nested
 * areas in between sharing one scissor stack. A texture that is not ready makes the area ask for
 * another redraw. Areas drawn by their owner still record, but skip the renderer in render and
 * clipping.
 */
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"

#include <algorithm>

#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/engine3d/renderizer/gui_mesh_lists.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/gui/resources/font_manager.h"
#include "core_engine/gui/resources/rich_text.h"
#include "core_engine/gui/widgets/area.h"
#include "core_engine/gui_extension/bindings/engine3d/text_renderer.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/timers/cycle_debugger.h"
#include "core_engine/resource_system_extension/bindings/texture_manager.h"

namespace {

constexpr const char* kModule = "Drawable_GUIMesh";
// Texture formats that carry alpha: 0, 10, 12, 13 and 15.
constexpr uint32_t kAlphaFormats = 0xB401;
// Keeps the shift of kAlphaFormats within its 16 used bits. It also serves as the format of a
// missing texture, which then counts as having no alpha.
constexpr uint32_t kFormatLimit = 16;
// grab_pixels rows are a multiple of this many pixels.
constexpr int32_t kGrabAlign = 4;

CycleDebugger& probe() {
  static CycleDebugger debugger("render_gui");
  return debugger;
}

// The rectangles of the clipping areas being rendered, innermost last.
// Draw areas live on the main thread only.
std::vector<Area>& scissor_stack() {
  static std::vector<Area> stack;
  return stack;
}

// Rectangles that do not meet give a size of 0, not a negative one: x 0 to 10 against x 20 to 25
// gives x0 = 20, x1 = 10 and width 0.
Area intersect(const Area& a, const Area& b) {
  const int32_t x0 = std::max(a.x, b.x);
  const int32_t y0 = std::max(a.y, b.y);
  const int32_t x1 = std::min(a.x + a.width, b.x + b.width);
  const int32_t y1 = std::min(a.y + a.height, b.y + b.height);
  return Area(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
}

// Texture coordinate of a span of `size` pixels: one texel per pixel, or
// the whole texture when its size is unknown.
float texels(float span, uint32_t size) {
  // A span of 96 pixels on a texture of 64 gives 1.5, so results above 1 are normal here.
  return size == 0 ? 1.0f : span / static_cast<float>(size);
}

// A margin of a texture as a fraction of its size; 0 for a texture of size 0.
float margin_fraction(int32_t margin, uint32_t size) {
  return size == 0 ? 0.0f : static_cast<float>(margin) / static_cast<float>(size);
}

}  // namespace

Drawable_GUIMesh::Drawable_GUIMesh(Drawable* parent) : mesh(std::make_unique<GUIMesh>()) {
  if (parent != nullptr) {
    set_parent(parent);
    link_child(parent, this);
    // The flag is copied once, at creation: changing it on the parent later does not reach
    // children that already exist. The cast is needed because the parent may be another kind of
    // Drawable.
    if (auto* area = dynamic_cast<Drawable_GUIMesh*>(parent)) drawn_by_owner = area->drawn_by_owner;
    return;
  }
  if (Renderizer* renderer = Renderizer::get_instance()) {
    set_width(static_cast<int32_t>(renderer->current_mode.width));
    set_height(static_cast<int32_t>(renderer->current_mode.height));
  }
}

Drawable_GUIMesh::~Drawable_GUIMesh() = default;

void Drawable_GUIMesh::render() {
  // An empty mesh leaves before fresh is reset, so an area stays fresh until it is rendered with
  // something in it.
  if (mesh->is_empty()) return;
  fresh = false;
  // This test comes after the reset above, so an owner-drawn area also stops being fresh even
  // though its owner does the drawing.
  if (drawn_by_owner) return;
  CycleDebugger& timing = probe();
  timing.begin();
  if (Renderizer* renderer = Renderizer::get_instance()) {
    GuiEmbeddedMeshList embedded;
    embedded.reserve(mesh->get_embedded_count());
    for (const GUIMesh::EmbeddedMesh& entry : mesh->get_embedded_meshes()) {
      embedded.push_back({entry.mesh, entry.x, entry.y});
    }
    // Nothing fills text records; the renderer is handed none.
    const GuiTextRecordList texts;
    // The area's screen position is passed along each frame and is not part of the recorded
    // coordinates, so moving the area does not call for recording its shapes again.
    renderer->draw_gui_mesh(static_cast<float>(get_screen_x()), static_cast<float>(get_screen_y()),
                            depth, mesh.get(), embedded, texts);
  }
  timing.end();
}

void Drawable_GUIMesh::draw_line(const RGBA_Color& color, int32_t x1, int32_t y1, int32_t x2,
                                 int32_t y2) {
  // Alpha is applied while recording, not in render: a shape keeps the colour it was given until
  // the mesh is cleared and drawn anew.
  mesh->add_line(to_coord(x1), to_coord(y1), to_coord(x2), to_coord(y2), apply_alpha(color));
}

void Drawable_GUIMesh::draw_triangle(const RGBA_Color& color, int32_t x1, int32_t y1, int32_t x2,
                                     int32_t y2, int32_t x3, int32_t y3) {
  mesh->add_triangle(to_coord(x1), to_coord(y1), to_coord(x2), to_coord(y2), to_coord(x3),
                     to_coord(y3), apply_alpha(color));
}

void Drawable_GUIMesh::draw_rect(const RGBA_Color& color, int32_t x, int32_t y, int32_t w,
                                 int32_t h) {
  mesh->add_rect_outline(to_coord(x), to_coord(y), to_size(w), to_size(h), apply_alpha(color));
}

void Drawable_GUIMesh::fill_rect(const RGBA_Color& color, int32_t x, int32_t y, int32_t w,
                                 int32_t h) {
  mesh->add_filled_rect(to_coord(x), to_coord(y), to_size(w), to_size(h), apply_alpha(color));
}

void Drawable_GUIMesh::draw_rect_list(const std::vector<int32_t>& records) {
  mesh->add_rect_list(records);
}

void Drawable_GUIMesh::fill_gradient(const std::array<RGBA_Color, 4>& colors, int32_t x, int32_t y,
                                     int32_t w, int32_t h) {
  mesh->add_gradient_rect(to_coord(x), to_coord(y), to_size(w), to_size(h),
                          {apply_alpha(colors[0]), apply_alpha(colors[1]), apply_alpha(colors[2]),
                           apply_alpha(colors[3])});
}

void Drawable_GUIMesh::draw_text(int32_t x, int32_t y, const std::string& text,
                                 const RGBA_Color& color, const FontRef& font, bool shadowed,
                                 bool rich) {
  // The colour carries the area's alpha and the renderer multiplies by it
  // again: text fades faster than the rest of the area.
  draw_with_renderer(to_coord(x), to_coord(y), get_scale(), text, apply_alpha(color),
                     get_effective_alpha(), font, shadowed, rich);
}

void Drawable_GUIMesh::draw_text_cut(float scale, int32_t x, int32_t y, const std::string& text,
                                     const RGBA_Color& color, int32_t max_width,
                                     const FontRef& font, bool shadowed, bool rich) {
  // The fit is measured at scale 1, so max_width is compared with the unscaled text, whatever
  // scale the cut text is drawn at.
  const int32_t n = count_visible_fitting(1.0f, text, max_width, font, rich);
  // Rich text needs its own cutter because its markup takes up characters that are not visible.
  // For plain text a negative count is raised to 0 first; cast to size_t it would become huge and
  // keep the whole text.
  const std::string cut =
      rich ? cut_rich_text(text, n) : text.substr(0, static_cast<size_t>(std::max(0, n)));
  // The alpha argument is 255 because the colour already carries the area's alpha; unlike
  // draw_text, this path fades the text once.
  draw_with_renderer(to_coord(x), to_coord(y), get_scale() * scale, cut, apply_alpha(color), 255,
                     font, shadowed, rich);
}

void Drawable_GUIMesh::draw_with_renderer(float x, float y, float scale, const std::string& text,
                                          const RGBA_Color& color, uint8_t alpha,
                                          const FontRef& font, bool shadowed, bool rich) {
  // The reference is copied so that turning on the shadow does not change the caller's font.
  FontRef ref = font;
  if (shadowed) ref.style.shadow = 1;
  TextRenderer* renderer = TextRenderer::get_instance();
  if (rich) {
    renderer->draw_rich_text(x, y, 0.0f, scale, *mesh, text, color, alpha, ref, false, false, 0);
  } else {
    renderer->draw_text(x, y, 0.0f, scale, *mesh, text, color, alpha, ref, false, false);
  }
}

int32_t Drawable_GUIMesh::get_text_width(const std::string& text, const FontRef& font) {
  const CSPFont f = styled_font(font, 1.0f);
  return f ? measure_font_text_width(text, *f, false, 0, -1) : 0;
}

int32_t Drawable_GUIMesh::get_font_height(const FontRef& font, float scale) {
  const CSPFont f = styled_font(font, scale);
  if (!f) return 1;
  const int32_t height = f->get_height();
  // styled_font set the scale on the font object that the registry handed out, so it is put back
  // to 1 for the next user of that font. The height has to be read before this.
  f->set_scale(1.0f);
  return height;
}

int32_t Drawable_GUIMesh::get_char_width(int32_t c, const FontRef& font) {
  const CSPFont f = styled_font(font, 1.0f);
  // Only the low byte of c is used: 321 is looked up as 65. A missing font answers 1, not 0.
  return f ? f->get_char_width(static_cast<uint8_t>(c)) : 1;
}

std::string Drawable_GUIMesh::get_font_name(const FontRef& font) {
  FontManager* registry = FontManager::get_singleton_instance();
  // Asks the registry directly instead of through styled_font, so reading the name leaves the
  // font's scale and style alone.
  const CSPFont f = registry != nullptr ? registry->get_font(font.id) : CSPFont();
  return f ? f->get_description().key() : std::string();
}

CSPFont Drawable_GUIMesh::styled_font(const FontRef& font, float scale) {
  FontManager* registry = FontManager::get_singleton_instance();
  if (registry == nullptr) return {};
  CSPFont f = registry->get_font(font.id);
  if (!f) return {};
  f->set_scale(scale);
  f->set_style(font.style);
  return f;
}

void Drawable_GUIMesh::set_secondary_text_color(uint8_t, uint8_t, uint8_t, uint8_t) {}

void Drawable_GUIMesh::set_secondary_text_color(const RGBA_Color&) {}

std::unique_ptr<BitMap> Drawable_GUIMesh::grab_pixels() {
  auto bitmap = std::make_unique<BitMap>();
  // Integer division takes the width to the next multiple of 4 above it: 10 gives 14 / 4 * 4 = 12,
  // and 8 gives 12 as well. The bitmap can thus be wider than the area, and callers should take
  // the row length from the bitmap.
  const int32_t w = (get_width() + kGrabAlign) / kGrabAlign * kGrabAlign;
  bitmap->create(BITMAP_RGB8, std::max(0, w), std::max(0, get_height()));
  if (Renderizer* renderer = Renderizer::get_instance()) {
    renderer->read_pixels(get_screen_x(), get_screen_y(), *bitmap);
  }
  return bitmap;
}

// Decides whether a texture can be recorded now. No renderer, no texture, a load still under way
// and a pending texture all end the same way: the area is marked for a redraw and the caller gets
// an empty pointer, so callers need not mark it themselves.
CSPTexture Drawable_GUIMesh::fetch_ready_texture(uint32_t texture_id) {
  Renderizer* renderer = Renderizer::get_instance();
  if (renderer == nullptr) {
    mark_needs_redraw();
    return {};
  }
  CSPTexture texture = renderer->get_texture(texture_id);
  TextureManager* manager = TextureManager::get_singleton_instance();
  // Asks the loader again for a texture unloaded while idle.
  if (manager != nullptr) renderer->get_texture_handle(texture_id);
  // has_texture is asked first so that a texture the manager does not know, such as one registered
  // directly with the renderer, is not taken for one still loading.
  const bool loading = manager != nullptr && manager->has_texture(texture_id) &&
                       !manager->is_really_loaded(texture_id);
  if (!texture || loading || renderer->is_texture_pending(texture_id)) {
    mark_needs_redraw();
    return {};
  }
  return texture;
}

// Common start of the textured draws. The colour is shaded in here, so callers pass it raw;
// applying the alpha beforehand would fade it twice. The returned array has no vertices yet: the
// caller adds positions and texture coordinates that fit the primitive it asked for.
PolyArray* Drawable_GUIMesh::new_textured(uint32_t primitive, uint32_t texture_id,
                                          const CSPTexture& texture, int32_t texture_param,
                                          const RGBA_Color& color) {
  PolyArray* p = mesh->add_surface_with_polyarray();
  Surface* surface = p->owner;
  const uint32_t format = texture ? texture->get_format() : kFormatLimit;
  surface->flag_one = format < kFormatLimit && ((kAlphaFormats >> format) & 1u) != 0;
  surface->add_texture_slot(texture_id, texture_param, -1);
  const RGBA_Color shaded = apply_alpha(color);
  p->primitive_type = primitive;
  p->color = shaded;
  p->color_mode = GUIMesh::single_color_mode(shaded);
  return p;
}

// The six vertices form two triangles that share the edge from (x1, y0) to (x0, y1) and turn the
// same way round. They make sense only in a PRIM_TRIANGLES array; in a strip they would join up
// with the neighbouring cells.
void Drawable_GUIMesh::add_cell(PolyArray& p, float x0, float y0, float x1, float y1, float u0,
                                float v0, float u1, float v1) {
  auto positions = p.positions();
  auto uv = p.texcoords(0);
  const Vector3D corners[] = {{x0, y0, 0}, {x1, y0, 0}, {x0, y1, 0},
                              {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
  const Vector2D coords[] = {{u0, v0}, {u1, v0}, {u0, v1}, {u1, v0}, {u1, v1}, {u0, v1}};
  for (int i = 0; i < 6; ++i) {
    // Positions and texture coordinates are matched by index, so each push to one needs a push to
    // the other.
    positions->push_back(corners[i]);
    uv->push_back(coords[i]);
  }
}

void Drawable_GUIMesh::draw_texture(uint32_t texture_id, int32_t x, int32_t y, int32_t w, int32_t h,
                                    const RGBA_Color& color, int32_t mode_x, int32_t mode_y,
                                    int32_t texture_param) {
  const CSPTexture texture = fetch_ready_texture(texture_id);
  if (!texture) {
    // A black box holds the place until the redraw requested by fetch_ready_texture. The bordered
    // draws below leave the place empty instead.
    fill_rect(RGBA_Color(0, 0, 0, 255), x, y, w, h);
    return;
  }
  // Per axis: the drawn size and the far texture coordinate. A texture of
  // size 0 on an axis is stretched on it.
  auto axis = [](int32_t mode, int32_t size, uint32_t texture_size, float& drawn, float& far) {
    drawn = static_cast<float>(size);
    far = 1.0f;
    if (texture_size == 0) return;
    // Mode 0 never enlarges: on a texture of 64, a size of 100 draws 64 pixels with far = 1, and a
    // size of 32 draws 32 with far = 0.5. Modes other than 0 and 2 keep far = 1 and stretch the
    // texture over the full size.
    if (mode == 0) {
      drawn = std::min(drawn, static_cast<float>(texture_size));
      far = drawn / static_cast<float>(texture_size);
    } else if (mode == 2) {
      // Mode 2 fills the whole size at one texel per pixel: 160 pixels on a texture of 64 give far
      // = 2.5, which repeats the image when the sampler wraps.
      far = drawn / static_cast<float>(texture_size);
    }
  };
  float dw = 0, dh = 0, u = 1, v = 1;
  axis(mode_x, w, texture->get_width(), dw, u);
  axis(mode_y, h, texture->get_height(), dh, v);
  PolyArray* p =
      new_textured(PolyArray::PRIM_TRIANGLE_STRIP, texture_id, texture, texture_param, color);
  const float x0 = to_coord(x);
  const float y0 = to_coord(y);
  const float x1 = x0 + to_size(static_cast<int32_t>(dw));
  const float y1 = y0 + to_size(static_cast<int32_t>(dh));
  auto positions = p->positions();
  auto uv = p->texcoords(0);
  // Strip order: the first three corners make one triangle and the last three the other. The
  // coordinates below must follow the same order.
  positions->push_back(Vector3D(x0, y0, 0));
  positions->push_back(Vector3D(x1, y0, 0));
  positions->push_back(Vector3D(x0, y1, 0));
  positions->push_back(Vector3D(x1, y1, 0));
  uv->push_back(Vector2D(0, 0));
  uv->push_back(Vector2D(u, 0));
  uv->push_back(Vector2D(0, v));
  uv->push_back(Vector2D(u, v));
}

void Drawable_GUIMesh::draw_texture_border(uint32_t texture_id, int32_t x, int32_t y, int32_t w,
                                           int32_t h, const Border& border, const RGBA_Color& color,
                                           int32_t mode, int32_t texture_param) {
  const CSPTexture texture = fetch_ready_texture(texture_id);
  if (!texture) return;
  PolyArray* p = new_textured(PolyArray::PRIM_TRIANGLES, texture_id, texture, texture_param, color);
  // Only modes 1 and 2 add cells; with another mode the new surface gets no vertices.
  if (mode != 1 && mode != 2) return;
  const uint32_t tw = texture->get_width();
  const uint32_t th = texture->get_height();
  // Four cuts per axis make a grid of 3 by 3 cells. With x = 10, w = 100 and side borders of 8, xs
  // is 10, 18, 102, 110; on a texture 32 wide, us is 0, 0.25, 0.75, 1.
  const float xs[] = {to_coord(x), to_coord(x + border.left), to_coord(x + w - border.right),
                      to_coord(x + w)};
  const float ys[] = {to_coord(y), to_coord(y + border.top), to_coord(y + h - border.bottom),
                      to_coord(y + h)};
  const float us[] = {0.0f, margin_fraction(border.left, tw),
                      1.0f - margin_fraction(border.right, tw), 1.0f};
  const float vs[] = {0.0f, margin_fraction(border.top, th),
                      1.0f - margin_fraction(border.bottom, th), 1.0f};
  // Mode 1 stretches all nine cells. A texture with a size of 0 has to take this path too: as a
  // step of 0 in spans below, it would keep the loop from ending.
  if (mode == 1 || tw == 0 || th == 0) {
    for (int row = 0; row < 3; ++row) {
      for (int col = 0; col < 3; ++col) {
        add_cell(*p, xs[col], ys[row], xs[col + 1], ys[row + 1], us[col], vs[row], us[col + 1],
                 vs[row + 1]);
      }
    }
    return;
  }
  // Mode 2 draws the four corners just as mode 1 does; the other five cells are tiled.
  for (int row : {0, 2}) {
    for (int col : {0, 2}) {
      add_cell(*p, xs[col], ys[row], xs[col + 1], ys[row + 1], us[col], vs[row], us[col + 1],
               vs[row + 1]);
    }
  }
  // Edges and centre repeat at one texel per pixel, measured from (x, y).
  const float ox = xs[0];
  const float oy = ys[0];
  auto spans = [](float from, float to, uint32_t step) {
    std::vector<std::pair<float, float>> out;
    // Pieces are one texture long and the last is cut short: 18 to 102 in steps of 32 gives 18-50,
    // 50-82 and 82-102. When the borders leave no room between them, from is not below to and
    // there are no pieces.
    for (float at = from; at < to; at += static_cast<float>(step)) {
      out.emplace_back(at, std::min(to, at + static_cast<float>(step)));
    }
    return out;
  };
  const auto columns = spans(xs[1], xs[2], tw);
  const auto rows = spans(ys[1], ys[2], th);
  // With the origin at 10 and a texture 32 wide, the piece 18-50 runs from 0.25 to 1.25 and the
  // next starts at 1.25, so the pattern carries on across the seam. Values above 1 rely on the
  // sampler wrapping.
  auto cell = [&](float x0, float y0, float x1, float y1) {
    add_cell(*p, x0, y0, x1, y1, texels(x0 - ox, tw), texels(y0 - oy, th), texels(x1 - ox, tw),
             texels(y1 - oy, th));
  };
  // The same column pieces serve the top edge, the bottom edge and the centre, so their seams line
  // up.
  for (const auto& [c0, c1] : columns) {
    cell(c0, ys[0], c1, ys[1]);
    cell(c0, ys[2], c1, ys[3]);
  }
  for (const auto& [r0, r1] : rows) {
    cell(xs[0], r0, xs[1], r1);
    cell(xs[2], r0, xs[3], r1);
  }
  for (const auto& [r0, r1] : rows) {
    for (const auto& [c0, c1] : columns) cell(c0, r0, c1, r1);
  }
}

// Stretches a grid of 3 by 3 cells whose margins on screen differ from those in the texture: a
// margin of 4 texels on a texture 16 wide ends at u = 0.25 but can cover 8 pixels when
// screen_border.left is 8.
void Drawable_GUIMesh::draw_texture_border_ex(int32_t x, int32_t y, int32_t w, int32_t h,
                                              const Border& texture_border,
                                              const Border& screen_border, const RGBA_Color& color,
                                              uint32_t texture_id, int32_t texture_param) {
  const CSPTexture texture = fetch_ready_texture(texture_id);
  if (!texture) return;
  PolyArray* p = new_textured(PolyArray::PRIM_TRIANGLES, texture_id, texture, texture_param, color);
  const uint32_t tw = texture->get_width();
  const uint32_t th = texture->get_height();
  auto f = [](int32_t v) { return static_cast<float>(v); };
  const float xs[] = {f(x), f(x + screen_border.left), f(x + w - screen_border.right), f(x + w)};
  const float ys[] = {f(y), f(y + screen_border.top), f(y + h - screen_border.bottom), f(y + h)};
  const float us[] = {0.0f, margin_fraction(texture_border.left, tw),
                      1.0f - margin_fraction(texture_border.right, tw), 1.0f};
  const float vs[] = {0.0f, margin_fraction(texture_border.top, th),
                      1.0f - margin_fraction(texture_border.bottom, th), 1.0f};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      add_cell(*p, xs[col], ys[row], xs[col + 1], ys[row + 1], us[col], vs[row], us[col + 1],
               vs[row + 1]);
    }
  }
}

// Converts whole-number corners and forwards to the overload below, which takes its coordinates as
// they are.
void Drawable_GUIMesh::draw_texture_quad(uint32_t texture_id, const std::array<Point, 4>& corners,
                                         const std::array<Vector2D, 4>& uvs,
                                         const RGBA_Color& color, int32_t texture_param) {
  std::array<Vector2D, 4> at;
  for (size_t i = 0; i < 4; ++i) {
    at[i] = Vector2D(to_coord(corners[i].x), to_coord(corners[i].y));
  }
  draw_texture_quad(texture_id, at, uvs, color, texture_param);
}

// Does not wait for the texture: the quad is recorded under its id even when the lookup comes back
// empty, and no redraw is requested. Corners go in strip order, so 0-1-2 and 1-2-3 are the
// triangles; corners listed around the outline would give a crossed shape.
void Drawable_GUIMesh::draw_texture_quad(uint32_t texture_id,
                                         const std::array<Vector2D, 4>& corners,
                                         const std::array<Vector2D, 4>& uvs,
                                         const RGBA_Color& color, int32_t texture_param) {
  Renderizer* renderer = Renderizer::get_instance();
  const CSPTexture texture = renderer != nullptr ? renderer->get_texture(texture_id) : CSPTexture();
  PolyArray* p =
      new_textured(PolyArray::PRIM_TRIANGLE_STRIP, texture_id, texture, texture_param, color);
  auto positions = p->positions();
  auto uv = p->texcoords(0);
  for (size_t i = 0; i < 4; ++i) {
    positions->push_back(Vector3D(corners[i].x, corners[i].y, 0));
    uv->push_back(uvs[i]);
  }
}

uint32_t Drawable_GUIMesh::register_texture(const CSPTexture& texture) {
  Renderizer* renderer = Renderizer::get_instance();
  // 0 tells the caller that nothing was registered.
  if (renderer == nullptr || !texture) return 0;
  return renderer->register_texture(texture);
}

void Drawable_GUIMesh::release_texture(uint32_t texture_id) {
  if (Renderizer* renderer = Renderizer::get_instance()) renderer->queue_texture_id(texture_id);
}

// Belongs before the draw calls of a redraw. Run after them, it would drop the shapes and also the
// redraw request that fetch_ready_texture makes for a texture still loading.
void Drawable_GUIMesh::clear() {
  mesh->clear();
  reset_needs_redraw();
  fresh = true;
}

void Drawable_GUIMesh::set_clipping(bool on) {
  // begin_render and end_render each test this flag to decide whether to push or pop. A change
  // between the two would leave the shared stack unbalanced and clip other areas wrongly.
  if (is_rendering()) {
    log_message("Can't change clipping while rendering\n", kModule, Logger::ERROR_MINOR, __FILE__,
                __LINE__);
    return;
  }
  clipping = on;
}

// Calls must pair with end_render and nest like the areas do, since the stack knows its entries
// only by position.
void Drawable_GUIMesh::begin_render() {
  set_rendering(true);
  if (!clipping || drawn_by_owner) return;
  Area rect(get_screen_x() + clip_border.left, get_screen_y() + clip_border.top,
            get_width() - clip_border.left - clip_border.right,
            get_height() - clip_border.top - clip_border.bottom);
  // Borders wider than the area would give a negative size: a width of 10 with borders of 8 and 8
  // comes to -6, which becomes 0.
  rect.width = std::max(0, rect.width);
  rect.height = std::max(0, rect.height);
  std::vector<Area>& stack = scissor_stack();
  // The top entry is already cut by the areas around it, so one intersection is enough. Inside (0,
  // 0, 100, 100), an area at (80, 10) of 50 by 20 is cut to 20 by 20.
  if (!stack.empty()) rect = intersect(rect, stack.back());
  // Pushed even without a renderer, because end_render pops without asking for one.
  stack.push_back(rect);
  if (Renderizer* renderer = Renderizer::get_instance()) {
    renderer->set_scissor(rect.x, rect.y, rect.width, rect.height);
  }
}

void Drawable_GUIMesh::end_render() {
  if (clipping && !drawn_by_owner) {
    std::vector<Area>& stack = scissor_stack();
    if (!stack.empty()) stack.pop_back();
    if (Renderizer* renderer = Renderizer::get_instance()) {
      // With the outermost clipping area gone the scissor is switched off; otherwise the enclosing
      // area's rectangle is set again, so that what it draws after this child is clipped to its
      // own bounds.
      if (stack.empty()) {
        renderer->disable_scissor();
      } else {
        const Area& top = stack.back();
        renderer->set_scissor(top.x, top.y, top.width, top.height);
      }
    }
  }
  set_rendering(false);
}

std::unique_ptr<Drawable> Drawable_GUIMesh::create_child() {
  // The constructor links the new area to this one, while the returned pointer gives its ownership
  // to the caller.
  return std::make_unique<Drawable_GUIMesh>(this);
}

void Drawable_GUIMesh::update_texture(uint32_t texture_id, const void* data) {
  if (Renderizer* renderer = Renderizer::get_instance()) {
    // No length is passed, so data must hold as many bytes as the renderer reads for that texture.
    renderer->update_dynamic_texture(texture_id, data);
  }
}

bool Drawable_GUIMesh::texture_has_alpha(uint32_t texture_id) {
  Renderizer* renderer = Renderizer::get_instance();
  if (renderer == nullptr) return false;
  const CSPTexture texture = renderer->get_texture(texture_id);
  if (!texture) return false;
  const uint32_t format = texture->get_format();
  // The same test that new_textured uses for flag_one: format 12 finds its bit set, format 11 does
  // not. A missing texture also answers false, so false does not prove that a texture is opaque.
  return format < kFormatLimit && ((kAlphaFormats >> format) & 1u) != 0;
}

void Drawable_GUIMesh::add_mesh(Mesh* embedded_mesh, int32_t x, int32_t y) {
  // The offset is kept as whole numbers without to_coord; render copies it with the mesh pointer
  // into the list it builds for the renderer.
  mesh->add_mesh(embedded_mesh, x, y);
}
