#include "core_engine/gui/widgets/drawable.h"

#include <algorithm>

#include "core_engine/gui/widgets/gui_open_values.h"

namespace {

uint8_t alpha_product(uint8_t a, uint8_t b) {
  return static_cast<uint8_t>(static_cast<float>(a) * (static_cast<float>(b) / kAlphaDivisor));
}

}  // namespace

Drawable::~Drawable() {
  if (parent != nullptr) {
    auto& siblings = parent->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  // A child that becomes a root must not keep the product of its old
  // ancestors.
  for (Drawable* child : children) {
    child->parent = nullptr;
    child->forget_inherited_alpha();
  }
}

int32_t Drawable::get_screen_x() const {
  return parent != nullptr ? get_x() + parent->get_screen_x() : get_x();
}

int32_t Drawable::get_screen_y() const {
  return parent != nullptr ? get_y() + parent->get_screen_y() : get_y();
}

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
      fill_gradient({color1, color1, color2, color2}, px, py, w, h);
      break;
    case 3:
      fill_gradient({color1, color2, color1, color2}, px, py, w, h);
      break;
    default:
      break;
  }
}
