// Attributes from fuzz bytes handed to boxes, a panel and a border box,
// which are then laid out and drawn into GUI meshes. Input: records of one
// byte choosing the widget, one the attribute, one the value's length and
// the value; the two bytes after the records choose the containers' size.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/gui/widgets/border_box.h"
#include "core_engine/gui/widgets/box.h"
#include "core_engine/gui/widgets/gui_constants.h"
#include "core_engine/gui/widgets/h_box.h"
#include "core_engine/gui/widgets/panel.h"
#include "core_engine/gui/widgets/v_box.h"
#include "core_engine/gui/widgets/widget.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "fuzz/support/quiet_stdout.h"

namespace {

// A record's second byte modulo 8 indexes this, so reordering or adding names changes what saved
// inputs mean.
const char* const kNames[] = {"background", "separation",  "cellspacing", "homogeneous",
                              "padding",    "multi-layer", "width",       "unknown"};

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietStdout quiet;
  // Declared before the boxes and kids, so it is destroyed last: first the kids go, then the
  // containers, then root.
  Widget root;
  root.set_draw_area(new Drawable_GUIMesh());
  root.set_size(640, 480);
  HBox hbox;
  VBox vbox;
  Panel panel;
  BorderBox border;
  std::array<Widget*, 4> containers = {&hbox, &vbox, &panel, &border};
  std::vector<std::unique_ptr<Widget>> kids;
  for (Widget* container : containers) {
    root.add_child(container);
    for (int i = 0; i < 3; ++i) {
      kids.push_back(std::make_unique<Widget>());
      // Minimum sizes differ per child, 4x2, 7x3 and 10x4, so the layout has unequal needs to
      // meet.
      kids.back()->set_default_min_size(4 + i * 3, 2 + i);
      kids.back()->set_pos(i * 5, i * 2);
      if (container == &hbox) {
        hbox.pack_expand(kids.back().get());
      } else if (container == &vbox) {
        if (i == 1) {
          vbox.pack_shrink(kids.back().get(), 0);
        } else {
          vbox.add_child(kids.back().get());
        }
      } else {
        container->add_child(kids.back().get());
      }
    }
  }

  size_t at = 0;
  while (at + 3 <= size) {
    Widget* target = containers[data[at] % containers.size()];
    const std::string name = kNames[data[at + 1] % std::size(kNames)];
    // Cuts the value to the bytes left: with size 10, at 4 and a length byte of 200, min(200, 3)
    // gives 3 and at ends on 10. The loop condition keeps the subtraction from wrapping below
    // zero.
    const size_t length = std::min<size_t>(data[at + 2], size - at - 3);
    const std::string value(reinterpret_cast<const char*>(data + at + 3), length);
    at += 3 + length;
    target->configure(name, value);
  }
  // At most two bytes remain here. 100 and 20 give 300 by 40; a missing byte falls back to 100 or
  // 50, as happens when the last value was cut short.
  const int32_t w = at < size ? data[at] * 3 : 100;
  const int32_t h = at + 1 < size ? data[at + 1] * 2 : 50;
  for (Widget* container : containers) {
    container->set_size(w, h);
    container->resize_childs();
  }
  for (const auto& kid : kids) {
    check(kid->get_width() < MAX_WIDGET_SIZE && kid->get_height() < MAX_WIDGET_SIZE);
    // The requested container size can be 0 by 0, yet a child must not be laid out below its own
    // minimum.
    check(kid->get_width() >= kid->get_min_width() && kid->get_height() >= kid->get_min_height());
  }
  check(panel.get_background_mode() >= 0 && panel.get_background_mode() <= 3);
  check(hbox.get_separation() <= Box::kMaxSeparation);
  check(hbox.get_records().size() == 3 && vbox.get_records().size() == 3);
  root.draw_tree();
  return 0;
}
