/*
 * Finds a type by exact comparison; "box" has no test of its own and reaches the fallback.
 */
#include "games/orvane_online/lib/client/widgets/map_dob.h"

int32_t MapDob::type_from_text(const std::string& text) {
  if (text == "arrow") return TypeArrow;
  if (text == "alertbox") return TypeAlertBox;
  if (text == "icon") return TypeIcon;
  if (text == "simplebox") return TypeSimpleBox;
  if (text == "colorbox") return TypeColorBox;
  return TypeBox;
}
