#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/gui/widgets/attribute_text.h"
#include "core_engine/gui/widgets/widget.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"

// Input: an attribute of an XML GUI description. The first byte picks the
// name, the rest is the value, handed to a widget in a small tree with draw
// areas and to the colour reader. Sizes must stay within the size limit.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kNames[] = {"show",  "enabled", "focusable",         "input",  "x", "y",
                                       "width", "height",  "keep-aspect-ratio", "unknown"};
  constexpr size_t kNameCount = sizeof kNames / sizeof kNames[0];
  if (size == 0) return 0;
  const std::string name = kNames[data[0] % kNameCount];
  const std::string value(reinterpret_cast<const char*>(data + 1), size - 1);

  Widget root;
  Widget middle;
  Widget leaf;
  root.set_draw_area(new Drawable_GUIMesh());
  root.set_size(640, 480);
  root.add_child(&middle);
  middle.add_child(&leaf);
  leaf.set_default_min_size(8, 8);

  const bool handled = middle.configure(name, value);
  if (handled != (name != "unknown")) std::abort();
  // Runs the minimum-size recomputation with what the attribute left.
  middle.set_default_min_size(-1, -1);
  for (Widget* w : {&middle, &leaf}) {
    if (w->get_min_width(&root) > 655350000 || w->get_min_height(&root) > 655350000) std::abort();
    if (w->get_width() > 655350000 || w->get_height() > 655350000) std::abort();
  }
  middle.set_size(middle.get_min_width(&root), middle.get_min_height(&root));

  RGBA_Color first;
  RGBA_Color second;
  const std::string direction = AttributeText::read_colors(value, first, second);
  if (direction.size() > 3) std::abort();

  leaf.unparent();
  middle.unparent();
  return 0;
}
