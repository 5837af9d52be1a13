/*
 * Borders of -1 make a box 100 pixels wide lay its children out at -1 with a width of 102.
 */
#include "core_engine/gui/widgets/border_box_3d.h"

#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/gui/widgets/style_box_config.h"

BorderBox3D::BorderBox3D() {
  set_borders(-1, -1, -1, -1);
  StyleBoxConfig::buttonize_style(style, 2, RGBA_Color(200, 200, 200, 255),
                                  RGBA_Color(220, 220, 220, 255), RGBA_Color(40, 40, 40, 255));
}

BorderBox3D::~BorderBox3D() = default;
