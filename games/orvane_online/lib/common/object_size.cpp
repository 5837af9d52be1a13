/*
 * Sizes grow with the id, from 0.2 at 1 through 2.0 at 6 to 25.0 at 12; any other id reads as 0.0.
 */
#include "games/orvane_online/lib/common/object_size.h"

_OBJECT_SIZE::_OBJECT_SIZE()
    : DefinitionTable(0.0, {{1, 0.2},
                            {2, 0.3},
                            {3, 0.5},
                            {4, 0.8},
                            {5, 1.2},
                            {6, 2.0},
                            {7, 3.0},
                            {8, 4.0},
                            {9, 6.0},
                            {10, 9.0},
                            {11, 15.0},
                            {12, 25.0}}) {}
