/*
 * Links drawables into a tree, finds their screen positions, multiplies alpha down from the
 * ancestors and paints backgrounds and style boxes. The inherited alpha is a cache:
 * get_inherited_alpha fills it on demand, while set_alpha and the loss of a parent reset it
 * through the subtree below. Drawing code passes colours through apply_alpha to get the combined
 * result.
 */
#include "core_engine/gui/widgets/drawable.h"

#include <algorithm>

#include "core_engine/gui/widgets/gui_constants.h"
#include "core_engine/gui/widgets/gui_open_values.h"

namespace {

uint8_t alpha_product(uint8_t a, uint8_t b) {
  // The cast cuts the fraction off instead of rounding, so repeated products drift slightly
  // downwards.
  return static_cast<uint8_t>(static_cast<float>(a) * (static_cast<float>(b) / kAlphaDivisor));
}

}  // namespace

Drawable::~Drawable() {
  if (parent != nullptr) {
    auto& siblings = parent->children;
    // The stored index is only a shortcut: it is checked against the list, and a linear search
    // replaces it when it is stale.
    size_t at = index_in_parent;
    if (at >= siblings.size() || siblings[at] != this) {
      at =
          static_cast<size_t>(std::find(siblings.begin(), siblings.end(), this) - siblings.begin());
    }
    if (at < siblings.size()) {
      // The last sibling fills the gap, which avoids shifting the list but changes its order: when
      // B leaves A, B, C, D, the list becomes A, D, C. The moved sibling needs its new index.
      siblings[at] = siblings.back();
      siblings[at]->index_in_parent = at;
      siblings.pop_back();
    }
  }
  // A child that becomes a root must not keep the product of its old
  // ancestors.
  for (Drawable* child : children) {
    child->parent = nullptr;
    child->forget_inherited_alpha();
  }
}

// Summed in 64 bits: offsets (scrolled content) need not keep within the
// position limit.
int32_t Drawable::get_screen_x() const {
  // An x of 10 under a parent at screen x 100 gives 110; the sum is clamped at each level on the
  // way down.
  return parent != nullptr ? clamp_to_int32(int64_t{get_x()} + parent->get_screen_x()) : get_x();
}

int32_t Drawable::get_screen_y() const {
  return parent != nullptr ? clamp_to_int32(int64_t{get_y()} + parent->get_screen_y()) : get_y();
}

// Sets only the child's side of the link; the parent's children list is not touched here. The
// scale is taken over from a new parent and kept when the parent is null.
void Drawable::set_parent(Drawable* new_parent) {
  parent = new_parent;
  inherited_alpha = kAlphaUnknown;
  if (parent != nullptr) set_scale(parent->get_scale());
}

void Drawable::forget_inherited_alpha() {
  inherited_alpha = kAlphaUnknown;
  redraw = true;
  for (Drawable* child : children) child->forget_inherited_alpha();
}

void Drawable::set_alpha(uint8_t value) {
  alpha = value;
  redraw = true;
  // The drawable's own cache stays valid, since it holds the ancestors' product without this
  // alpha; only the values below depend on it.
  for (Drawable* child : children) child->forget_inherited_alpha();
}

uint8_t Drawable::get_inherited_alpha() {
  if (inherited_alpha == kAlphaUnknown) {
    inherited_alpha =
        parent == nullptr ? 255 : alpha_product(parent->alpha, parent->get_inherited_alpha());
  }
  return static_cast<uint8_t>(inherited_alpha);
}

uint8_t Drawable::get_effective_alpha() {
  return alpha_product(alpha, get_inherited_alpha());
}

RGBA_Color Drawable::apply_alpha(const RGBA_Color& color) {
  RGBA_Color out = color;
  out.alpha = alpha_product(color.alpha, get_effective_alpha());
  return out;
}

void Drawable::render_with_signals() {
  pre_render.emit();
  render();
  post_render.emit();
}

void Drawable::fill_background(const RGBA_Color& color1, const RGBA_Color& color2, int32_t mode,
                               int32_t px, int32_t py, int32_t w, int32_t h) {
  switch (mode) {
    case 1:
      fill_rect(color1, px, py, w, h);
      break;
    case 2:
      // The four colours stand for top left, top right, bottom left and bottom right, so mode 2
      // runs from top to bottom and mode 3 from left to right.
      fill_gradient({color1, color1, color2, color2}, px, py, w, h);
      break;
    case 3:
      fill_gradient({color1, color2, color1, color2}, px, py, w, h);
      break;
    default:
      break;
  }
}

namespace {

RGBA_Color average(const RGBA_Color& a, const RGBA_Color& b) {
  return RGBA_Color((a.red + b.red) / 2, (a.green + b.green) / 2, (a.blue + b.blue) / 2,
                    (a.alpha + b.alpha) / 2);
}

}  // namespace

void Drawable::draw_style(const StyleBox& style, int32_t px, int32_t py, int32_t w, int32_t h) {
  // The edge colours are indexed 0 left, 1 top, 2 right and 3 bottom.
  const std::array<RGBA_Color, 4>& c = style.get_gradient_colors();
  const RGBA_Color& m = style.get_flat_center_color();
  const bool centre = style.is_center_drawable();
  switch (style.get_mode()) {
    case StyleBox::FLAT:
      if (centre) fill_rect(m, px, py, w, h);
      break;
    case StyleBox::LINES:
      // The fill reaches the right and bottom edges, so the lines must be drawn after it to stay
      // visible.
      if (centre) fill_rect(m, px + 1, py + 1, w - 1, h - 1);
      draw_line(c[1], px, py, px + w - 1, py);
      draw_line(c[0], px, py + 1, px, py + h - 1);
      draw_line(c[2], px + w - 1, py + 1, px + w - 1, py + h - 1);
      draw_line(c[3], px, py + h - 1, px + w - 1, py + h - 1);
      break;
    case StyleBox::GRADIENTS: {
      const Border& b = style.get_border();
      const int32_t l = b.left, t = b.top, r = b.right, bo = b.bottom;
      // With w = 100 and side borders of 10, iw is 80 and the right strip starts at px + 89, the
      // last column of the centre.
      const int32_t iw = w - l - r;
      const int32_t ih = h - t - bo;
      if (centre) fill_rect(m, px + l, py + t, iw, ih);
      fill_gradient({c[0], m, c[0], m}, px, py + t, l, ih - 1);
      fill_gradient({m, c[2], m, c[2]}, px + w - r - 1, py + t, r, ih - 1);
      fill_gradient({c[1], c[1], m, m}, px + l, py, iw - 1, t);
      fill_gradient({m, m, c[3], c[3]}, px + l, py + h - bo - 1, iw - 1, bo);
      // Each corner takes the average of its two edge colours on the outside and the centre colour
      // on the inside; the other two points match the ends of the neighbouring strips, so the
      // shades join up.
      fill_gradient({average(c[0], c[1]), c[1], c[0], m}, px, py, l, t);
      fill_gradient({c[1], average(c[1], c[2]), m, c[2]}, px + l + iw - 1, py, r, t);
      fill_gradient({m, c[2], c[3], average(c[2], c[3])}, px + l + iw - 1, py + t + ih - 1, r, bo);
      fill_gradient({c[0], m, average(c[0], c[3]), c[3]}, px, py + t + ih - 1, l, bo);
      break;
    }
    case StyleBox::TEXTURE:
      draw_texture_border(static_cast<uint32_t>(style.get_texture_ID()), px, py, w, h,
                          style.get_border(), m, style.get_texture_mode(),
                          style.get_blending_mode());
      break;
    case StyleBox::FLAT_GRADIENT:
      fill_gradient(c, px, py, w, h);
      break;
    default:
      break;
  }
}
