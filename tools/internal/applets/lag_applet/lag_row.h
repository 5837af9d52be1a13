#pragma once

#include <array>
#include <cstddef>

#include "core_engine/gui/widgets/box.h"
#include "core_engine/gui/widgets/h_box.h"
#include "core_engine/gui/widgets/label.h"

// The Lag applet's readouts of one connection: three lines (ICMP, server
// and gameplay ping), each a value label and a hidden "Connection problem"
// marker, all in rich text and letting input through. The lines go into
// the applet's column, one after the other. Main thread only.
class LagRow {
 public:
  static constexpr size_t kIcmpLine = 0;
  static constexpr size_t kServerLine = 1;
  static constexpr size_t kGameplayLine = 2;
  static constexpr size_t kLineCount = 3;

  LagRow();
  ~LagRow();
  LagRow(const LagRow&) = delete;
  LagRow& operator=(const LagRow&) = delete;

  // Appends the three lines to `column` without expanding.
  void pack_into(Box& column);

  HBox& get_line(size_t index) { return lines[index]; }
  Label& get_value(size_t index) { return values[index]; }
  Label& get_marker(size_t index) { return markers[index]; }

 private:
  // Before the labels: they leave the lines first.
  std::array<HBox, kLineCount> lines;
  std::array<Label, kLineCount> values;
  std::array<Label, kLineCount> markers;
};
