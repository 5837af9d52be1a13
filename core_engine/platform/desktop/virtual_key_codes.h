#pragma once

// macOS virtual key code (0 to 127) of an SDL scancode, or -1 for keys that
// have none. The GUI's key table and modifier rules are indexed by these.
int virtual_key_from_scancode(int scancode);
