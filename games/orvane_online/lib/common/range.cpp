/*
 * Ranges do not follow id order: ids 13 to 15 give 10.0 to 15.0, between id 4 and id 5.
 */
#include "games/orvane_online/lib/common/range.h"

_RANGE::_RANGE()
    : DefinitionTable(0.0, {{1, 1.0},
                            {2, 2.0},
                            {4, 8.0},
                            {13, 10.0},
                            {14, 12.0},
                            {15, 15.0},
                            {5, 20.0},
                            {6, 25.0},
                            {7, 30.0},
                            {10, 60.0}}) {}
