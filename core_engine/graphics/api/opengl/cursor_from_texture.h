#pragma once

#include <cstdint>
#include <vector>

class Texture;

// The side of every cursor made from a texture.
inline constexpr uint32_t kCursorSide = 32;

// The first frame of an RGBA, RGB, BGR or BGRA texture as 32 × 32 RGBA
// cursor pixels: three-byte sources are opaque; four-byte sources keep
// alpha 0 transparent (black) and make every other pixel opaque. The
// monochrome flag gives red, green and blue the source's green byte.
// Other formats log an ERROR_MINOR line (module "CursorManager") and give
// false; a texture without pixels gives false quietly.
bool cursor_from_texture(const Texture& texture, bool monochrome, std::vector<uint8_t>& rgba);
