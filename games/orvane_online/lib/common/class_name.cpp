/*
 * Fills the class names; -1 has one, while 0 has none.
 */
#include "games/orvane_online/lib/common/class_name.h"

_CLASS_NAME::_CLASS_NAME()
    : DefinitionTable(
          "", {{-1, "none"}, {1, "warrior"}, {2, "archer"}, {3, "mage"}, {2004, "stealth"}}) {}
