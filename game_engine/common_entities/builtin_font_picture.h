#pragma once

#include <vector>

// The display's built-in bitmap font as XPM lines: 256 x 256 pixels in the
// colours " " (none), "." (black) and "+" (white), character c drawn in the
// 9 x 9 cell c of the grid (28 cells a row, row by row). The printable ASCII
// characters are 5 x 7 white glyphs with a black shadow down and to the
// right; every other cell is empty. Made once; the lines live as long as
// the process.
const std::vector<const char*>& builtin_font_picture();
