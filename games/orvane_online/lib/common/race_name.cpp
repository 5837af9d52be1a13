/*
 * Race ids are sparse, 1 to 4 and then scattered from 2005 to 2020, so the size, 12, says nothing
 * about the highest id and ids cannot serve as array positions.
 */
#include "games/orvane_online/lib/common/race_name.h"

_RACE_NAME::_RACE_NAME()
    : DefinitionTable("", {{3, "wood_elf"},
                           {2005, "northman"},
                           {1, "dark_elf"},
                           {4, "highlander"},
                           {2006, "dwarf"},
                           {2, "sylvan"},
                           {2010, "stonekin"},
                           {2011, "marshkin"},
                           {2013, "half_elf"},
                           {2014, "fae_amber"},
                           {2020, "fae_azure"},
                           {2019, "fae_crimson"}}) {}
