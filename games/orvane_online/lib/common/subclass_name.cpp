/*
 * Ids are separate from those of the other tables: 2004 is "hunter" here but "stealth" among the
 * class names. 2006 has no name.
 */
#include "games/orvane_online/lib/common/subclass_name.h"

_SUBCLASS_NAME::_SUBCLASS_NAME()
    : DefinitionTable("", {{-1, "none"},
                           {2002, "barbarian"},
                           {2003, "knight"},
                           {2004, "hunter"},
                           {2005, "marksman"},
                           {2007, "conjurer"},
                           {2008, "warlock"},
                           {2009, "assassin"},
                           {2010, "spy"}}) {}
