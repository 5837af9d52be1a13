#include "tools/internal/applets/lag_applet/lag_row.h"

LagRow::LagRow() = default;

LagRow::~LagRow() = default;

void LagRow::pack_into(Box& column) {
  for (size_t i = 0; i < kLineCount; ++i) {
    column.pack_shrink(&lines[i]);
    lines[i].pack_shrink(&values[i]);
    lines[i].pack_shrink(&markers[i]);
    lines[i].set_skip_on_input(true);
    for (Label* label : {&values[i], &markers[i]}) {
      label->set_skip_on_input(true);
      label->set_use_richtext(true);
      label->set_default_min_size(1, 1);
    }
    values[i].set_text("{{CFFFFFF}}0 ms");
    markers[i].set_text("{{CFF0000}} Connection problem");
    markers[i].hide();
  }
}
